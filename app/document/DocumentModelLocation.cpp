#include "app/document/DocumentModelLocation.h"

#include "app/document/DocumentModel.h"
#include "core/json/JSONObject.h"

#include <algorithm>

namespace qd {

// --- DocumentModelLocation ------------------------------------------------------

DocumentModelLocation::~DocumentModelLocation()
{
    // The model removes the location only while it is still its own; a
    // location moved to another model meanwhile is looked for again there.
    for (;;) {
        uint64_t identifier;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            identifier = _modelIdentifier.load(std::memory_order_acquire);
        }
        if (identifier == 0) {
            break;
        }
        auto model = DocumentModelRegistry::shared().modelForIdentifier(identifier);
        if (!model) {
            break;
        }
        if (model->unregisterLocation(this, identifier)) {
            break;
        }
    }
}

std::shared_ptr<zkc::JSONObject> DocumentModelLocation::jsonRepresentation()
{
    zkc::String path;
    if (auto model = documentModel()) {
        path = model->path();
        std::lock_guard<std::mutex> lock(_mutex);
        _lastKnownPath = path;
    } else {
        std::lock_guard<std::mutex> lock(_mutex);
        path = _lastKnownPath;
    }
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary[zkc::String("range")] = range().jsonRepresentation();
    dictionary->dictionary[zkc::String("model_path")] = std::make_shared<zkc::JSONString>(path);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>>
DocumentModelLocation::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError(
            zkc::String("DocumentModelLocation::initWithJSONRepresentation: passed object was not a dictionary"));
    }
    auto rangeEntry = dictionary->dictionary.find(zkc::String("range"));
    if (rangeEntry == dictionary->dictionary.end()) {
        return zkc::makeError(
            zkc::String("DocumentModelLocation::initWithJSONRepresentation: dictionary did not contain a range"));
    }
    zkc::Range restored;
    if (auto error = restored.initWithJSONRepresentation(rangeEntry->second)) {
        return zkc::makeError(
            zkc::String("DocumentModelLocation::initWithJSONRepresentation: error when deserialising range"), error);
    }
    auto pathEntry = dictionary->dictionary.find(zkc::String("model_path"));
    if (pathEntry == dictionary->dictionary.end()) {
        return zkc::makeError(
            zkc::String("DocumentModelLocation::initWithJSONRepresentation: dictionary did not contain a model path"));
    }
    auto path = std::dynamic_pointer_cast<zkc::JSONString>(pathEntry->second);
    if (!path) {
        return zkc::makeError(
            zkc::String("DocumentModelLocation::initWithJSONRepresentation: model path was not a string"));
    }
    auto model = DocumentModelLocationPark::shared()->modelForPath(path->string);
    applyToModel(model, restored.location, restored.length);
    return nullptr;
}

void DocumentModelLocation::applyToWholeModel(const std::shared_ptr<DocumentModel> &model)
{
    applyToModel(model, 0, model ? model->length() : 0);
}

void DocumentModelLocation::applyToModel(const std::shared_ptr<DocumentModel> &model, long long location,
                                         unsigned long long length)
{
    setModelIdentifierAndRange(model ? model->uniqueID() : 0, location, length);
}

void DocumentModelLocation::setModelIdentifierAndRange(uint64_t identifier, long long location,
                                                       unsigned long long length)
{
    auto self = shared_from_this();
    uint64_t previous;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pendingActions.reset();
        previous = _modelIdentifier.load(std::memory_order_acquire);
    }
    // Leave the model it was attached to, so that no set keeps a pointer to
    // a location that has moved on.
    if (previous != 0 && previous != identifier) {
        if (auto old = DocumentModelRegistry::shared().modelForIdentifier(previous)) {
            old->unregisterLocation(this, previous);
        }
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _modelIdentifier.store(identifier, std::memory_order_release);
        storeRange(zkc::Range(location, length));
    }
    if (auto model = DocumentModelRegistry::shared().modelForIdentifier(identifier)) {
        zkc::String path = model->path();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _lastKnownPath = path;
        }
        model->registerLocation(self);
    }
}

void DocumentModelLocation::placeUnregistered(uint64_t identifier, zkc::Range range)
{
    _modelIdentifier.store(identifier, std::memory_order_release);
    storeRange(range);
}

zkc::Range DocumentModelLocation::range() const
{
    return zkc::Range(_location.load(std::memory_order_relaxed), _length.load(std::memory_order_relaxed));
}

std::shared_ptr<DocumentModelLocation> DocumentModelLocation::create(const std::shared_ptr<DocumentModel> &model,
                                                                     long long location, unsigned long long length)
{
    auto made = std::make_shared<DocumentModelLocation>();
    made->applyToModel(model, location, length);
    return made;
}

std::shared_ptr<DocumentModel> DocumentModelLocation::documentModel() const
{
    return DocumentModelRegistry::shared().modelForIdentifier(modelIdentifier());
}

bool DocumentModelLocation::isEqual(const DocumentModelLocation &other) const
{
    return modelIdentifier() == other.modelIdentifier() && range() == other.range();
}

zkc::String DocumentModelLocation::text() const
{
    auto model = documentModel();
    if (!model) {
        return zkc::String();
    }
    zkc::Range here = range();
    unsigned long long n = model->length();
    if (here.location < 0 || (unsigned long long)here.location > n || here.length > n - here.location) {
        return zkc::String();
    }
    return model->substringInRange(here);
}

long long DocumentModelLocation::lineNumber() const
{
    auto model = documentModel();
    if (!model) {
        return 0;
    }
    long long at = range().location;
    if (at < 0) {
        return 0;
    }
    long line = model->text().lineNumberForIndex((size_t)at);
    return line < 0 ? 0 : (long long)line + 1;
}

