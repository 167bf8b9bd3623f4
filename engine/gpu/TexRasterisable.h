#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/Geometry.h"
#include "core/text/String.h"

namespace zkt {

class GPURasterisable;
class IGPUDeviceBackend;
class IGPUTextureBuffer;

// An item the viewer draws from a texture (a font's glyph atlas, a picture,
// an included image, the white pixel of rules and backgrounds): it knows how
// large its texture is at a scale in pixels per page unit and draws itself
// into such pixels.
class TexRasterisable : public std::enable_shared_from_this<TexRasterisable> {
public:
    // The textures made of one rasterisable at the scales asked for, shared
    // by all its claims, with a count of claims per texture. A texture no
    // claim counts is freed after releaseDelay seconds, or at once when
    // memory runs short.
    class Cache : public std::enable_shared_from_this<Cache> {
    public:
        struct Entry {
            uint64_t claims = 0;
            double scale = 0; // 0: a free entry
            std::shared_ptr<GPURasterisable> texture;
        };

        static std::shared_ptr<Cache> create();
        ~Cache();

        // Takes one count of the entry whose scale is nearest `scale`; -1
        // when there is none.
        int64_t takeClosestEntry(double scale);
        void freeTexture(int64_t index);
        // Stores a texture in a free entry (or a new one) with one claim.
        int64_t addTexture(double scale, std::shared_ptr<GPURasterisable> texture);
        std::shared_ptr<GPURasterisable> textureAt(int64_t index);
        double scaleAt(int64_t index);
        // Frees the entries no claim counts, at once.
        void freeUnclaimed();
        std::vector<Entry> entries();

        // Frees the unclaimed textures of every live cache.
        static void freeAllUnclaimedTextures();
        static double releaseDelay();
        // For tests: how long an unclaimed texture is kept.
        static void setReleaseDelay(double seconds);

    private:
        std::mutex _mutex;
        std::vector<Entry> _entries;
    };

    // The interface of a claim on an item's textures.
    class IClaimObject {
    public:
        virtual std::shared_ptr<GPURasterisable> textureAtScale(double scale, std::function<void()> onReady) = 0;
        virtual ~IClaimObject() = default;
    };

    virtual ~TexRasterisable() = default;

    // The texture's width and height in pixels at `scale`.
    virtual std::pair<uint64_t, uint64_t> pixelSize(double scale) const = 0;
    // Draws the item into width x height pixels laid out as a texture
    // buffer's (cleared to transparent beforehand); false when it cannot.
    virtual bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) = 0;
    // Where sub-item `index` (a glyph of an atlas; 0 for single items) lies
    // in the texture (0..1, origin at the top left) ...
    virtual zkc::Rect textureRect(uint64_t index) const = 0;
    // ... and where it sits on the page relative to the drawing origin.
    virtual zkc::Rect placementRect(uint64_t index) const = 0;
    // The scale the item is rasterised at when `scale` is asked for.
    virtual double adjustScale(double scale) const { return scale; }
    // Images and pictures (left alone by dark-mode grading but for mode 0).
    virtual bool isPictorial() const { return false; }
    // Items of one name are rasterised one after another on one queue; the
    // empty name shares one queue.
    virtual zkc::String queueName() const { return zkc::String(); }

    std::shared_ptr<Cache> cache();

private:
    std::once_flag _cacheOnce;
    std::shared_ptr<Cache> _cache;
};

// The one opaque white pixel of rules and page backgrounds.
class TrivialRasterisable final : public TexRasterisable {
public:
    static std::shared_ptr<TrivialRasterisable> shared();

    std::pair<uint64_t, uint64_t> pixelSize(double) const override { return {1, 1}; }
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) override;
    zkc::Rect textureRect(uint64_t) const override { return zkc::Rect(0, 0, 1, 1); }
    zkc::Rect placementRect(uint64_t) const override { return zkc::Rect(0, 0, 1, 1); }
};

// One user's hold on an item's textures: asked every frame for a texture at
// the scale shown, it answers at once with the best one there is and, when
// that is not close enough, rasterises a better one in the background.
class ClaimObject final : public TexRasterisable::IClaimObject, public std::enable_shared_from_this<ClaimObject> {
public:
    // Throws bad_weak_ptr when no shared pointer owns the rasterisable.
    static std::shared_ptr<ClaimObject> claim(const std::shared_ptr<TexRasterisable> &rasterisable,
                                              std::shared_ptr<IGPUDeviceBackend> device = nullptr);
    ~ClaimObject() override;

    std::shared_ptr<GPURasterisable> textureAtScale(double scale, std::function<void()> onReady) override;

    const std::shared_ptr<TexRasterisable> &rasterisable() const { return _rasterisable; }
    // The scale of the texture the claim holds; 0 when none.
    double heldScale();
    // Waits until no rasterisation of this claim is running.
    void waitUntilIdle();
    bool requestInFlight();

    ClaimObject(std::shared_ptr<TexRasterisable> rasterisable, std::shared_ptr<IGPUDeviceBackend> device);

private:
    std::shared_ptr<GPURasterisable> requestTexture(double scale, std::shared_ptr<GPURasterisable> interim,
                                                    std::function<void()> onReady);
    void performRequest(uint64_t width, uint64_t height, std::shared_ptr<IGPUTextureBuffer> buffer, double scale,
                        std::function<void()> onReady);
    // The largest scale not above `scale` whose texture the device accepts;
    // 0 when there is none.
    double fittingScale(double scale);

    std::mutex _mutex;
    std::condition_variable _idle;
    bool _lowMemoryWarned = false;
    bool _requestInFlight = false;
    bool _requestWanted = false;
    std::vector<std::function<void()>> _pendingCallbacks;
    double _requestedScale = 0;
    int64_t _entry = -1;
    std::shared_ptr<TexRasterisable> _rasterisable;
    std::shared_ptr<IGPUDeviceBackend> _device;
};

} // namespace zkt
