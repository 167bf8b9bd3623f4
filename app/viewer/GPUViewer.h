#pragma once

#include "app/viewer/SyncPositions.h"
#include "app/workspace/PDFViewState.h"
#include "core/base/Colour.h"
#include "core/base/Geometry.h"
#include "core/observe/Deferred.h"
#include "core/observe/Observable.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zkt {
class GPUFrame;
class GPURasterisable;
class IGPUBuffer;
class IGPUFramebufferBackend;
} // namespace zkt

namespace qd {

class ActionGroup;
class DisplayableDocument;
class SyncTexHubProtocol;

// A viewer of typeset output that a project window creates, as the project
// controller binds it.
class IGPUViewer {
public:
    virtual ~IGPUViewer() = default;
    // How pictures are graded in dark mode (zkt::DarkModeImageGradingType).
    virtual int64_t darkModeImageGradingType() = 0;
    // Ignores a type equal to its own or one it cannot show; otherwise
    // stores it and notifies the observers of darkModeImageGradingTypeValue.
    virtual void setDarkModeImageGradingType(int64_t type) = 0;
    virtual std::shared_ptr<zkc::ObservableValue<int64_t>> darkModeImageGradingTypeValue() = 0;
    virtual void setSyncTexHub(const std::weak_ptr<SyncTexHubProtocol> &hub) = 0;
    // Called whenever the range of pages shown changes.
    virtual void setVisiblePageRangeChangedCallback(std::function<void()> callback) = 0;
    virtual void restoreState(const PDFViewState &state) = 0;
    // From the page at the top (at least 0) to the page at the bottom.
    virtual zkc::Range visiblePageRange() = 0;
};

// The view that hosts a GPU viewer, as the viewer reaches it. Every size and
// point is in device pixels; points are measured from the top-left corner.
// The document is the laid-out pages at magnification 1; the visible part
// of it starts at the bounds origin and spans the frame divided by the
// magnification.
class IGPUControlContainer {
public:
    struct BoundsAndMagnification {
        double magnification = 1;
        zkc::Point origin;
    };
    virtual ~IGPUControlContainer() = default;
    virtual BoundsAndMagnification visibleBoundsAndMagnification() = 0;
    // Sets both without telling the viewer of a scroll. The host keeps the
    // origin within the scrollable range (a document smaller than the
    // visible area is centred, its origin negative).
    virtual void setBoundsOriginAndMagnification(double magnification, const zkc::Point &origin) = 0;
    // The visible area's size.
    virtual zkc::Size frame() = 0;
    // The document's size.
    virtual zkc::Size bounds() = 0;
    // Sets the document's size.
    virtual void setFrame(const zkc::Size &size) = 0;
    // Asks for nextFrame to be called soon.
    virtual void setNeedsDisplay() = 0;
};

// One link of a page: its rectangle in big points from the page's top-left
// corner, and either an address outside the document or a place in it.
struct DisplayableLink {
    zkc::Rect rect;
    zkc::String url;
    int64_t destinationPage = -1;
    double destinationTop = 0;
};

// One word of a page in reading order: its rectangle in big points from the
// page's top-left corner, its text, whether a space follows it and whether
// it ends its line.
struct DisplayableWord {
    zkc::Rect rect;
    zkc::String text;
    bool spaceAfter = false;
    bool endsLine = false;
};

// The pages of a displayable document as the viewer draws them: sizes, their
// pictures at a scale, their text and links. Pictures are drawn away from the
// caller; `texture` answers at once with what it has.
class IDisplayablePageSource {
public:
    virtual ~IDisplayablePageSource() = default;
    virtual int pageCount() const = 0;
    // In big points; an empty size for a page that cannot be read.
    virtual zkc::Size pageSize(int page) const = 0;
    // The page drawn at `scale` pixels per big point: exact when drawn,
    // else the nearest drawing it has (`exact` tells which), else empty.
    // Every pixel of it is opaque, the paper included.
    // What is missing is drawn and announced through the ready callback, on
    // the main queue.
    virtual std::shared_ptr<zkt::GPURasterisable> texture(int page, double scale, bool &exact) = 0;
    virtual void setReadyCallback(std::function<void()> ready) = 0;
    // The text inside a rectangle of the page (big points, top-left origin);
    // all of it for an empty rectangle.
    virtual zkc::String text(int page, const zkc::Rect &rect) = 0;
    // The word under a point, as a rectangle; empty where there is none.
    virtual zkc::Rect wordRect(int page, const zkc::Point &point) = 0;
    virtual std::vector<DisplayableLink> links(int page) = 0;
    // The words of a page in reading order; none where the page has no text
    // or the source cannot tell.
    virtual std::vector<DisplayableWord> words(int page)
    {
        (void)page;
        return {};
    }
    // The source shown before this one (the file a typeset replaced): its
    // pictures of pages of the same size may stand in for this source's
    // until this one has drawn them, so that a page is never shown blank
    // while it is drawn again.
    virtual void takeOverPictures(IDisplayablePageSource &previous) { (void)previous; }
};

// A texture of `width` x `height` premultiplied 32-bit pixels (alpha in the
// high byte) copied from rows `stride` bytes apart; empty when it cannot be
// had.
std::shared_ptr<zkt::GPURasterisable> makePixelTexture(uint64_t width, uint64_t height, const uint8_t *pixels,
                                                       uint64_t stride);

// Where a point of the host view lies: the page (negative on no page) and
// the position on it in big points from the page's top-left corner.
class IPointLocation {
public:
    virtual ~IPointLocation() = default;
};

struct PageAccessibilityDescription {
    zkc::String label;
    zkc::String identifier;
    zkc::Rect frame;
    zkc::String value;
};

struct CurrentPageInformation {
    uint64_t page = 0;
    uint64_t count = 0;
    bool operator==(const CurrentPageInformation &other) const { return page == other.page && count == other.count; }
};

enum DisplayablePageMode : int64_t {
    kSinglePageContinuous = 0,
    kTwoPagesContinuous = 1,
    kTwoPagesContinuousWithCover = 2,
    kSinglePageContinuousSeparated = 3,
    kSinglePage = 4,
    kTwoPages = 5,
};

// The viewer of a PDF: lays the pages out in one of six page modes or a grid
// of all pages, draws the visible ones into the host's framebuffer, and
// turns clicks into selections, link jumps and source synchronisation.
class GPUViewer final : public IGPUViewer, public std::enable_shared_from_this<GPUViewer> {
public:
    static constexpr double minimumMagnification() { return 0.2; }
    static constexpr double maximumMagnification() { return 20.0; }
    static const std::vector<double> &zoomSteps();
    static zkc::String pageModeTitle(int64_t mode);
    // Makes the document's page source; the host sets it once per process.
    using PageSourceFactory =
        std::function<std::shared_ptr<IDisplayablePageSource>(const std::shared_ptr<DisplayableDocument> &)>;
    static void setPageSourceFactory(PageSourceFactory factory);
    // Opens addresses outside the document (only http, https and mailto
    // reach it); the host sets it once per process.
    static void setOpenLinkHandler(std::function<void(const zkc::String &)> handler);
    static bool isOpenableLink(const zkc::String &url);

