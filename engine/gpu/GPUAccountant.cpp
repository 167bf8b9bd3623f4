#include "engine/gpu/GPUAccountant.h"

#include <string>

#include "core/base/Log.h"

namespace zkt {

void GPUAccountant::addUsage(int64_t bytes, int kind)
{
    _used[slot(kind)].fetch_add(bytes);
}

std::shared_ptr<IGPUAccountant::IClient> GPUAccountant::client()
{
    return std::static_pointer_cast<IGPUAccountant::IClient>(shared_from_this());
}

int64_t GPUAccountant::usage(int kind) const
{
    return _used[slot(kind)].load();
}

int64_t GPUAccountant::pending(int kind) const
{
    return _pending[slot(kind)].load();
}

void GPUAccountant::addPending(int64_t bytes, int kind)
{
    _pending[slot(kind)].fetch_add(bytes);
}

int64_t GPUAccountant::totalUsage() const
{
    return _used[0].load() + _used[1].load() + _used[2].load();
}

bool GPUAccountant::canAllocate(uint64_t bytes) const
{
    // Negative counts (never expected) count as nothing rather than as
    // huge unsigned amounts.
    auto positive = [](int64_t v) { return v > 0 ? uint64_t(v) : uint64_t(0); };
    uint64_t total = positive(totalUsage()) + positive(_pending[0].load()) + positive(_pending[1].load()) +
                     positive(_pending[2].load());
    uint64_t budget = _budget.load();
    return bytes <= budget && total <= budget - bytes;
}

zkc::String GPUAccountant::usageReport() const
{
    int64_t total = totalUsage();
    uint64_t budget = _budget.load();
    int64_t percent = budget ? int64_t(double(total) * 100.0 / double(budget)) : 0;
    std::string text = "GPU memory usage " + std::to_string(percent) + "% (" + std::to_string(total) + " / " +
                       std::to_string(budget) + ")\n";
    text += "  Index: " + std::to_string(_used[1].load()) + " + " + std::to_string(_pending[1].load()) + "\n";
    text += "  Vertex: " + std::to_string(_used[0].load()) + " + " + std::to_string(_pending[0].load()) + "\n";
    text += "  Texture: " + std::to_string(_used[2].load()) + " + " + std::to_string(_pending[2].load());
    if (percent > 100)
        text += "\n  Memory budget exceeded";
    return zkc::String(text);
}

void GPUAccountant::logUsage() const
{
    zkc::debug(usageReport());
}

} // namespace zkt
