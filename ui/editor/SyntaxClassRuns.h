#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/document/HighlightRuns.h"
#include "ui/editor/HangingIndentStateCache.h"

namespace qd {

// The syntax class of every unit of the source view's text, as runs of one
// class: plain text, a comment or a long word costs one run however long.
// Highlights that follow one another (the core sends a text's runs in
// order) wait and are written over the runs at once when anything reads or
// edits them (`settle`): a run written on its own would rewrite its whole
// block of runs.
class SyntaxClassRuns {
public:
    // Waiting highlights past this many are written at once.
    static constexpr size_t mostWaitingRuns = size_t(1) << 16;

    size_t size() const { return _classes.size(); }
    uint8_t classAt(size_t index) const
    {
        settle();
        return index < _classes.size() ? (uint8_t)_classes[index].syntaxClass : 0;
    }
    size_t runCount() const
    {
        settle();
        return _classes.runCount();
    }
    // The class over the range (cut to the text). The range as cut when a
    // unit's class changed, nothing when none did.
    std::optional<TextRange16> highlight(TextRange16 range, uint8_t syntaxClass);
    // The text's `range` replaced by one `changeInLength` units longer: the
    // new units take the class of the unit before them.
    void textReplaced(TextRange16 range, int64_t changeInLength);
    void settle() const;

private:
    mutable HighlightRuns _classes;
    mutable std::vector<HighlightRun> _waiting;
    mutable size_t _waitingStart = 0;
    size_t _waitingEnd = 0;
};

} // namespace qd
