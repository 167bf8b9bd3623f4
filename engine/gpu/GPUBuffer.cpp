#include "engine/gpu/GPUBuffer.h"

#include <atomic>
#include <mutex>

#include "core/base/SharedPtrPool.h"
#include "engine/gpu/GPUAccountant.h"

namespace zkt {

namespace {

zkc::SharedPtrPool<HostBufferCore> &corePool()
{
    // Made once and never destroyed: cores handed out return to it at any
    // time, to the end of the process.
    static auto *pool = new std::shared_ptr<zkc::SharedPtrPool<HostBufferCore>>(
        std::make_shared<zkc::SharedPtrPool<HostBufferCore>>(HostBuffer::poolCapacity));
    return **pool;
}

uint64_t nextSerial()
{
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

} // namespace

HostBuffer::HostBuffer(std::shared_ptr<IGPUAccountant> accountant)
    : _accountant(std::move(accountant)), _core(corePool().get()), _serial(nextSerial())
{
    if (_core->indices.empty()) {
        _core->vertices.resize(growthStep);
        _core->indices.resize(growthStep);
    }
    account();
}

HostBuffer::~HostBuffer()
{
    if (_accountant) {
        _accountant->addUsage(-_vertexBytes, IGPUAccountant::vertex);
        _accountant->addUsage(-_indexBytes, IGPUAccountant::index);
    }
}

void HostBuffer::account()
{
    int64_t v = int64_t(_core->vertices.size() * sizeof(VertexData));
    int64_t i = int64_t(_core->indices.size() * sizeof(uint32_t));
    if (_accountant) {
        _accountant->addUsage(v - _vertexBytes, IGPUAccountant::vertex);
        _accountant->addUsage(i - _indexBytes, IGPUAccountant::index);
    }
    _vertexBytes = v;
    _indexBytes = i;
}

void HostBuffer::clear()
{
    _vertexCount = 0;
    _indexCount = 0;
    _serial = nextSerial();
}

void HostBuffer::commit()
{
    _serial = nextSerial();
}

void HostBuffer::allocate(uint64_t nv, uint64_t ni)
{
    uint64_t vertexCapacity = _core->vertices.size(), indexCapacity = _core->indices.size();
    bool grew = false;
    if (vertexCapacity - _vertexCount < nv) {
        // Whole steps, enough for the request at once.
        uint64_t missing = nv - (vertexCapacity - _vertexCount);
        vertexCapacity += (missing + growthStep - 1) / growthStep * growthStep;
        _core->vertices.resize(vertexCapacity);
        grew = true;
    }
    if (indexCapacity - _indexCount < ni) {
        uint64_t missing = ni - (indexCapacity - _indexCount);
        indexCapacity += (missing + growthStep - 1) / growthStep * growthStep;
        _core->indices.resize(indexCapacity);
        grew = true;
    }
    if (grew)
        account();
    _vertexCount += nv;
    _indexCount += ni;
}

size_t HostBuffer::idlePoolCores()
{
    return corePool().idleCount();
}

} // namespace zkt
