#include "app/viewer/GPUViewer.h"

#include "app/core/Alerts.h"
#include "app/viewer/DisplayableDocument.h"
#include "app/viewer/SyncTexHubProtocol.h"
#include "core/queue/Queue.h"
#include "engine/gpu/GPUAccountant.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUFrame.h"
#include "engine/gpu/GPUTexture.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qd {

namespace {

// Layout in big points at magnification 1; multiplied by the device pixel
// ratio into document pixels.
constexpr double kMargin = 10;
constexpr double kGap = 10;
constexpr double kSeparatedGap = 40;
constexpr double kGridThumbnail = 150;
constexpr double kGridGap = 20;
constexpr double kScrollStep = 15;
// Seconds the synchronisation indicator takes to fade.
constexpr double kIndicatorSeconds = 1.5;

struct PointLocation final : IPointLocation {
    int64_t page = -1;
    zkc::Point point;
    // The nearest page and the point on it brought inside it, for a drag
    // that leaves the pages.
    int64_t nearPage = -1;
    zkc::Point nearPoint;
};

// The distance from a point to a rectangle, 0 inside; vertical distance
// weighs more, so that the nearest word is on the nearest line.
double distanceTo(const zkc::Rect &r, const zkc::Point &p)
{
    double dx = std::max({r.origin.x - p.x, 0.0, p.x - (r.origin.x + r.size.width)});
    double dy = std::max({r.origin.y - p.y, 0.0, p.y - (r.origin.y + r.size.height)});
    return dx + 4 * dy;
}

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

GPUViewer::PageSourceFactory &pageSourceFactory()
{
    static GPUViewer::PageSourceFactory factory;
    return factory;
}

std::function<void(const zkc::String &)> &openLinkHandler()
{
    static std::function<void(const zkc::String &)> handler;
    return handler;
}

bool isTwoPageMode(int64_t mode)
{
    return mode == kTwoPagesContinuous || mode == kTwoPagesContinuousWithCover || mode == kTwoPages;
}

bool isOnePageMode(int64_t mode)
{
    return mode == kSinglePage || mode == kTwoPages;
}

bool contains(const zkc::Rect &r, const zkc::Point &p)
{
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y <= r.origin.y + r.size.height;
}

bool finitePositive(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

std::shared_ptr<zkt::GPURasterisable> makePixelTexture(uint64_t width, uint64_t height, const uint8_t *pixels,
                                                       uint64_t stride)
{
    auto device = zkt::IGPUDeviceBackend::shared();
    auto buffer = device->getTextureBuffer(width, height);
    if (!buffer || !buffer->contents() || !pixels) {
        return nullptr;
    }
    for (uint64_t row = 0; row < height; row++) {
        std::copy(pixels + row * stride, pixels + row * stride + width * 4, buffer->contents() + row * width * 4);
    }
    return device->createRasterisable(buffer);
}

const std::vector<double> &GPUViewer::zoomSteps()
{
    static const std::vector<double> steps = {0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1.0, 1.1, 1.2,  1.4,
                                              1.6, 1.8, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0, 10.0, 20.0};
    return steps;
}

zkc::String GPUViewer::pageModeTitle(int64_t mode)
{
    switch (mode) {
    case kSinglePageContinuous: return "Single Page Continuous";
    case kTwoPagesContinuous: return "Two Pages Continuous";
    case kTwoPagesContinuousWithCover: return "Two Pages Continuous with Cover Page";
    case kSinglePageContinuousSeparated: return "Single Page Continuous, separated";
    case kSinglePage: return "Single Page";
    case kTwoPages: return "Two Pages";
    default: return "";
    }
}

void GPUViewer::setPageSourceFactory(PageSourceFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    pageSourceFactory() = std::move(factory);
}

void GPUViewer::setOpenLinkHandler(std::function<void(const zkc::String &)> handler)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    openLinkHandler() = std::move(handler);
}

bool GPUViewer::isOpenableLink(const zkc::String &url)
{
    std::string text = url.stdString();
    std::string lower;
    for (char c : text) {
        lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    for (const char *scheme : {"http://", "https://", "mailto:"}) {
        std::string prefix(scheme);
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0) {
            // No spaces or control characters: one address, nothing more.
            return std::none_of(text.begin(), text.end(),
                                [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
        }
    }
    return false;
}

GPUViewer::GPUViewer() = default;
GPUViewer::~GPUViewer() = default;

std::shared_ptr<GPUViewer> GPUViewer::create()
{
    std::shared_ptr<GPUViewer> viewer(new GPUViewer());
    viewer->makeObservables();
    return viewer;
}

void GPUViewer::makeObservables()
{
    std::shared_ptr<zkc::BaseError<>> error;
    _gradingType = zkc::ObservableValue<int64_t>::create(zkt::kGradeEntireViewerOutput, error);
    _pageInformation = zkc::ObservableValue<CurrentPageInformation>::create(CurrentPageInformation(), error);
    _magnification = zkc::ObservableValue<double>::create(1.0, error);
    _gridMode = zkc::ObservableValue<bool>::create(false, error);
    _hasPages = zkc::ObservableValue<bool>::create(false, error);
    _frame = std::make_unique<zkt::GPUFrame>();
}

void GPUViewer::setContainer(const std::shared_ptr<zkt::IGPUFramebufferBackend> &backend,
                             const std::shared_ptr<IGPUControlContainer> &container)
{
    _backend = backend;
    _container = container;
    _visibleRange = zkc::Range();
    makeObservables();
}

void GPUViewer::setDevicePixelRatio(double ratio)
{
    if (!finitePositive(ratio) || std::abs(ratio - _dpr) < 1e-9) {
        return;
    }
    _dpr = ratio;
    if (_source) {
        layOut();
    }
}

void GPUViewer::setDarkModeImageGradingType(int64_t type)
{
    if (type < zkt::kGradeEntireViewerOutput || type > zkt::kNoGrading || type == _gradingType->get()) {
        return;
    }
    _gradingType->set(type);
    setNeedsDisplay();
}

void GPUViewer::setDarkAppearance(bool dark, const zkc::Colour &foreground, const zkc::Colour &background)
{
    if (dark == _dark && foreground == _darkForeground && background == _darkBackground) {
        return;
    }
    _dark = dark;
    _darkForeground = foreground;
    _darkBackground = background;
    setNeedsDisplay();
}

uint64_t GPUViewer::pageCount() const
{
    return _source ? uint64_t(std::max(0, _source->pageCount())) : 0;
}

zkc::Size GPUViewer::pageSize(int page) const
{
    zkc::Size size = _source ? _source->pageSize(page) : zkc::Size();
    // A page that cannot be read still takes the place of a letter page.
    if (!finitePositive(size.width) || !finitePositive(size.height) || size.width > 14400 || size.height > 14400) {
        return zkc::Size(612, 792);
    }
    return size;
}

void GPUViewer::setDisplayableDocument(const std::shared_ptr<DisplayableDocument> &document)
{
    _document = document;
    std::shared_ptr<IDisplayablePageSource> source;
    if (document) {
        PageSourceFactory factory;
        {
            std::lock_guard<std::mutex> lock(factoryMutex());
            factory = pageSourceFactory();
        }
        if (factory) {
            source = factory(document);
        }
    }
    // The place in the old document is kept for the new one (a typeset
    // replaces the file the user is reading).
    PDFViewState before = _source ? currentState() : PDFViewState();
    if (source && _source) {
        source->takeOverPictures(*_source);
    }
    _source = source;
    _quads.clear();
    _frame = std::make_unique<zkt::GPUFrame>();
    _selectionAnchor = _selectionHead = _selectionLow = _selectionHigh = Caret();
    _selecting = false;
    _words.clear();
    _hoverLinks.clear();
    _hoverPage = -1;
    _hoveredLink = -1;
    _indicatorPage = -1;
    if (_source) {
        std::weak_ptr<GPUViewer> weak = weak_from_this();
        _source->setReadyCallback([weak] {
            if (auto viewer = weak.lock()) {
                viewer->setNeedsDisplay();
            }
        });
    }
    _hasPages->set(pageCount() > 0);
    if (_singleFirst >= int(pageCount())) {
        _singleFirst = 0;
    }
    layOut();
    if (!_pendingState.isNull() && _source) {
        PDFViewState pending = _pendingState;
        _pendingState = PDFViewState();
        restoreState(pending);
    } else if (!before.isNull() && _source) {
        // A new typeset of a document whose width was kept in view keeps
        // it so.
        bool keeping = _keepWidthInView;
        restoreState(before);
        _keepWidthInView = keeping;
        keepWidthInView();
    } else {
        // Nowhere to return to: the first page from its top, as wide as
        // the view allows.
        _keepWidthInView = _source != nullptr;
        _keptMagnification = 0;
        setOrigin(zkc::Point(-1e9, 0), magnification());
        keepWidthInView();
    }
    updateCurrentPage();
    setNeedsDisplay();
}

double GPUViewer::magnification()
{
    if (_container) {
        double m = _container->visibleBoundsAndMagnification().magnification;
        if (finitePositive(m)) {
            return m;
        }
    }
    return _magnification->get();
}

zkc::Rect GPUViewer::visibleRect()
{
    if (!_container) {
        return zkc::Rect();
    }
    auto bm = _container->visibleBoundsAndMagnification();
    double m = finitePositive(bm.magnification) ? bm.magnification : 1.0;
    zkc::Size frame = _container->frame();
    return zkc::Rect(bm.origin.x, bm.origin.y, frame.width / m, frame.height / m);
}

void GPUViewer::setOrigin(const zkc::Point &origin, double m)
{
    if (!_container) {
        return;
    }
    _container->setBoundsOriginAndMagnification(m, origin);
    _magnification->set(magnification());
    containerDidScroll();
}

void GPUViewer::layOut()
{
    _frames.clear();
    _laidOut.clear();
    int count = int(pageCount());
    if (count == 0) {
        _documentSize = zkc::Size();
        if (_container) {
            _container->setFrame(_documentSize);
        }
        return;
    }
    if (isGridMode()) {
        layOutGrid();
        return;
    }
    double d = _dpr;
    double margin = kMargin * d;
    double gap = (_pageMode == kSinglePageContinuousSeparated ? kSeparatedGap : kGap) * d;
    _frames.assign(size_t(count), zkc::Rect());
    // Rows of one or two pages: the pages of each row, in order.
    std::vector<std::pair<int, int>> rows;
    if (isOnePageMode(_pageMode)) {
        int first = std::clamp(_singleFirst, 0, count - 1);
        if (_pageMode == kTwoPages) {
            first -= first % 2;
            rows.push_back({first, first + 1 < count ? first + 1 : -1});
        } else {
            rows.push_back({first, -1});
        }
        _singleFirst = first;
    } else if (_pageMode == kTwoPagesContinuous) {
        for (int i = 0; i < count; i += 2) {
            rows.push_back({i, i + 1 < count ? i + 1 : -1});
        }
    } else if (_pageMode == kTwoPagesContinuousWithCover) {
        rows.push_back({-1, 0});
        for (int i = 1; i < count; i += 2) {
            rows.push_back({i, i + 1 < count ? i + 1 : -1});
        }
    } else {
        for (int i = 0; i < count; i++) {
            rows.push_back({i, -1});
        }
    }
    bool twoColumns = isTwoPageMode(_pageMode);
    // The widest left and right pages set the column widths, so that the
    // pages of every row meet at one line.
    double leftWidth = 0, rightWidth = 0;
    for (auto [left, right] : rows) {
        if (left >= 0) {
            leftWidth = std::max(leftWidth, pageSize(left).width * d);
        }
        if (right >= 0) {
            rightWidth = std::max(rightWidth, pageSize(right).width * d);
        }
    }
    double contentWidth = twoColumns ? leftWidth + gap + rightWidth : leftWidth;
    double width = contentWidth + 2 * margin;
    double y = margin;
    for (auto [left, right] : rows) {
        double rowHeight = 0;
        if (twoColumns) {
            double middle = margin + leftWidth + gap / 2;
            if (left >= 0) {
                zkc::Size s = pageSize(left);
                _frames[size_t(left)] = zkc::Rect(middle - gap / 2 - s.width * d, y, s.width * d, s.height * d);
                rowHeight = std::max(rowHeight, s.height * d);
            }
            if (right >= 0) {
                zkc::Size s = pageSize(right);
                _frames[size_t(right)] = zkc::Rect(middle + gap / 2, y, s.width * d, s.height * d);
                rowHeight = std::max(rowHeight, s.height * d);
            }
        } else {
            zkc::Size s = pageSize(left);
            _frames[size_t(left)] = zkc::Rect(std::floor((width - s.width * d) / 2), y, s.width * d, s.height * d);
            rowHeight = s.height * d;
        }
        for (int page : {left, right}) {
            if (page >= 0) {
                _laidOut.push_back(page);
            }
        }
        y += rowHeight + gap;
    }
    _documentSize = zkc::Size(std::ceil(width), std::ceil(y - gap + margin));
    if (_container) {
        _container->setFrame(_documentSize);
    }
}

void GPUViewer::layOutGrid()
{
    int count = int(pageCount());
    double d = _dpr;
    double thumb = kGridThumbnail * d, gap = kGridGap * d;
    double available = _container ? _container->frame().width : thumb + 2 * gap;
    int columns = std::max(1, int((available - gap) / (thumb + gap)));
    _frames.assign(size_t(count), zkc::Rect());
    double rowsWidth = columns * thumb + (columns + 1) * gap;
    double width = std::max(available, rowsWidth);
    double left = std::floor((width - rowsWidth) / 2) + gap;
    for (int i = 0; i < count; i++) {
        int row = i / columns, column = i % columns;
        zkc::Size s = pageSize(i);
        double scale = std::min(thumb / s.width, thumb / s.height);
        double w = s.width * scale, h = s.height * scale;
        double x = left + column * (thumb + gap) + (thumb - w) / 2;
        double y = gap + row * (thumb + gap) + (thumb - h) / 2;
        _frames[size_t(i)] = zkc::Rect(x, y, w, h);
        _laidOut.push_back(i);
    }
    int rows = (count + columns - 1) / columns;
    _documentSize = zkc::Size(std::ceil(width), std::ceil(gap + rows * (thumb + gap)));
    if (_container) {
        _container->setFrame(_documentSize);
    }
}

void GPUViewer::containerDidResize()
{
    if (!_source) {
        return;
    }
    layOut();
    keepWidthInView();
    containerDidScroll();
}

void GPUViewer::keepWidthInView()
{
    if (!_keepWidthInView || !_container || _frames.empty() || isGridMode()) {
        return;
    }
    zkc::Size frame = _container->frame();
    if (!(frame.width > 0) || !(_documentSize.width > 0)) {
        return;
    }
    double m = std::clamp(std::min(1.0, frame.width / _documentSize.width), minimumMagnification(), 1.0);
    _keptMagnification = m;
    zkc::Rect visible = visibleRect();
    // The document is no wider than the view: the host centres it.
    setOrigin(zkc::Point(-1e9, visible.origin.y), m);
}

void GPUViewer::containerDidScroll()
{
    // A zoom of the user's ends the keeping of the width (once the width
    // has been fitted: a view not yet on screen has no width to fit).
    if (_keepWidthInView && _keptMagnification > 0 && std::abs(magnification() - _keptMagnification) > 1e-6) {
        _keepWidthInView = false;
    }
    zkc::Rect visible = visibleRect();
    int64_t first = -1, last = -1;
    for (int page : _laidOut) {
        const zkc::Rect &f = _frames[size_t(page)];
        if (f.origin.y <= visible.origin.y + visible.size.height && f.origin.y + f.size.height >= visible.origin.y &&
            f.origin.x <= visible.origin.x + visible.size.width && f.origin.x + f.size.width >= visible.origin.x) {
            if (first < 0 || page < first) {
                first = page;
            }
            last = std::max<int64_t>(last, page);
        }
    }
    zkc::Range range = first < 0 ? zkc::Range() : zkc::Range(uint64_t(first), uint64_t(last - first));
    _magnification->set(magnification());
    updateCurrentPage();
    setNeedsDisplay();
    if (range.location != _visibleRange.location || range.length != _visibleRange.length) {
        _visibleRange = range;
        if (_visibleRangeChanged) {
            _visibleRangeChanged();
        }
    }
}

int GPUViewer::pageAtDocumentPoint(const zkc::Point &point, bool nearest)
{
    int best = -1;
    double bestDistance = 0;
    for (int page : _laidOut) {
        const zkc::Rect &f = _frames[size_t(page)];
        if (contains(f, point)) {
            return page;
        }
        if (nearest) {
            double dy =
                point.y < f.origin.y ? f.origin.y - point.y : std::max(0.0, point.y - (f.origin.y + f.size.height));
            double dx =
                point.x < f.origin.x ? f.origin.x - point.x : std::max(0.0, point.x - (f.origin.x + f.size.width));
            double distance = dy * 1e6 + dx;
            if (best < 0 || distance < bestDistance) {
                best = page;
                bestDistance = distance;
            }
        }
    }
    return best;
}

int GPUViewer::currentPageIndex()
{
    zkc::Rect visible = visibleRect();
    // At either end of the document a page shown whole there is the
    // current one, even when the middle of the view lies on its neighbour:
    // otherwise a short last page could never become current.
    if (!_laidOut.empty() && !isGridMode()) {
        auto wholeInView = [&](int page) {
            const zkc::Rect &f = _frames[size_t(page)];
            return f.origin.y >= visible.origin.y - 0.5 &&
                   f.origin.y + f.size.height <= visible.origin.y + visible.size.height + 0.5;
        };
        bool atTop = visible.origin.y <= 0.5;
        bool atBottom = visible.origin.y + visible.size.height >= _documentSize.height - 0.5;
        if (atBottom && !atTop && wholeInView(_laidOut.back())) {
            return _laidOut.back();
        }
        if (atTop && !atBottom && wholeInView(_laidOut.front())) {
            return _laidOut.front();
        }
    }
    zkc::Point probe(visible.origin.x + 0.35 * visible.size.width, visible.origin.y + 0.5 * visible.size.height);
    return pageAtDocumentPoint(probe, true);
}

void GPUViewer::updateCurrentPage()
{
    CurrentPageInformation information;
    if (pageCount() > 0 && !_frames.empty()) {
        int page = currentPageIndex();
        information.page = uint64_t(std::max(page, 0)) + 1;
        information.count = pageCount();
    }
    _pageInformation->set(information);
}

double GPUViewer::pageScale(int page) const
{
    // Document pixels per big point.
    zkc::Size s = pageSize(page);
    return _frames[size_t(page)].size.width / s.width;
}

void GPUViewer::ensurePageLaidOut(int page)
{
    if (!isOnePageMode(_pageMode) || isGridMode()) {
        return;
    }
    int first = _pageMode == kTwoPages ? page - page % 2 : page;
    if (first != _singleFirst || _laidOut.empty()) {
        _singleFirst = first;
        layOut();
    }
}

void GPUViewer::scrollPageTopTo(int page, double pageY, double verticalFraction)
{
    ensurePageLaidOut(page);
    const zkc::Rect &f = _frames[size_t(page)];
    zkc::Rect visible = visibleRect();
    double x = visible.origin.x;
    // A page wider than the view keeps the horizontal position; otherwise
    // it comes into view whole.
    if (f.origin.x < x || f.origin.x + f.size.width > x + visible.size.width) {
        x = f.size.width <= visible.size.width ? f.origin.x + f.size.width / 2 - visible.size.width / 2 : f.origin.x;
    }
    setOrigin(zkc::Point(x, f.origin.y + pageY - verticalFraction * visible.size.height), magnification());
}

bool GPUViewer::goToFirstPage()
{
    if (pageCount() == 0 || isGridMode()) {
        return false;
    }
    scrollPageTopTo(0, 0, 0);
    if (!isOnePageMode(_pageMode)) {
        setOrigin(zkc::Point(visibleRect().origin.x, 0), magnification());
    }
    return true;
}

bool GPUViewer::goToLastPage()
{
    if (pageCount() == 0 || isGridMode()) {
        return false;
    }
    int last = int(pageCount()) - 1;
    ensurePageLaidOut(last);
    const zkc::Rect &f = _frames[size_t(last)];
    zkc::Rect visible = visibleRect();
    // The end of the document, or the top of the last page when it is taller
    // than the view.
    double y = std::min(f.origin.y - kMargin * _dpr, _documentSize.height - visible.size.height);
    setOrigin(zkc::Point(visible.origin.x, std::max(y, f.origin.y + f.size.height - visible.size.height)),
              magnification());
    return true;
}

bool GPUViewer::goToPage(uint64_t index)
{
    if (index >= pageCount() || isGridMode()) {
        return false;
    }
    // The point under the middle of the view keeps its offset within its
    // page.
    zkc::Rect visible = visibleRect();
    double offset = 0;
    int current = currentPageIndex();
    if (current >= 0) {
        const zkc::Rect &f = _frames[size_t(current)];
        double pageHeight = pageSize(current).height;
        offset = std::clamp((visible.origin.y + visible.size.height / 2 - f.origin.y) / f.size.height, 0.0, 1.0) *
                 pageHeight;
    }
    int page = int(index);
    ensurePageLaidOut(page);
    // A shorter page takes the offset up to its own bottom.
    double y = std::min(offset, pageSize(page).height) * pageScale(page);
    scrollPageTopTo(page, y, 0.5);
    return true;
}

bool GPUViewer::stepPages(int64_t count)
{
    if (isGridMode() || pageCount() == 0) {
        return false;
    }
    if (isTwoPageMode(_pageMode)) {
        count *= 2;
    }
    int64_t current = currentPageIndex();
    if (isOnePageMode(_pageMode)) {
        current = _singleFirst;
    }
    int64_t target = current + count;
    if (target < 0 || target >= int64_t(pageCount())) {
        return false;
    }
    if (isOnePageMode(_pageMode)) {
        ensurePageLaidOut(int(target));
        scrollPageTopTo(int(target), 0, 0);
        setOrigin(zkc::Point(visibleRect().origin.x, 0), magnification());
        return true;
    }
    return goToPage(uint64_t(target));
}

bool GPUViewer::scrollByStep(int x, int y)
{
    if (!_container) {
        return false;
    }
    auto bm = _container->visibleBoundsAndMagnification();
    zkc::Point wanted(bm.origin.x + kScrollStep * _dpr * std::clamp(x, -1, 1),
                      bm.origin.y + kScrollStep * _dpr * std::clamp(y, -1, 1));
    setOrigin(wanted, bm.magnification);
    auto after = _container->visibleBoundsAndMagnification();
    return std::abs(after.origin.x - wanted.x) <= 1 && std::abs(after.origin.y - wanted.y) <= 1;
}

void GPUViewer::scrollToPagePosition(const ViewerPosition &position, double verticalFraction)
{
    if (position.page < 0 || uint64_t(position.page) >= pageCount() || isGridMode()) {
        return;
    }
    int page = int(position.page);
    ensurePageLaidOut(page);
    scrollPageTopTo(page, position.point.y * pageScale(page), verticalFraction);
}

void GPUViewer::showSyncIndicator(const ViewerPosition &position)
{
    if (position.page < 0 || uint64_t(position.page) >= pageCount()) {
        return;
    }
    if (isGridMode()) {
        setGridMode(false);
    }
    int page = int(position.page);
    zkc::Rect rect = position.hasRect ? position.rect : zkc::Rect(position.point.x, position.point.y, 0, 0);
    rect = zkc::Rect(rect.origin.x - 2, rect.origin.y - 2, rect.size.width + 4, rect.size.height + 4);
    ensurePageLaidOut(page);
    double scale = pageScale(page);
    scrollPageTopTo(page, (rect.origin.y + rect.size.height / 2) * scale, 0.5);
    _indicatorPage = page;
    _indicatorRect = rect;
    _indicatorAlpha = 1;
    startTicking();
    setNeedsDisplay();
}

ViewerPosition GPUViewer::currentPagePosition(double horizontalFraction, double verticalFraction)
{
    ViewerPosition position;
    position.isScrollPosition = true;
    if (_frames.empty()) {
        return position;
    }
    zkc::Rect visible = visibleRect();
    zkc::Point probe(visible.origin.x + horizontalFraction * visible.size.width,
                     visible.origin.y + verticalFraction * visible.size.height);
    int page = pageAtDocumentPoint(probe, false);
    if (page < 0) {
        // In the gap above a page (the top of page 1, or where Page Down
        // stops): the place is that page's top, whose first line a reader
        // sees next.
        double bestTop = 0;
        double bestDx = 0;
        for (int candidate : _laidOut) {
            const zkc::Rect &f = _frames[size_t(candidate)];
            if (f.origin.y < probe.y) {
                continue;
            }
            double dx =
                probe.x < f.origin.x ? f.origin.x - probe.x : std::max(0.0, probe.x - (f.origin.x + f.size.width));
            if (page < 0 || f.origin.y < bestTop || (f.origin.y == bestTop && dx < bestDx)) {
                page = candidate;
                bestTop = f.origin.y;
                bestDx = dx;
            }
        }
        if (page < 0) {
            return position;
        }
    }
    const zkc::Rect &f = _frames[size_t(page)];
    double scale = pageScale(page);
    position.page = page;
    position.point = zkc::Point(0, std::max(0.0, probe.y - f.origin.y) / scale);
    return position;
}

PDFViewState GPUViewer::currentState()
{
    if (_frames.empty()) {
        return PDFViewState::nullState();
    }
    zkc::Rect visible = visibleRect();
    zkc::Point probe(visible.origin.x + 0.35 * visible.size.width, visible.origin.y);
    int page = pageAtDocumentPoint(probe, true);
    if (page < 0) {
        return PDFViewState::nullState();
    }
    const zkc::Rect &f = _frames[size_t(page)];
    double scale = pageScale(page);
    zkc::Point point((visible.origin.x - f.origin.x) / scale, (visible.origin.y - f.origin.y) / scale);
    PDFViewState state = PDFViewState::at(page + 1, point, magnification(), isGridMode(), _pageMode);
    if (isGridMode() && !_stateBeforeGrid.isNull()) {
        // The grid is a passing overview: the place to return to is the one
        // the user left.
        state = _stateBeforeGrid;
        state.gridded = true;
    }
    return state;
}

void GPUViewer::restoreState(const PDFViewState &state)
{
    if (state.isNull()) {
        return;
    }
    if (!_source) {
        _pendingState = state;
        return;
    }
    _keepWidthInView = false;
    if (state.pageMode >= kSinglePageContinuous && state.pageMode <= kTwoPages) {
        _pageMode = state.pageMode;
    }
    if (isGridMode()) {
        _gridMode->set(false);
    }
    int count = int(pageCount());
    if (count == 0) {
        layOut();
        return;
    }
    int page = int(std::clamp<int64_t>(state.pageNumber - 1, 0, count - 1));
    if (isOnePageMode(_pageMode)) {
        _singleFirst = page;
    }
    layOut();
    double m = finitePositive(state.scaleFactor) ? state.scaleFactor : magnification();
    m = std::clamp(m, minimumMagnification(), maximumMagnification());
    const zkc::Rect &f = _frames[size_t(page)];
    double scale = pageScale(page);
    double px = std::isfinite(state.point.x) ? state.point.x : 0;
    double py = std::isfinite(state.point.y) ? state.point.y : 0;
    setOrigin(zkc::Point(f.origin.x + px * scale, f.origin.y + py * scale), m);
    if (state.gridded) {
        setGridMode(true);
    }
}

void GPUViewer::pushScrollAnchor()
{
    zkc::Rect visible = visibleRect();
    double w = _documentSize.width, h = _documentSize.height;
    double rx = w > 0 ? (visible.origin.x + visible.size.width / 2) / w : 0.5;
    double ry = h > 0 ? (visible.origin.y + visible.size.height / 2) / h : 0;
    // While the width is kept in view the magnification follows the size:
    // the top edge stays where it is (a document shown from its top stays
    // so), not the middle.
    if (_keepWidthInView) {
        ry = h > 0 ? std::max(0.0, visible.origin.y) / h : 0;
    }
    _anchors.push_back({rx, ry});
}

void GPUViewer::popScrollAnchor()
{
    if (_anchors.empty()) {
        return;
    }
    auto [rx, ry] = _anchors.back();
    _anchors.pop_back();
    zkc::Rect visible = visibleRect();
    double top = _keepWidthInView ? ry * _documentSize.height : ry * _documentSize.height - visible.size.height / 2;
    setOrigin(zkc::Point(rx * _documentSize.width - visible.size.width / 2, top), magnification());
}

void GPUViewer::setMagnification(double value)
{
    if (!std::isfinite(value) || !_container) {
        return;
    }
    double m = std::clamp(value, minimumMagnification(), maximumMagnification());
    double current = magnification();
    _keepWidthInView = false;
    if (std::abs(m - current) <= 0.001) {
        return;
    }
    // The point at the middle of the view stays there.
    zkc::Rect visible = visibleRect();
    zkc::Point centre(visible.origin.x + visible.size.width / 2, visible.origin.y + visible.size.height / 2);
    zkc::Size frame = _container->frame();
    setOrigin(zkc::Point(centre.x - frame.width / m / 2, centre.y - frame.height / m / 2), m);
    if (isGridMode()) {
        containerDidResize();
    }
}

void GPUViewer::zoomIn()
{
    double current = magnification();
    double target = zoomSteps().back();
    for (double step : zoomSteps()) {
        if (step > current + 0.01) {
            target = step;
            break;
        }
    }
    setMagnification(std::max(target, minimumMagnification()));
}

void GPUViewer::zoomOut()
{
    double current = magnification();
    double target = zoomSteps().front();
    for (auto it = zoomSteps().rbegin(); it != zoomSteps().rend(); ++it) {
        if (*it < current - 0.01) {
            target = *it;
            break;
        }
    }
    setMagnification(std::max(target, minimumMagnification()));
}

void GPUViewer::fitToWidth()
{
    if (!_container || _frames.empty() || isGridMode()) {
        return;
    }
    _keepWidthInView = false;
    int page = std::max(currentPageIndex(), 0);
    // The row of the current page: both pages in the two-page modes.
    double left = _frames[size_t(page)].origin.x, right = left + _frames[size_t(page)].size.width;
    for (int other : _laidOut) {
        const zkc::Rect &f = _frames[size_t(other)];
        if (std::abs(f.origin.y - _frames[size_t(page)].origin.y) < 0.5) {
            left = std::min(left, f.origin.x);
            right = std::max(right, f.origin.x + f.size.width);
        }
    }
    zkc::Size frame = _container->frame();
    if (!(right > left) || !(frame.width > 0)) {
        return;
    }
    double m = std::clamp(frame.width / (right - left), minimumMagnification(), maximumMagnification());
    zkc::Rect visible = visibleRect();
    double centreY = visible.origin.y + visible.size.height / 2;
    setOrigin(zkc::Point(left, centreY - frame.height / m / 2), m);
}

void GPUViewer::setPageMode(int64_t mode)
{
    if (mode < kSinglePageContinuous || mode > kTwoPages) {
        return;
    }
    int page = std::max(currentPageIndex(), 0);
    _pageMode = mode;
    _singleFirst = page;
    if (isGridMode()) {
        return;
    }
    layOut();
    if (!_frames.empty()) {
        scrollPageTopTo(page, 0, 0);
    }
    setNeedsDisplay();
}

void GPUViewer::setGridMode(bool on)
{
    if (on == isGridMode()) {
        return;
    }
    if (on) {
        _stateBeforeGrid = currentState();
        double m = magnification();
        _gridMode->set(true);
        layOut();
        (void)m;
        setOrigin(zkc::Point(0, 0), 1.0);
    } else {
        PDFViewState saved = _stateBeforeGrid;
        _stateBeforeGrid = PDFViewState();
        zkc::Rect visible = visibleRect();
        int top = pageAtDocumentPoint(zkc::Point(visible.origin.x + visible.size.width / 2, visible.origin.y), true);
        _gridMode->set(false);
        if (!saved.isNull()) {
            saved.gridded = false;
            restoreState(saved);
        } else {
            layOut();
            if (top >= 0) {
                scrollPageTopTo(top, 0, 0);
            }
        }
    }
    setNeedsDisplay();
}

void GPUViewer::toggleGridMode()
{
    if (pageCount() == 0 && !isGridMode()) {
        return;
    }
    setGridMode(!isGridMode());
}

std::shared_ptr<ActionGroup> GPUViewer::pageModeActionGroup()
{
    std::vector<std::shared_ptr<Action>> actions;
    std::weak_ptr<GPUViewer> weak = weak_from_this();
    for (int64_t mode = kSinglePageContinuous; mode <= kTwoPages; mode++) {
        auto action = Action::create(pageModeTitle(mode), "", [weak, mode] {
            if (auto viewer = weak.lock()) {
                viewer->setPageMode(mode);
            }
        });
        action->setTag(long(mode));
        action->setState(mode == _pageMode);
        actions.push_back(action);
    }
    auto group = std::make_shared<ActionGroup>();
    group->init("Select Page Mode", actions);
    return group;
}

std::shared_ptr<ActionGroup> GPUViewer::darkModeImageGradingTypeActionGroup()
{
    static const char *const titles[] = {"Grade Entire Viewer Output", "Grade Everything Apart From Images",
                                         "No Grading"};
    std::vector<std::shared_ptr<Action>> actions;
    std::weak_ptr<GPUViewer> weak = weak_from_this();
    for (int64_t type = 0; type < 3; type++) {
        auto action = Action::create(titles[type], "", [weak, type] {
            if (auto viewer = weak.lock()) {
                viewer->setDarkModeImageGradingType(type);
            }
        });
        action->setTag(long(type));
        action->setState(type == darkModeImageGradingType());
        actions.push_back(action);
    }
    auto group = std::make_shared<ActionGroup>();
    group->init("Image Grading Type in Dark Mode", actions);
    return group;
}

std::shared_ptr<IPointLocation> GPUViewer::pointLocationForPoint(const zkc::Point &point)
{
    auto location = std::make_shared<PointLocation>();
    if (!_container || _frames.empty()) {
        return location;
    }
    auto bm = _container->visibleBoundsAndMagnification();
    double m = finitePositive(bm.magnification) ? bm.magnification : 1.0;
    zkc::Point document(bm.origin.x + point.x / m, bm.origin.y + point.y / m);
    int page = pageAtDocumentPoint(document, false);
    int nearest = page >= 0 ? page : pageAtDocumentPoint(document, true);
    if (nearest < 0) {
        return location;
    }
    const zkc::Rect &f = _frames[size_t(nearest)];
    double scale = pageScale(nearest);
    zkc::Point onPage((document.x - f.origin.x) / scale, (document.y - f.origin.y) / scale);
    zkc::Size size = pageSize(nearest);
    location->nearPage = nearest;
    location->nearPoint = zkc::Point(std::clamp(onPage.x, 0.0, size.width), std::clamp(onPage.y, 0.0, size.height));
    if (page >= 0) {
        location->page = page;
        location->point = onPage;
    }
    return location;
}

void GPUViewer::mouseDown(const std::shared_ptr<IPointLocation> &location, int64_t clickCount, int64_t kind)
{
    auto at = std::dynamic_pointer_cast<PointLocation>(location);
    if (!at || at->page < 0 || uint64_t(at->page) >= pageCount()) {
        return;
    }
    if (isGridMode()) {
        _stateBeforeGrid = PDFViewState();
        setGridMode(false);
        scrollPageTopTo(int(at->page), 0, 0);
        return;
    }
    if (kind == 2) {
        auto hub = _hub.lock();
        if (hub) {
            auto [before, after] = inspectPage(at->page, at->point);
            hub->syncEditorToPDFPoint(at->point, at->page, before, after);
        }
        return;
    }
    mouseMoved(location);
    if (_hoveredLink >= 0 && _hoverPage == at->page && size_t(_hoveredLink) < _hoverLinks.size()) {
        DisplayableLink link = _hoverLinks[size_t(_hoveredLink)];
        if (link.destinationPage >= 0) {
            ViewerPosition target;
            target.page = link.destinationPage;
            target.point = zkc::Point(0, std::max(0.0, link.destinationTop));
            target.isScrollPosition = true;
            scrollToPagePosition(target, 0.0);
        } else if (isOpenableLink(link.url)) {
            std::function<void(const zkc::String &)> open;
            {
                std::lock_guard<std::mutex> lock(factoryMutex());
                open = openLinkHandler();
            }
            if (open) {
                open(link.url);
            }
        }
        return;
    }
    _wordSelection = clickCount > 1;
    if (_wordSelection) {
        int64_t word = nearestWord(at->page, at->point);
        _selectionAnchor = word < 0 ? caretAt(at->page, at->point) : Caret{at->page, word};
        _selectionHead = _selectionAnchor;
    } else {
        Caret caret = caretAt(at->page, at->point);
        // An extending click keeps the start of the selection there is.
        if (kind != 1 || !hasSelection()) {
            _selectionAnchor = caret;
        }
        _selectionHead = caret;
    }
    updateSelection();
    _selecting = true;
    setNeedsDisplay();
}

void GPUViewer::mouseMoved(const std::shared_ptr<IPointLocation> &location)
{
    auto at = std::dynamic_pointer_cast<PointLocation>(location);
    if (_selecting && at && at->nearPage >= 0 && _source) {
        // The drag goes on over the gaps between pages, from the nearest one.
        int64_t page = at->page >= 0 ? at->page : at->nearPage;
        zkc::Point point = at->page >= 0 ? at->point : at->nearPoint;
        if (_wordSelection) {
            int64_t word = nearestWord(page, point);
            _selectionHead = word < 0 ? caretAt(page, point) : Caret{page, word};
        } else {
            _selectionHead = caretAt(page, point);
        }
        updateSelection();
    }
    if (!at || at->page < 0 || !_source) {
        if (_hoveredLink >= 0) {
            _hoveredLink = -1;
            setNeedsDisplay();
        }
        return;
    }
    if (_hoverPage != at->page) {
        _hoverPage = at->page;
        _hoverLinks = _source->links(int(at->page));
    }
    int64_t hovered = -1;
    for (size_t i = 0; i < _hoverLinks.size(); i++) {
        if (contains(_hoverLinks[i].rect, at->point)) {
            hovered = int64_t(i);
            break;
        }
    }
    if (hovered != _hoveredLink) {
        _hoveredLink = hovered;
        setNeedsDisplay();
    }
}

void GPUViewer::mouseUp()
{
    if (_selecting) {
        _selecting = false;
        setNeedsDisplay();
    }
}

const std::vector<DisplayableWord> &GPUViewer::wordsOfPage(int64_t page)
{
    static const std::vector<DisplayableWord> none;
    if (!_source || page < 0 || uint64_t(page) >= pageCount()) {
        return none;
    }
    auto found = _words.find(page);
    if (found != _words.end()) {
        return found->second;
    }
    // Pages read for a long selection or for assistive technology are kept;
    // a document read all over starts again rather than holding every page.
    if (_words.size() >= 256) {
        _words.clear();
    }
    return _words[page] = _source->words(int(page));
}

int64_t GPUViewer::nearestWord(int64_t page, const zkc::Point &point)
{
    const auto &words = wordsOfPage(page);
    int64_t best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < words.size(); i++) {
        double d = distanceTo(words[i].rect, point);
        if (best < 0 || d < bestDistance) {
            best = int64_t(i);
            bestDistance = d;
        }
    }
    return best;
}

GPUViewer::Caret GPUViewer::caretAt(int64_t page, const zkc::Point &point)
{
    int64_t word = nearestWord(page, point);
    if (word < 0) {
        return Caret{page, 0};
    }
    // Before the nearest word when the point lies on its left half.
    const zkc::Rect &r = wordsOfPage(page)[size_t(word)].rect;
    bool after = point.x > r.origin.x + r.size.width / 2;
    // A point on a line below the word (at the end of its line) is after it.
    if (point.y > r.origin.y + r.size.height && point.x >= r.origin.x) {
        after = true;
    }
    if (point.y < r.origin.y && point.x <= r.origin.x + r.size.width) {
        after = false;
    }
    return Caret{page, word + (after ? 1 : 0)};
}

void GPUViewer::updateSelection()
{
    if (_wordSelection) {
        Caret anchorEnd{_selectionAnchor.page, _selectionAnchor.index + 1};
        Caret headEnd{_selectionHead.page, _selectionHead.index + 1};
        if (_selectionHead < _selectionAnchor) {
            _selectionLow = _selectionHead;
            _selectionHigh = anchorEnd;
        } else {
            _selectionLow = _selectionAnchor;
            _selectionHigh = headEnd;
        }
        // A page without words selects nothing of itself.
        if (wordsOfPage(_selectionLow.page).empty()) {
            _selectionLow.index = 0;
        }
        if (wordsOfPage(_selectionHigh.page).empty()) {
            _selectionHigh.index = 0;
        }
    } else if (_selectionHead < _selectionAnchor) {
        _selectionLow = _selectionHead;
        _selectionHigh = _selectionAnchor;
    } else {
        _selectionLow = _selectionAnchor;
        _selectionHigh = _selectionHead;
    }
    setNeedsDisplay();
}

void GPUViewer::clearSelection()
{
    _selectionAnchor = _selectionHead = _selectionLow = _selectionHigh = Caret();
    _selecting = false;
    setNeedsDisplay();
}

void GPUViewer::selectAllOfPage(int64_t page)
{
    if (page < 0) {
        page = int64_t(_pageInformation->get().page) - 1;
    }
    if (page < 0 || uint64_t(page) >= pageCount()) {
        return;
    }
    _selecting = false;
    _wordSelection = false;
    _selectionAnchor = Caret{page, 0};
    _selectionHead = Caret{page, int64_t(wordsOfPage(page).size())};
    updateSelection();
}

zkc::String GPUViewer::wordsText(int64_t page, int64_t from, int64_t to)
{
    const auto &words = wordsOfPage(page);
    from = std::clamp<int64_t>(from, 0, int64_t(words.size()));
    to = std::clamp<int64_t>(to, from, int64_t(words.size()));
    std::string text;
    for (int64_t i = from; i < to; i++) {
        const DisplayableWord &word = words[size_t(i)];
        std::string piece = word.text.stdString();
        bool last = i + 1 == to;
        if (word.endsLine) {
            // A word broken at the line's end joins its other half, as text
            // extraction reads it.
            if (!last && piece.size() > 1 && piece.back() == '-') {
                piece.pop_back();
                text += piece;
                continue;
            }
            text += piece;
            text += '\n';
            continue;
        }
        text += piece;
        if (!last && word.spaceAfter) {
            text += ' ';
        }
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    return zkc::String(text);
}

zkc::String GPUViewer::pageText(int64_t page)
{
    if (!_source || page < 0 || uint64_t(page) >= pageCount()) {
        return "";
    }
    if (wordsOfPage(page).empty()) {
        return _source->text(int(page), zkc::Rect());
    }
    return wordsText(page, 0, int64_t(wordsOfPage(page).size()));
}

zkc::String GPUViewer::selectedText()
{
    if (!hasSelection() || !_source) {
        return "";
    }
    std::string text;
    int64_t last = std::min<int64_t>(_selectionHigh.page, int64_t(pageCount()) - 1);
    for (int64_t page = std::max<int64_t>(_selectionLow.page, 0); page <= last; page++) {
        int64_t from = page == _selectionLow.page ? _selectionLow.index : 0;
        int64_t to = page == _selectionHigh.page ? _selectionHigh.index : int64_t(wordsOfPage(page).size());
        text += wordsText(page, from, to).stdString();
    }
    // The last line needs no line end of its own.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return zkc::String(text);
}

std::vector<zkc::Rect> GPUViewer::selectionRects(int64_t page)
{
    std::vector<zkc::Rect> rects;
    if (!hasSelection() || page < _selectionLow.page || page > _selectionHigh.page) {
        return rects;
    }
    const auto &words = wordsOfPage(page);
    int64_t from = page == _selectionLow.page ? _selectionLow.index : 0;
    int64_t to = page == _selectionHigh.page ? _selectionHigh.index : int64_t(words.size());
    to = std::min<int64_t>(to, int64_t(words.size()));
    bool open = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < to; i++) {
        const zkc::Rect &r = words[size_t(i)].rect;
        if (!open) {
            left = r.origin.x;
            top = r.origin.y;
            right = r.origin.x + r.size.width;
            bottom = r.origin.y + r.size.height;
            open = true;
        } else {
            left = std::min(left, r.origin.x);
            top = std::min(top, r.origin.y);
            right = std::max(right, r.origin.x + r.size.width);
            bottom = std::max(bottom, r.origin.y + r.size.height);
        }
        if (words[size_t(i)].endsLine || i + 1 == to) {
            rects.emplace_back(left, top, right - left, bottom - top);
            open = false;
        }
    }
    return rects;
}

void GPUViewer::editorPDFScrollLockUpdate()
{
    if (auto hub = _hub.lock()) {
        hub->alignTopOfTextViewWith(currentPagePosition(0.35, 0.0));
    }
}

std::pair<zkc::String, zkc::String> GPUViewer::inspectPage(int64_t page, const zkc::Point &point)
{
    if (!_source || page < 0 || uint64_t(page) >= pageCount()) {
        return {"", ""};
    }
    zkc::Rect word = _source->wordRect(int(page), point);
    if (!(word.size.width > 0)) {
        return {"", ""};
    }
    // The line's text on either side of the point.
    zkc::Size size = pageSize(int(page));
    double top = word.origin.y + 1, height = std::max(1.0, word.size.height - 2);
    zkc::String before = _source->text(int(page), zkc::Rect(0, top, std::max(0.0, point.x), height));
    zkc::String after = _source->text(int(page), zkc::Rect(point.x, top, size.width - point.x, height));
    return {before, after};
}

std::vector<PageAccessibilityDescription> GPUViewer::pageAccessibilityDescriptions(bool withText)
{
    std::vector<PageAccessibilityDescription> descriptions;
    if (!_container || !_source) {
        return descriptions;
    }
    auto bm = _container->visibleBoundsAndMagnification();
    double m = finitePositive(bm.magnification) ? bm.magnification : 1.0;
    zkc::Size frame = _container->frame();
    for (int page : _laidOut) {
        const zkc::Rect &f = _frames[size_t(page)];
        zkc::Rect shown((f.origin.x - bm.origin.x) * m, (f.origin.y - bm.origin.y) * m, f.size.width * m,
                        f.size.height * m);
        if (shown.origin.y > frame.height || shown.origin.y + shown.size.height < 0 || shown.origin.x > frame.width ||
            shown.origin.x + shown.size.width < 0) {
            continue;
        }
        PageAccessibilityDescription description;
        description.label = isGridMode() ? "Page Thumbnail" : "Page";
        description.identifier = zkc::String(page + 1);
        description.frame = shown;
        description.value = withText ? pageText(page) : zkc::String();
        descriptions.push_back(description);
    }
    return descriptions;
}

void GPUViewer::setNeedsDisplay()
{
    if (_container) {
        _container->setNeedsDisplay();
    }
}

void GPUViewer::startTicking()
{
    if (_ticking) {
        return;
    }
    _ticking = true;
    // The device runs one chain of ticks at a time, a later one ending the
    // earlier: every viewer that animates rides on one chain, which ends
    // when the last of them is done. Ticks run on the main thread.
    static std::vector<std::weak_ptr<GPUViewer>> animating;
    animating.push_back(weak_from_this());
    if (animating.size() > 1) {
        return;
    }
    zkt::IGPUDeviceBackend::shared()->startTicking(
        [](double seconds) {
            // A viewer that starts animating during a tick waits for the
            // next one.
            std::vector<std::weak_ptr<GPUViewer>> now = animating;
            for (const auto &weak : now) {
                auto viewer = weak.lock();
                if (viewer && viewer->tick(seconds)) {
                    continue;
                }
                std::erase_if(animating, [&](const std::weak_ptr<GPUViewer> &other) {
                    return !other.owner_before(weak) && !weak.owner_before(other);
                });
            }
            return !animating.empty();
        },
        zkc::Queue::mainQueue());
}

bool GPUViewer::tick(double seconds)
{
    _indicatorAlpha = std::max(0.0, _indicatorAlpha - seconds / kIndicatorSeconds);
    setNeedsDisplay();
    if (_indicatorAlpha <= 0) {
        _indicatorPage = -1;
        _ticking = false;
        return false;
    }
    return true;
}

void GPUViewer::addQuad(zkt::GPUFrame &frame, const zkc::Rect &shownRect, const zkc::Size &drawable,
                        const std::shared_ptr<zkt::GPURasterisable> &texture, bool tint, uint32_t rgba, bool grade,
                        bool opaque)
{
    // Every quad lies on whole pixels: the frame needs no anti-aliasing, and
    // both renderers draw the same edges. Its size is rounded apart from its
    // place, so that a page's picture at the zoom shown fits it a texel per
    // pixel wherever the page stands.
    zkc::Rect rect(std::round(shownRect.origin.x), std::round(shownRect.origin.y), std::round(shownRect.size.width),
                   std::round(shownRect.size.height));
    double W = drawable.width, H = drawable.height;
    double left = std::clamp(rect.origin.x, 0.0, W), right = std::clamp(rect.origin.x + rect.size.width, 0.0, W);
    double top = std::clamp(rect.origin.y, 0.0, H), bottom = std::clamp(rect.origin.y + rect.size.height, 0.0, H);
    uint64_t x0 = uint64_t(std::floor(left)), x1 = uint64_t(std::ceil(right));
    uint64_t y0 = uint64_t(std::floor(top)), y1 = uint64_t(std::ceil(bottom));
    if (x1 <= x0 || y1 <= y0 || !texture) {
        return;
    }
    auto key = std::make_pair(int64_t(tint), int64_t(tint ? rgba : 0));
    auto &buffer = _quads[key];
    if (!buffer) {
        buffer = zkt::IGPUDeviceBackend::shared()->createBuffer();
        buffer->allocate(4, 6);
        zkt::VertexData *v = buffer->vertices();
        // Texture rows run from the top, page space upwards.
        const float corners[4][4] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}};
        for (int i = 0; i < 4; i++) {
            v[i].sourceX = corners[i][0];
            v[i].sourceY = corners[i][1];
            v[i].destinationX = corners[i][2];
            v[i].destinationY = corners[i][3];
            v[i].proportion = tint ? 1.0f : 0.0f;
            v[i].r = uint8_t(rgba >> 24);
            v[i].g = uint8_t(rgba >> 16);
            v[i].b = uint8_t(rgba >> 8);
            v[i].a = uint8_t(rgba);
        }
        const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::copy(indices, indices + 6, buffer->indices());
        buffer->commit();
    }
    zkt::GPUFramePage page;
    page.scissorX = x0;
    page.scissorY = y0;
    page.scissorWidth = x1 - x0;
    page.scissorHeight = y1 - y0;
    page.buffer = buffer;
    page.uniforms.ox = float(2 * rect.origin.x / W - 1);
    page.uniforms.oy = float(2 * (H - rect.origin.y - rect.size.height) / H - 1);
    page.uniforms.sx = float(2 * rect.size.width / W);
    page.uniforms.sy = float(2 * rect.size.height / H);
    if (grade) {
        page.uniforms.pfcr = float(_darkForeground.red());
        page.uniforms.pfcg = float(_darkForeground.green());
        page.uniforms.pfcb = float(_darkForeground.blue());
        page.uniforms.pbcr = float(_darkBackground.red());
        page.uniforms.pbcg = float(_darkBackground.green());
        page.uniforms.pbcb = float(_darkBackground.blue());
    }
    zkt::GPUDrawCommand command{texture, grade, 6, 0};
    command.untinted = !tint;
    command.opaque = opaque && !tint;
    command.texelPerPixel =
        !tint && uint64_t(rect.size.width) == texture->width() && uint64_t(rect.size.height) == texture->height();
    page.drawCommands.push_back(std::move(command));
    frame.pages.push_back(std::move(page));
}

