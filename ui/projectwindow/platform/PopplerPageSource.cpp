#include "ui/projectwindow/platform/PopplerPageSource.h"

#include "app/pdf/DisplayablePDF.h"
#include "core/base/File.h"
#include "core/base/platform/PosixFiles.h"
#include "core/platform/qt/QtBridge.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUTexture.h"
#include "core/queue/Queue.h"
#include "ui/foundation/QDOSXShellServices.h"

#include <QImage>

#include <poppler/qt6/poppler-link.h>
#include <poppler/qt6/poppler-qt6.h>

#include <cmath>
#include <cstring>

namespace qd {

namespace {

// Scales are kept in thousandths, so that the same zoom finds its drawing
// again.
int64_t scaleKey(double scale)
{
    return int64_t(std::lround(scale * 1000));
}

// Pictures larger than this on a side are drawn at a smaller scale and
// stretched.
constexpr double kLargestSide = 8192;

void configure(Poppler::Document &document)
{
    document.setRenderHint(Poppler::Document::Antialiasing, true);
    document.setRenderHint(Poppler::Document::TextAntialiasing, true);
}

} // namespace

std::shared_ptr<PopplerPageSource> PopplerPageSource::open(const QString &path, QString *error)
{
    // Read as every other reader of the application reads a whole file: a
    // FIFO, device or socket under the PDF's name is refused from its status,
    // never opened (opening a FIFO waits for a writer), and said in the same
    // words.
    auto source = std::make_shared<PopplerPageSource>();
    size_t bytesRead = 0;
    zkc::platform::ReadOutcome outcome = zkc::platform::ReadOutcome::Failed;
    QByteArray &bytes = source->_data;
    bool read = zkc::platform::readRegularFile(
        path.toStdString(),
        [&bytes](size_t size) -> unsigned char * {
            bytes.resize(qsizetype(size));
            return reinterpret_cast<unsigned char *>(bytes.data());
        },
        bytesRead, UINT64_MAX, nullptr, &outcome);
    if (!read) {
        zkc::String where = zkc::stringFromQString(path);
        if (outcome == zkc::platform::ReadOutcome::Special) {
            zkc::logNotRegularFileOnce(where);
        }
        if (error) {
            *error = outcome == zkc::platform::ReadOutcome::Special
                         ? zkc::qStringFromString(zkc::notRegularFileMessage(where))
                     : outcome == zkc::platform::ReadOutcome::Missing
                         ? QStringLiteral("The PDF file is missing.")
                         : QStringLiteral("The PDF file could not be read.");
        }
        return nullptr;
    }
    bytes.resize(qsizetype(bytesRead));
    source->_document = Poppler::Document::loadFromData(source->_data);
    if (!source->_document || source->_document->isLocked()) {
        if (error) {
            *error = source->_document ? QStringLiteral("The PDF is locked with a password.")
                                       : QStringLiteral("The file is not a readable PDF.");
        }
        return nullptr;
    }
    configure(*source->_document);
    int count = source->_document->numPages();
    source->_sizes.reserve(size_t(std::max(0, count)));
    for (int i = 0; i < count; i++) {
        auto page = source->_document->page(i);
        QSizeF size = page ? page->pageSizeF() : QSizeF();
        source->_sizes.emplace_back(size.width(), size.height());
    }
    // The drawing thread works on a document of its own over the same bytes.
    source->_thread = std::thread([raw = source.get()] { raw->work(); });
    return source;
}

void PopplerPageSource::install()
{
    GPUViewer::setPageSourceFactory(
        [](const std::shared_ptr<DisplayableDocument> &document) -> std::shared_ptr<IDisplayablePageSource> {
            auto pdf = std::dynamic_pointer_cast<DisplayablePDF>(document);
            if (!pdf) {
                return nullptr;
            }
            return open(zkc::qStringFromString(pdf->path()));
        });
    // Outside links open only through the application's own opener, which
    // takes web and mail addresses and nothing else.
    GPUViewer::setOpenLinkHandler([](const zkc::String &url) {
        if (GPUViewer::isOpenableLink(url)) {
            QDOSXShellServices::shared()->openLinkInBrowser(zkc::qStringFromString(url));
        }
    });
}

PopplerPageSource::~PopplerPageSource()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
}