zkc::String DocumentModelLocation::description() const
{
    auto model = documentModel();
    zkc::String name = model ? model->fileName() : zkc::String();
    return zkc::String::format(zkc::String("%@: %ld"), name, (long)lineNumber());
}

void DocumentModelLocation::setJumpRangeFunction(JumpRangeFunction function)
{
    auto stored = function ? std::make_shared<const JumpRangeFunction>(std::move(function)) : nullptr;
    std::atomic_store(&_jumpRangeFunction, stored);
}

zkc::Range DocumentModelLocation::jumpRange() const
{
    auto function = std::atomic_load(&_jumpRangeFunction);
    if (function && *function) {
        auto [reported, valid] = (*function)();
        if (valid && !(reported.location == -1 && reported.length == 0)) {
            auto model = documentModel();
            unsigned long long n = model ? model->length() : 0;
            if (!model || reported.location < 0 || n < reported.length || (unsigned long long)reported.max() > n) {
                return zkc::Range(0, 0);
            }
            return reported;
        }
    }
    return range();
}

void DocumentModelLocation::whenModelAvailable(std::function<void()> action)
{
    auto model = documentModel();
    if (model && model->isParked()) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_pendingActions) {
            _pendingActions = std::make_unique<std::vector<std::function<void()>>>();
        }
        _pendingActions->push_back(std::move(action));
        return;
    }
    action();
}

void DocumentModelLocation::adjustForEdit(long long delta, zkc::Range edit)
{
    if (!followsEdits()) {
        return;
    }
    zkc::Range r = range();
    zkc::Range overlap;
    if (r.intersection(edit, overlap) && !r.containsRange(edit)) {
        r = r.unionRange(edit);
    }
    const long long rMax = r.location + (long long)r.length;
    const long long eMax = edit.location + (long long)edit.length;
    if (edit.location == rMax && edit.length == 0) {
        // An insertion right at the end: the range stays.
    } else if (edit.location == r.location && edit.length == 0) {
        r.location += delta;
    } else if (edit.location >= rMax) {
    } else if (eMax <= r.location) {
        r.location += delta;
    } else {
        r.length += (unsigned long long)delta;
    }
    storeRange(r);
}

void DocumentModelLocation::clampToModel(const std::shared_ptr<DocumentModel> &model)
{
    if (!model) {
        return;
    }
    unsigned long long n = model->length();
    zkc::Range r = range();
    if (n < r.length) {
        r = zkc::Range(0, 0);
    } else if (!(r.location == -1 && r.length == 0) && (unsigned long long)(r.location + (long long)r.length) > n) {
        r = zkc::Range(0, 0);
    }
    storeRange(r);
}

void DocumentModelLocation::moveToModel(uint64_t identifier, std::vector<std::function<void()>> &out)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto self = shared_from_this();
    _modelIdentifier.store(identifier, std::memory_order_release);
    auto model = DocumentModelRegistry::shared().modelForIdentifier(identifier);
    clampToModel(model);
    if (model) {
        // Reading the path takes no model lock.
        _lastKnownPath = model->path();
    }
    if (_pendingActions && model && !model->isParked()) {
        for (auto &action : *_pendingActions) {
            out.push_back(std::move(action));
        }
        _pendingActions.reset();
    }
}

// --- DocumentModelTrackingLocation ----------------------------------------------

std::shared_ptr<DocumentModelTrackingLocation>
DocumentModelTrackingLocation::make(const std::shared_ptr<DocumentModel> &model)
{
    auto location = std::make_shared<DocumentModelTrackingLocation>();
    location->applyToWholeModel(model);
    return location;
}

zkc::Range DocumentModelTrackingLocation::range() const
{
    auto model = documentModel();
    return zkc::Range(0, model ? model->length() : 0);
}

// --- DocumentModelRegistry ---------------------------------------------------------

DocumentModelRegistry &DocumentModelRegistry::shared()
{
    static DocumentModelRegistry *registry = new DocumentModelRegistry();
    return *registry;
}

void DocumentModelRegistry::registerModel(const std::shared_ptr<DocumentModel> &model)
{
    if (!model) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _models.emplace(model->uniqueID(), model);
}

std::shared_ptr<DocumentModel> DocumentModelRegistry::modelForIdentifier(uint64_t identifier) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _models.find(identifier);
    return found == _models.end() ? nullptr : found->second.lock();
}

void DocumentModelRegistry::unregisterModel(uint64_t identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _models.erase(identifier);
}

// --- DocumentModelLocationPark --------------------------------------------------------

std::shared_ptr<DocumentModelLocationPark> DocumentModelLocationPark::shared()
{
    static std::once_flag once;
    static std::shared_ptr<DocumentModelLocationPark> park;
    std::call_once(once, [] { park = std::make_shared<DocumentModelLocationPark>(); });
    return park;
}

std::shared_ptr<DocumentModel> DocumentModelLocationPark::modelForPath(const zkc::String &path)
{
    auto &entry = _models[path];
    if (!entry) {
        entry = ParkingDocumentModel::make(path);
    }
    return entry;
}

void DocumentModelLocationPark::unparkModel(const zkc::String &path, const std::shared_ptr<DocumentModel> &model)
{
    auto found = _models.find(path);
    if (found == _models.end()) {
        return;
    }
    auto parked = found->second;
    _models.erase(found);
    if (parked && model) {
        model->adoptLocationsFrom(parked);
    }
}

} // namespace qd
