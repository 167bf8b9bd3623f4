#pragma once

// The view in which a typeset PDF is seen: a scroll area whose viewport is
// the drawing surface of one GPU viewer. The scroll area supplies the scroll
// bars, wheel and pinch zoom; the viewer lays out and draws the pages with
// the engine's OpenGL renderer, or with its processor renderer where no
// OpenGL context can be had.

#include "app/viewer/GPUViewer.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QMenu;

namespace zkc {
class Deferred;
}

namespace zkt {
class OffscreenFramebufferBackend;
}

namespace qd {

class DisplayableDocument;
class WorkspaceController;
class DisplayableView;

// automatic: OpenGL on a graphics device; where the only OpenGL is a
// rasteriser on the processor (Mesa's llvmpipe, softpipe), the processor's
// own drawing, which makes the same frames without a second renderer's
// threads, framebuffers and compiled shaders in memory.
enum class ViewerRenderer { automatic, openGL, processor };

// True when an OpenGL renderer string names a rasteriser that runs on the
// processor.
bool rendersOnProcessor(const std::string &renderer);

// The drawing surface: each paint asks the viewer for one frame and shows
// the framebuffer's pixels, one per device pixel.
class ViewerSurface final : public QWidget {
    Q_OBJECT
public:
    explicit ViewerSurface(QWidget *parent);
    void setRenderHandler(std::function<void()> handler) { _render = std::move(handler); }
    const std::shared_ptr<zkt::OffscreenFramebufferBackend> &backend() const { return _backend; }
    // "OpenGL" or "processor".
    QString rendererName() const { return _rendererName; }
    // Makes the drawable one pixel per device pixel; true when it changed.
    bool resizeDrawable();
    // The last frame as an image (device pixels).
    QImage lastFrame() const;
    // The time the last frame took to compute and draw, in milliseconds.
    double lastFrameMilliseconds() const { return _lastFrameMs; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<zkt::OffscreenFramebufferBackend> _backend;
    QString _rendererName;
    std::function<void()> _render;
    double _lastFrameMs = 0;
};

// What the document viewer hears from its page display.
class DisplayableViewDelegate {
public:
    virtual ~DisplayableViewDelegate() = default;
    // After every scroll or zoom the user made.
    virtual void contentViewDidScroll() = 0;
};

class DisplayableView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The renderer of views made from now on (automatic: OpenGL when it can
    // be had, else the processor).
    static void setRendererChoice(ViewerRenderer choice);

    DisplayableView(QWidget *parent, const std::shared_ptr<WorkspaceController> &workspaceController);
    ~DisplayableView() override;

    std::shared_ptr<GPUViewer> coreViewer() const { return _viewer; }
    ViewerSurface *surface() const { return _surface; }
    void setDelegate(DisplayableViewDelegate *delegate) { _delegate = delegate; }

    // False for an empty pointer; otherwise shows it (once per document).
    bool showDisplayable(const std::shared_ptr<DisplayableDocument> &document);
    std::shared_ptr<DisplayableDocument> displayedDocument() const { return _document; }
    // Whether a key went to the viewer (Home, End, Page Up/Down, arrows).
    bool handleNavKey(int key);
    // The click kind of a press with these modifiers: 0 plain, 1 extend,
    // 2 synchronise, -1 nothing.
    static int clickKind(Qt::KeyboardModifiers modifiers, bool singleClickSyncs);
    // The context menu as it would be shown now.
    QMenu *makeContextMenu(const QPoint &at);
    QAction *copyAction() const { return _copy; }
    void copy();
    // Selects the text of the current page.
    void selectAll();

    // The accessible elements of the pages on screen, in order; each reads
    // out its page's text. Made when asked for, kept until the document
    // changes.
    std::vector<QAccessibleInterface *> accessiblePages();
    // "Page 3 of 12": what the view tells assistive technology of the
    // current page (empty without pages).
    QString currentPageDescription() const { return _pageDescription; }

    // The host side of the viewer (device pixels).
    double devicePixelRatio() const;
    IGPUControlContainer::BoundsAndMagnification boundsAndMagnification() const { return {_magnification, _origin}; }
    void setBoundsOriginAndMagnification(double magnification, const zkc::Point &origin);
    zkc::Size viewportPixels() const;
    zkc::Size documentPixels() const { return _document_size; }
    void setDocumentPixels(const zkc::Size &size);
    // Changes of the scroll geometry made by the viewer itself are under way.
    int programmaticChangeDepth() const { return _programmatic; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void clampOrigin();
    void keepVerticalBarForFittedWidth();
    void syncScrollBars();
    zkc::Point pixelPoint(const QPointF &point) const;
    void zoomAt(double factor, const QPointF &at);
    void resized();
    void userScrolled();
    void updateAppearance();
    void currentPageChanged();
    void forgetAccessiblePages();

    ViewerSurface *_surface = nullptr;
    std::shared_ptr<GPUViewer> _viewer;
    std::shared_ptr<IGPUControlContainer> _container;
    std::shared_ptr<DisplayableDocument> _document;
    DisplayableViewDelegate *_delegate = nullptr;
    QAction *_copy = nullptr;
    QPoint _menuPoint;
    double _magnification = 1;
    zkc::Point _origin;
    zkc::Size _document_size;
    int _programmatic = 0;
    double _lastRatio = 0;
    std::map<int, QAccessible::Id> _accessiblePages;
    std::shared_ptr<zkc::Deferred> _pageObserver;
    QString _pageDescription;
};

} // namespace qd
