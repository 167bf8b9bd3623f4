#include "engine/gpu/TexRasterisable.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "core/base/Log.h"
#include "core/queue/Background.h"
#include "core/queue/Queue.h"
#include "engine/gpu/GPUAccountant.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUTexture.h"

namespace zkt {

namespace {

// Every live cache, so that a memory shortage reaches the textures of every
// item. Caches belong to their rasterisables: the registry only points at
// them and forgets them when they go.
struct CacheRegistry {
    std::mutex mutex;
    std::set<TexRasterisable::Cache *> caches;
    std::map<TexRasterisable::Cache *, std::weak_ptr<TexRasterisable::Cache>> weak;
};

CacheRegistry &registry()
{
    static auto *r = new CacheRegistry();
    return *r;
}

std::atomic<double> &releaseDelaySeconds()
{
    static std::atomic<double> delay{10.0};
    return delay;
}

// The queue on which unclaimed textures are released after their delay; a
// queue of its own, so that it works whether or not a main loop runs.
std::shared_ptr<zkc::Queue> releaseQueue()
{
    static auto *queue = new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue());
    return *queue;
}

std::shared_ptr<zkc::Queue> rasterisationQueue(const zkc::String &name)
{
    static std::mutex mutex;
    static auto *queues = new std::map<zkc::String, std::shared_ptr<zkc::Queue>>();
    std::lock_guard<std::mutex> lock(mutex);
    auto &queue = (*queues)[name];
    if (!queue)
        queue = zkc::Queue::createSerialQueue();
    return queue;
}

bool logOnce(std::atomic<bool> &flag)
{
    return !flag.exchange(true);
}

constexpr uint64_t smallTextureBytes = 4096;

} // namespace

// ---- the cache

std::shared_ptr<TexRasterisable::Cache> TexRasterisable::Cache::create()
{
    auto made = std::make_shared<Cache>();
    auto &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.caches.insert(made.get());
    r.weak[made.get()] = made;
    return made;
}

TexRasterisable::Cache::~Cache()
{
    auto &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.caches.erase(this);
    r.weak.erase(this);
}

int64_t TexRasterisable::Cache::takeClosestEntry(double scale)
{
    std::lock_guard<std::mutex> lock(_mutex);
    int64_t best = -1;
    double bestDifference = 10000000.0;
    for (size_t i = 0; i < _entries.size(); i++) {
        if (!(_entries[i].scale > 0) || !_entries[i].texture)
            continue;
        double d = std::fabs(_entries[i].scale - scale);
        if (d < bestDifference) {
            bestDifference = d;
            best = int64_t(i);
        }
    }
    if (best >= 0)
        _entries[size_t(best)].claims++;
    return best;
}

void TexRasterisable::Cache::freeTexture(int64_t index)
{
    bool unclaimed = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (index < 0 || size_t(index) >= _entries.size() || _entries[size_t(index)].claims == 0)
            return;
        unclaimed = --_entries[size_t(index)].claims == 0;
    }
    if (!unclaimed)
        return;
    std::weak_ptr<Cache> weak = shared_from_this();
    releaseQueue()->asyncAfter(
        [weak, index] {
            if (auto cache = weak.lock()) {
                std::shared_ptr<GPURasterisable> released;
                std::lock_guard<std::mutex> lock(cache->_mutex);
                Entry &e = cache->_entries[size_t(index)];
                if (e.claims == 0) {
                    e.scale = 0;
                    released = std::move(e.texture);
                }
            }
        },
        releaseDelaySeconds().load());
}

int64_t TexRasterisable::Cache::addTexture(double scale, std::shared_ptr<GPURasterisable> texture)
{
    std::shared_ptr<GPURasterisable> previous;
    std::lock_guard<std::mutex> lock(_mutex);
    // A free entry is reused; an entry that holds a texture is never
    // overwritten, since other claims may count it.
    size_t index = _entries.size();
    for (size_t i = 0; i < _entries.size(); i++)
        if (_entries[i].claims == 0 && !(_entries[i].scale > 0)) {
            index = i;
            break;
        }
    if (index == _entries.size())
        _entries.emplace_back();
    Entry &e = _entries[index];
    previous = std::move(e.texture);
    e.claims = 1;
    e.scale = scale;
    e.texture = std::move(texture);
    return int64_t(index);
}

std::shared_ptr<GPURasterisable> TexRasterisable::Cache::textureAt(int64_t index)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (index < 0 || size_t(index) >= _entries.size())
        return nullptr;
    return _entries[size_t(index)].texture;
}

double TexRasterisable::Cache::scaleAt(int64_t index)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (index < 0 || size_t(index) >= _entries.size())
        return 0;
    return _entries[size_t(index)].scale;
}

