#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/gpu/GPUAccountant.h"

namespace zkc {
class Queue;
}

namespace zkt {

class IGPUBuffer;
class IGPUTextureBuffer;
class GPURasterisable;

// The process-wide factory of the GPU viewer's buffers and textures, with
// the memory accountant and the largest texture side.
class IGPUDeviceBackend {
public:
    static std::shared_ptr<IGPUDeviceBackend> shared();

    virtual std::shared_ptr<IGPUAccountant::IClient> accountant() = 0;
    virtual std::shared_ptr<IGPUBuffer> createBuffer() = 0;
    // Empty when the pixels cannot be had.
    virtual std::shared_ptr<IGPUTextureBuffer> getTextureBuffer(uint64_t width, uint64_t height) = 0;
    // The texture of a buffer this back end made, once its pixels are
    // written.
    virtual std::shared_ptr<GPURasterisable> createRasterisable(const std::shared_ptr<IGPUTextureBuffer> &buffer) = 0;
    virtual uint64_t maxTextureSize() = 0;
    // Calls `tick` with 1/60 on `queue` every 1/60 s until it returns false
    // or a later startTicking takes over.
    virtual void startTicking(std::function<bool(double)> tick, std::shared_ptr<zkc::Queue> queue) = 0;

protected:
    ~IGPUDeviceBackend() = default;
};

// Buffers and textures live in the process's memory; a drawing back end
// (OpenGL, or the processor's own) takes them from there at its first draw.
// Rasterising therefore never needs a device, and a machine without one
// still draws with the processor.
class GPUDeviceBackend final : public IGPUDeviceBackend, public std::enable_shared_from_this<GPUDeviceBackend> {
public:
    // The largest texture side when no device says otherwise.
    static constexpr uint64_t defaultMaxTextureSize = 16384;

    static std::shared_ptr<GPUDeviceBackend> create();

    std::shared_ptr<IGPUAccountant::IClient> accountant() override { return _accountant->client(); }
    std::shared_ptr<IGPUBuffer> createBuffer() override;
    std::shared_ptr<IGPUTextureBuffer> getTextureBuffer(uint64_t width, uint64_t height) override;
    std::shared_ptr<GPURasterisable> createRasterisable(const std::shared_ptr<IGPUTextureBuffer> &buffer) override;
    uint64_t maxTextureSize() override { return _maxTextureSize.load(); }
    void startTicking(std::function<bool(double)> tick, std::shared_ptr<zkc::Queue> queue) override;

    // A drawing device that accepts smaller textures lowers the limit.
    void limitTextureSize(uint64_t side);
    void setMaxTextureSize(uint64_t side) { _maxTextureSize.store(side); }
    const std::shared_ptr<GPUAccountant> &owningAccountant() const { return _accountant; }

private:
    void performTick(std::function<bool(double)> tick, std::shared_ptr<zkc::Queue> queue, uint64_t generation);

    std::shared_ptr<GPUAccountant> _accountant = GPUAccountant::create();
    std::atomic<uint64_t> _maxTextureSize{defaultMaxTextureSize};
    std::atomic<uint64_t> _generation{0};
};

} // namespace zkt
