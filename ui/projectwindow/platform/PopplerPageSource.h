#pragma once

// The pages of a PDF file for the GPU viewer, read with poppler: sizes, text
// and links on the main thread, pictures drawn on a thread of its own into
// textures at the scale asked for.

#include "app/viewer/GPUViewer.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Poppler {
class Document;
}

namespace qd {

class PopplerPageSource final : public IDisplayablePageSource, public std::enable_shared_from_this<PopplerPageSource> {
public:
    // Reads the whole file first, so that a file rewritten while shown
    // changes nothing; empty with the reason when the file cannot be read
    // as a PDF.
    static std::shared_ptr<PopplerPageSource> open(const QString &path, QString *error = nullptr);
    // Installs the factory through which every GPU viewer finds the pages of
    // a displayable PDF, and the opener of outside links.
    static void install();

    ~PopplerPageSource() override;

    int pageCount() const override { return int(_sizes.size()); }
    zkc::Size pageSize(int page) const override;
    std::shared_ptr<zkt::GPURasterisable> texture(int page, double scale, bool &exact) override;
    void setReadyCallback(std::function<void()> ready) override;
    zkc::String text(int page, const zkc::Rect &rect) override;
    zkc::Rect wordRect(int page, const zkc::Point &point) override;
    std::vector<DisplayableLink> links(int page) override;
    std::vector<DisplayableWord> words(int page) override;
    // Keeps the previous source's pictures of pages of the same size as
    // stand-ins, each until this source has drawn its page.
    void takeOverPictures(IDisplayablePageSource &previous) override;

    static constexpr uint64_t cacheBudget = 512ull << 20;
    // Waits until nothing is left to draw (for tests and benchmarks).
    void waitUntilIdle();

    PopplerPageSource() = default;

private:
    struct Key {
        int page;
        int64_t scale;
        bool operator<(const Key &other) const { return page != other.page ? page < other.page : scale < other.scale; }
        bool operator==(const Key &other) const { return page == other.page && scale == other.scale; }
    };
    void work();
    void store(const Key &key, std::shared_ptr<zkt::GPURasterisable> texture);

    QByteArray _data;
    std::unique_ptr<Poppler::Document> _document;
    std::vector<zkc::Size> _sizes;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Key> _wanted;
    std::map<Key, bool> _queued;
    bool _busy = false;
    bool _stopping = false;
    std::map<Key, std::shared_ptr<zkt::GPURasterisable>> _cache;
    // Pictures of the previous source's pages, shown while this source has
    // no picture of the page.
    std::map<Key, std::shared_ptr<zkt::GPURasterisable>> _standIns;
    std::list<Key> _recent;
    uint64_t _bytes = 0;
    std::function<void()> _ready;
    std::thread _thread;
};

} // namespace qd
