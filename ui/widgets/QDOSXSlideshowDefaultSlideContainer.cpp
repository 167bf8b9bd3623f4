#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/core/AppController.h"
#include "app/core/platform/PlatformAppController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlide.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideAppearance.h"
#include "ui/widgets/SlideshowSupport.h"

using slideshow::slideshowFont;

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

void QDOSXSlideshowDefaultSlideContainer::showFirstSlide()
{
    _showIfNotShowing(0);
}

void QDOSXSlideshowDefaultSlideContainer::showPreviousSlide()
{
    _showIfNotShowing(_current - 1);
}

void QDOSXSlideshowDefaultSlideContainer::showNextSlide()
{
    _showIfNotShowing(_current + 1);
}

void QDOSXSlideshowDefaultSlideContainer::showLastSlide()
{
    _showIfNotShowing(_slides.size() - 1);
}