    static std::shared_ptr<GPUViewer> create();
    ~GPUViewer() override;

    void setContainer(const std::shared_ptr<zkt::IGPUFramebufferBackend> &backend,
                      const std::shared_ptr<IGPUControlContainer> &container);
    // Rasterising happens at the host's pixels per point times the page's
    // magnification; the host's device pixel ratio.
    void setDevicePixelRatio(double ratio);
    double devicePixelRatio() const { return _dpr; }

    // IGPUViewer
    int64_t darkModeImageGradingType() override { return _gradingType->get(); }
    void setDarkModeImageGradingType(int64_t type) override;
    std::shared_ptr<zkc::ObservableValue<int64_t>> darkModeImageGradingTypeValue() override { return _gradingType; }
    void setSyncTexHub(const std::weak_ptr<SyncTexHubProtocol> &hub) override { _hub = hub; }
    void setVisiblePageRangeChangedCallback(std::function<void()> callback) override
    {
        _visibleRangeChanged = std::move(callback);
    }
    void restoreState(const PDFViewState &state) override;
    zkc::Range visiblePageRange() override { return _visibleRange; }

    void setDisplayableDocument(const std::shared_ptr<DisplayableDocument> &document);
    bool hasDisplayableDocument() const { return _source != nullptr; }
    const std::shared_ptr<IDisplayablePageSource> &pageSource() const { return _source; }
    uint64_t pageCount() const;
    zkc::Size pageSize(int page) const;

