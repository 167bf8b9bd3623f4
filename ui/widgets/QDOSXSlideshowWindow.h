#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"

class QLabel;
class QToolButton;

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
