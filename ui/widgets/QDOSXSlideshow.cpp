#include "ui/widgets/QDOSXSlideshow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/platform/qt/QtBridge.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/core/AppController.h"

namespace {

QFont slideshowFont(const QWidget *widget, double points)
{
    QFont font = widget->font();
    // Sizes are for the desktop's usual 10-point font and follow its size.
    double base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10;
    font.setPointSizeF(points * base / 13.0);
    return font;
}

} // namespace

// ----- the default container

QDOSXSlideshowDefaultSlideContainer::QDOSXSlideshowDefaultSlideContainer(
    std::vector<QDOSXSlideshowDefaultSlide> slides, const QDOSXSlideshowDefaultSlideAppearance &appearance,
    QObject *parent)
    : QObject(parent), _appearance(appearance), _slides(std::move(slides))
{
    if (_slides.empty()) {
        _slides.push_back({});
    }
    _containerView = new QWidget();
    _containerView->setObjectName(QStringLiteral("Slide"));
    auto *outer = new QVBoxLayout(_containerView);
    outer->setContentsMargins(0, 0, 0, 0);
    _defaultView = new QWidget();
    _defaultView->setBackgroundRole(QPalette::AlternateBase);
    _defaultView->setAutoFillBackground(true);
    outer->addWidget(_defaultView);
    auto *layout = new QVBoxLayout(_defaultView);
    layout->setContentsMargins(0, 0, 0, 0);
    _titleLabel = new QLabel();
    _titleLabel->setAlignment(Qt::AlignCenter);
    _titleLabel->setWordWrap(true);
    _titleLabel->setFont(slideshowFont(_titleLabel, _appearance.titlePointSize));
    _titleLabel->setContentsMargins(10, 5, 10, 5);
    _titleLabel->setMinimumHeight(60);
    layout->addWidget(_titleLabel);
    _contentView = new QTextBrowser();
    _contentView->setFrameShape(QFrame::NoFrame);
    _contentView->setFont(slideshowFont(_contentView, _appearance.contentPointSize));
    // The keys stay with the window: the text never takes the focus.
    _contentView->setFocusPolicy(Qt::NoFocus);
    _contentView->viewport()->setAutoFillBackground(false);
    _contentView->setOpenLinks(false);
    _contentView->setOpenExternalLinks(false);
    QObject::connect(_contentView, &QTextBrowser::anchorClicked, _contentView, [](const QUrl &url) {
        if (auto platform = qd::AppController::shared()->platformAppController()) {
            platform->openLinkInBrowser(zkc::stringFromQString(url.toString()));
        }
    });
    auto *insets = new QWidget();
    auto *insetLayout = new QVBoxLayout(insets);
    insetLayout->setContentsMargins(_appearance.contentInsets[1], _appearance.contentInsets[0],
                                    _appearance.contentInsets[3], _appearance.contentInsets[2]);
    insetLayout->addWidget(_contentView);
    layout->addWidget(insets, 1);
    showSlideAtIndex(0);
}

QDOSXSlideshowDefaultSlideContainer::~QDOSXSlideshowDefaultSlideContainer()
{
    if (_containerView && !_containerView->parent()) {
        delete _containerView;
    }
}

QSize QDOSXSlideshowDefaultSlideContainer::size() const
{
    return QSize(static_cast<int>(_appearance.width), static_cast<int>(_appearance.height));
}

QWidget *QDOSXSlideshowDefaultSlideContainer::slideViewAtIndex(size_t)
{
    return nullptr;
}

void QDOSXSlideshowDefaultSlideContainer::showSlideAtIndex(size_t index)
{
    if (index >= _slides.size()) {
        return;
    }
    _current = index;
    if (_customView) {
        _customView->hide();
        _containerView->layout()->removeWidget(_customView);
        _customView->setParent(nullptr);
    }
    _customView = slideViewAtIndex(index);
    if (_customView) {
        _defaultView->hide();
        _containerView->layout()->addWidget(_customView);
        _customView->show();
        return;
    }
    _defaultView->show();
    const QDOSXSlideshowDefaultSlide &slide = _slides[index];
    _titleLabel->setText(slide.title);
    _titleLabel->setVisible(!slide.title.isEmpty());
    // Markdown-free plain text with its links made clickable.
    QString html = slide.content.toHtmlEscaped();
    static const QRegularExpression links(QStringLiteral(R"((https?://[^\s<]+|mailto:[^\s<]+))"));
    html.replace(links, QStringLiteral("<a href=\"\\1\">\\1</a>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    _contentView->setHtml(html);
    _contentView->parentWidget()->setVisible(!slide.content.isEmpty());
    auto *layout = static_cast<QVBoxLayout *>(_defaultView->layout());
    // A title alone takes the whole slide.
    layout->setStretchFactor(_titleLabel, slide.content.isEmpty() ? 1 : 0);
}

void QDOSXSlideshowDefaultSlideContainer::_showIfNotShowing(size_t index)
{
    if (index < _slides.size() && index != _current) {
        showSlideAtIndex(index);
    }
}

void QDOSXSlideshowDefaultSlideContainer::showFirstSlide() { _showIfNotShowing(0); }
void QDOSXSlideshowDefaultSlideContainer::showPreviousSlide() { _showIfNotShowing(_current - 1); }
void QDOSXSlideshowDefaultSlideContainer::showNextSlide() { _showIfNotShowing(_current + 1); }
void QDOSXSlideshowDefaultSlideContainer::showLastSlide() { _showIfNotShowing(_slides.size() - 1); }

// ----- the window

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
    case Qt::Key_Left:
        showPreviousSlide();
        return;
    case Qt::Key_Right:
        showNextSlide();
        return;
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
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

// ----- the controller

QDOSXSlideshow::QDOSXSlideshow(const QString &title, QDOSXSlideshowDefaultSlideContainer *container, QObject *parent)
    : QObject(parent), _window(new QDOSXSlideshowWindow(title, container))
{
}

QDOSXSlideshow::~QDOSXSlideshow()
{
    if (_window) {
        _window->closeHandler = nullptr;
        delete _window;
    }
}

void QDOSXSlideshow::show()
{
    if (!_window) {
        return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        _window->move(area.center() - QPoint(_window->width() / 2, _window->height() / 2));
    }
    _window->show();
    _window->raise();
    _window->activateWindow();
    _window->setFocus();
}

void QDOSXSlideshow::setCloseHandler(std::function<void()> handler)
{
    if (_window) {
        _window->closeHandler = std::move(handler);
    }
}
