#include "ui/editor/SyntaxClassRuns.h"

#include <algorithm>
#include <climits>

namespace qd {

std::optional<TextRange16> SyntaxClassRuns::highlight(TextRange16 range, uint8_t syntaxClass)
{
    const size_t n = _classes.size();
    if (range.location >= n) {
        return std::nullopt;
    }
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0) {
        return std::nullopt;
    }
    // Only a highlight that goes on from the waiting ones waits with them.
    if (!_waiting.empty() && range.location != _waitingEnd) {
        settle();
    }
    // (The waiting highlights lie before the range: the runs still hold
    // its classes.)
    bool changed = false;
    HighlightRuns::Reader reader(_classes, range.location);
    for (size_t i = range.location; i < range.end() && !changed; ++i) {
        changed = reader.next().syntaxClass != syntaxClass;
    }
    // An unchanged run joins the waiting ones all the same, so that the
    // runs after it wait with them.
    if (!changed && _waiting.empty()) {
        return std::nullopt;
    }
    if (_waiting.empty()) {
        _waitingStart = range.location;
    }
    if (!_waiting.empty() && _waiting.back().state.syntaxClass == syntaxClass &&
        (size_t)_waiting.back().length + range.length <= UINT32_MAX) {
        _waiting.back().length += (uint32_t)range.length;
    } else {
        HighlightRun run;
        run.state.syntaxClass = syntaxClass;
        run.length = (uint32_t)range.length;
        _waiting.push_back(run);
    }
    _waitingEnd = range.end();
    if (_waiting.size() >= mostWaitingRuns) {
        settle();
    }
    if (!changed) {
        return std::nullopt;
    }
    return range;
}

void SyntaxClassRuns::textReplaced(TextRange16 range, int64_t changeInLength)
{
    settle();
    HighlightState fill;
    if (range.location > 0 && range.location <= _classes.size()) {
        fill.syntaxClass = _classes[range.location - 1].syntaxClass;
    }
    _classes.replace(range.location, range.length, (size_t)((int64_t)range.length + changeInLength), fill);
}

void SyntaxClassRuns::settle() const
{
    if (_waiting.empty()) {
        return;
    }
    _classes.overwrite(_waitingStart, _waiting);
    _waiting.clear();
}

} // namespace qd
