#include "engine/tex/driver/StoppingPointManager.h"

#include "engine/files/BinaryRecord.h"

namespace zkt {

namespace {

// Files are known by the text after the last "/" of their names.
zkc::String lastComponent(const zkc::String &name)
{
    std::string text = name.stdString();
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? name : zkc::String(text.substr(slash + 1));
}

} // namespace

void StoppingPointManager::_clearProgress()
{
    _resolvedStopPoints.clear();
    _passedStopPoints.clear();
    _hasPendingStop = false;
    _lastLineValid = false;
}

void StoppingPointManager::reset()
{
    _requests.clear();
    _clearProgress();
}

void StoppingPointManager::setRequests(const std::set<StopPoint> &stopPoints)
{
    _requests = stopPoints;
    _clearProgress();
}

void StoppingPointManager::noteFileId(const zkc::String &name, int32_t fileId)
{
    _fileIdTable[lastComponent(name)] = fileId;
    resolveStopPoints();
}

StopPoint StoppingPointManager::takePendingStop()
{
    _hasPendingStop = false;
    return _pendingStop;
}

void StoppingPointManager::resolveStopPoints()
{
    _resolvedStopPoints.clear();
    for (const StopPoint &request : _requests) {
        if (request.kind == stopPointKindPage) {
            _resolvedStopPoints.push_back({request.position, 0, stopPointKindPage, request});
        } else if (request.kind == stopPointKindLine) {
            auto found = _fileIdTable.find(lastComponent(request.path));
            if (found != _fileIdTable.end())
                _resolvedStopPoints.push_back({request.position, found->second, stopPointKindLine, request});
        }
    }
}

void StoppingPointManager::noteReachedPosition(int32_t fileId, uint64_t position, int32_t kind)
{
    for (size_t i = _resolvedStopPoints.size(); i-- > 0;) {
        const ResolvedStopPoint &entry = _resolvedStopPoints[i];
        bool sameFile = entry.fileId == fileId;
        if (entry.kind == kind && entry.position == position && (kind != stopPointKindLine || sameFile)) {
            _hasPendingStop = true;
            _pendingStop = entry.request;
            _requests.erase(entry.request);
            _resolvedStopPoints.erase(_resolvedStopPoints.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (kind == stopPointKindLine && entry.kind == stopPointKindLine && sameFile &&
                   entry.position < position) {
            // Went past the line without a check on it: remember where the
            // engine was just before, when that was in the same file.
            if (_lastLineValid && _lastLineFileId == static_cast<uint32_t>(fileId)) {
                StopPoint at = entry.request;
                at.position = _lastLinePosition;
                _passedStopPoints[entry.request] = at;
            }
            _resolvedStopPoints.erase(_resolvedStopPoints.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (kind == stopPointKindLine) {
        _lastLineValid = true;
        _lastLineFileId = static_cast<uint32_t>(fileId);
        _lastLinePosition = static_cast<uint32_t>(position);
    }
}

std::shared_ptr<zkc::BaseError<>> StoppingPointManager::serialiseTo(zkc::Writer &writer)
{
    if (!writeLittleEndian<uint64_t>(writer, _fileIdTable.size()))
        return zkc::makeError("StoppingPointManager::serialiseTo: unable to write file id table size");
    for (const auto &[name, id] : _fileIdTable) {
        if (auto error = writeTextRecord(writer, name))
            return zkc::makeError("StoppingPointManager::serialiseTo: unable to write file id name", error);
        if (!writeLittleEndian<int32_t>(writer, id))
            return zkc::makeError("StoppingPointManager::serialiseTo: unable to write file id number");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> StoppingPointManager::restoreFrom(zkc::Reader &reader)
{
    _fileIdTable.clear();
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("StoppingPointManager::restoreFrom: unable to read file id table size");
    for (uint64_t i = 0; i < count; i++) {
        zkc::String name;
        if (auto error = readTextRecord(reader, name))
            return zkc::makeError("StoppingPointManager::restoreFrom: unable to read file id name", error);
        int32_t id = 0;
        if (!readLittleEndian(reader, id))
            return zkc::makeError("StoppingPointManager::restoreFrom: unable to read file id number");
        _fileIdTable[name] = id;
    }
    resolveStopPoints();
    return nullptr;
}

} // namespace zkt
