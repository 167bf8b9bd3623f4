#include "ui/widgets/QDOSXSlideshowWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/AppController.h"
#include "app/core/platform/PlatformAppController.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"
#include "ui/widgets/SlideshowSupport.h"

using slideshow::slideshowFont;

QDOSXSlideshowWindow::QDOSXSlideshowWindow(const QString &title, QDOSXSlideshowDefaultSlideContainer *container)
    : _container(container)
{
    setObjectName(title);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
    QSize slide = container->size();
    int width = slide.width() > 0 ? slide.width() : 780;
    int height = slide.height() > 0 ? slide.height() + 60 + 40 : 480;
    setFixedSize(width, height);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _header = new QLabel(title);
    _header->setAlignment(Qt::AlignCenter);
    _header->setFixedHeight(60);
    _header->setFont(slideshowFont(_header, 22));
    _header->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(_header);
    container->setParent(this);
    layout->addWidget(container->view(), 1);

    auto *footer = new QWidget();
    footer->setFixedHeight(40);
    footer->setBackgroundRole(QPalette::AlternateBase);
    footer->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char *icon, const char *fallback, const char *name, void (QDOSXSlideshowWindow::*go)()) {
        auto *made = new QToolButton();
        made->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        if (made->icon().isNull()) {
            made->setText(QString::fromUtf8(fallback));
        }
        made->setAccessibleName(QString::fromLatin1(name));
        made->setToolTip(QString::fromLatin1(name));
        made->setFixedWidth(30);
        made->setAutoRaise(true);
        made->setFocusPolicy(Qt::TabFocus);
        connect(made, &QToolButton::clicked, this, go);
        return made;
    };
    _first = button("go-first", "\u23ee", "Go to First Slide", &QDOSXSlideshowWindow::showFirstSlide);
    _previous = button("go-previous", "\u25c0", "Go to Previous Slide", &QDOSXSlideshowWindow::showPreviousSlide);
    _next = button("go-next", "\u25b6", "Go to Next Slide", &QDOSXSlideshowWindow::showNextSlide);
    _last = button("go-last", "\u23ed", "Go to Last Slide", &QDOSXSlideshowWindow::showLastSlide);
    _counter = new QLabel();
    _counter->setAlignment(Qt::AlignCenter);
    _counter->setAccessibleName(QStringLiteral("Slide"));
    row->addWidget(_first);
    row->addWidget(_previous);
    row->addWidget(_counter, 1);
    row->addWidget(_next);
    row->addWidget(_last);
    layout->addWidget(footer);
    showFirstSlide();
    updateButtonStates();
}

void QDOSXSlideshowWindow::showFirstSlide()
{
    _container->showFirstSlide();
    updateButtonStates();
}

void QDOSXSlideshowWindow::showPreviousSlide()
{
    _container->showPreviousSlide();
    updateButtonStates();
}

void QDOSXSlideshowWindow::showNextSlide()
{
    _container->showNextSlide();
    updateButtonStates();
}

void QDOSXSlideshowWindow::showLastSlide()
{
    _container->showLastSlide();
    updateButtonStates();
}

void QDOSXSlideshowWindow::updateButtonStates()
{
    size_t i = _container->currentSlideIndex(), n = _container->slideCount();
    _first->setEnabled(i != 0);
    _previous->setEnabled(i != 0);
    _next->setEnabled(i + 1 < n);
    _last->setEnabled(i + 1 < n);
    _counter->setText(n == 1 ? QString() : QStringLiteral("%1/%2").arg(i + 1).arg(n));
}

void QDOSXSlideshowWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: showPreviousSlide(); return;
    case Qt::Key_Right: showNextSlide(); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void QDOSXSlideshowWindow::closeEvent(QCloseEvent *event)
{
    if (closeHandler) {
        auto handler = std::move(closeHandler);
        closeHandler = nullptr;
        handler();
    }
    QWidget::closeEvent(event);
}
