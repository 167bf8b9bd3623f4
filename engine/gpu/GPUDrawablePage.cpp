#include "engine/gpu/GPUDrawablePage.h"

#include <mutex>

#include "engine/gpu/GPUBuffer.h"

namespace zkt {

namespace {

struct PagePool {
    std::mutex mutex;
    std::vector<GPUDrawablePage *> free;
};

PagePool &pagePool()
{
    static auto *pool = new PagePool();
    return *pool;
}

void returnPage(GPUDrawablePage *page)
{
    // What the page drew and showed goes now: an idle page keeps no
    // textures, records or buffer alive.
    page->clear();
    page->vertexBuffer.reset();
    auto &pool = pagePool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.free.size() < GPUDrawablePage::poolCapacity) {
            pool.free.push_back(page);
            return;
        }
    }
    delete page;
}

} // namespace

std::shared_ptr<GPUDrawablePage> GPUDrawablePage::fromPool()
{
    GPUDrawablePage *page = nullptr;
    {
        auto &pool = pagePool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.free.empty()) {
            page = pool.free.back();
            pool.free.pop_back();
        }
    }
    if (!page)
        page = new GPUDrawablePage();
    try {
        return std::shared_ptr<GPUDrawablePage>(page, returnPage);
    } catch (...) {
        returnPage(page);
        throw;
    }
}

size_t GPUDrawablePage::idlePoolPages()
{
    auto &pool = pagePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.free.size();
}

GPUDrawablePage::GPUDrawablePage() : _characters(characterStep) {}

void GPUDrawablePage::clear()
{
    _characterCount = 0;
    batches.clear();
    syncRects.clear();
    namedDestinations.clear();
    gotoRects.clear();
    if (vertexBuffer)
        vertexBuffer->clear();
}

void GPUDrawablePage::appendCharacter(const zkc::Rect &rect, uint32_t code)
{
    if (_characterCount >= _characters.size())
        _characters.resize(_characters.size() + characterStep);
    _characters[_characterCount].rect = rect;
    _characters[_characterCount].code = code;
    _characterCount++;
}

} // namespace zkt
