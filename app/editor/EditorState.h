#pragma once

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"

#include <memory>

namespace qd {

class DocumentModelLocation;

// One remembered place of the source editor: the selection, as a location in
// a document model, and the fractional line shown at the top of the editor.
// A copy shares the location object.
//
// JSON form: {"location": the location's own JSON or null, "line": real}.
class EditorState final : public zkc::JSONSerialisable {
public:
    EditorState() = default;
    EditorState(double line, std::shared_ptr<DocumentModelLocation> location)
        : line(line), location(std::move(location))
    {}
    EditorState(const EditorState &) = default;
    EditorState &operator=(const EditorState &) = default;
    ~EditorState() = default;

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }
    // A line that is not finite is written as 0.0: the JSON writer refuses
    // such numbers, and one of them would stop every later save of the file
    // that holds the state.
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() const;
    // Reads "location" (null, or a location's dictionary), then "line" (any
    // JSON number). The members after a failing step keep their values.
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    // Equal lines as doubles (a NaN equals nothing) and locations both empty
    // or both present and equal.
    bool operator==(const EditorState &other) const;
    bool operator!=(const EditorState &other) const { return !(*this == other); }

    double line = 0;
    std::shared_ptr<DocumentModelLocation> location;
};

} // namespace qd
