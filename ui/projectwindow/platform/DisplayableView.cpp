#include "ui/projectwindow/platform/DisplayableView.h"

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/viewer/DisplayableDocument.h"
#include "app/workspace/WorkspaceController.h"
#include "engine/gpu/platform/CPUFramebufferBackend.h"
#include "engine/gpu/platform/OpenGLFramebufferBackend.h"

#include "core/platform/qt/QtBridge.h"
#include "core/observe/Observable.h"
#include "ui/platform/Application.h"
#include "ui/platform/Graphics.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <cstdlib>
#include <cmath>

namespace qd {

namespace {

std::atomic<int> gRendererChoice{int(ViewerRenderer::automatic)};
// Once a context has shown that OpenGL runs on the processor here, later
// viewers in automatic mode make none.
std::atomic<bool> gOpenGLOnProcessor{false};

// The viewer's window onto the scroll area: scroll position, magnification
// and document size in device pixels.
class OutputViewerContainer final : public IGPUControlContainer {
public:
    explicit OutputViewerContainer(DisplayableView *view) : _view(view) {}

    BoundsAndMagnification visibleBoundsAndMagnification() override
    {
        return _view ? _view->boundsAndMagnification() : BoundsAndMagnification();
    }
    void setBoundsOriginAndMagnification(double magnification, const zkc::Point &origin) override
    {
        if (_view) {
            _view->setBoundsOriginAndMagnification(magnification, origin);
        }
    }
    zkc::Size frame() override { return _view ? _view->viewportPixels() : zkc::Size(); }
    zkc::Size bounds() override { return _view ? _view->documentPixels() : zkc::Size(); }
    void setFrame(const zkc::Size &size) override
    {
        if (_view) {
            _view->setDocumentPixels(size);
        }
    }
    void setNeedsDisplay() override
    {
        if (_view) {
            _view->viewport()->update();
        }
    }

private:
    QPointer<DisplayableView> _view;
};

// One page on screen as assistive technology reads it: static text whose
// text is the page's, in reading order.
class PageAccessible final : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    PageAccessible(DisplayableView *view, int page) : _view(view), _page(page) {}

    bool isValid() const override { return !_view.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view && _view->window() ? _view->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return description().label;
        case QAccessible::Description:
            // This toolkit has no identifier property: the page number
            // is told here.
            return description().identifier;
        case QAccessible::Value: return pageText();
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!_view) {
            return QRect();
        }
        double ratio = _view->devicePixelRatio();
        QRectF frame(description().frameX / ratio, description().frameY / ratio, description().frameWidth / ratio,
                     description().frameHeight / ratio);
        QPoint origin = _view->viewport()->mapToGlobal(QPoint(0, 0));
        return frame.toAlignedRect().translated(origin);
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectableText = true;
        state.invalid = !isValid();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    }

