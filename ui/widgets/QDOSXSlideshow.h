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

class QLabel;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

struct QDOSXSlideshowDefaultSlide {
    QString title;
    QString content;
};

struct QDOSXSlideshowDefaultSlideAppearance {
    double width = 780;
    double height = 450;
    double titlePointSize = 22;
    double contentPointSize = 16;
    int contentInsets[4] = {5, 15, 5, 15}; // top, left, bottom, right
};

class QDOSXSlideshowDefaultSlideContainer : public QObject {
    Q_OBJECT
public:
    // At least one slide (an empty list gets one empty slide).
    explicit QDOSXSlideshowDefaultSlideContainer(std::vector<QDOSXSlideshowDefaultSlide> slides,
                                                 const QDOSXSlideshowDefaultSlideAppearance &appearance = {},
                                                 QObject *parent = nullptr);
    ~QDOSXSlideshowDefaultSlideContainer() override;

    QSize size() const;
    QWidget *view() const { return _containerView; }
    size_t slideCount() const { return _slides.size(); }
    size_t currentSlideIndex() const { return _current; }
    const QDOSXSlideshowDefaultSlideAppearance &appearance() const { return _appearance; }
    QLabel *titleLabel() const { return _titleLabel; }
    QTextBrowser *contentView() const { return _contentView; }

    // The view of slide n; none: the title and body text.
    virtual QWidget *slideViewAtIndex(size_t index);
    void showSlideAtIndex(size_t index);
    void showFirstSlide();
    void showPreviousSlide();
    void showNextSlide();
    void showLastSlide();

private:
    void _showIfNotShowing(size_t index);

    QDOSXSlideshowDefaultSlideAppearance _appearance;
    std::vector<QDOSXSlideshowDefaultSlide> _slides;
    size_t _current = 0;
    QPointer<QWidget> _customView;
    QWidget *_containerView = nullptr;
    QWidget *_defaultView = nullptr;
    QLabel *_titleLabel = nullptr;
    QTextBrowser *_contentView = nullptr;
};

class QDOSXSlideshowWindow : public QWidget {
    Q_OBJECT
public:
    QDOSXSlideshowWindow(const QString &title, QDOSXSlideshowDefaultSlideContainer *container);

    QDOSXSlideshowDefaultSlideContainer *slideContainer() const { return _container; }
    QLabel *headerLabel() const { return _header; }
    QLabel *slideNumberLabel() const { return _counter; }
    QToolButton *firstSlideButton() const { return _first; }
    QToolButton *previousSlideButton() const { return _previous; }
    QToolButton *nextSlideButton() const { return _next; }
    QToolButton *lastSlideButton() const { return _last; }

    void showFirstSlide();
    void showPreviousSlide();
    void showNextSlide();
    void showLastSlide();
    void updateButtonStates();

    std::function<void()> closeHandler;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QDOSXSlideshowDefaultSlideContainer *_container;
    QLabel *_header = nullptr;
    QLabel *_counter = nullptr;
    QToolButton *_first = nullptr;
    QToolButton *_previous = nullptr;
    QToolButton *_next = nullptr;
    QToolButton *_last = nullptr;
};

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
