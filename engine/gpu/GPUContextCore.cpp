#include "engine/gpu/GPUContextCore.h"

#include <cstring>

#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/tex/driver/TexImageManager.h"

namespace zkt {

// ---- snapshots

GPUDocumentSnapshot::GPUDocumentSnapshot(std::vector<std::shared_ptr<GPUDrawablePage>> pages) : _pages(std::move(pages))
{}

GPUDocumentSnapshot::LinkList *GPUDocumentSnapshot::linksOfPage(uint64_t pageIndex)
{
    if (!_linksSized) {
        _links.assign(_pages.size(), LinkList());
        _linksSized = true;
    }
    if (pageIndex >= _pages.size())
        return nullptr;
    LinkList &list = _links[pageIndex];
    if (!list.built) {
        list.built = true;
        list.links.clear();
        if (const auto &page = _pages[pageIndex])
            for (const GotoRect &rect : page->gotoRects) {
                zkc::String name;
                if (rect.type == GotoRect::url)
                    name = zkc::String("u_") + rect.targetIdentifier;
                else if (rect.type == GotoRect::namedDestination)
                    name = zkc::String("i_") + rect.targetIdentifier;
                list.links.push_back(Link{rect.pageRect, name});
            }
    }
    return &list;
}

uint64_t GPUDocumentSnapshot::numberOfLinks(uint64_t pageIndex)
{
    std::lock_guard<std::mutex> lock(_linkMutex);
    LinkList *list = linksOfPage(pageIndex);
    return list ? list->links.size() : 0;
}

HyperlinkProvider::Link GPUDocumentSnapshot::linkAtIndex(uint64_t pageIndex, uint64_t linkIndex)
{
    std::lock_guard<std::mutex> lock(_linkMutex);
    LinkList *list = linksOfPage(pageIndex);
    if (!list || linkIndex >= list->links.size())
        return Link();
    return list->links[linkIndex];
}

HyperlinkProvider::LinkTarget GPUDocumentSnapshot::resolveLink(const zkc::String &name)
{
    LinkTarget target;
    std::string text = name.stdString();
    if (text.rfind("u_", 0) == 0) {
        target.url = zkc::String(text.substr(2));
        target.kind = 2;
        target.valid = true;
    } else if (text.rfind("i_", 0) == 0) {
        zkc::String wanted(text.substr(2));
        for (size_t i = 0; i < _pages.size() && !target.valid; i++) {
            if (!_pages[i])
                continue;
            for (const NamedDestination &d : _pages[i]->namedDestinations)
                if (d.targetName == wanted) {
                    target.pageIndex = int64_t(i);
                    target.x = d.pageLocation.x;
                    target.y = d.pageLocation.y;
                    target.kind = 1;
                    target.valid = true;
                    break;
                }
        }
    }
    return target;
}

// ---- the core

std::shared_ptr<GPUContextCore> GPUContextCore::create(std::shared_ptr<OutputFontManager> fontEnvironment,
                                                       std::shared_ptr<IGPUDeviceBackend> deviceBackend)
{
    return std::make_shared<GPUContextCore>(std::move(fontEnvironment),
                                            deviceBackend ? std::move(deviceBackend) : IGPUDeviceBackend::shared());
}

GPUContextCore::GPUContextCore(std::shared_ptr<OutputFontManager> fontEnvironment,
                               std::shared_ptr<IGPUDeviceBackend> deviceBackend)
    : _deviceBackend(std::move(deviceBackend)), _fontEnvironment(std::move(fontEnvironment)),
      _imageManager(TexImageManager::shared()), _snapshot(std::make_shared<GPUDocumentSnapshot>()),
      _observable(std::make_shared<zkc::BaseObservable<>>())
{}

std::shared_ptr<GPUDocumentSnapshot> GPUContextCore::getSnapshot()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _snapshot;
}

void GPUContextCore::getPageRevisions(std::vector<OutputContext::PageRevision> &revisions)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto &pages = _snapshot->pages();
    revisions.resize(pages.size());
    for (size_t i = 0; i < pages.size(); i++)
        revisions[i] = pages[i] ? pages[i]->revision : OutputContext::PageRevision();
}

std::shared_ptr<zkc::BaseObservable<>> GPUContextCore::snapshotObservable()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _observable;
}

std::shared_ptr<GPUDrawablePage> GPUContextCore::newDrawablePage()
{
    auto page = GPUDrawablePage::fromPool();
    if (!page->vertexBuffer)
        page->vertexBuffer = _deviceBackend->createBuffer();
    page->clear();
    return page;
}

void GPUContextCore::seedFromSnapshot(const std::shared_ptr<GPUDocumentSnapshot> &snapshot)
{
    if (!snapshot)
        return;
    const auto &pages = snapshot->pages();
    for (size_t i = 0; i < pages.size(); i++) {
        const auto &source = pages[i];
        if (!source)
            continue;
        auto copy = newDrawablePage();
        copy->batches = source->batches;
        copy->size = source->size;
        if (source->vertexBuffer) {
            uint64_t nv = source->vertexBuffer->vertexCount(), ni = source->vertexBuffer->indexCount();
            copy->vertexBuffer->allocate(nv, ni);
            if (nv)
                std::memcpy(copy->vertexBuffer->vertices(), source->vertexBuffer->vertices(), nv * sizeof(VertexData));
            if (ni)
                std::memcpy(copy->vertexBuffer->indices(), source->vertexBuffer->indices(), ni * sizeof(uint32_t));
            copy->vertexBuffer->commit();
        }
        copy->revision = OutputContext::PageRevision(-1, 0);
        receivePage(copy, i);
    }
}

void GPUContextCore::receivePage(const std::shared_ptr<GPUDrawablePage> &page, uint64_t index)
{
    if (!page) {
        zkc::error("receivePage/null");
        return;
    }
    // Pages the list lacks below `index` (a resumed job starting beyond the
    // pages held) are blank pages of the received page's size, older than
    // any page a job ships, so the job's own pages replace them.
    std::vector<std::shared_ptr<GPUDrawablePage>> blanks;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        size_t have = _pages.size();
        if (index > have && index - have <= (uint64_t(1) << 20)) {
            // Made outside the lock would be cleaner, but the pool and the
            // device back end take their own locks only.
            for (size_t i = have; i < index; i++) {
                auto blank = GPUDrawablePage::fromPool();
                blank->clear();
                blank->vertexBuffer.reset();
                blank->size = page->size;
                blank->revision = OutputContext::PageRevision(-1, -1);
                blanks.push_back(blank);
            }
            _pages.insert(_pages.end(), blanks.begin(), blanks.end());
        }
        if (index == _pages.size())
            _pages.push_back(page);
        else if (index < _pages.size()) {
            auto &entry = _pages[index];
            if (!entry || entry->revision < page->revision)
                entry = page;
        } else
            zkc::error("receivePage: page index ", (unsigned long long)index, " is out of reach");
        updateSnapshot();
    }
}

void GPUContextCore::keepPages(uint64_t count)
{
    std::vector<std::shared_ptr<GPUDrawablePage>> dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    if (count < _pages.size()) {
        dropped.assign(_pages.begin() + std::ptrdiff_t(count), _pages.end());
        _pages.resize(count);
    }
    updateSnapshot();
}

void GPUContextCore::updateSnapshot()
{
    _snapshot = std::make_shared<GPUDocumentSnapshot>(_pages);
    auto observable = _observable;
    zkc::Queue::mainQueue()->async([observable] { observable->notifyObservers(); });
}

} // namespace zkt
