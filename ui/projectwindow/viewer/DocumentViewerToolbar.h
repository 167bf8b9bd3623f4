#pragma once

// The bar along the top of a document viewer: page and zoom texts (each
// opens the input pop-up), page and zoom buttons, the grid overview, the
// editor scroll lock, revealing the PDF, external screens (or closing this
// external viewer), pausing live typesetting and a menu of page modes and
// dark-mode grading. When the bar is narrow, controls of the lowest
// priority hide first: the texts, then first and last page, and so on.

#include "app/viewer/GPUViewer.h"
#include "core/observe/Deferred.h"

#include <QIcon>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QDOSXClickableView;
class QDOSXLabel;
class QFrame;
class QMenu;
class QToolButton;

namespace qd {

class ToolbarInputPopover;
class DocumentViewerInputDelegate;

class DocumentViewerToolbarDelegate {
public:
    virtual ~DocumentViewerToolbarDelegate() = default;
    virtual void editorPDFScrollLockPressed() = 0;
    virtual void clickedExternalDisplaysMenu(QWidget *button) = 0;
    virtual void clickedCloseExternalDisplay() = 0;
    virtual void clickedRevealPDFInFileBrowser() = 0;
    virtual void liveTypesetPauseStateChanged(bool paused) = 0;
};

class DocumentViewerToolbar final : public QWidget {
    Q_OBJECT
public:
    DocumentViewerToolbar(QWidget *parent, bool mainView, const std::shared_ptr<GPUViewer> &viewer,
                          DocumentViewerToolbarDelegate *delegate, DocumentViewerInputDelegate *inputDelegate);

    bool editorPDFScrollLockOn() const { return _scrollLockOn; }
    void setEditorPDFScrollLockOn(bool on);
    void updatePDFDirty(bool dirty);
    // The core's live-typeset state: shown (only while live typesetting is
    // available) and paused or not; every viewer follows it.
    void setLiveTypesetState(bool available, bool paused);
    bool liveTypesetPaused() const { return _paused; }

    // Refreshing from the viewer.
    void updateControlVisibility();
    void updateCurrentPageInformation();
    void updatePDFScaleFactor();
    void updateGridModeImage();

    QString pageText() const;
    QString zoomText() const;
    // The clickable views carrying the page and zoom texts: a click, Space
    // or Return on them, or a screen reader's press, opens the input pop-up.
    QDOSXClickableView *pageButton() const { return _pageLabelContainer; }
    QDOSXClickableView *zoomButton() const { return _currentZoomScaleLabelContainer; }
    QAction *action(const QString &name) const;
    // Opens the pop-up for a display value type; none without pages.
    ToolbarInputPopover *showControllerOfType(int64_t type);
    QMenu *makeMoreOptionsMenu();
    // Hides controls by priority to fit the width.
    void retile();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QIcon ownIcon(const QString &name) const;
    QAction *makeAction(const QString &name, const QString &icon, const QString &fallback, const QString &tooltip,
                        const QString &accessible, bool toggle);
    QToolButton *addButton(QAction *action, int priority);
    void addSeparator(int priority);
    void observe();
    QDOSXClickableView *makeTextView(QDOSXLabel **label, double width, const QString &name, const QString &tooltip,
                                     int64_t type);
    void setLabelText(QDOSXLabel *label, const QString &text);

    bool _mainView;
    std::shared_ptr<GPUViewer> _viewer;
    DocumentViewerToolbarDelegate *_delegate;
    DocumentViewerInputDelegate *_inputDelegate;
    bool _pdfIsDirty = false;
    bool _scrollLockOn = false;
    bool _paused = false;
    std::vector<QAction *> _actions;
    QDOSXClickableView *_pageLabelContainer = nullptr;
    QDOSXClickableView *_currentZoomScaleLabelContainer = nullptr;
    QDOSXLabel *_pageLabel = nullptr;
    QDOSXLabel *_currentZoomScaleLabel = nullptr;
    QToolButton *_pauseButton = nullptr;
    // Every item in bar order with its priority (-1: never hidden).
    struct Item {
        QWidget *widget;
        int priority;
    };
    std::vector<Item> _items;
    bool _pauseAvailable = false;
    bool _built = false;
    std::vector<std::shared_ptr<zkc::Deferred>> _tokens;
};

} // namespace qd