    // QAccessibleTextInterface: the whole text, no caret or selection.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString &all = pageText();
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(pageText().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override
    {
        if (_view) {
            _view->coreViewer()->goToPage(uint64_t(_page));
        }
    }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    struct Description {
        QString label, identifier;
        double frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
    };
    Description description() const
    {
        Description found;
        found.label = QStringLiteral("Page");
        found.identifier = QString::number(_page + 1);
        if (!_view) {
            return found;
        }
        for (const auto &record : _view->coreViewer()->pageAccessibilityDescriptions(false)) {
            if (record.identifier.stdString() == found.identifier.toStdString()) {
                found.label = zkc::qStringFromString(record.label);
                found.frameX = record.frame.origin.x;
                found.frameY = record.frame.origin.y;
                found.frameWidth = record.frame.size.width;
                found.frameHeight = record.frame.size.height;
            }
        }
        return found;
    }
    const QString &pageText() const
    {
        if (!_textRead && _view) {
            _text = zkc::qStringFromString(_view->coreViewer()->pageText(_page));
            _textRead = true;
        }
        return _text;
    }

    QPointer<DisplayableView> _view;
    int _page;
    mutable QString _text;
    mutable bool _textRead = false;
};

// The view as assistive technology sees it: a document whose children are
// the pages on screen; its description tells the current page.
class DisplayableViewAccessible final : public QAccessibleWidget {
public:
    explicit DisplayableViewAccessible(DisplayableView *view)
        : QAccessibleWidget(view, QAccessible::Document, QStringLiteral("Document Viewer Document"))
    {}
    DisplayableView *view() const { return static_cast<DisplayableView *>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            return view()->currentPageDescription();
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(view()->accessiblePages().size()); }
    QAccessibleInterface *child(int index) const override
    {
        auto pages = view()->accessiblePages();
        return index >= 0 && size_t(index) < pages.size() ? pages[size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto pages = view()->accessiblePages();
        for (size_t i = 0; i < pages.size(); i++) {
            if (pages[i] == child) {
                return int(i);
            }
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QAccessibleInterface *page : view()->accessiblePages()) {
            if (page->rect().contains(x, y)) {
                return page;
            }
        }
        return nullptr;
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("qd::DisplayableView") && object && object->isWidgetType()) {
        return new DisplayableViewAccessible(static_cast<DisplayableView *>(object));
    }
    return nullptr;
}

} // namespace

ViewerSurface::ViewerSurface(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    auto choice = ViewerRenderer(gRendererChoice.load());
    bool automatic = choice == ViewerRenderer::automatic;
    if (automatic && !gOpenGLOnProcessor.load() && !pf::graphicsDeviceAvailable()) {
        gOpenGLOnProcessor.store(true);
    }
    if (choice == ViewerRenderer::openGL || (automatic && !gOpenGLOnProcessor.load())) {
        auto [gl, reason] = zkt::OpenGLFramebufferBackend::create(1, 1);
        if (gl && automatic && rendersOnProcessor(gl->renderer())) {
            gOpenGLOnProcessor.store(true);
            gl.reset();
        }
        if (gl) {
            _backend = gl;
            _rendererName = QStringLiteral("OpenGL");
        }
    }
    if (!_backend) {
        // No OpenGL context: the processor draws the same frames.
        _backend = zkt::CPUFramebufferBackend::create(1, 1);
        _rendererName = QStringLiteral("processor");
    }
}

bool ViewerSurface::resizeDrawable()
{
    double ratio = devicePixelRatioF();
    uint64_t w = uint64_t(std::lround(width() * ratio)), h = uint64_t(std::lround(height() * ratio));
    if (w == 0 || h == 0) {
        return false;
    }
    zkc::Size current = _backend->drawableSize();
    if (uint64_t(current.width) == w && uint64_t(current.height) == h) {
        return false;
    }
    return _backend->setDrawableSize(w, h);
}

QImage ViewerSurface::lastFrame() const
{
    zkc::Size size = _backend->drawableSize();
    int w = int(size.width), h = int(size.height);
    const auto &pixels = _backend->pixels();
    if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h) * 4) {
        return QImage();
    }
    return QImage(pixels.data(), w, h, w * 4, QImage::Format_ARGB32_Premultiplied).copy();
}

void ViewerSurface::paintEvent(QPaintEvent *)
{
    QElapsedTimer timer;
    timer.start();
    resizeDrawable();
    if (_render) {
        _render();
    }
    zkc::Size size = _backend->drawableSize();
    int w = int(size.width), h = int(size.height);
    const auto &pixels = _backend->pixels();
    QPainter painter(this);
    if (w > 0 && h > 0 && pixels.size() >= size_t(w) * size_t(h) * 4) {
        QImage image(pixels.data(), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPointF(0, 0), image);
    } else {
        painter.fillRect(rect(), palette().color(QPalette::Mid));
    }
    _lastFrameMs = double(timer.nsecsElapsed()) / 1e6;
}

bool rendersOnProcessor(const std::string &renderer)
{
    std::string lower;
    for (char c : renderer) {
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char *name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"}) {
        if (lower.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void DisplayableView::setRendererChoice(ViewerRenderer choice)
{
    gRendererChoice.store(int(choice));
}

DisplayableView::DisplayableView(QWidget *parent, const std::shared_ptr<WorkspaceController> &workspaceController)
    : QAbstractScrollArea(parent)
{
    static bool factoryInstalled = false;
    if (!factoryInstalled) {
        factoryInstalled = true;
        QAccessible::installFactory(accessibleFactory);
    }
    setFrameShape(QFrame::NoFrame);
    _surface = new ViewerSurface(this);
    setViewport(_surface);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Document Viewer Document"));
    _container = std::make_shared<OutputViewerContainer>(this);
    _viewer = GPUViewer::create();
    _viewer->setContainer(_surface->backend(), _container);
    _viewer->setDevicePixelRatio(devicePixelRatio());
    std::weak_ptr<GPUViewer> weak = _viewer;
    _surface->setRenderHandler([weak] {
        if (auto viewer = weak.lock()) {
            viewer->nextFrame();
        }
    });
    if (workspaceController) {
        workspaceController->registerNewGPUViewer(_viewer);
    }
    _copy = new QAction(tr("Copy"), this);
    _copy->setShortcut(QKeySequence::Copy);
    _copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    _copy->setEnabled(false);
    connect(_copy, &QAction::triggered, this, [this] { copy(); });
    addAction(_copy);
    // An element made for the view while it was being built (as its name
    // was set) is the scroll area's; the view's own replaces it.
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(this);
    if (element && !dynamic_cast<DisplayableViewAccessible *>(element)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    }
    QPointer<DisplayableView> self(this);
    _pageObserver = _viewer->currentPageInformationObservable()->observable()->addObserverBlock([self] {
        if (self) {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) {
                        self->currentPageChanged();
                    }
                },
                Qt::QueuedConnection);
        }
    });
    updateAppearance();
}

