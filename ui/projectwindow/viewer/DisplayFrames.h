#pragma once

// The places outside the project window where a PDF viewer can be shown full
// size: one frame per connected screen, kept up to date as screens come and
// go. A frame whose screen goes away tells the viewer shown in it.

#include <QObject>
#include <QPointer>
#include <QScreen>

#include <vector>

class QWidget;

namespace qd {

class DocumentViewer;
class DisplayFrameManager;

class DisplayFrameScreen final : public QObject {
    Q_OBJECT
public:
    explicit DisplayFrameScreen(QScreen *screen, QObject *parent = nullptr);

    // "External Screen (1920 x 1080)": the screen's size in logical pixels.
    QString name() const;
    // The screen of the shown viewer's window, else the screen the frame was
    // made for (none once that screen is gone).
    QScreen *screen() const;
    QScreen *madeFor() const { return _screen; }
    bool inUse() const { return _inUse; }
    void setInUse(bool inUse) { _inUse = inUse; }
    DocumentViewer *pdfView() const { return _pdfView; }
    void setPdfView(DocumentViewer *view) { _pdfView = view; }
    DisplayFrameManager *manager() const { return _manager; }
    void setManager(DisplayFrameManager *manager) { _manager = manager; }
    // The screen is gone: the viewer shown here closes.
    void didRemoveFrame();

private:
    QPointer<QScreen> _screen;
    QPointer<DocumentViewer> _pdfView;
    QPointer<DisplayFrameManager> _manager;
    bool _inUse = false;
};

class DisplayFrameManager final : public QObject {
    Q_OBJECT
public:
    // The one manager of the process, made at the first call.
    static DisplayFrameManager *displayManager();

    const std::vector<DisplayFrameScreen *> &frames() const { return _screenList; }
    // The frames, in list order, of screens other than the window's.
    std::vector<DisplayFrameScreen *> screensForWindow(QWidget *window) const;
    // Matches the frames to the screens there are now; `removed` is a screen
    // going away.
    void updateScreenList(QScreen *removed = nullptr);

private:
    DisplayFrameManager();
    std::vector<DisplayFrameScreen *> _screenList;
};

} // namespace qd
