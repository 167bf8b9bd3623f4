#include "collab/diff/ThreeWayMerge.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "collab/diff/Differ.h"
#include "core/text/CharacterSet.h"

namespace qdc {

using zkc::String;

namespace {

// One change a side made to the base: the base code points [baseStart,
// baseEnd) it removed and, in their place, its code points [sideStart,
// sideEnd). A pure insertion removes nothing (baseStart == baseEnd).
struct SideChange {
    uint64_t baseStart;
    uint64_t baseEnd;
    uint64_t sideStart;
    uint64_t sideEnd;
    bool ours;

    bool insertsOnly() const { return baseStart == baseEnd; }
};

// The changes that turn the base into one side, in base order. Changes
// next to each other (a deletion and the insertion beside it) are one.
void collectChanges(const String &base, const String &side, const std::u32string &sideCodepoints, bool ours,
                    std::vector<SideChange> &hunks)
{
    const size_t first = hunks.size();
    uint64_t inBase = 0;
    uint64_t inSide = 0;
    bool open = false;
    for (const Differ::Run &run : Differ::diff(base, side)) {
        const uint64_t length = run.text.length();
        if (run.kind == Differ::EOperation::Equal) {
            open = false;
            inBase += length;
            inSide += length;
            continue;
        }
        if (!open) {
            hunks.push_back({inBase, inBase, inSide, inSide, ours});
            open = true;
        }
        if (run.kind == Differ::EOperation::Delete)
            inBase += length;
        else
            inSide += length;
        hunks.back().baseEnd = inBase;
        hunks.back().sideEnd = inSide;
    }
    // An insertion next to repeated text may be placed at several places
    // that give the same text (a line "list\n" typed before "last\n" is
    // found as "ist\nl" after its "l"): where one of them makes it whole
    // lines, it goes there, so that lines both sides typed at one place stay
    // whole lines and a CR is never parted from its LF.
    constexpr uint64_t kLongestSlide = 4096;
    const char32_t *text = sideCodepoints.data();
    for (size_t k = first; k < hunks.size(); ++k) {
        SideChange &change = hunks[k];
        if (!change.insertsOnly() || change.sideEnd == change.sideStart)
            continue;
        const uint64_t leftLimit = k > first ? hunks[k - 1].sideEnd : 0;
        const uint64_t rightLimit = k + 1 < hunks.size() ? hunks[k + 1].sideStart : sideCodepoints.size();
        uint64_t start = change.sideStart;
        uint64_t end = change.sideEnd;
        // To the leftmost place, then right along every place.
        uint64_t slid = 0;
        while (start > leftLimit && text[start - 1] == text[end - 1] && slid < kLongestSlide) {
            --start;
            --end;
            ++slid;
        }
        uint64_t best = text[end - 1] == U'\n' && (start == 0 || text[start - 1] == U'\n') ? start : UINT64_MAX;
        for (slid = 0; end < rightLimit && text[end] == text[start] && slid < 2 * kLongestSlide; ++slid) {
            ++start;
            ++end;
            if (text[end - 1] == U'\n' && text[start - 1] == U'\n')
                best = start;
        }
        if (best == UINT64_MAX)
            continue;
        const int64_t shift = static_cast<int64_t>(best) - static_cast<int64_t>(change.sideStart);
        change.sideStart += shift;
        change.sideEnd += shift;
        change.baseStart += shift;
        change.baseEnd += shift;
    }
}

// Letters, digits and the marks that combine with them (the alphanumerics
// set holds no digits).
bool isWordCodepoint(char32_t c)
{
    return zkc::CharacterSet::alphanumerics().contains(c) || zkc::CharacterSet::decimalDigits().contains(c) ||
           zkc::CharacterSet::combiningMarks().contains(c);
}

// Whether `at` lies between two words of `text` (or at one of its ends), so
// that a piece cut there leaves every word of it whole.
bool isWordEdge(const std::u32string &text, size_t at)
{
    return at == 0 || at >= text.size() || !isWordCodepoint(text[at - 1]) || !isWordCodepoint(text[at]);
}

// A stretch both texts hold, at `inFirst` in `first` and `inSecond` in
// `second`, `length` code points long, cut to the whole words it holds in
// both: [from, to) of it. Inside the stretch the two texts are alike, so
// only its two ends can fall inside a word of one text and not the other.
std::pair<size_t, size_t> wholeWordsOf(const std::u32string &first, size_t inFirst, const std::u32string &second,
                                       size_t inSecond, size_t length)
{
    auto edge = [&](size_t offset) {
        return isWordEdge(first, inFirst + offset) && isWordEdge(second, inSecond + offset);
    };
    size_t from = 0;
    while (from < length && !edge(from))
        ++from;
    size_t to = length;
    while (to > from && !edge(to))
        --to;
    // Spaces at its ends go with the typing beside them: two sides' words
    // typed at one place keep the spaces that part them.
    auto space = [&](size_t offset) { return first[inFirst + offset] == U' ' || first[inFirst + offset] == U'\t'; };
    while (from < to && space(from))
        ++from;
    while (to > from && space(to - 1))
        --to;
    return {from, to};
}

class PieceBuilder {
public:
    void add(ThreeWayMerge::EOrigin origin, const char32_t *codepoints, size_t count)
    {
        if (count == 0)
            return;
        if (parts.empty() || parts.back().first != origin)
            parts.emplace_back(origin, std::u32string());
        parts.back().second.append(codepoints, count);
    }
    void add(ThreeWayMerge::EOrigin origin, const std::u32string &text) { add(origin, text.data(), text.size()); }
    std::vector<ThreeWayMerge::Piece> finish()
    {
        std::vector<ThreeWayMerge::Piece> out;
        out.reserve(parts.size());
        for (auto &[origin, text] : parts)
            out.push_back({origin, String::fromCodepoints(text)});
        return out;
    }

private:
    std::vector<std::pair<ThreeWayMerge::EOrigin, std::u32string>> parts;
};

// Both sides changed the base where their changes meet: `ours` and
// `theirs` are what each inserted there, in its own order. Each is kept
// whole, ours first: what one side typed is never lost, parted, or mixed
// with the other side's typing, even where the two look alike.
void addConflict(PieceBuilder &builder, const std::u32string &ours, const std::u32string &theirs)
{
    builder.add(ThreeWayMerge::EOrigin::Ours, ours);
    builder.add(ThreeWayMerge::EOrigin::Theirs, theirs);
}

// The same where the base was guessed from the texts alone: what both
// inserted there may be text both held before they parted (too short to be
// taken for the base): whole words both inserted come once; between two
// such stretches ours comes first, then theirs, so that our typing stays one
// piece and theirs keeps its order. Letters the two share inside words never
// join them, and the spaces beside a shared stretch go with each side's
// words: each side's words stay whole.
void addConflictOnGuessedBase(PieceBuilder &builder, const std::u32string &ours, const std::u32string &theirs)
{
    using EOrigin = ThreeWayMerge::EOrigin;
    if (ours == theirs) {
        builder.add(EOrigin::Both, ours);
        return;
    }
    if (ours.empty() || theirs.empty()) {
        builder.add(EOrigin::Ours, ours);
        builder.add(EOrigin::Theirs, theirs);
        return;
    }
    // One side's text is the other's with whole words more typed inside it:
    // the longer one holds both.
    const std::u32string &shorter = ours.size() < theirs.size() ? ours : theirs;
    const std::u32string &longer = ours.size() < theirs.size() ? theirs : ours;
    size_t prefix = 0;
    while (prefix < shorter.size() && shorter[prefix] == longer[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < shorter.size() - prefix &&
           shorter[shorter.size() - 1 - suffix] == longer[longer.size() - 1 - suffix])
        ++suffix;
    if (prefix + suffix == shorter.size() && isWordEdge(shorter, prefix) && isWordEdge(longer, prefix) &&
        isWordEdge(longer, longer.size() - suffix)) {
        builder.add(EOrigin::Both, longer.data(), prefix);
        builder.add(&longer == &ours ? EOrigin::Ours : EOrigin::Theirs, longer.data() + prefix,
                    longer.size() - prefix - suffix);
        builder.add(EOrigin::Both, longer.data() + longer.size() - suffix, suffix);
        return;
    }
    std::u32string oursOnly;
    std::u32string theirsOnly;
    auto flush = [&] {
        builder.add(EOrigin::Ours, oursOnly);
        builder.add(EOrigin::Theirs, theirsOnly);
        oursOnly.clear();
        theirsOnly.clear();
    };
    size_t inOurs = 0;
    size_t inTheirs = 0;
    for (const Differ::Run &run : Differ::diff(String::fromCodepoints(ours), String::fromCodepoints(theirs))) {
        const std::u32string text = run.text.codepoints();
        switch (run.kind) {
        case Differ::EOperation::Delete:
            oursOnly += text;
            inOurs += text.size();
            break;
        case Differ::EOperation::Insert:
            theirsOnly += text;
            inTheirs += text.size();
            break;
        case Differ::EOperation::Equal: {
            const auto [from, to] = wholeWordsOf(ours, inOurs, theirs, inTheirs, text.size());
            inOurs += text.size();
            inTheirs += text.size();
            const bool wordy = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                           text.begin() + static_cast<std::ptrdiff_t>(to), isWordCodepoint);
            if (!wordy) {
                // Letters inside words, or only spaces and line ends: each
                // side's own.
                oursOnly += text;
                theirsOnly += text;
                break;
            }
            oursOnly.append(text, 0, from);
            theirsOnly.append(text, 0, from);
            flush();
            builder.add(EOrigin::Both, text.data() + from, to - from);
            oursOnly.append(text, to);
            theirsOnly.append(text, to);
            break;
        }
        }
    }
    flush();
}

// The base to merge on when the caller knows none: the stretches both texts
// share that are long enough not to be chance, cut to the whole words they
// hold, so that what both hold comes once and no typed text is paired with
// scattered code points, or letters inside a word, of the other side's.
String inferredBase(const String &ours, const String &theirs)
{
    constexpr uint64_t kShortestAnchor = 16;
    const std::u32string oursCodepoints = ours.codepoints();
    const std::u32string theirsCodepoints = theirs.codepoints();
    std::u32string base;
    size_t inOurs = 0;
    size_t inTheirs = 0;
    for (const Differ::Run &run : Differ::diff(ours, theirs)) {
        const size_t length = run.text.length();
        if (run.kind == Differ::EOperation::Equal) {
            const auto [from, to] = wholeWordsOf(oursCodepoints, inOurs, theirsCodepoints, inTheirs, length);
            if (to - from >= kShortestAnchor)
                base.append(oursCodepoints, inOurs + from, to - from);
        }
        if (run.kind != Differ::EOperation::Insert)
            inOurs += length;
        if (run.kind != Differ::EOperation::Delete)
            inTheirs += length;
    }
    return String::fromCodepoints(base);
}

} // namespace

// A diff3 merge: both sides' changes are found by diffing each against the
// base, then the base is walked. Base text neither side changed is taken
// as it is; a change only one side made (no change of the other side
// overlaps it) is taken from that side; where changes of both sides
// overlap, the base text there is gone (each side removed some of it, and a
// deletion stays deleted) and what each side inserted there is taken whole,
// ours first, then theirs; the very same change made on both sides is
// taken once.
std::vector<ThreeWayMerge::Piece> ThreeWayMerge::pieces(const std::optional<String> &givenBase, const String &ours,
                                                        const String &theirs, bool *overlapping)
{
    PieceBuilder builder;
    if (overlapping)
        *overlapping = false;
    if (ours == theirs) {
        builder.add(EOrigin::Both, ours.codepoints());
        return builder.finish();
    }
    // With no base known and one side empty, the other is all there is.
    const bool guessed = !givenBase && !ours.isEmpty() && !theirs.isEmpty();
    if (guessed && overlapping)
        *overlapping = true;
    const String base = guessed ? inferredBase(ours, theirs) : givenBase.value_or(String());
    const std::u32string oursCodepoints = ours.codepoints();
    const std::u32string theirsCodepoints = theirs.codepoints();
    std::vector<SideChange> hunks;
    collectChanges(base, ours, oursCodepoints, true, hunks);
    collectChanges(base, theirs, theirsCodepoints, false, hunks);
    // In base order; at one place a pure insertion comes before a change
    // that removes base text there (it is placed before that text), and
    // ours before theirs.
    std::stable_sort(hunks.begin(), hunks.end(), [](const SideChange &a, const SideChange &b) {
        if (a.baseStart != b.baseStart)
            return a.baseStart < b.baseStart;
        if (a.insertsOnly() != b.insertsOnly())
            return a.insertsOnly();
        return a.ours && !b.ours;
    });

    const std::u32string baseCodepoints = base.codepoints();
    auto sideText = [&](const SideChange &hunk) -> const std::u32string & {
        return hunk.ours ? oursCodepoints : theirsCodepoints;
    };
    // Whether the hunks [from, to) are the same changes made on both sides:
    // the same base ranges, each given the same text.
    auto sameChanges = [&](size_t from, size_t to) {
        std::vector<const SideChange *> mine;
        std::vector<const SideChange *> other;
        for (size_t h = from; h < to; ++h)
            (hunks[h].ours ? mine : other).push_back(&hunks[h]);
        if (mine.size() != other.size())
            return false;
        for (size_t i = 0; i < mine.size(); ++i) {
            const SideChange &a = *mine[i];
            const SideChange &b = *other[i];
            if (a.baseStart != b.baseStart || a.baseEnd != b.baseEnd ||
                a.sideEnd - a.sideStart != b.sideEnd - b.sideStart ||
                !std::equal(oursCodepoints.begin() + static_cast<std::ptrdiff_t>(a.sideStart),
                            oursCodepoints.begin() + static_cast<std::ptrdiff_t>(a.sideEnd),
                            theirsCodepoints.begin() + static_cast<std::ptrdiff_t>(b.sideStart)))
                return false;
        }
        return true;
    };
    uint64_t taken = 0;
    for (size_t k = 0; k < hunks.size();) {
        // The hunks that overlap this one, directly or through another: a
        // change that starts inside the removed range, or an insertion at
        // either of its ends.
        const uint64_t start = hunks[k].baseStart;
        uint64_t end = hunks[k].baseEnd;
        size_t last = k + 1;
        bool oursChanged = hunks[k].ours;
        bool theirsChanged = !hunks[k].ours;
        // An insertion right at either end of a change is part of it: both
        // sides then changed one place.
        auto touches = [&](const SideChange &next) {
            return next.baseStart == end && (next.insertsOnly() || hunks[last - 1].insertsOnly());
        };
        while (last < hunks.size() && (hunks[last].baseStart < end || touches(hunks[last]))) {
            end = std::max(end, hunks[last].baseEnd);
            oursChanged = oursChanged || hunks[last].ours;
            theirsChanged = theirsChanged || !hunks[last].ours;
            ++last;
        }
        builder.add(EOrigin::Both, baseCodepoints.data() + taken, start - taken);
        taken = end;
        if (!(oursChanged && theirsChanged)) {
            // One side's change (its hunks never touch each other).
            for (size_t h = k; h < last; ++h)
                builder.add(hunks[h].ours ? EOrigin::Ours : EOrigin::Theirs,
                            sideText(hunks[h]).data() + hunks[h].sideStart, hunks[h].sideEnd - hunks[h].sideStart);
        } else if (sameChanges(k, last)) {
            // Both sides made the very same change here: it is one edit.
            for (size_t h = k; h < last; ++h)
                if (hunks[h].ours)
                    builder.add(EOrigin::Both, oursCodepoints.data() + hunks[h].sideStart,
                                hunks[h].sideEnd - hunks[h].sideStart);
        } else {
            if (overlapping)
                *overlapping = true;
            std::u32string oursInserted;
            std::u32string theirsInserted;
            for (size_t h = k; h < last; ++h)
                (hunks[h].ours ? oursInserted : theirsInserted)
                    .append(sideText(hunks[h]).data() + hunks[h].sideStart, hunks[h].sideEnd - hunks[h].sideStart);
            if (guessed)
                addConflictOnGuessedBase(builder, oursInserted, theirsInserted);
            else
                addConflict(builder, oursInserted, theirsInserted);
        }
        k = last;
    }
    builder.add(EOrigin::Both, baseCodepoints.data() + taken, baseCodepoints.size() - taken);
    return builder.finish();
}

String ThreeWayMerge::merge(const std::optional<String> &base, const String &ours, const String &theirs)
{
    std::u32string out;
    for (const Piece &piece : pieces(base, ours, theirs))
        out += piece.text.codepoints();
    return String::fromCodepoints(out);
}

} // namespace qdc

namespace qdc {

bool ThreeWayMerge::mergeApart(const std::optional<String> &base, const String &ours, const String &theirs,
                               String &merged)
{
    bool overlapping = false;
    std::u32string out;
    for (const Piece &piece : pieces(base, ours, theirs, &overlapping))
        out += piece.text.codepoints();
    if (overlapping)
        return false;
    merged = String::fromCodepoints(out);
    return true;
}

} // namespace qdc
