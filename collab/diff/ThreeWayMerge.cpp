#include "collab/diff/ThreeWayMerge.h"

#include <cstdint>
#include <string>
#include <utility>

#include "collab/diff/Differ.h"

namespace qdc {

using zkc::String;

namespace {

// Which code points of `side` it inserted into `base` (the others are base
// code points it kept).
std::vector<bool> insertedMarks(const String &base, const String &side) {
    std::vector<bool> marks(side.length(), base.isEmpty());
    if (base.isEmpty())
        return marks;
    uint64_t position = 0;
    for (const Differ::Run &run : Differ::diff(base, side)) {
        const uint64_t length = run.text.length();
        if (run.kind == Differ::EOperation::Delete)
            continue;
        if (run.kind == Differ::EOperation::Insert)
            for (uint64_t k = 0; k < length; ++k)
                marks[position + k] = true;
        position += length;
    }
    return marks;
}

class PieceBuilder {
public:
    void add(ThreeWayMerge::EOrigin origin, const String &text) {
        if (text.isEmpty())
            return;
        const std::u32string codepoints = text.codepoints();
        if (!parts.empty() && parts.back().first == origin)
            parts.back().second += codepoints;
        else
            parts.emplace_back(origin, codepoints);
    }
    void add(ThreeWayMerge::EOrigin origin, char32_t codepoint) {
        if (!parts.empty() && parts.back().first == origin)
            parts.back().second.push_back(codepoint);
        else
            parts.emplace_back(origin, std::u32string(1, codepoint));
    }
    std::vector<ThreeWayMerge::Piece> finish() {
        std::vector<ThreeWayMerge::Piece> out;
        out.reserve(parts.size());
        for (auto &[origin, text] : parts)
            out.push_back({origin, String::fromCodepoints(text)});
        return out;
    }

private:
    std::vector<std::pair<ThreeWayMerge::EOrigin, std::u32string>> parts;
};

} // namespace

// The two versions are compared with each other: what both hold (the base
// text both kept, and what both inserted, as after commits that reached
// the server before the histories split) comes once. What only one holds is
// either its own insertion, which stays, or base text the other one
// removed, which stays removed. Where the versions disagree at one place,
// theirs comes first, as the diff of theirs against ours orders it.
std::vector<ThreeWayMerge::Piece> ThreeWayMerge::pieces(const String &base, const String &ours, const String &theirs) {
    PieceBuilder builder;
    if (ours == theirs) {
        builder.add(EOrigin::Both, ours);
        return builder.finish();
    }
    const std::vector<bool> oursInserted = insertedMarks(base, ours);
    const std::vector<bool> theirsInserted = insertedMarks(base, theirs);
    uint64_t inTheirs = 0;
    uint64_t inOurs = 0;
    for (const Differ::Run &run : Differ::diff(theirs, ours)) {
        const uint64_t length = run.text.length();
        switch (run.kind) {
        case Differ::EOperation::Equal:
            builder.add(EOrigin::Both, run.text);
            inTheirs += length;
            inOurs += length;
            break;
        case Differ::EOperation::Delete: {
            const std::u32string codepoints = run.text.codepoints();
            for (uint64_t k = 0; k < length; ++k)
                if (theirsInserted[inTheirs + k])
                    builder.add(EOrigin::Theirs, codepoints[k]);
            inTheirs += length;
            break;
        }
        case Differ::EOperation::Insert: {
            const std::u32string codepoints = run.text.codepoints();
            for (uint64_t k = 0; k < length; ++k)
                if (oursInserted[inOurs + k])
                    builder.add(EOrigin::Ours, codepoints[k]);
            inOurs += length;
            break;
        }
        }
    }
    return builder.finish();
}

String ThreeWayMerge::merge(const String &base, const String &ours, const String &theirs) {
    std::u32string out;
    for (const Piece &piece : pieces(base, ours, theirs))
        out += piece.text.codepoints();
    return String::fromCodepoints(out);
}

} // namespace qdc
