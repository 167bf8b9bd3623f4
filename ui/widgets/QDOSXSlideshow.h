#pragma once

// A slideshow: a small window of fixed size that walks the user through a
// few slides, with a title across the top, the slide in the middle and a
// footer with buttons for the first, previous, next and last slide around a
// counter ("2/4"; empty for a single slide). The left and right arrows move
// between slides and Escape closes the window. A slide is a title with a
// body text, or a view that a container subclass supplies
// (slideViewAtIndex). Links in the body text leave only through the
// application's link opener (web and mail links).
//
//     auto *container = new QDOSXSlideshowDefaultSlideContainer({{"Welcome", "..."}, {"Done", "..."}});
//     auto *show = new QDOSXSlideshow("Getting started", container);
//     show->setCloseHandler([] { ... });
//     show->show();

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>
#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"
#include "ui/widgets/QDOSXSlideshowWindow.h"

class QLabel;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

class QDOSXSlideshow : public QObject {
    Q_OBJECT
public:
    QDOSXSlideshow(const QString &title, QDOSXSlideshowDefaultSlideContainer *container, QObject *parent = nullptr);
    ~QDOSXSlideshow() override;

    QDOSXSlideshowWindow *window() const { return _window; }
    // Centred on the screen, in front, with the keyboard.
    void show();
    void setCloseHandler(std::function<void()> handler);

private:
    QPointer<QDOSXSlideshowWindow> _window;
};
