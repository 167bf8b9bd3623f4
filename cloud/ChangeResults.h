#pragma once

// The results of the changes to folders and files of cloud projects. In each
// enumeration but the import's 3 is success: an error made with it is an empty pointer.
// Callers in other parts of the application compare the codes by number.

#include <cstdint>
#include <memory>

#include "core/base/Error.h"

namespace qdw {

enum class EFolderCreateResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    MultiComponentName = 5,
    NoParent = 6,
    InvalidName = 7,
};
enum class EFolderDeleteResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    NoFolder = 4,
    RootFolder = 5,
};
// 4 also refuses a folder moved into itself or below itself.
enum class EFolderMoveResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    NoFolder = 4,
    RootFolder = 7,
    InvalidName = 9,
    NameExists = 10,
};
enum class EFileCreateResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    MultiComponentName = 5,
    NoParent = 6,
    InvalidName = 7,
};
enum class EFileDeleteResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    NoFile = 4,
    RootFile = 5,
};
enum class EFileMoveResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    NoFile = 4,
    NoParent = 5,
    RootFileLeaves = 7,
    InvalidName = 9,
    NameExists = 10,
};
enum class EFileUpdateResult : int32_t {
    EmptyPath = 0,
    NoProject = 1,
    MutationFailed = 2,
    Success = 3,
    NoFile = 4,
    KindChange = 6,
};

// The outcome of importing a local project; here 0 is success.
enum class EImportResult : int32_t {
    Success = 0,
    Missing = 1,
    InvalidName = 2,
    FolderFailed = 3,
    NoDestination = 4,
    Failed = 5,
    UploadFailed = 6,
};

inline std::shared_ptr<zkc::BaseError<EImportResult>> makeImportError(const zkc::String &message, EImportResult code)
{
    if (code == EImportResult::Success) {
        return nullptr;
    }
    return std::make_shared<zkc::BaseError<EImportResult>>(message, code);
}

template <typename E>
std::shared_ptr<zkc::BaseError<E>> makeResultError(const zkc::String &message, E code)
{
    if (static_cast<int32_t>(code) == 3) {
        return nullptr;
    }
    return std::make_shared<zkc::BaseError<E>>(message, code);
}

} // namespace qdw