void TexRasterisable::Cache::freeUnclaimed()
{
    std::vector<std::shared_ptr<GPURasterisable>> released;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto &e : _entries)
        if (e.claims == 0 && e.texture) {
            e.scale = 0;
            released.push_back(std::move(e.texture));
        }
}

std::vector<TexRasterisable::Cache::Entry> TexRasterisable::Cache::entries()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries;
}

void TexRasterisable::Cache::freeAllUnclaimedTextures()
{
    std::vector<std::shared_ptr<Cache>> caches;
    {
        auto &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto &[pointer, weak] : r.weak)
            if (auto cache = weak.lock())
                caches.push_back(cache);
    }
    for (auto &cache : caches)
        cache->freeUnclaimed();
}

double TexRasterisable::Cache::releaseDelay()
{
    return releaseDelaySeconds().load();
}

void TexRasterisable::Cache::setReleaseDelay(double seconds)
{
    releaseDelaySeconds().store(seconds);
}

std::shared_ptr<TexRasterisable::Cache> TexRasterisable::cache()
{
    std::call_once(_cacheOnce, [this] { _cache = Cache::create(); });
    return _cache;
}

// ---- the white pixel

std::shared_ptr<TrivialRasterisable> TrivialRasterisable::shared()
{
    static auto *made = new std::shared_ptr<TrivialRasterisable>(std::make_shared<TrivialRasterisable>());
    return *made;
}

bool TrivialRasterisable::dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels)
{
    if (!pixels)
        return false;
    std::memset(pixels, 255, size_t(width) * size_t(height) * 4);
    return true;
}

// ---- claims

std::shared_ptr<ClaimObject> ClaimObject::claim(const std::shared_ptr<TexRasterisable> &rasterisable,
                                                std::shared_ptr<IGPUDeviceBackend> device)
{
    // The rasterisable's own shared ownership (bad_weak_ptr without one).
    auto owned = rasterisable->shared_from_this();
    return std::make_shared<ClaimObject>(owned, device ? std::move(device) : IGPUDeviceBackend::shared());
}

ClaimObject::ClaimObject(std::shared_ptr<TexRasterisable> rasterisable, std::shared_ptr<IGPUDeviceBackend> device)
    : _rasterisable(std::move(rasterisable)), _device(std::move(device))
{}

ClaimObject::~ClaimObject()
{
    if (_entry >= 0)
        _rasterisable->cache()->freeTexture(_entry);
}

double ClaimObject::heldScale()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _entry >= 0 ? _rasterisable->cache()->scaleAt(_entry) : 0;
}

bool ClaimObject::requestInFlight()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requestInFlight;
}

void ClaimObject::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return !_requestInFlight; });
}

double ClaimObject::fittingScale(double scale)
{
    uint64_t limit = _device->maxTextureSize();
    for (int step = 0; step < 64 && scale > 0; step++) {
        auto [w, h] = _rasterisable->pixelSize(scale);
        if (w <= limit && h <= limit)
            return scale;
        double largest = double(std::max(w, h));
        double reduced = scale * double(limit) / largest * 0.999;
        scale = reduced < scale ? reduced : scale / 2;
    }
    return 0;
}

std::shared_ptr<GPURasterisable> ClaimObject::textureAtScale(double scale, std::function<void()> onReady)
{
    std::unique_lock<std::mutex> lock(_mutex);
    auto cache = _rasterisable->cache();
    if (scale == DBL_MAX) {
        if (_entry >= 0)
            return cache->textureAt(_entry);
        scale = 1;
    }
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1;
    double s = _rasterisable->adjustScale(scale);
    if (!(s > 0) || !std::isfinite(s))
        s = 1;
    // A texture the device cannot take is made at the largest scale it
    // can: the item is drawn, at a lower quality.
    double fitting = fittingScale(s);
    if (fitting != s) {
        static std::atomic<bool> logged{false};
        if (fitting == 0) {
            if (logOnce(logged))
                zkc::error("textureAtScale: requested ppp not compatible with GPU, have run out of all "
                           "alternatives, returning no texture");
            return _entry >= 0 ? cache->textureAt(_entry) : nullptr;
        }
        if (logOnce(logged))
            zkc::error("textureAtScale: the texture is larger than the GPU allows; drawing it at a lower scale");
        s = fitting;
    }
    auto close = [&](double e) { return e > 0 && std::fabs(std::log10(e / s)) < 0.2; };
    if (_entry >= 0 && close(cache->scaleAt(_entry)))
        return cache->textureAt(_entry);
    std::shared_ptr<GPURasterisable> interim;
    int64_t closest = cache->takeClosestEntry(s);
    if (closest >= 0) {
        if (closest == _entry)
            cache->freeTexture(closest);
        else {
            if (_entry >= 0)
                cache->freeTexture(_entry);
            _entry = closest;
        }
        if (close(cache->scaleAt(_entry)))
            return cache->textureAt(_entry);
        interim = cache->textureAt(_entry);
    }
    return requestTexture(s, interim, std::move(onReady));
}

