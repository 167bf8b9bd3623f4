#include "ui/projectwindow/viewer/DisplayFrames.h"

#include "ui/projectwindow/viewer/DocumentViewer.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qd {

DisplayFrameScreen::DisplayFrameScreen(QScreen *screen, QObject *parent) : QObject(parent), _screen(screen) {}

QString DisplayFrameScreen::name() const
{
    QScreen *shown = screen();
    QSize size = shown ? shown->geometry().size() : QSize(0, 0);
    return QStringLiteral("External Screen (%1 x %2)").arg(size.width()).arg(size.height());
}

QScreen *DisplayFrameScreen::screen() const
{
    if (_pdfView && _pdfView->window() && _pdfView->window()->windowHandle() && _screen) {
        return _pdfView->window()->windowHandle()->screen();
    }
    return _screen;
}

void DisplayFrameScreen::didRemoveFrame()
{
    if (_pdfView) {
        _pdfView->frameDidDie();
    }
}

DisplayFrameManager *DisplayFrameManager::displayManager()
{
    static QPointer<DisplayFrameManager> manager;
    if (!manager) {
        manager = new DisplayFrameManager();
    }
    return manager;
}

DisplayFrameManager::DisplayFrameManager() : QObject(qApp)
{
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *) { updateScreenList(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) { updateScreenList(screen); });
    updateScreenList();
}

std::vector<DisplayFrameScreen *> DisplayFrameManager::screensForWindow(QWidget *window) const
{
    QScreen *own = window && window->window()->windowHandle() ? window->window()->windowHandle()->screen()
                                                              : (window ? window->screen() : nullptr);
    std::vector<DisplayFrameScreen *> found;
    for (DisplayFrameScreen *frame : _screenList) {
        if (frame->screen() && frame->screen() != own) {
            found.push_back(frame);
        }
    }
    return found;
}

void DisplayFrameManager::updateScreenList(QScreen *removed)
{
    std::vector<DisplayFrameScreen *> candidates = _screenList;
    std::vector<DisplayFrameScreen *> found;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen == removed) {
            continue;
        }
        DisplayFrameScreen *frame = nullptr;
        for (DisplayFrameScreen *candidate : candidates) {
            // The frame of a screen going away is retired even when its
            // viewer's window has already been moved elsewhere.
            if (candidate->madeFor() && candidate->madeFor() != removed && candidate->screen() == screen) {
                frame = candidate;
                break;
            }
        }
        if (frame) {
            candidates.erase(std::find(candidates.begin(), candidates.end(), frame));
        } else {
            auto *made = new DisplayFrameScreen(screen, this);
            made->setManager(this);
            found.push_back(made);
        }
    }
    for (DisplayFrameScreen *gone : candidates) {
        _screenList.erase(std::find(_screenList.begin(), _screenList.end(), gone));
        gone->didRemoveFrame();
        gone->deleteLater();
    }
    _screenList.insert(_screenList.end(), found.begin(), found.end());
}

} // namespace qd
