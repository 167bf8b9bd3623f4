#include "engine/tex/driver/LiveTypesetContext.h"

#include <algorithm>
#include <functional>

namespace zkt {

void LiveTypesetContext::init(int32_t jobFlags)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _jobFlags = jobFlags;
    _lastJobFailed = false;
    _lastRevision = OutputContext::PageRevision(0, 0);
}

void LiveTypesetContext::setRootPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (path != _rootPath)
        _rootPath = path;
}

void LiveTypesetContext::setPageRevisionSource(std::shared_ptr<LivePageRevisionSource> source)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _pageRevisionSource = std::move(source);
}

std::shared_ptr<TexJob> LiveTypesetContext::makeCatchupJob(const LiveTypesetWorkspaceSnapshot &snapshot)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto job = TexJob::make(_rootPath, _jobFlags, {}, nullptr);
    job->revision = snapshot.revision;
    return job;
}

std::shared_ptr<TexJob> LiveTypesetContext::makeLiveJob(const LiveTypesetWorkspaceSnapshot &snapshot)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_lastJobFailed && !(_lastRevision < snapshot.revision))
        return nullptr;
    if (snapshot.visiblePages.length == 0)
        return nullptr;
    if (_pageRevisionSource) {
        thread_local std::vector<OutputContext::PageRevision> revisions;
        revisions.clear();
        _pageRevisionSource->getPageRevisions(revisions);
        bool needed = false;
        for (uint64_t k = 0; k < snapshot.visiblePages.length; k++) {
            int64_t page = snapshot.visiblePages.location + int64_t(k);
            if (page < 0 || uint64_t(page) >= revisions.size() || revisions[size_t(page)] < snapshot.revision) {
                needed = true;
                break;
            }
        }
        if (!needed)
            return nullptr;
    }
    const uint64_t target = uint64_t(std::max<int64_t>(snapshot.line, 1) - 1);
    std::shared_ptr<SavedState> chosen;
    uint64_t distance = 0;
    for (const auto &[point, state] : _savedStates) {
        if (point.kind != stopPointKindLine || point.path != snapshot.path || point.position > target)
            continue;
        uint64_t d = target - point.position;
        if (d < 100000000 && (!chosen || d < distance)) {
            chosen = state;
            distance = d;
        }
    }
    std::set<StopPoint> requests;
    // The root file's first line is where a run from the top is anyway: a
    // state there would hold a copy of the format's tables for nothing.
    const bool rootFile = snapshot.path == _rootPath.lastPathComponent();
    if (!chosen && !rootFile)
        requests.insert(StopPoint(0, snapshot.path, stopPointKindLine, stopPointActionSave));
    if ((!chosen || distance > 0) && !(rootFile && target == 0))
        requests.insert(StopPoint(target, snapshot.path, stopPointKindLine, stopPointActionSave));
    requests.insert(StopPoint(uint64_t(snapshot.visiblePages.location) + snapshot.visiblePages.length - 1,
                              snapshot.path, stopPointKindPage, stopPointActionStop));
    std::set<StopPoint> extra;
    for (const auto &request : requests) {
        auto passed = _passedStopPoints.find(request);
        if (passed != _passedStopPoints.end())
            extra.insert(passed->second);
    }
    requests.insert(extra.begin(), extra.end());
    auto job = TexJob::make(_rootPath, _jobFlags, requests, chosen);
    job->revision = snapshot.revision;
    _jobsInFlight[job.get()] = JobInFlight{{}, chosen};
    return job;
}

void LiveTypesetContext::noteEdit(int64_t line, const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _lastJobFailed = false;
    for (auto &[job, flight] : _jobsInFlight)
        flight.editsWhileRunning.push_back(SourceEdit{path, line});
    for (auto it = _savedStates.begin(); it != _savedStates.end();) {
        const StopPoint &point = it->first;
        bool keep = point.kind == stopPointKindLine && point.path == path;
        if (keep) {
            int64_t e = int64_t(point.position);
            if (e >= line) {
                keep = false;
            } else {
                // The largest power of two not above the distance.
                uint64_t gap = uint64_t(line - e), power = 1;
                while (power <= gap / 2)
                    power *= 2;
                keep = uint64_t(e) % power == 0;
            }
        }
        it = keep ? std::next(it) : _savedStates.erase(it);
    }
}

void LiveTypesetContext::imageChanged(int64_t imageNumber)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _savedStates.begin(); it != _savedStates.end();)
        it = it->second && it->second->usedImages.count(imageNumber) ? _savedStates.erase(it) : std::next(it);
}

void LiveTypesetContext::adoptResult(const std::shared_ptr<TexResult> &result, bool discardAll)
{
    if (!result)
        return;
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<SourceEdit> edits;
    auto flight = _jobsInFlight.find(result->job.get());
    if (flight != _jobsInFlight.end()) {
        edits = std::move(flight->second.editsWhileRunning);
        _jobsInFlight.erase(flight);
    }
    _lastJobFailed = result->failed != 0;
    if (result->job)
        _lastRevision = result->job->revision;
    if (discardAll)
        _savedStates.clear();
    if (!_lastJobFailed)
        for (const auto &[point, state] : result->savedStates) {
            if (point.kind != stopPointKindLine || !state)
                continue;
            bool stale = false;
            for (const auto &edit : edits)
                if (edit.path != point.path || edit.line <= int64_t(point.position)) {
                    stale = true;
                    break;
                }
            if (!stale)
                _savedStates[point] = state;
        }
    _passedStopPoints = result->stopPointRecords;
}

void LiveTypesetContext::clearSavedStates()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _savedStates.clear();
    _lastJobFailed = false;
}

void LiveTypesetContext::keepNewestSavedStates(size_t count)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_savedStates.size() <= count)
        return;
    if (count == 0) {
        _savedStates.clear();
        return;
    }
    std::vector<uint64_t> numbers;
    for (const auto &[point, state] : _savedStates)
        numbers.push_back(state ? state->sequenceNumber : 0);
    std::sort(numbers.begin(), numbers.end(), std::greater<uint64_t>());
    const uint64_t oldestKept = numbers[count - 1];
    for (auto it = _savedStates.begin(); it != _savedStates.end();)
        it = !it->second || it->second->sequenceNumber < oldestKept ? _savedStates.erase(it) : std::next(it);
}

std::set<uint64_t> LiveTypesetContext::liveSavedStateNumbers()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::set<uint64_t> numbers;
    for (const auto &[job, flight] : _jobsInFlight)
        if (flight.resumeState)
            numbers.insert(flight.resumeState->sequenceNumber);
    for (const auto &[point, state] : _savedStates)
        if (state)
            numbers.insert(state->sequenceNumber);
    return numbers;
}

std::map<StopPoint, std::shared_ptr<SavedState>> LiveTypesetContext::savedStates()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _savedStates;
}

} // namespace zkt
