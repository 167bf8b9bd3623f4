#pragma once

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "core/text/String.h"

namespace qdc {

// How an old text (left) becomes a new one (right) at code-point granularity,
// as a shortest edit script: Myers' O(ND) difference algorithm in its
// linear-space form, which divides the problem around middle snakes.
class Differ {
public:
    enum class EOperation : int32_t { Insert = 0, Delete = 1, Equal = 2 };

    struct Run {
        EOperation kind;
        // Insert: a piece of the right text; Delete and Equal: of the left.
        zkc::String text;
    };

    // The array of one search direction, indexed by diagonal from -S to S.
    class V {
    public:
        explicit V(int32_t size) : entries(static_cast<size_t>(2 * static_cast<int64_t>(size) + 1)), lowest(-size) {}
        virtual ~V() = default;
        int32_t &operator[](int32_t index) { return entries[static_cast<size_t>(index - lowest)]; }

    private:
        std::vector<int32_t> entries;
        int32_t lowest;
    };

    // Both ranges of the first search, less their common prefix and suffix,
    // may hold this many code points together.
    static constexpr int64_t kMaximumSearchLength = 1073741823;

    // The runs that turn `left` into `right`: Equal runs together form a
    // longest common subsequence; where a deletion and an insertion meet, the
    // Delete run comes first. Texts too long for the search give one Delete
    // and one Insert run for everything between their common ends.
    static std::vector<Run> diff(const zkc::String &left, const zkc::String &right);

    // The same with a smaller search limit.
    static std::vector<Run> diff(const zkc::String &left, const zkc::String &right, int64_t maximumSearchLength);

private:
    Differ(const zkc::String &left, const zkc::String &right) : left(left), right(right) {}

    void compute(int64_t maximumSearchLength);
    void divide(int32_t leftStart, int32_t leftEnd, int32_t rightStart, int32_t rightEnd);
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> middleSnake(const char32_t *a, int32_t n, const char32_t *b,
                                                                        int32_t m);
    std::vector<Run> runs() const;

    zkc::String left;
    zkc::String right;
    // The code points of both texts after the common prefix of the whole.
    const char32_t *leftCodepoints = nullptr;
    const char32_t *rightCodepoints = nullptr;
    uint64_t prefixLength = 0;
    std::vector<bool> deletedMarks;
    std::vector<bool> insertedMarks;
    std::shared_ptr<V> forwardV;
    std::shared_ptr<V> reverseV;
};

} // namespace qdc