zkc::Size PopplerPageSource::pageSize(int page) const
{
    if (page < 0 || size_t(page) >= _sizes.size()) {
        return zkc::Size();
    }
    return _sizes[size_t(page)];
}

void PopplerPageSource::setReadyCallback(std::function<void()> ready)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _ready = std::move(ready);
}

std::shared_ptr<zkt::GPURasterisable> PopplerPageSource::texture(int page, double scale, bool &exact)
{
    exact = false;
    if (page < 0 || size_t(page) >= _sizes.size() || !(scale > 0) || !std::isfinite(scale)) {
        return nullptr;
    }
    zkc::Size size = _sizes[size_t(page)];
    double side = std::max(size.width, size.height) * scale;
    if (side > kLargestSide) {
        scale *= kLargestSide / side;
    }
    Key key{page, scaleKey(scale)};
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _cache.find(key);
    if (found != _cache.end()) {
        _recent.remove(key);
        _recent.push_front(key);
        exact = true;
        return found->second;
    }
    if (!_queued.count(key)) {
        _queued[key] = true;
        // The latest wishes first: what is on screen now.
        _wanted.push_front(key);
        while (_wanted.size() > 32) {
            _queued.erase(_wanted.back());
            _wanted.pop_back();
        }
        _wake.notify_one();
    }
    // The nearest drawing of that page meanwhile, or else the previous
    // file's picture of it.
    std::shared_ptr<zkt::GPURasterisable> nearest;
    for (const auto *pictures : {&_cache, &_standIns}) {
        int64_t distance = 0;
        for (auto it = pictures->lower_bound(Key{page, 0}); it != pictures->end() && it->first.page == page; ++it) {
            int64_t d = std::llabs(it->first.scale - key.scale);
            if (!nearest || d < distance) {
                nearest = it->second;
                distance = d;
            }
        }
        if (nearest) {
            break;
        }
    }
    return nearest;
}

void PopplerPageSource::takeOverPictures(IDisplayablePageSource &previous)
{
    auto *other = dynamic_cast<PopplerPageSource *>(&previous);
    if (!other || other == this) {
        return;
    }
    std::scoped_lock lock(_mutex, other->_mutex);
    // Each page's own pictures, or the stand-ins it still had.
    for (const auto *pictures : {&other->_cache, &other->_standIns}) {
        for (const auto &[key, picture] : *pictures) {
            if (key.page >= pageCount() || size_t(key.page) >= other->_sizes.size()) {
                continue;
            }
            const zkc::Size &mine = _sizes[size_t(key.page)], &theirs = other->_sizes[size_t(key.page)];
            if (std::fabs(mine.width - theirs.width) > 0.01 || std::fabs(mine.height - theirs.height) > 0.01) {
                continue;
            }
            if (pictures == &other->_standIns && other->_cache.lower_bound(Key{key.page, 0}) != other->_cache.end() &&
                other->_cache.lower_bound(Key{key.page, 0})->first.page == key.page) {
                continue;
            }
            _standIns[key] = picture;
        }
    }
}

void PopplerPageSource::work()
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(_data);
    if (document) {
        configure(*document);
    }
    for (;;) {
        Key key{};
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _busy = false;
            _idle.notify_all();
            _wake.wait(lock, [this] { return _stopping || !_wanted.empty(); });
            if (_stopping) {
                return;
            }
            key = _wanted.front();
            _wanted.pop_front();
            _busy = true;
        }
        std::shared_ptr<zkt::GPURasterisable> made;
        std::unique_ptr<Poppler::Page> page = document ? document->page(key.page) : nullptr;
        if (page) {
            double dpi = 72.0 * double(key.scale) / 1000.0;
            QImage image = page->renderToImage(dpi, dpi);
            if (!image.isNull()) {
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                made = makePixelTexture(uint64_t(image.width()), uint64_t(image.height()), image.constBits(),
                                        uint64_t(image.bytesPerLine()));
            }
        }
        if (!made) {
            // A page that cannot be drawn shows white, and is not asked for
            // again.
            const uint8_t white[4] = {0xff, 0xff, 0xff, 0xff};
            made = makePixelTexture(1, 1, white, 4);
        }
        store(key, made);
    }
}

