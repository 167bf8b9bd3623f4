#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text/String.h"

namespace zkt {

// One run of the built-in BibTeX: the job's path without extension (an
// optional folder, a "/", and the base name to which ".aux", ".blg" and ".bbl"
// are added) and the two diagnostic switches.
class BibtexJob {
public:
    BibtexJob(zkc::String path, uint8_t stat, uint8_t trace) : _stat(stat), _trace(trace), _path(std::move(path)) {}

    uint8_t stat() const { return _stat; }
    uint8_t trace() const { return _trace; }
    const zkc::String &path() const { return _path; }
    // The names the typesetting operations use for the same fields.
    const zkc::String &auxFile() const { return _path; }
    bool statistics() const { return _stat != 0; }
    // The most bytes the string pool may grow to; 0 for the built-in limit.
    // A smaller limit lets a run reach the pool's end with small inputs.
    int32_t poolLimit() const { return _poolLimit; }
    void setPoolLimit(int32_t bytes) { _poolLimit = bytes; }

    // Asks the run to stop: a run going on ends at its next step, one that
    // begins later ends at once. Safe from any thread.
    void requestStop() const { _stop->store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return _stop->load(std::memory_order_relaxed); }
    const std::atomic<bool> *stopFlag() const { return _stop.get(); }

    // The folder part of the path (the text before its last "/"), or empty.
    std::string folder() const;
    // The last component of the path (the text after its last "/").
    std::string baseName() const;
    // The name under which the run writes its log: the last component and
    // ".blg".
    std::string logName() const;

private:
    uint8_t _stat;
    uint8_t _trace;
    int32_t _poolLimit = 0;
    zkc::String _path;
    std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
};

} // namespace zkt
