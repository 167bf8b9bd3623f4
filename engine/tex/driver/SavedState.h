#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/base/Data.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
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
    // The files of the writable layer as the record refers to them: shared
    // with the run that saved the state and its other states, each read up
    // to the length the record gives (SharingStateWriter).
    std::vector<SharedLayerFile> layerFiles;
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
    // Once let go it lets go of what it shares (the layer's files, the
    // image, the output state) before it waits in the pool.
    static std::shared_ptr<SavedState> create();
    uint64_t stopPointIndex() const { return sequenceNumber; }

    // Once the run that saved the states has ended: each file they share is
    // kept once, only as far as the state that had most of it needs (a copy
    // of that much when the run wrote more), so that early states do not
    // keep a long run's whole log alive.
    static void trimSharedFiles(const std::map<StopPoint, std::shared_ptr<SavedState>> &states);
};

} // namespace zkt