void PopplerPageSource::store(const Key &key, std::shared_ptr<zkt::GPURasterisable> texture)
{
    std::function<void()> ready;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queued.erase(key);
        // The page's own picture is there: the previous file's go.
        _standIns.erase(_standIns.lower_bound(Key{key.page, 0}), _standIns.lower_bound(Key{key.page + 1, 0}));
        _bytes += texture->width() * texture->height() * 4;
        _cache[key] = std::move(texture);
        _recent.push_front(key);
        while (_bytes > cacheBudget && _recent.size() > 1) {
            Key old = _recent.back();
            _recent.pop_back();
            auto found = _cache.find(old);
            if (found != _cache.end()) {
                _bytes -= found->second->width() * found->second->height() * 4;
                _cache.erase(found);
            }
        }
        ready = _ready;
    }
    if (ready) {
        zkc::Queue::mainQueue()->async(ready);
    }
}

void PopplerPageSource::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return _stopping || (_wanted.empty() && !_busy); });
}

zkc::String PopplerPageSource::text(int page, const zkc::Rect &rect)
{
    auto shown = (_document && page >= 0 && page < pageCount()) ? _document->page(page) : nullptr;
    if (!shown) {
        return "";
    }
    QRectF area;
    if (rect.size.width > 0 && rect.size.height > 0) {
        area = QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    }
    return zkc::stringFromQString(shown->text(area));
}

zkc::Rect PopplerPageSource::wordRect(int page, const zkc::Point &point)
{
    auto shown = (_document && page >= 0 && page < pageCount()) ? _document->page(page) : nullptr;
    if (!shown) {
        return zkc::Rect();
    }
    for (const auto &box : shown->textList()) {
        QRectF r = box->boundingBox();
        if (r.contains(QPointF(point.x, point.y))) {
            return zkc::Rect(r.x(), r.y(), r.width(), r.height());
        }
    }
    return zkc::Rect();
}

std::vector<DisplayableWord> PopplerPageSource::words(int page)
{
    std::vector<DisplayableWord> found;
    auto shown = (_document && page >= 0 && page < pageCount()) ? _document->page(page) : nullptr;
    if (!shown) {
        return found;
    }
    // Poppler lists the words in reading order, the order text extraction
    // gives; a word without a next one ends its line.
    auto boxes = shown->textList();
    found.reserve(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) {
        const auto &box = boxes[i];
        QRectF r = box->boundingBox();
        DisplayableWord word;
        word.rect = zkc::Rect(r.x(), r.y(), r.width(), r.height());
        word.text = zkc::stringFromQString(box->text());
        word.spaceAfter = box->hasSpaceAfter();
        word.endsLine = box->nextWord() == nullptr || i + 1 == boxes.size() || box->nextWord() != boxes[i + 1].get();
        found.push_back(std::move(word));
    }
    return found;
}

std::vector<DisplayableLink> PopplerPageSource::links(int page)
{
    std::vector<DisplayableLink> found;
    auto shown = (_document && page >= 0 && page < pageCount()) ? _document->page(page) : nullptr;
    if (!shown) {
        return found;
    }
    zkc::Size size = _sizes[size_t(page)];
    for (const auto &link : shown->links()) {
        QRectF area = link->linkArea().normalized();
        DisplayableLink made;
        made.rect = zkc::Rect(area.x() * size.width, area.y() * size.height, area.width() * size.width,
                              area.height() * size.height);
        if (link->linkType() == Poppler::Link::Browse) {
            made.url = zkc::stringFromQString(static_cast<const Poppler::LinkBrowse &>(*link).url());
        } else if (link->linkType() == Poppler::Link::Goto) {
            const auto &go = static_cast<const Poppler::LinkGoto &>(*link);
            if (go.isExternal()) {
                continue;
            }
            Poppler::LinkDestination destination = go.destination();
            int target = destination.pageNumber() - 1;
            if (target < 0 || target >= pageCount()) {
                continue;
            }
            made.destinationPage = target;
            if (destination.isChangeTop()) {
                made.destinationTop = destination.top() * _sizes[size_t(target)].height;
            }
        } else {
            continue;
        }
        found.push_back(made);
    }
    return found;
}

} // namespace qd