void DisplayableView::updateAppearance()
{
    QPalette colours = palette();
    QColor ink = colours.color(QPalette::Active, QPalette::Text);
    QColor paper = colours.color(QPalette::Active, QPalette::Base);
    _viewer->setDarkAppearance(pf::Application::paletteIsDark(colours),
                               zkc::Colour(ink.redF(), ink.greenF(), ink.blueF()),
                               zkc::Colour(paper.redF(), paper.greenF(), paper.blueF()));
}

void DisplayableView::currentPageChanged()
{
    auto information = _viewer->currentPageInformationObservable()->get();
    QString description = information.count == 0
                              ? QString()
                              : QStringLiteral("Page %1 of %2").arg(information.page).arg(information.count);
    // The pages on screen change with the page.
    if (QAccessible::isActive()) {
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
    if (description == _pageDescription) {
        return;
    }
    _pageDescription = description;
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void DisplayableView::forgetAccessiblePages()
{
    for (const auto &[page, id] : _accessiblePages) {
        (void)page;
        QAccessible::deleteAccessibleInterface(id);
    }
    _accessiblePages.clear();
}

std::vector<QAccessibleInterface *> DisplayableView::accessiblePages()
{
    std::vector<QAccessibleInterface *> pages;
    for (const auto &record : _viewer->pageAccessibilityDescriptions(false)) {
        int page = int(std::strtol(record.identifier.stdString().c_str(), nullptr, 10)) - 1;
        if (page < 0) {
            continue;
        }
        auto found = _accessiblePages.find(page);
        if (found == _accessiblePages.end()) {
            auto *made = new PageAccessible(this, page);
            found = _accessiblePages.emplace(page, QAccessible::registerAccessibleInterface(made)).first;
        }
        if (QAccessibleInterface *element = QAccessible::accessibleInterface(found->second)) {
            pages.push_back(element);
        }
    }
    return pages;
}

DisplayableView::~DisplayableView()
{
    // The viewer may outlive the view through its registrations; it must
    // not reach a view that is gone.
    _pageObserver.reset();
    forgetAccessiblePages();
    _viewer->setContainer(nullptr, nullptr);
}

double DisplayableView::devicePixelRatio() const
{
    return window() && window()->windowHandle() ? devicePixelRatioF() : 1.0;
}

zkc::Size DisplayableView::viewportPixels() const
{
    double ratio = devicePixelRatio();
    return zkc::Size(std::round(viewport()->width() * ratio), std::round(viewport()->height() * ratio));
}

void DisplayableView::clampOrigin()
{
    zkc::Size view = viewportPixels();
    double m = _magnification;
    auto axis = [](double origin, double document, double visible) {
        if (document <= visible) {
            return std::floor((document - visible) / 2);
        }
        return std::clamp(origin, 0.0, document - visible);
    };
    _origin.x = axis(_origin.x, _document_size.width, view.width / m);
    _origin.y = axis(_origin.y, _document_size.height, view.height / m);
}

void DisplayableView::keepVerticalBarForFittedWidth()
{
    // A page kept as wide as the view is narrowed by the vertical bar it
    // makes the view need: shorter, it needs no bar, and wider again it does.
    // Shown as needed, the bar would come and go for ever at some sizes of
    // the window (the application frozen); while the width is kept the bar
    // stays.
    const Qt::ScrollBarPolicy wanted =
        _viewer && _viewer->keepsWidthInView() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (verticalScrollBarPolicy() != wanted) {
        setVerticalScrollBarPolicy(wanted);
    }
}

void DisplayableView::syncScrollBars()
{
    _programmatic++;
    keepVerticalBarForFittedWidth();
    double ratio = devicePixelRatio();
    zkc::Size view = viewportPixels();
    double m = _magnification;
    auto apply = [&](QScrollBar *bar, double document, double visible, double origin) {
        int range = int(std::max(0.0, std::ceil((document * m - visible) / ratio)));
        bar->setRange(0, range);
        bar->setPageStep(std::max(1, int(visible / ratio)));
        bar->setSingleStep(std::max(1, int(15 * m)));
        bar->setValue(int(std::lround(std::max(0.0, origin * m / ratio))));
    };
    apply(horizontalScrollBar(), _document_size.width, view.width, _origin.x);
    apply(verticalScrollBar(), _document_size.height, view.height, _origin.y);
    _programmatic--;
}

void DisplayableView::setBoundsOriginAndMagnification(double magnification, const zkc::Point &origin)
{
    _programmatic++;
    if (std::isfinite(magnification) && magnification > 0) {
        _magnification =
            std::clamp(magnification, GPUViewer::minimumMagnification(), GPUViewer::maximumMagnification());
    }
    if (std::isfinite(origin.x) && std::isfinite(origin.y)) {
        _origin = origin;
    }
    clampOrigin();
    syncScrollBars();
    viewport()->update();
    _programmatic--;
}

void DisplayableView::setDocumentPixels(const zkc::Size &size)
{
    _programmatic++;
    _document_size = size;
    clampOrigin();
    syncScrollBars();
    viewport()->update();
    _programmatic--;
}

void DisplayableView::scrollContentsBy(int, int)
{
    if (_programmatic > 0) {
        return;
    }
    double ratio = devicePixelRatio();
    double m = _magnification;
    zkc::Size view = viewportPixels();
    if (_document_size.width * m > view.width) {
        _origin.x = horizontalScrollBar()->value() * ratio / m;
    }
    if (_document_size.height * m > view.height) {
        _origin.y = verticalScrollBar()->value() * ratio / m;
    }
    clampOrigin();
    userScrolled();
}

void DisplayableView::userScrolled()
{
    _viewer->containerDidScroll();
    viewport()->update();
    if (_delegate) {
        _delegate->contentViewDidScroll();
    }
}

void DisplayableView::resized()
{
    double ratio = devicePixelRatio();
    _viewer->pushScrollAnchor();
    if (std::abs(ratio - _lastRatio) > 1e-9) {
        _lastRatio = ratio;
        _viewer->setDevicePixelRatio(ratio);
    }
    _programmatic++;
    keepVerticalBarForFittedWidth();
    clampOrigin();
    syncScrollBars();
    _programmatic--;
    _viewer->containerDidResize();
    _viewer->popScrollAnchor();
}

void DisplayableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    resized();
}

void DisplayableView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    resized();
}

