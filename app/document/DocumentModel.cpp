#include "app/document/DocumentModel.h"

#include "app/resources/ImageCache.h"
#include "app/workspace/WorkspaceController.h"
#include "core/json/JSONObject.h"

#include <algorithm>

namespace qd {

// --- DocumentCommon ---------------------------------------------------------

std::shared_ptr<DocumentCommon> DocumentCommon::make(const zkc::String &path)
{
    auto document = std::make_shared<DocumentCommon>();
    document->_path = path;
    return document;
}

std::vector<std::shared_ptr<WorkspaceController>> DocumentCommon::workspaceControllers() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _controllers;
}

void DocumentCommon::addWorkspaceController(const std::shared_ptr<WorkspaceController> &controller)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _controllers.push_back(controller);
}

zkc::Range DocumentCommon::savedSelectedRange(unsigned long long textLength) const
{
    if (_savedSelectedRange.location >= 0 && (unsigned long long)_savedSelectedRange.max() <= textLength) {
        return _savedSelectedRange;
    }
    return zkc::Range(0, 0);
}

// --- DocumentModel ------------------------------------------------------------

std::shared_ptr<DocumentModel> DocumentModel::make(const zkc::String &text, EQDDocumentModelKind kind)
{
    std::shared_ptr<DocumentModel> model(new DocumentModel());
    model->_text = text;
    model->_text.convertStorage(2);
    model->_kind = kind;
    model->_modelPath = DocumentModelLocationPark::shared().registerModel(model);
    return model;
}

DocumentModel::~DocumentModel() { DocumentModelLocationPark::shared().unregisterModel(_modelPath); }

unsigned long long DocumentModel::length() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _text.length();
}

char32_t DocumentModel::characterAtIndex(unsigned long long index) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return index < _text.length() ? _text.codepointAtIndex(index) : 0;
}

zkc::String DocumentModel::text() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _text;
}

zkc::String DocumentModel::substringInRange(zkc::Range range) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    unsigned long long length = _text.length();
    if (range.location < 0 || (unsigned long long)range.location > length) {
        return zkc::String();
    }
    unsigned long long count = std::min<unsigned long long>(range.length, length - range.location);
    return _text.substring(range.location, count);
}

void DocumentModel::replaceCharactersInRange(zkc::Range range, const zkc::String &replacement)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        unsigned long long length = _text.length();
        if (range.location < 0 || (unsigned long long)range.location > length) {
            return;
        }
        range.length = std::min<unsigned long long>(range.length, length - range.location);
        zkc::String edited = _text.substring(0, range.location);
        edited.append(replacement);
        edited.append(_text.substring(range.max(), length - range.max()));
        edited.convertStorage(2);
        _text = edited;
        _lineFeedsValid = false;
    }
    DocumentModelLocationPark::shared().adjustForEdit(_modelPath, range, replacement.length());
}

long DocumentModel::lineNumberForIndex(unsigned long long index) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_lineFeedsValid) {
        _lineFeeds.clear();
        _text.iterateOverCodepoints(zkc::Range(0, _text.length()), [&](unsigned long long offset, char32_t c) {
            if (c == '\n') {
                _lineFeeds.push_back(offset);
            }
            return true;
        });
        _lineFeedsValid = true;
    }
    return 1 + (long)(std::lower_bound(_lineFeeds.begin(), _lineFeeds.end(), index) - _lineFeeds.begin());
}

zkc::String DocumentModel::pathText() const { return _documentCommon ? _documentCommon->path() : zkc::String(); }

zkc::String DocumentModel::fileName() const
{
    if (!_fileName.isEmpty()) {
        return _fileName;
    }
    return _documentCommon ? _documentCommon->fileName() : zkc::String();
}

std::shared_ptr<Image> DocumentModel::fileIcon() const
{
    if (pathText().isEmpty()) {
        return nullptr;
    }
    return ImageCache::shared()->tocMarkerGeneric();
}

std::shared_ptr<ParseResults> DocumentModel::latestResults() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _latestResults;
}

void DocumentModel::setLatestResults(const std::shared_ptr<ParseResults> &results)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _latestResults = results;
}

// --- DocumentModelLocationPark ------------------------------------------------

