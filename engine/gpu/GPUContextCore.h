#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/Geometry.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"

namespace zkt {

class GPUDrawablePage;
class IGPUDeviceBackend;
class OutputFontManager;
class TexImageManager;

// Links of a document: which link areas a page has and where a link leads.
class HyperlinkProvider {
public:
    struct Link {
        zkc::Rect rect;
        zkc::String name;
    };
    struct LinkTarget {
        int64_t pageIndex = -1;
        double x = 0, y = 0;
        double scaleFactor = 1;
        zkc::String url;
        // 0 none, 1 a place in the document, 2 an external URL.
        int32_t kind = 0;
        bool valid = false;
    };

    virtual ~HyperlinkProvider() = default;
    virtual uint64_t numberOfLinks(uint64_t pageIndex) = 0;
    virtual Link linkAtIndex(uint64_t pageIndex, uint64_t linkIndex) = 0;
    virtual LinkTarget resolveLink(const zkc::String &name) = 0;
};

// An immutable list of recorded pages, shared between the recording job and
// its viewers; only its link lists are built lazily.
class GPUDocumentSnapshot final : public HyperlinkProvider {
public:
    explicit GPUDocumentSnapshot(std::vector<std::shared_ptr<GPUDrawablePage>> pages = {});

    const std::vector<std::shared_ptr<GPUDrawablePage>> &pages() const { return _pages; }

    uint64_t numberOfLinks(uint64_t pageIndex) override;
    Link linkAtIndex(uint64_t pageIndex, uint64_t linkIndex) override;
    LinkTarget resolveLink(const zkc::String &name) override;

private:
    struct LinkList {
        bool built = false;
        std::vector<Link> links;
    };
    LinkList *linksOfPage(uint64_t pageIndex);

    std::vector<std::shared_ptr<GPUDrawablePage>> _pages;
    std::mutex _linkMutex;
    std::vector<LinkList> _links;
    bool _linksSized = false;
};

// The viewer's source of snapshots.
class GPUSnapshotProvider {
public:
    virtual ~GPUSnapshotProvider() = default;
    virtual std::shared_ptr<GPUDocumentSnapshot> getSnapshot() = 0;
    virtual void getPageRevisions(std::vector<OutputContext::PageRevision> &revisions) = 0;
    virtual std::shared_ptr<zkc::BaseObservable<>> snapshotObservable() = 0;
};

class IGPUContextCore : public GPUSnapshotProvider {
public:
    virtual void seedFromSnapshot(const std::shared_ptr<GPUDocumentSnapshot> &snapshot) = 0;
};

// Where recording contexts hand their finished pages: keeps the newest page
// per index by revision and publishes an immutable snapshot after every
// change, telling observers on the main queue.
class GPUContextCore final : public IGPUContextCore, public std::enable_shared_from_this<GPUContextCore> {
public:
    static std::shared_ptr<GPUContextCore> create(std::shared_ptr<OutputFontManager> fontEnvironment,
                                                  std::shared_ptr<IGPUDeviceBackend> deviceBackend);

    std::shared_ptr<GPUDocumentSnapshot> getSnapshot() override;
    void getPageRevisions(std::vector<OutputContext::PageRevision> &revisions) override;
    std::shared_ptr<zkc::BaseObservable<>> snapshotObservable() override;
    void seedFromSnapshot(const std::shared_ptr<GPUDocumentSnapshot> &snapshot) override;

    void receivePage(const std::shared_ptr<GPUDrawablePage> &page, uint64_t index);
    // A cleared page from the pool with a vertex buffer.
    std::shared_ptr<GPUDrawablePage> newDrawablePage();
    // Drops the pages from `count` on (a document that became shorter) and
    // publishes.
    void keepPages(uint64_t count);

    const std::shared_ptr<OutputFontManager> &fontEnvironment() const { return _fontEnvironment; }
    const std::shared_ptr<IGPUDeviceBackend> &deviceBackend() const { return _deviceBackend; }
    const std::shared_ptr<TexImageManager> &imageManager() const { return _imageManager; }

    GPUContextCore(std::shared_ptr<OutputFontManager> fontEnvironment,
                   std::shared_ptr<IGPUDeviceBackend> deviceBackend);

private:
    void updateSnapshot();

    std::mutex _mutex;
    std::shared_ptr<IGPUDeviceBackend> _deviceBackend;
    std::vector<std::shared_ptr<GPUDrawablePage>> _pages;
    std::shared_ptr<OutputFontManager> _fontEnvironment;
    std::shared_ptr<TexImageManager> _imageManager;
    std::shared_ptr<GPUDocumentSnapshot> _snapshot;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
};

} // namespace zkt
