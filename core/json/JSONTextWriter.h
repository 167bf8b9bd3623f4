#pragma once

// Writes JSON text as it goes, in the same form as serialiseJSONObjectToString
// gives a tree (two-space indentation, ": " after a member's name), without
// building a tree first. Members are written in the order they are given: a
// caller that wants the text a tree gives names them in byte order of their
// UTF-8 names.
//
//     JSONTextWriter writer(text);
//     writer.beginObject();
//     writer.key("id");
//     writer.integer(3);
//     writer.endObject();
//     if (writer.failed()) ... writer.problem()
//
// A failure (a string that is not UTF-8, a number that is not finite, a tree
// that cannot be written) leaves the text unfinished; the writer ignores
// every later call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace zkc {

class JSONTextWriter {
public:
    explicit JSONTextWriter(std::string &out) : _out(out) {}
    // A writer whose value stands `depth` levels deep: its text is indented
    // as the same value written at that depth by another writer, and can be
    // given to that writer with `written`.
    JSONTextWriter(std::string &out, size_t depth) : _out(out), _base(depth) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the open object.
    void key(std::string_view name);

    void string(const String &value);
    void string(std::string_view utf8);
    void integer(int64_t value);
    void number(double value);
    void boolean(bool value);
    void null();
    // A whole tree, as serialiseJSONObjectToString writes it (members in
    // byte order of their names).
    void tree(const std::shared_ptr<JSONObject> &node);
    // A whole value whose text was written before by a writer made at this
    // writer's `depth()`: copied as it stands.
    void written(std::string_view text);
    // How deep the next value stands (the number of objects and arrays
    // open, counted from the depth the writer was made at).
    size_t depth() const { return _base + _frames.size(); }

    bool failed() const { return _failed; }
    const std::string &problem() const { return _problem; }
    // Whether every object and array begun has been ended.
    bool complete() const { return _frames.empty() && _wroteValue; }

private:
    bool _beforeValue();
    void _newline(size_t level);
    void _fail(std::string problem);
    bool _quoted(const char *bytes, size_t length);
    bool _tree(const JSONObject *node);

    struct Frame {
        bool isArray;
        size_t count;
    };

    std::string &_out;
    size_t _base = 0;
    std::vector<Frame> _frames;
    bool _afterKey = false;
    bool _wroteValue = false;
    bool _failed = false;
    std::string _problem;
};

} // namespace zkc