std::shared_ptr<GPURasterisable> ClaimObject::requestTexture(double s, std::shared_ptr<GPURasterisable> interim,
                                                             std::function<void()> onReady)
{
    if (_requestInFlight) {
        _requestWanted = true;
        if (onReady)
            _pendingCallbacks.push_back(std::move(onReady));
        _requestedScale = s;
        return interim;
    }
    auto accountant = _device->accountant();
    auto bytesAt = [&](double scale) {
        auto [w, h] = _rasterisable->pixelSize(scale);
        return std::make_tuple(w, h, w * h * 4);
    };
    auto fits = [&](uint64_t n) { return n <= smallTextureBytes || accountant->canAllocate(n); };
    auto [w, h, n] = bytesAt(s);
    if (!fits(n)) {
        if (!_lowMemoryWarned) {
            _lowMemoryWarned = true;
            zkc::error("TexRasterisable: reducing scale on texture due to low memory");
        }
        TexRasterisable::Cache::freeAllUnclaimedTextures();
        // Still short: lower scales, down to a texture small enough to need
        // no room, so the item is still drawn.
        double reduced = s;
        while (!fits(n) && reduced > 1e-3) {
            reduced /= 2;
            std::tie(w, h, n) = bytesAt(reduced);
        }
        if (!fits(n))
            return interim;
        if (reduced != s) {
            // A texture as close as the one held is not worth making.
            double held = _entry >= 0 ? _rasterisable->cache()->scaleAt(_entry) : 0;
            if (held > 0 && std::fabs(std::log10(held / reduced)) < 0.2)
                return interim;
            s = reduced;
        }
    }
    if (w == 0 || h == 0)
        return interim;
    auto buffer = _device->getTextureBuffer(w, h);
    if (!buffer)
        return interim;
    accountant->addPending(int64_t(n), IGPUAccountant::texture);
    _requestInFlight = true;
    std::weak_ptr<ClaimObject> weak;
    try {
        weak = shared_from_this();
    } catch (const std::bad_weak_ptr &) {
        accountant->addPending(-int64_t(n), IGPUAccountant::texture);
        _requestInFlight = false;
        return interim;
    }
    auto self = weak.lock();
    rasterisationQueue(_rasterisable->queueName())->async([self, w = w, h = h, buffer, s, onReady] {
        self->performRequest(w, h, buffer, s, onReady);
    });
    return interim;
}

void ClaimObject::performRequest(uint64_t width, uint64_t height, std::shared_ptr<IGPUTextureBuffer> buffer,
                                 double scale, std::function<void()> onReady)
{
    std::vector<std::function<void()>> callbacks;
    bool followUp = false;
    double followUpScale = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        uint8_t *pixels = buffer->contents();
        bool drawn = pixels && _rasterisable->dumpTexture(width, height, pixels);
        std::shared_ptr<GPURasterisable> texture = drawn ? _device->createRasterisable(buffer) : nullptr;
        buffer.reset();
        _device->accountant()->addPending(-int64_t(width * height * 4), IGPUAccountant::texture);
        if (texture) {
            auto cache = _rasterisable->cache();
            if (_entry >= 0)
                cache->freeTexture(_entry);
            _entry = cache->addTexture(scale, std::move(texture));
        }
        _requestInFlight = false;
        if (_requestWanted) {
            _requestWanted = false;
            followUp = true;
            followUpScale = _requestedScale;
        } else
            callbacks.swap(_pendingCallbacks);
    }
    _idle.notify_all();
    if (followUp) {
        std::weak_ptr<ClaimObject> weak = shared_from_this();
        zkc::runBlockInBackground([weak, followUpScale] {
            auto claim = weak.lock();
            if (!claim)
                return;
            claim->textureAtScale(followUpScale, nullptr);
            // No new request: the callbacks that waited for one run now.
            std::vector<std::function<void()>> waiting;
            {
                std::lock_guard<std::mutex> lock(claim->_mutex);
                if (!claim->_requestInFlight)
                    waiting.swap(claim->_pendingCallbacks);
            }
            for (auto &callback : waiting)
                zkc::runBlockInBackground(callback);
        });
    }
    for (auto &callback : callbacks)
        zkc::runBlockInBackground(callback);
    if (onReady)
        zkc::Queue::mainQueue()->async(onReady);
}

} // namespace zkt
