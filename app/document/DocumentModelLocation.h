#pragma once

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zkc {
class JSONObject;
}

namespace qd {

class DocumentModel;

// A range of one open document model that follows the model's edits. It
// holds the model's identifier, not the model, and resolves it through the
// model registry whenever it needs it, so it outlives a closed document
// harmlessly.
class DocumentModelLocation : public zkc::JSONSerialisable, public std::enable_shared_from_this<DocumentModelLocation> {
public:
    using JumpRangeFunction = std::function<std::pair<zkc::Range, bool>()>;

    DocumentModelLocation() = default;
    DocumentModelLocation(const DocumentModelLocation &) = delete;
    DocumentModelLocation &operator=(const DocumentModelLocation &) = delete;
    virtual ~DocumentModelLocation();

    // {"range", "model_path"}; a location whose model has closed writes the
    // path it last knew.
    virtual std::shared_ptr<zkc::JSONObject> jsonRepresentation();
    // Reads a saved location; it attaches to the parking model of its path.
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    virtual void applyToWholeModel(const std::shared_ptr<DocumentModel> &model);
    virtual void applyToModel(const std::shared_ptr<DocumentModel> &model, long long location,
                              unsigned long long length);
    // Attaches to the model of the identifier (leaving any other model it was
    // attached to first) and stores the range.
    virtual void setModelIdentifierAndRange(uint64_t identifier, long long location, unsigned long long length);
    virtual zkc::Range range() const;
    virtual bool followsEdits() const { return true; }

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }

    static std::shared_ptr<DocumentModelLocation> create(const std::shared_ptr<DocumentModel> &model,
                                                         long long location, unsigned long long length);
    static std::shared_ptr<DocumentModelLocation> create(const std::shared_ptr<DocumentModel> &model, zkc::Range range)
    {
        return create(model, range.location, range.length);
    }

    uint64_t modelIdentifier() const { return _modelIdentifier.load(std::memory_order_acquire); }
    std::shared_ptr<DocumentModel> documentModel() const;
    bool isEqual(const DocumentModelLocation &other) const;
    zkc::String text() const;
    // One-based line of the range's start; 0 without a model or out of range.
    long long lineNumber() const;
    // "<file name>: <line>".
    zkc::String description() const;
    void setJumpRangeFunction(JumpRangeFunction function);
    zkc::Range jumpRange() const;
    // Runs the action now when the model is live, or once the parked model's
    // locations move into the live model.
    void whenModelAvailable(std::function<void()> action);

    // Moves the range for an edit of the model: `edit` is the replaced range,
    // `delta` the change of the text's length.
    void adjustForEdit(long long delta, zkc::Range edit);
    void clampToModel(const std::shared_ptr<DocumentModel> &model);
    // Re-homes the location in the model of the identifier (which holds the
    // model locks); actions waiting for a live model go to `out`.
    void moveToModel(uint64_t identifier, std::vector<std::function<void()>> &out);

protected:
    // Stores identifier and range without telling any model (a parser places
    // many locations and registers them with the model together).
    void placeUnregistered(uint64_t identifier, zkc::Range range);
    void storeRange(zkc::Range range)
    {
        _location.store(range.location, std::memory_order_relaxed);
        _length.store(range.length, std::memory_order_relaxed);
    }

private:
    mutable std::mutex _mutex;
    std::atomic<uint64_t> _modelIdentifier{0};
    std::atomic<long long> _location{0};
    std::atomic<unsigned long long> _length{0};
    std::shared_ptr<const JumpRangeFunction> _jumpRangeFunction;
    std::unique_ptr<std::vector<std::function<void()>>> _pendingActions;
    zkc::String _lastKnownPath;
};

// A location over the whole text of its model; it does not follow edits,
// its range is always (0, length).
class DocumentModelTrackingLocation : public DocumentModelLocation {
public:
    static std::shared_ptr<DocumentModelTrackingLocation> make(const std::shared_ptr<DocumentModel> &model);
    zkc::Range range() const override;
    bool followsEdits() const override { return false; }
};

// The process-wide map from a model's identifier to the live model.
class DocumentModelRegistry {
public:
    static DocumentModelRegistry &shared();

    void registerModel(const std::shared_ptr<DocumentModel> &model);
    std::shared_ptr<DocumentModel> modelForIdentifier(uint64_t identifier) const;
    void unregisterModel(uint64_t identifier);

private:
    mutable std::mutex _mutex;
    std::map<uint64_t, std::weak_ptr<DocumentModel>> _models;
};

// The process-wide map from the path of a document that is not loaded yet to
// a placeholder model, on which locations read from saved state wait. Not
// locked: reading saved states and unparking do not run at once.
class DocumentModelLocationPark : public std::enable_shared_from_this<DocumentModelLocationPark> {
public:
    static std::shared_ptr<DocumentModelLocationPark> shared();

    std::shared_ptr<DocumentModel> modelForPath(const zkc::String &path);
    // Hands the locations parked under the path to the live model and
    // forgets the path.
    void unparkModel(const zkc::String &path, const std::shared_ptr<DocumentModel> &model);

private:
    std::map<zkc::String, std::shared_ptr<DocumentModel>> _models;
};

} // namespace qd
