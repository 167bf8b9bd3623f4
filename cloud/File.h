#pragma once

// One file of a cloud project, its kind, and the numbers that name files the
// client creates before the service has answered.

#include <cstdint>
#include <memory>
#include <utility>

#include "cloud/Model.h"

namespace qdw {

enum EFileType : int32_t {
    sync = 0,          // text synchronised through the collaboration storage
    asset = 1,         // contents in the asset store
    typesetOutput = 2, // the project's typeset result
};

// "sync", "asset" or "typeset_output" (any other number reads as "sync").
zkc::String fileTypeName(int type);
// 1 for exactly "asset", 2 for exactly "typeset_output", 0 for any other text.
EFileType fileTypeFromName(const zkc::String &name);

// A number for a new file: the clock's whole seconds, or one more than the
// last number handed out when the clock has not moved past it. Strictly
// increasing within the process; callable from any thread.
int64_t nextOriginalId();

class File : public Model {
public:
    File() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override;
    ErrorPtr initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    void writeJSON(zkc::JSONTextWriter &writer) override;

    // A new file equal to this one, made through its JSON form.
    std::pair<std::shared_ptr<File>, ErrorPtr> copy();

    int64_t id = 0;
    int64_t project = 0;
    int64_t folder = 0;
    int64_t dateCreated = 0;
    int64_t originalId = 0;
    int64_t archived = 0;
    zkc::String pubId;
    zkc::String accessKey;
    zkc::String name;
    zkc::String asset;
    bool root = false;
    EFileType fileType = EFileType::sync;

private:
    void describe(detail::FieldSink &sink);
};

} // namespace qdw