DocumentModelLocationPark &DocumentModelLocationPark::shared()
{
    static DocumentModelLocationPark *park = new DocumentModelLocationPark();
    return *park;
}

uint64_t DocumentModelLocationPark::registerModel(const std::shared_ptr<DocumentModel> &model)
{
    std::lock_guard<std::mutex> lock(_mutex);
    uint64_t path = ++_lastPath;
    _entries[path].model = model;
    return path;
}

void DocumentModelLocationPark::unregisterModel(uint64_t modelPath)
{
    std::vector<std::weak_ptr<DocumentModelLocation>> released;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _entries.find(modelPath);
        if (found == _entries.end()) {
            return;
        }
        released.swap(found->second.locations);
        _entries.erase(found);
    }
}

std::shared_ptr<DocumentModel> DocumentModelLocationPark::modelForPath(uint64_t modelPath) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _entries.find(modelPath);
    return found == _entries.end() ? nullptr : found->second.model.lock();
}

void DocumentModelLocationPark::registerLocation(uint64_t modelPath,
                                                 const std::shared_ptr<DocumentModelLocation> &location)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _entries.find(modelPath);
    if (found == _entries.end()) {
        return;
    }
    Entry &entry = found->second;
    entry.locations.push_back(location);
    if (entry.locations.size() >= entry.pruneAt) {
        std::erase_if(entry.locations, [](const std::weak_ptr<DocumentModelLocation> &weak) { return weak.expired(); });
        entry.pruneAt = std::max<size_t>(1024, entry.locations.size() * 2);
    }
}

void DocumentModelLocationPark::registerLocations(uint64_t modelPath,
                                                  const std::vector<std::shared_ptr<DocumentModelLocation>> &locations)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _entries.find(modelPath);
    if (found == _entries.end()) {
        return;
    }
    Entry &entry = found->second;
    entry.locations.insert(entry.locations.end(), locations.begin(), locations.end());
    if (entry.locations.size() >= entry.pruneAt) {
        std::erase_if(entry.locations, [](const std::weak_ptr<DocumentModelLocation> &weak) { return weak.expired(); });
        entry.pruneAt = std::max<size_t>(1024, entry.locations.size() * 2);
    }
}

void DocumentModelLocationPark::adjustForEdit(uint64_t modelPath, zkc::Range range,
                                              unsigned long long replacementLength)
{
    std::vector<std::shared_ptr<DocumentModelLocation>> live;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _entries.find(modelPath);
        if (found == _entries.end()) {
            return;
        }
        auto &locations = found->second.locations;
        std::erase_if(locations, [](const std::weak_ptr<DocumentModelLocation> &weak) { return weak.expired(); });
        live.reserve(locations.size());
        for (auto &weak : locations) {
            if (auto location = weak.lock()) {
                live.push_back(std::move(location));
            }
        }
    }
    for (auto &location : live) {
        location->moveForEdit(range, replacementLength);
    }
}

size_t DocumentModelLocationPark::registeredLocationCount(uint64_t modelPath) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _entries.find(modelPath);
    if (found == _entries.end()) {
        return 0;
    }
    return (size_t)std::count_if(found->second.locations.begin(), found->second.locations.end(),
                                 [](const std::weak_ptr<DocumentModelLocation> &weak) { return !weak.expired(); });
}

// --- DocumentModelLocation ------------------------------------------------------

std::shared_ptr<zkc::JSONObject> DocumentModelLocation::toJSON() const
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary[zkc::String("range")] = range().jsonRepresentation();
    dictionary->dictionary[zkc::String("model_path")] = std::make_shared<zkc::JSONNumber>((int64_t)modelPath());
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>>
DocumentModelLocation::initWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto rangeNode = zkc::jsonObjectForKey(json, zkc::String("range"), error);
    if (error) {
        return zkc::makeError(zkc::String("DocumentModelLocation::initWithJSONRepresentation: no range"), error);
    }
    zkc::Range restored;
    if (auto rangeError = restored.initWithJSONRepresentation(rangeNode)) {
        return rangeError;
    }
    int64_t path = zkc::jsonIntegerForKey(json, zkc::String("model_path"), error);
    if (error) {
        return zkc::makeError(zkc::String("DocumentModelLocation::initWithJSONRepresentation: no model_path"), error);
    }
    setModelAndRange((uint64_t)path, restored);
    return nullptr;
}