    void containerDidResize();
    void containerDidScroll();
    void nextFrame();

    // Observables.
    std::shared_ptr<zkc::ObservableValue<CurrentPageInformation>> currentPageInformationObservable()
    {
        return _pageInformation;
    }
    std::shared_ptr<zkc::ObservableValue<double>> magnificationObservable() { return _magnification; }
    std::shared_ptr<zkc::ObservableValue<bool>> gridModeObservable() { return _gridMode; }
    std::shared_ptr<zkc::ObservableValue<bool>> hasPagesObservable() { return _hasPages; }

    // Navigation.
    bool goToFirstPage();
    bool goToLastPage();
    bool goToNextPage() { return stepPages(1); }
    bool goToPreviousPage() { return stepPages(-1); }
    bool goToPage(uint64_t index);
    bool stepPages(int64_t count);
    bool scrollByStep(int x, int y);
    void scrollToPagePosition(const ViewerPosition &position, double verticalFraction);
    void showSyncIndicator(const ViewerPosition &position);
    bool syncIndicatorShown() const { return _indicatorAlpha > 0; }
    ViewerPosition currentPagePosition(double horizontalFraction, double verticalFraction);
    PDFViewState currentState();
    void pushScrollAnchor();
    void popScrollAnchor();

    // Magnification.
    void setMagnification(double magnification);
    double magnification();
    void zoomIn();
    void zoomOut();
    // The magnification at which the current page fills the visible width,
    // its left edge at the view's.
    void fitToWidth();
    // Whether the document keeps its width in view as the view is resized:
    // a document shown with no place to return to opens so (never above
    // 100 %), and stays so until the magnification is changed or a place
    // is restored.
    bool keepsWidthInView() const { return _keepWidthInView; }

    // Page modes and the grid overview.
    int64_t pageMode() const { return _pageMode; }
    void setPageMode(int64_t mode);
    bool isGridMode() const { return _gridMode && _gridMode->get(); }
    void toggleGridMode();
    void setGridMode(bool on);
    std::shared_ptr<ActionGroup> pageModeActionGroup();
    std::shared_ptr<ActionGroup> darkModeImageGradingTypeActionGroup();

    // Pointer input; points in device pixels of the host view.
    std::shared_ptr<IPointLocation> pointLocationForPoint(const zkc::Point &point);
    void mouseDown(const std::shared_ptr<IPointLocation> &location, int64_t clickCount, int64_t kind);
    void mouseMoved(const std::shared_ptr<IPointLocation> &location);
    void mouseUp();
    // The selected text of every page, in reading order; empty when nothing
    // is selected.
    zkc::String selectedText();
    bool hasSelection() const { return _selectionLow < _selectionHigh; }
    // Selects every word of a page (the current one when negative).
    void selectAllOfPage(int64_t page = -1);
    void clearSelection();
    // The text of a whole page in reading order, lines ending in a newline.
    zkc::String pageText(int64_t page);
    // The selected words of a page as one rectangle per run of a line (big
    // points from the page's top-left corner).
    std::vector<zkc::Rect> selectionRects(int64_t page);
    // In dark mode pages are graded (as the grading type says) from white
    // paper and black ink to these colours.
    void setDarkAppearance(bool dark, const zkc::Colour &foreground, const zkc::Colour &background);
    bool darkAppearance() const { return _dark; }
    // Whether the pointer is over a link.
    bool hoveringLink() const { return _hoveredLink >= 0; }

    void editorPDFScrollLockUpdate();
    std::pair<zkc::String, zkc::String> inspectPage(int64_t page, const zkc::Point &point);
    // The pages on screen; without their text (empty values) when the
    // caller needs only where they are.
    std::vector<PageAccessibilityDescription> pageAccessibilityDescriptions(bool withText = true);