void DisplayableView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ScreenChangeInternal) {
        resized();
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::StyleChange) {
        updateAppearance();
    }
}

bool DisplayableView::showDisplayable(const std::shared_ptr<DisplayableDocument> &document)
{
    if (!document) {
        return false;
    }
    if (document != _document) {
        _document = document;
        forgetAccessiblePages();
        _viewer->setDisplayableDocument(document);
        _copy->setEnabled(false);
    }
    return true;
}

zkc::Point DisplayableView::pixelPoint(const QPointF &point) const
{
    double ratio = devicePixelRatio();
    return zkc::Point(point.x() * ratio, point.y() * ratio);
}

void DisplayableView::zoomAt(double factor, const QPointF &at)
{
    if (!std::isfinite(factor) || factor <= 0) {
        return;
    }
    double before = _magnification;
    double after = std::clamp(before * factor, GPUViewer::minimumMagnification(), GPUViewer::maximumMagnification());
    if (std::abs(after - before) < 1e-6) {
        return;
    }
    // The document point under the pointer stays under it.
    zkc::Point p = pixelPoint(at);
    zkc::Point document(_origin.x + p.x / before, _origin.y + p.y / before);
    setBoundsOriginAndMagnification(after, zkc::Point(document.x - p.x / after, document.y - p.y / after));
    userScrolled();
}

