#pragma once

#include "app/parser/FileKinds.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class DocumentCommon;
class FileSystemItem;
class ParserSubfile;

// How an open of a document ended.
enum EQDDocumentOpenCode : long long {
    EQDDocumentOpenCodeOpened = 0,
    EQDDocumentOpenCodeEncodingUndetermined = 1,
    EQDDocumentOpenCodeFailed = 2,
};

using SubfileDocumentCompletion = std::function<void(EQDDocumentOpenCode, std::shared_ptr<DocumentCommon>)>;

// The one owner of the included files of all open projects: one subfile per
// file item (by its description) for every project together, with a count
// of its users; its document is opened once and closed with the last use.
// Read-only kinds (images and kind 9) are opened with the read-only backend;
// the others through the platform's document opener, so that a file the
// user also edits is the same document.
class SubfilePool : public std::enable_shared_from_this<SubfilePool> {
public:
    static std::shared_ptr<SubfilePool> shared();

    void addRootDocument(const std::shared_ptr<DocumentCommon> &document);
    void removeRootDocument(const std::shared_ptr<DocumentCommon> &document);

    // The subfile of the file with one use taken, or empty when the file is
    // a project's root document. The load handler runs once, later, on the
    // main queue (unless the result is empty).
    std::shared_ptr<ParserSubfile> createFileTypeSupplementarySearchPathLoadHandlerBadEncodingHandler(
        const std::shared_ptr<FileSystemItem> &file, EQDDocumentIncludeFileType type,
        const std::shared_ptr<FileSystemItem> &supplementarySearchPath,
        std::function<void(EQDDocumentOpenCode, std::shared_ptr<ParserSubfile>)> loadHandler,
        std::function<void(std::shared_ptr<DocumentCommon>)> badEncodingHandler);
    void releaseFile(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion);
    void disposeOfFile(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion);
    void openAndCreateSubdocumentFromSearchPathForcedUneditableCompletion(const std::shared_ptr<FileSystemItem> &item,
                                                                          bool forcedUneditable,
                                                                          SubfileDocumentCompletion completion);

    // For tests and tools: the use count of a subfile (0 when not held) and
    // the number of subfiles held.
    long long useCount(const std::shared_ptr<ParserSubfile> &subfile);
    size_t subfileCount();
    bool isRootDocument(const std::shared_ptr<DocumentCommon> &document);

    SubfilePool() = default;

private:
    struct Entry {
        long long useCount = 0;
        std::shared_ptr<ParserSubfile> subfile;
    };
    void _disposeOfFileLocked(const std::shared_ptr<ParserSubfile> &subfile, std::function<void()> completion);

    std::vector<Entry> _subfiles;
    std::vector<std::shared_ptr<DocumentCommon>> _rootDocuments;
    std::recursive_mutex _lock;
};

// Opens an editable document for an item without showing it, or finds it
// open, and answers on the main queue. The interface installs the platform's
// opener; without one the file is opened over a plain file backend.
using PlatformSubdocumentOpener =
    std::function<void(std::shared_ptr<FileSystemItem> item, SubfileDocumentCompletion completion)>;
void setPlatformSubdocumentOpener(PlatformSubdocumentOpener opener);
void platformOpenSubdocument(const std::shared_ptr<FileSystemItem> &item, SubfileDocumentCompletion completion);

} // namespace qd