void GPUViewer::nextFrame()
{
    if (!_backend || !_container) {
        return;
    }
    zkc::Size drawable = _backend->drawableSize();
    if (!(drawable.width > 0) || !(drawable.height > 0)) {
        return;
    }
    if (!_white) {
        const uint8_t white[4] = {0xff, 0xff, 0xff, 0xff};
        _white = makePixelTexture(1, 1, white, 4);
    }
    auto frame = std::make_unique<zkt::GPUFrame>();
    frame->antialiased = false;
    // In dark mode paper and ink take the dark colours unless the grading
    // type leaves pages alone. The page pictures are whole rasters, so
    // grading everything but images grades them too.
    bool grade = _dark && darkModeImageGradingType() != zkt::kNoGrading;
    frame->clearColour = _dark ? zkc::Colour(0.2, 0.2, 0.21, 1) : zkc::Colour(0.55, 0.55, 0.57, 1);
    frame->darkModeImageGradingType = int32_t(grade ? darkModeImageGradingType() : zkt::kNoGrading);
    auto bm = _container->visibleBoundsAndMagnification();
    double m = finitePositive(bm.magnification) ? bm.magnification : 1.0;
    bool complete = true;
    for (int page : _laidOut) {
        const zkc::Rect &f = _frames[size_t(page)];
        zkc::Rect shown((f.origin.x - bm.origin.x) * m, (f.origin.y - bm.origin.y) * m, f.size.width * m,
                        f.size.height * m);
        if (shown.origin.y >= drawable.height || shown.origin.y + shown.size.height <= 0 ||
            shown.origin.x >= drawable.width || shown.origin.x + shown.size.width <= 0) {
            continue;
        }
        bool exact = false;
        auto texture = _source ? _source->texture(page, pageScale(page) * m, exact) : nullptr;
        complete = complete && exact;
        // A page's picture is opaque, paper included: the white under it
        // shows only while there is none.
        if (texture) {
            addQuad(*frame, shown, drawable, texture, false, 0, grade, true);
        } else {
            addQuad(*frame, shown, drawable, _white, false, 0, grade, true);
        }
        double scale = pageScale(page) * m;
        auto overlay = [&](const zkc::Rect &r, uint32_t rgba) {
            addQuad(*frame,
                    zkc::Rect(shown.origin.x + r.origin.x * scale, shown.origin.y + r.origin.y * scale,
                              r.size.width * scale, r.size.height * scale),
                    drawable, _white, true, rgba, false);
        };
        for (const zkc::Rect &r : selectionRects(page)) {
            overlay(r, 0x3070ff50);
        }
        if (page == _hoverPage && _hoveredLink >= 0 && size_t(_hoveredLink) < _hoverLinks.size()) {
            overlay(_hoverLinks[size_t(_hoveredLink)].rect, 0x3070ff4c);
        }
        if (page == _indicatorPage && _indicatorAlpha > 0) {
            overlay(_indicatorRect, 0xffd00000u | uint32_t(std::lround(_indicatorAlpha * 120)));
        }
    }
    _backend->render(*frame);
    _frame = std::move(frame);
    _framesDrawn++;
    _lastFrameComplete = complete;
}

} // namespace qd
