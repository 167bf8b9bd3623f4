#pragma once

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"
#include "engine/tex/driver/StopPoint.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zkt {

// Watches a job's progress through files, lines and pages and tells the
// engine core when one of the job's stop points is due. Files are known by
// the last component of the name they were opened under; of two files with
// the same last component, the one registered last counts.
class StoppingPointManager {
public:
    struct ResolvedStopPoint {
        uint64_t position = 0;
        int32_t fileId = 0;
        int32_t kind = 0;
        StopPoint request;
    };

    // Forgets the requests and every check; the file id table is kept.
    void reset();
    // The job's requests, replacing any earlier ones.
    void setRequests(const std::set<StopPoint> &stopPoints);
    bool hasNoRequests() const { return _requests.empty(); }

    // A file was opened as a new input level under name with this id.
    void noteFileId(const zkc::String &name, int32_t fileId);
    void resolveStopPoints();
    // The engine reached a line (kind 0, 0-based line of the file with this
    // id) or shipped a page (kind 1, 0-based page index).
    void noteReachedPosition(int32_t fileId, uint64_t position, int32_t kind);

    bool hasPendingStop() const { return _hasPendingStop; }
    StopPoint takePendingStop();

    // Line requests the engine went past without stopping on them, each
    // with the line it was checked at just before, in the same file.
    const std::map<StopPoint, StopPoint> &passedStopPoints() const { return _passedStopPoints; }
    const std::set<StopPoint> &requests() const { return _requests; }
    const std::vector<ResolvedStopPoint> &resolvedStopPoints() const { return _resolvedStopPoints; }
    const std::map<zkc::String, int32_t> &fileIdTable() const { return _fileIdTable; }

    // The file id table only.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    // The same operations under the names the engine core's checks use.
    bool isEmpty() const { return hasNoRequests(); }
    void noteInputFile(const zkc::String &path, int32_t fileId) { noteFileId(path, fileId); }
    bool checkStoppingPoint(int32_t fileId, uint64_t position, int32_t kind)
    {
        noteReachedPosition(fileId, position, kind);
        return hasPendingStop();
    }
    bool stopPointReached() const { return hasPendingStop(); }
    StopPoint takeReachedStopPoint() { return takePendingStop(); }

private:
    void _clearProgress();

    std::set<StopPoint> _requests;
    std::map<zkc::String, int32_t> _fileIdTable;
    std::vector<ResolvedStopPoint> _resolvedStopPoints;
    std::map<StopPoint, StopPoint> _passedStopPoints;
    bool _hasPendingStop = false;
    StopPoint _pendingStop;
    bool _lastLineValid = false;
    uint32_t _lastLineFileId = 0;
    uint32_t _lastLinePosition = 0;
};

} // namespace zkt
