#include "engine/gpu/GPUDeviceBackend.h"

#include <mutex>
#include <unistd.h>

#include "core/queue/Queue.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUTexture.h"

namespace zkt {

namespace {

// A quarter of the machine's memory, as the working set the viewer may use.
uint64_t defaultBudget()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return uint64_t(1) << 30;
    return uint64_t(pages) * uint64_t(size) / 4;
}

} // namespace

std::shared_ptr<IGPUDeviceBackend> IGPUDeviceBackend::shared()
{
    static std::once_flag once;
    static std::shared_ptr<GPUDeviceBackend> *backend = nullptr;
    std::call_once(once, [] { backend = new std::shared_ptr<GPUDeviceBackend>(GPUDeviceBackend::create()); });
    return *backend;
}

std::shared_ptr<GPUDeviceBackend> GPUDeviceBackend::create()
{
    auto made = std::make_shared<GPUDeviceBackend>();
    made->_accountant->setBudget(defaultBudget());
    return made;
}

std::shared_ptr<IGPUBuffer> GPUDeviceBackend::createBuffer()
{
    return std::make_shared<HostBuffer>(std::static_pointer_cast<IGPUAccountant>(_accountant));
}

std::shared_ptr<IGPUTextureBuffer> GPUDeviceBackend::getTextureBuffer(uint64_t width, uint64_t height)
{
    return PixelTextureBuffer::create(std::static_pointer_cast<IGPUAccountant>(_accountant), width, height);
}

std::shared_ptr<GPURasterisable> GPUDeviceBackend::createRasterisable(const std::shared_ptr<IGPUTextureBuffer> &buffer)
{
    auto pixels = std::dynamic_pointer_cast<PixelTextureBuffer>(buffer);
    return pixels ? pixels->makeRasterisable() : nullptr;
}

void GPUDeviceBackend::limitTextureSize(uint64_t side)
{
    uint64_t current = _maxTextureSize.load();
    while (side < current && !_maxTextureSize.compare_exchange_weak(current, side)) {}
}

void GPUDeviceBackend::startTicking(std::function<bool(double)> tick, std::shared_ptr<zkc::Queue> queue)
{
    uint64_t generation = ++_generation;
    performTick(std::move(tick), std::move(queue), generation);
}

void GPUDeviceBackend::performTick(std::function<bool(double)> tick, std::shared_ptr<zkc::Queue> queue,
                                   uint64_t generation)
{
    if (!queue)
        return;
    std::weak_ptr<GPUDeviceBackend> weak = shared_from_this();
    auto q = queue;
    queue->asyncAfter(
        [weak, tick, q, generation] {
            auto self = weak.lock();
            if (!self || self->_generation.load() != generation)
                return;
            if (tick(1.0 / 60.0))
                self->performTick(tick, q, generation);
        },
        1.0 / 60.0);
}

} // namespace zkt
