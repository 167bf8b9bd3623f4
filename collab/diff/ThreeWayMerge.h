#pragma once

#include <vector>

#include "core/text/String.h"

namespace qdc {

// Joins two texts that both grew from one older text (the last one both
// sides agreed on) so that each side's changes are in the result once:
// - a code point of the base stays only when neither side removed it (a
//   deletion stays deleted, even when the other side changed text next to it);
// - a code point either side inserted is in the result, and one both sides
//   hold (both inserted it, as when some of one side's commits reached the
//   other before the histories split) is there once;
// - the result keeps the order of each side; where the two disagree at one
//   place, theirs comes first.
// An empty base makes every code point an insertion: the result is then the
// two texts joined along their longest common subsequence, as a plain diff
// of theirs against ours marks them.
class ThreeWayMerge {
public:
    // Who a piece of the merged text comes from.
    enum class EOrigin : int { Both = 1, Ours = 2, Theirs = 3 };

    struct Piece {
        EOrigin origin;
        zkc::String text;
    };

    // The merged text as pieces in text order; neighbouring pieces have
    // different origins, and no piece is empty.
    static std::vector<Piece> pieces(const zkc::String &base, const zkc::String &ours, const zkc::String &theirs);

    // The merged text.
    static zkc::String merge(const zkc::String &base, const zkc::String &ours, const zkc::String &theirs);
};

} // namespace qdc
