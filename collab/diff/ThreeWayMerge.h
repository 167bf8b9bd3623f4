#pragma once

#include <optional>
#include <vector>

#include "core/text/String.h"

namespace qdc {

// Joins two texts that both grew from one older text (the last one both
// sides agreed on) so that each side's changes are in the result once, each
// side's changes found through its own diff against that base:
// - base text neither side changed stays;
// - a change only one side made there is taken as that side made it (a
//   deletion stays deleted);
// - where both sides changed overlapping text, the base text there is gone
//   (each removed some of it) and what each inserted there is kept whole,
//   ours first, then theirs, even where the two look alike; the very same
//   change made on both sides (the same base text replaced by the same
//   text) is one edit and comes once.
// The base must be the last text both sides held: with an older one, the
// changes of one side that the other already holds count as typed twice.
// An empty base is a known base (the sides parted from an empty text). When
// the base is not known (no base given), the long stretches both texts share,
// cut to whole words, stand in for it, and where both changed one place,
// whole words they inserted in common come once; what each side typed is
// never parted inside a word nor mixed with the other side's letters.
class ThreeWayMerge {
public:
    // Who a piece of the merged text comes from.
    enum class EOrigin : int { Both = 1, Ours = 2, Theirs = 3 };

    struct Piece {
        EOrigin origin;
        zkc::String text;
    };

    // The merged text as pieces in text order; neighbouring pieces have
    // different origins, and no piece is empty. `overlapping` (when given)
    // tells whether both sides changed one place of the base differently:
    // changes that overlap or meet (an insertion at the edge of the other
    // side's change, or both sides inserting at one place), or, with the
    // base not known, any two different texts.
    static std::vector<Piece> pieces(const std::optional<zkc::String> &base, const zkc::String &ours,
                                     const zkc::String &theirs, bool *overlapping = nullptr);

    // The merged text.
    static zkc::String merge(const std::optional<zkc::String> &base, const zkc::String &ours,
                             const zkc::String &theirs);

    // The merged text when the two sides changed different places of the
    // base (or made the very same changes), so that it can be taken without
    // asking anyone; false when they changed one place differently or the
    // base is not known.
    static bool mergeApart(const std::optional<zkc::String> &base, const zkc::String &ours, const zkc::String &theirs,
                           zkc::String &merged);
};

} // namespace qdc
