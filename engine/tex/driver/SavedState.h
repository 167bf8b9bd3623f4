#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "core/base/Data.h"
#include "engine/tex/StateImage.h"
#include "engine/tex/driver/StopPoint.h"

namespace zkt {

// The whole state of the engine at a stopping point of a job, from which a
// later job carries on instead of starting TeX afresh.
class SavedState {
public:
    // The core's large tables, in chunks shared with other saved states.
    std::shared_ptr<const StateImage> image;
    // The rest of the core's record; with no image, all of it
    // (ZKTexCore::serialiseTo).
    std::shared_ptr<zkc::Data> data;
    // Where the state was saved.
    StopPoint stopPoint;
    // Bytes written to the transcript so far.
    uint64_t logLength = 0;
    // Images whose bounding-box files the job opened.
    std::set<int64_t> usedImages;
    // Whether the job had reported that it cannot include EPS files.
    bool epsIssueAdded = false;
    // The state of the job's page output, in its own form; may be null.
    std::shared_ptr<void> outputState;
    // Counts the states handed out in this process.
    uint64_t sequenceNumber = 0;

    // A state from the process's pool of saved states, with an empty data
    // buffer (a reused one keeps its capacity) and the next sequence number.
    static std::shared_ptr<SavedState> create();
    uint64_t stopPointIndex() const { return sequenceNumber; }
};

} // namespace zkt