void DisplayableView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        double steps = event->angleDelta().y() / 120.0;
        zoomAt(std::pow(1.1, steps), event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool DisplayableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        // The surface paints itself: one frame of the viewer.
        return false;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomAt(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

int DisplayableView::clickKind(Qt::KeyboardModifiers modifiers, bool singleClickSyncs)
{
    bool shift = modifiers & Qt::ShiftModifier, control = modifiers & Qt::ControlModifier;
    if (shift && control) {
        return -1;
    }
    if (shift) {
        return 1;
    }
    if (control || singleClickSyncs) {
        return 2;
    }
    return 0;
}

void DisplayableView::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    int kind = clickKind(event->modifiers(), Settings::shared().osxUseSingleClickToSyncPDFToEditor());
    if (kind < 0) {
        return;
    }
    int clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    _viewer->mouseDown(_viewer->pointLocationForPoint(pixelPoint(event->position())), clicks, kind);
    _copy->setEnabled(_viewer->hasSelection());
}

void DisplayableView::mouseMoveEvent(QMouseEvent *event)
{
    _viewer->mouseMoved(_viewer->pointLocationForPoint(pixelPoint(event->position())));
    viewport()->setCursor(_viewer->hoveringLink() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DisplayableView::mouseReleaseEvent(QMouseEvent *)
{
    _viewer->mouseUp();
    _copy->setEnabled(_viewer->hasSelection());
}

bool DisplayableView::handleNavKey(int key)
{
    if (!_viewer->hasDisplayableDocument() || _viewer->isGridMode()) {
        return false;
    }
    switch (key) {
    case Qt::Key_Home: return _viewer->goToFirstPage();
    case Qt::Key_PageUp: return _viewer->goToPreviousPage();
    case Qt::Key_End: return _viewer->goToLastPage();
    case Qt::Key_PageDown: return _viewer->goToNextPage();
    case Qt::Key_Left: return _viewer->scrollByStep(-1, 0);
    case Qt::Key_Right: return _viewer->scrollByStep(1, 0);
    case Qt::Key_Down: return _viewer->scrollByStep(0, 1) || _viewer->stepPages(1);
    case Qt::Key_Up: return _viewer->scrollByStep(0, -1) || _viewer->stepPages(-1);
    default: return false;
    }
}

bool DisplayableView::event(QEvent *event)
{
    // Select All and Copy of the window's menus yield to the viewer while it
    // has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::SelectAll) || (key->matches(QKeySequence::Copy) && _viewer->hasSelection())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void DisplayableView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (handleNavKey(event->key())) {
        if (_delegate) {
            _delegate->contentViewDidScroll();
        }
        event->accept();
        return;
    }
    event->ignore();
}

QMenu *DisplayableView::makeContextMenu(const QPoint &at)
{
    _menuPoint = at;
    auto *menu = new QMenu(tr("Menu"), this);
    menu->setAccessibleName(QStringLiteral("Document Viewer Context Menu"));
    _copy->setEnabled(_viewer->hasSelection() && !_viewer->selectedText().isEmpty());
    menu->addAction(_copy);
    if (_viewer->isGridMode()) {
        return menu;
    }
    menu->addSeparator();
    auto group = _viewer->pageModeActionGroup();
    for (const auto &action : group->actions()) {
        QAction *item = menu->addAction(zkc::qStringFromString(action->title()));
        item->setCheckable(true);
        item->setChecked(action->state());
        auto callback = action->callback();
        connect(item, &QAction::triggered, this, [callback] {
            if (callback) {
                callback();
            }
        });
    }
    menu->addSeparator();
    QPointer<DisplayableView> self(this);
    menu->addAction(tr("Synchronise Editor (Ctrl-click)"), this, [this, self] {
        if (self) {
            _viewer->mouseDown(_viewer->pointLocationForPoint(pixelPoint(_menuPoint)), 1, 2);
        }
    });
    menu->addAction(tr("Show All"), this, [this] { _viewer->setGridMode(true); });
    menu->addAction(QStringLiteral("Fit to Width"), this, [this] {
        _viewer->fitToWidth();
        if (_delegate) {
            _delegate->contentViewDidScroll();
        }
    });
    return menu;
}

void DisplayableView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(viewport()->mapFrom(this, event->pos()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void DisplayableView::selectAll()
{
    if (!_viewer->hasDisplayableDocument() || _viewer->isGridMode()) {
        return;
    }
    _viewer->selectAllOfPage();
    _copy->setEnabled(_viewer->hasSelection());
}

void DisplayableView::copy()
{
    zkc::String text = _viewer->selectedText();
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(zkc::qStringFromString(text));
    }
}

} // namespace qd
