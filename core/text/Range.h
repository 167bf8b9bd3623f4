#pragma once

#include <memory>

namespace zkc {

template <typename... E>
class BaseError;
class JSONObject;

// A stretch of a sequence (codepoints, bytes, characters): a signed start and
// an unsigned length. Searches that find nothing give the location -1 with
// length 0.
struct Range {
    long long location = 0;
    unsigned long long length = 0;

    Range() = default;
    Range(long long location, unsigned long long length) : location(location), length(length) {}

    bool operator==(const Range &other) const { return location == other.location && length == other.length; }
    bool operator!=(const Range &other) const { return !(*this == other); }
    bool operator<(const Range &other) const
    {
        if (location != other.location)
            return location < other.location;
        return length < other.length;
    }

    // The end of the range: location + length.
    long long max() const { return (long long)((unsigned long long)location + length); }

    bool containsRange(const Range &other) const;
    bool intersection(const Range &other, Range &out) const;
    Range unionRange(const Range &other) const;

    // JSON form: {"location": <integer>, "length": <integer>}.
    std::shared_ptr<JSONObject> jsonRepresentation() const;
    std::shared_ptr<BaseError<>> initWithJSONRepresentation(const std::shared_ptr<JSONObject> &json);
};

} // namespace zkc