    // The laid-out page rectangles in document pixels (top-left origin) and
    // the document size; for the host and for tests.
    const std::vector<zkc::Rect> &pageFrames() const { return _frames; }
    // The pages of the layout (in the one-page modes only the shown ones).
    const std::vector<int> &laidOutPages() const { return _laidOut; }
    zkc::Size documentSize() const { return _documentSize; }
    // Frames drawn so far, and how many of their pages waited for pictures.
    uint64_t framesDrawn() const { return _framesDrawn; }
    // The frame drawn last; null before the first.
    const zkt::GPUFrame *lastFrame() const { return _frame.get(); }
    bool lastFrameComplete() const { return _lastFrameComplete; }

private:
    GPUViewer();
    void makeObservables();
    void layOut();
    void layOutGrid();
    // Lays out and applies at the anchor kept in relative terms.
    void relayoutKeepingAnchor();
    // While the width is kept in view: the magnification at which the
    // widest row with its margins fits the visible width, at most 1.
    void keepWidthInView();
    void setOrigin(const zkc::Point &origin, double magnification);
    zkc::Rect visibleRect();
    int pageAtDocumentPoint(const zkc::Point &point, bool nearest);
    int currentPageIndex();
    void updateCurrentPage();
    void scrollPageTopTo(int page, double pageY, double verticalFraction);
    void ensurePageLaidOut(int page);
    void setNeedsDisplay();
    void startTicking();
    bool tick(double seconds);
    double pageScale(int page) const;
    void addQuad(zkt::GPUFrame &frame, const zkc::Rect &rect, const zkc::Size &drawable,
                 const std::shared_ptr<zkt::GPURasterisable> &texture, bool tint, uint32_t rgba, bool grade,
                 bool opaque = false);

    std::shared_ptr<zkt::IGPUFramebufferBackend> _backend;
    std::shared_ptr<IGPUControlContainer> _container;
    std::weak_ptr<SyncTexHubProtocol> _hub;
    std::function<void()> _visibleRangeChanged;
    std::shared_ptr<DisplayableDocument> _document;
    std::shared_ptr<IDisplayablePageSource> _source;
    double _dpr = 1;

    std::shared_ptr<zkc::ObservableValue<int64_t>> _gradingType;
    std::shared_ptr<zkc::ObservableValue<CurrentPageInformation>> _pageInformation;
    std::shared_ptr<zkc::ObservableValue<double>> _magnification;
    std::shared_ptr<zkc::ObservableValue<bool>> _gridMode;
    std::shared_ptr<zkc::ObservableValue<bool>> _hasPages;

    int64_t _pageMode = kSinglePageContinuous;
    // In the one-page modes, the first page shown.
    int _singleFirst = 0;
    std::vector<zkc::Rect> _frames;
    std::vector<int> _laidOut;
    zkc::Size _documentSize;
    zkc::Range _visibleRange;
    PDFViewState _pendingState;
    bool _keepWidthInView = false;
    double _keptMagnification = 0;
    PDFViewState _stateBeforeGrid;
    std::vector<std::pair<double, double>> _anchors;

    // A place between two words in reading order: the page and the number
    // of its words before the place.
    struct Caret {
        int64_t page = -1;
        int64_t index = 0;
        bool operator<(const Caret &other) const
        {
            return page != other.page ? page < other.page : index < other.index;
        }
    };
    const std::vector<DisplayableWord> &wordsOfPage(int64_t page);
    // The word nearest a point of a page (-1 on a page without words).
    int64_t nearestWord(int64_t page, const zkc::Point &point);
    Caret caretAt(int64_t page, const zkc::Point &point);
    void updateSelection();
    zkc::String wordsText(int64_t page, int64_t from, int64_t to);

    // Selection: where the drag started and where it is now; in word mode
    // the anchor is one whole word and the moving end takes whole words.
    Caret _selectionAnchor, _selectionHead;
    Caret _selectionLow, _selectionHigh;
    bool _selecting = false;
    bool _wordSelection = false;
    std::map<int64_t, std::vector<DisplayableWord>> _words;
    bool _dark = false;
    zkc::Colour _darkForeground = zkc::Colour(1, 1, 1, 1), _darkBackground = zkc::Colour(0, 0, 0, 1);
    std::vector<DisplayableLink> _hoverLinks;
    int64_t _hoverPage = -1;
    int64_t _hoveredLink = -1;

    // The synchronisation indicator: page, rectangle (big points), fading.
    int64_t _indicatorPage = -1;
    zkc::Rect _indicatorRect;
    double _indicatorAlpha = 0;
    bool _ticking = false;

    std::shared_ptr<zkt::GPURasterisable> _white;
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<zkt::IGPUBuffer>> _quads;
    std::unique_ptr<zkt::GPUFrame> _frame;
    uint64_t _framesDrawn = 0;
    bool _lastFrameComplete = false;
};

} // namespace qd