void DocumentModelLocation::setWholeDocument(const std::shared_ptr<DocumentModel> &model)
{
    applyToModel(model, zkc::Range(0, model ? model->length() : 0));
}

void DocumentModelLocation::applyToModel(const std::shared_ptr<DocumentModel> &model, zkc::Range range)
{
    setModelAndRange(model ? model->modelPath() : 0, range);
}

void DocumentModelLocation::setModelAndRange(uint64_t modelPath, zkc::Range range)
{
    _modelPath.store(modelPath, std::memory_order_relaxed);
    _location.store(range.location, std::memory_order_relaxed);
    _length.store(range.length, std::memory_order_relaxed);
    DocumentModelLocationPark::shared().registerLocation(modelPath, shared_from_this());
}

zkc::Range DocumentModelLocation::range() const
{
    return zkc::Range(_location.load(std::memory_order_relaxed), _length.load(std::memory_order_relaxed));
}

std::shared_ptr<DocumentModelLocation> DocumentModelLocation::create(const std::shared_ptr<DocumentModel> &model,
                                                                     zkc::Range range)
{
    auto location = std::make_shared<DocumentModelLocation>();
    location->applyToModel(model, range);
    return location;
}

std::shared_ptr<DocumentModel> DocumentModelLocation::documentModel() const
{
    return DocumentModelLocationPark::shared().modelForPath(modelPath());
}

zkc::String DocumentModelLocation::text() const
{
    auto model = documentModel();
    return model ? model->substringInRange(range()) : zkc::String();
}

bool DocumentModelLocation::isEqual(const DocumentModelLocation &other) const
{
    return modelPath() == other.modelPath() && range() == other.range();
}

zkc::String DocumentModelLocation::description() const
{
    auto model = documentModel();
    zkc::String name = model ? model->fileName() : zkc::String();
    long line = 1;
    if (model) {
        line = model->lineNumberForIndex((unsigned long long)std::max(0LL, range().location));
    }
    return zkc::String::format("%@: %ld", name, line);
}

void DocumentModelLocation::setChangeHandler(ChangeHandler handler)
{
    auto stored = handler ? std::make_shared<const ChangeHandler>(std::move(handler)) : nullptr;
    std::atomic_store(&_changeHandler, stored);
}

zkc::Range DocumentModelLocation::jumpRange() const
{
    auto handler = std::atomic_load(&_changeHandler);
    if (handler && *handler) {
        auto [reported, valid] = (*handler)();
        if (valid && !(reported.location == -1 && reported.length == 0)) {
            auto model = documentModel();
            if (model && reported.location >= 0 && (unsigned long long)reported.max() <= model->length()) {
                return reported;
            }
            return zkc::Range(0, 0);
        }
    }
    return range();
}

void DocumentModelLocation::moveForEdit(zkc::Range edited, unsigned long long replacementLength)
{
    long long start = _location.load(std::memory_order_relaxed);
    long long end = start + (long long)_length.load(std::memory_order_relaxed);
    long long editStart = edited.location;
    long long editEnd = edited.max();
    long long delta = (long long)replacementLength - (long long)edited.length;
    auto moveStart = [&](long long p) {
        if (p < editStart) return p;
        if (p >= editEnd) return p + delta;
        return editStart;
    };
    auto moveEnd = [&](long long p) {
        if (p <= editStart) return p;
        if (p >= editEnd) return p + delta;
        return editStart + (long long)replacementLength;
    };
    long long newStart = moveStart(start);
    long long newEnd = std::max(newStart, moveEnd(end));
    _location.store(newStart, std::memory_order_relaxed);
    _length.store((unsigned long long)(newEnd - newStart), std::memory_order_relaxed);
}

// --- DocumentModelTrackingLocation ----------------------------------------------

std::shared_ptr<DocumentModelTrackingLocation>
DocumentModelTrackingLocation::make(const std::shared_ptr<DocumentModel> &model)
{
    auto location = std::make_shared<DocumentModelTrackingLocation>();
    location->applyToModel(model, zkc::Range(0, model ? model->length() : 0));
    return location;
}

zkc::Range DocumentModelTrackingLocation::range() const
{
    auto model = documentModel();
    return zkc::Range(0, model ? model->length() : 0);
}

} // namespace qd
