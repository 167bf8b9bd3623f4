#include "app/document/HighlightRuns.h"

#include <algorithm>
#include <iterator>

namespace qd {

namespace {

// Two states a run may join (the flags count too: they are read back).
bool sameRunState(const HighlightState &a, const HighlightState &b)
{
    return a == b && a.unused == b.unused;
}

} // namespace

void HighlightRuns::appendRun(std::vector<HighlightRun> &runs, const HighlightState &state, size_t length)
{
    while (length > 0) {
        if (!runs.empty() && sameRunState(runs.back().state, state) && runs.back().length < UINT32_MAX) {
            const size_t room = UINT32_MAX - runs.back().length;
            const size_t take = std::min(room, length);
            runs.back().length += (uint32_t)take;
            length -= take;
            continue;
        }
        const size_t take = std::min<size_t>(length, UINT32_MAX);
        runs.push_back(HighlightRun{state, (uint32_t)take});
        length -= take;
    }
}

size_t HighlightRuns::runCount() const
{
    size_t n = 0;
    for (const auto &block : _blocks) {
        n += block.runs.size();
    }
    return n;
}

void HighlightRuns::clear()
{
    _blocks.clear();
    _blocks.shrink_to_fit();
    _starts.clear();
    _starts.shrink_to_fit();
    _hintBlock = _hintRun = _hintStart = _hintEnd = 0;
}

void HighlightRuns::assign(size_t count, const HighlightState &state)
{
    clear();
    if (count == 0) {
        return;
    }
    _blocks.emplace_back();
    appendRun(_blocks.back().runs, state, count);
    _starts = {0, count};
}

size_t HighlightRuns::blockOf(size_t index) const
{
    const size_t blocks = _blocks.size();
    if (blocks <= 1) {
        return 0;
    }
    if (_hintBlock < blocks && _starts[_hintBlock] <= index && index < _starts[_hintBlock + 1]) {
        return _hintBlock;
    }
    if (index >= _starts[blocks - 1]) {
        return blocks - 1;
    }
    return (size_t)(std::upper_bound(_starts.begin(), _starts.begin() + (ptrdiff_t)blocks, index) - _starts.begin()) -
           1;
}

void HighlightRuns::locate(size_t index, size_t &block, size_t &run, size_t &runStart) const
{
    if (_hintStart <= index && index < _hintEnd && _hintBlock < _blocks.size()) {
        block = _hintBlock;
        run = _hintRun;
        runStart = _hintStart;
        return;
    }
    // The run after the last one read is the commonest next one.
    if (index >= _hintEnd && _hintBlock < _blocks.size() && _hintEnd > _hintStart) {
        size_t b = _hintBlock;
        size_t r = _hintRun + 1;
        size_t start = _hintEnd;
        if (r >= _blocks[b].runs.size()) {
            ++b;
            r = 0;
        }
        if (b < _blocks.size() && r < _blocks[b].runs.size() && index < start + _blocks[b].runs[r].length) {
            block = b;
            run = r;
            runStart = start;
            _hintBlock = b;
            _hintRun = r;
            _hintStart = start;
            _hintEnd = start + _blocks[b].runs[r].length;
            return;
        }
    }
    block = blockOf(index);
    const auto &runs = _blocks[block].runs;
    size_t start = _starts[block];
    run = 0;
    while (run + 1 < runs.size() && start + runs[run].length <= index) {
        start += runs[run].length;
        ++run;
    }
    runStart = start;
    _hintBlock = block;
    _hintRun = run;
    _hintStart = start;
    _hintEnd = start + runs[run].length;
}

const HighlightState &HighlightRuns::operator[](size_t index) const
{
    size_t block, run, start;
    locate(index, block, run, start);
    return _blocks[block].runs[run].state;
}

void HighlightRuns::replace(size_t location, size_t removed, size_t count, const HighlightState &fill)
{
    std::vector<HighlightRun> runs;
    appendRun(runs, fill, count);
    if (_blocks.empty()) {
        if (count > 0) {
            _blocks.emplace_back();
            _blocks.back().runs = std::move(runs);
            _starts = {0, count};
        }
        return;
    }
    size_t first = blockOf(location);
    if (location == _starts[first] && first > 0) {
        --first;
    }
    const size_t end = location + removed;
    size_t last = end == 0 ? 0 : blockOf(end - 1);
    last = std::max(last, first);
    splice(first, last + 1, location - _starts[first], end - _starts[last], runs);
}

void HighlightRuns::overwrite(size_t location, const std::vector<HighlightRun> &runs)
{
    size_t length = 0;
    for (const auto &run : runs) {
        length += run.length;
    }
    if (length == 0) {
        return;
    }
    const size_t first = blockOf(location);
    const size_t last = blockOf(location + length - 1);
    splice(first, last + 1, location - _starts[first], location + length - _starts[last], runs);
}

void HighlightRuns::splice(size_t first, size_t last, size_t firstLocal, size_t lastLocal,
                           const std::vector<HighlightRun> &runs)
{
    // The runs of the blocks touched, cut at the two places, with the new
    // ones between; equal neighbours join.
    std::vector<HighlightRun> joined;
    size_t touched = 0;
    for (size_t b = first; b < last; ++b) {
        touched += _blocks[b].runs.size();
    }
    joined.reserve(touched + runs.size() + 2);
    {
        size_t start = 0;
        for (const auto &run : _blocks[first].runs) {
            if (start >= firstLocal) {
                break;
            }
            appendRun(joined, run.state, std::min<size_t>(run.length, firstLocal - start));
            start += run.length;
        }
    }
    for (const auto &run : runs) {
        appendRun(joined, run.state, run.length);
    }
    {
        size_t start = 0;
        for (const auto &run : _blocks[last - 1].runs) {
            const size_t end = start + run.length;
            if (end > lastLocal) {
                appendRun(joined, run.state, end - std::max(start, lastLocal));
            }
            start = end;
        }
    }
    const size_t pieces = (joined.size() + blockRuns - 1) / blockRuns;
    std::vector<Block> fresh(pieces);
    size_t taken = 0;
    for (size_t k = 0; k < pieces; ++k) {
        const size_t n = (joined.size() - taken) / (pieces - k);
        fresh[k].runs.assign(joined.begin() + (ptrdiff_t)taken, joined.begin() + (ptrdiff_t)(taken + n));
        taken += n;
    }
    joined = std::vector<HighlightRun>();
    // The blocks after the touched ones keep their runs: their starts move
    // by what the touched ones gained or lost.
    const size_t oldEnd = _starts[last];
    std::vector<size_t> freshStarts(pieces);
    size_t at = _starts[first];
    for (size_t k = 0; k < pieces; ++k) {
        freshStarts[k] = at;
        for (const auto &run : fresh[k].runs) {
            at += run.length;
        }
    }
    const size_t delta = at - oldEnd; // modulo 2^64
    _blocks.erase(_blocks.begin() + (ptrdiff_t)first, _blocks.begin() + (ptrdiff_t)last);
    _blocks.insert(_blocks.begin() + (ptrdiff_t)first, std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    _starts.erase(_starts.begin() + (ptrdiff_t)first, _starts.begin() + (ptrdiff_t)last);
    _starts.insert(_starts.begin() + (ptrdiff_t)first, freshStarts.begin(), freshStarts.end());
    for (size_t k = first + pieces; k < _starts.size(); ++k) {
        _starts[k] += delta;
    }
    if (_blocks.empty()) {
        _starts.clear();
    }
    _hintBlock = _hintRun = _hintStart = _hintEnd = 0;
}

std::vector<HighlightState> HighlightRuns::toVector() const
{
    std::vector<HighlightState> out;
    out.reserve(size());
    for (const auto &block : _blocks) {
        for (const auto &run : block.runs) {
            out.insert(out.end(), run.length, run.state);
        }
    }
    return out;
}

HighlightRuns::Reader::Reader(const HighlightRuns &runs, size_t index) : _runs(&runs)
{
    if (index >= runs.size()) {
        _block = runs._blocks.size();
        return;
    }
    size_t start = 0;
    runs.locate(index, _block, _run, start);
    _left = (uint32_t)(start + runs._blocks[_block].runs[_run].length - index);
}

HighlightState HighlightRuns::Reader::next()
{
    while (_left == 0) {
        if (_block >= _runs->_blocks.size()) {
            return HighlightState();
        }
        if (++_run >= _runs->_blocks[_block].runs.size()) {
            _run = 0;
            if (++_block >= _runs->_blocks.size()) {
                return HighlightState();
            }
        }
        _left = _runs->_blocks[_block].runs[_run].length;
    }
    --_left;
    return _runs->_blocks[_block].runs[_run].state;
}

} // namespace qd
