#pragma once

#include "app/document/Lexer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qd {

// A stretch of characters of one highlight state.
struct HighlightRun {
    HighlightState state;
    uint32_t length = 0;
};

// The highlight states of a text held as runs of equal states, a few
// hundred runs a block with the first character of every block kept beside
// them: ordinary text, a comment or a long word is one run however long, so
// a long line costs memory by its changes of state rather than by its
// characters, and an edit rewrites only the blocks it touches. Reads keep
// the run read last, so reading the states in order costs a step each. It
// belongs to one thread (the reads move that mark).
class HighlightRuns {
public:
    size_t size() const { return _starts.empty() ? 0 : _starts.back(); }
    bool empty() const { return size() == 0; }
    // How many runs are held (for measurements).
    size_t runCount() const;

    void clear();
    // `count` characters of the state.
    void assign(size_t count, const HighlightState &state);
    // The state of the character at the index (< size()).
    const HighlightState &operator[](size_t index) const;
    // Replaces `removed` states at `location` by `count` copies of `fill`.
    void replace(size_t location, size_t removed, size_t count, const HighlightState &fill);
    // Replaces the states from `location` on, as many as the runs cover, by
    // the runs.
    void overwrite(size_t location, const std::vector<HighlightRun> &runs);
    // Every state in order, one per character.
    std::vector<HighlightState> toVector() const;

    // Reads the states in order from an index on; valid until the next
    // change.
    class Reader {
    public:
        Reader(const HighlightRuns &runs, size_t index);
        // The state at the reader, then the reader moves on a character
        // (past the end: a default state).
        HighlightState next();

    private:
        const HighlightRuns *_runs;
        size_t _block = 0;
        size_t _run = 0;
        uint32_t _left = 0; // characters of the current run still to read
    };

private:
    struct Block {
        std::vector<HighlightRun> runs;
    };
    static constexpr size_t blockRuns = 256;

    size_t blockOf(size_t index) const;
    // Finds the run holding the index: its block, place in the block and
    // first character.
    void locate(size_t index, size_t &block, size_t &run, size_t &runStart) const;
    void splice(size_t first, size_t last, size_t firstLocal, size_t lastLocal, const std::vector<HighlightRun> &runs);
    static void appendRun(std::vector<HighlightRun> &runs, const HighlightState &state, size_t length);

    std::vector<Block> _blocks;
    std::vector<size_t> _starts; // the first character of every block, and the size last
    // The run read last.
    mutable size_t _hintBlock = 0;
    mutable size_t _hintRun = 0;
    mutable size_t _hintStart = 0;
    mutable size_t _hintEnd = 0;
};

} // namespace qd
