#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gpu/GPUTypes.h"

namespace zkt {

class IGPUAccountant;

// Growable vertex and 32-bit index storage of one recorded page or overlay.
// A writer reads vertexCount and indexCount (the first new positions),
// calls allocate, re-reads vertices and indices and writes the new elements;
// commit when the whole page is written; clear before new contents.
class IGPUBuffer {
public:
    virtual void clear() = 0;
    virtual void commit() = 0;
    virtual VertexData *vertices() = 0;
    virtual uint32_t *indices() = 0;
    virtual void allocate(uint64_t vertexCount, uint64_t indexCount) = 0;
    virtual uint64_t vertexCount() const = 0;
    virtual uint64_t indexCount() const = 0;

protected:
    ~IGPUBuffer() = default;
};

// The reusable storage of a buffer, kept in a process-wide pool of at most
// `poolCapacity` idle cores so that pages made at every typeset reuse storage
// that has already grown.
struct HostBufferCore {
    std::vector<VertexData> vertices;
    std::vector<uint32_t> indices;
};

// A buffer in the process's memory; the drawing thread uploads it to the
// device at its first draw after each commit. Its storage is counted by the
// accountant while the buffer holds it (idle pooled storage is not counted),
// and the count is given back when the buffer goes.
class HostBuffer final : public IGPUBuffer {
public:
    static constexpr uint64_t growthStep = 4096;
    static constexpr uint64_t poolCapacity = 100;

    explicit HostBuffer(std::shared_ptr<IGPUAccountant> accountant);
    ~HostBuffer();
    HostBuffer(const HostBuffer &) = delete;
    HostBuffer &operator=(const HostBuffer &) = delete;

    void clear() override;
    void commit() override;
    VertexData *vertices() override { return _core->vertices.data(); }
    uint32_t *indices() override { return _core->indices.data(); }
    void allocate(uint64_t vertexCount, uint64_t indexCount) override;
    uint64_t vertexCount() const override { return _vertexCount; }
    uint64_t indexCount() const override { return _indexCount; }

    uint64_t vertexCapacity() const { return _core->vertices.size(); }
    uint64_t indexCapacity() const { return _core->indices.size(); }
    // Changes whenever the contents are committed or cleared: a device copy
    // made at another serial is stale.
    uint64_t contentSerial() const { return _serial; }

    // Idle cores in the pool (for tests and the memory report).
    static size_t idlePoolCores();

private:
    std::shared_ptr<IGPUAccountant> _accountant;
    std::shared_ptr<HostBufferCore> _core;
    uint64_t _vertexCount = 0;
    uint64_t _indexCount = 0;
    uint64_t _serial = 0;
    // What this buffer has reported to the accountant.
    int64_t _vertexBytes = 0;
    int64_t _indexBytes = 0;
    void account();
};

} // namespace zkt
