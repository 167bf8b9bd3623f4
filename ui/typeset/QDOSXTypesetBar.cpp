#include "ui/typeset/QDOSXTypesetBar.h"

#include <QAccessible>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "app/core/Utilities.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"
#include "ui/typeset/QDOSXTypesetConfigSheet.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXPopover.h"
#include "ui/widgets/QDOSXMessageViewController.h"
#include "ui/widgets/QDOSXSlideshow.h"
#include "ui/typeset/QDOSXProjecToolbarDeadButton.h"

namespace {

// The image recoloured with the style's light-or-dark grey; `fallback`
// (a theme icon's name) when the artwork is missing.
QIcon typesetBarIcon(const std::shared_ptr<qd::Image> &image, const char *fallback, bool lock)
{
    const QColor colour = pf::qColorFromColour(qd::InterfaceStyle::shared()->lightOrDarkColour());
    QImage picture;
    if (image) {
        picture = pf::qImageFromPlatformImage(image->platformImage());
    }
    if (picture.isNull() && QIcon::hasThemeIcon(QLatin1String(fallback))) {
        picture = QIcon::fromTheme(QLatin1String(fallback)).pixmap(32, 32).toImage();
    }
    if (picture.isNull()) {
        // Drawn here: a padlock, or three sliders.
        picture = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
        if (lock) {
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
            painter.drawLine(QPointF(9, 11), QPointF(9, 15));
            painter.drawLine(QPointF(23, 11), QPointF(23, 15));
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(QRectF(6, 15, 20, 14), 2, 2);
        } else {
            for (int row = 0; row < 3; ++row) {
                const double y = 7 + row * 9;
                painter.drawLine(QPointF(5, y), QPointF(27, y));
                painter.setBrush(Qt::black);
                painter.drawEllipse(QPointF(row == 1 ? 20 : 11, y), 3, 3);
            }
        }
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&picture);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(picture.rect(), colour);
    tint.end();
    return QIcon(QPixmap::fromImage(picture));
}

pf::Button *typesetBarImageButton(const QString &tooltip, const QString &name)
{
    auto *button = new pf::Button();
    pf::applyStylingForContentType(button, 1, false);
    button->setToolTip(tooltip);
    button->setAccessibleName(name);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QDOSXTypesetBar::QDOSXTypesetBar(const std::shared_ptr<qd::TypesetSettings> &settings, QWidget *parent)
    : QDOSXTypesetBar(settings, qd::isSandboxed(), parent)
{}

QDOSXTypesetBar::QDOSXTypesetBar(const std::shared_ptr<qd::TypesetSettings> &settings, bool sandboxed, QWidget *parent)
    : QDOSXView(pf::Rect(0, 0, 100, 24), parent), _sandboxed(sandboxed)
{
    setBorderComponents(QDOSXBorderNone);
    std::shared_ptr<zkc::BaseError<>> error;
    _widthObservable = zkc::BaseObservable<>::create(error);
    if (error || !_widthObservable) {
        zkc::error("Failed to create an observable for the cache: ", error ? error->message : zkc::String());
    }
    auto *background = new QDOSXProjecToolbarDeadButton(bounds());
    background->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(background);
    _mainTessellation = new QDOSXTessellation(bounds(), QDOSXTessellationOrientationHorizontal);
    _mainTessellation->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _mainTessellation->setBorderComponents(QDOSXBorderNone);
    addSubview(_mainTessellation);
    completeInitialLayout();

    _overflowItem = new QAction(QStringLiteral("Typeset Configuration"), this);
    _overflowItem->setObjectName(QStringLiteral("Typeset Configuration"));
    connect(_overflowItem, &QAction::triggered, this, [this] { settingsButtonPressed(); });
    relayout();
    _configSheet = new QDOSXTypesetConfigSheet(settings, sandboxed);

    setObjectName(QStringLiteral("Typeset Bar"));
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Typeset Bar"));
}

QDOSXTypesetBar::~QDOSXTypesetBar()
{
    destroySSBGeneralInfoSlideshow();
    // The sheet is a window of its own (a child of the project window while
    // it shows): it goes with the bar.
    delete _configSheet.data();
}

void QDOSXTypesetBar::completeInitialLayout()
{
    _settingsButton = typesetBarImageButton(QStringLiteral("Tweak typeset settings..."),
                                            QStringLiteral("Typeset Configuration Button"));
    _settingsButton->setClickHandler([this](pf::Button *) { settingsButtonPressed(); });

    _typesetKindView = new QDOSXTypesetBarTypesetKindView();
    _errorStatusView = new QDOSXTypesetBarErrorStatusView();
    QPointer<QDOSXTypesetBar> weak(this);
    _errorStatusView->setJumptToTypesetIssuesCallback([weak] {
        if (weak) {
            weak->jumptToTypesetIssues();
        }
    });
    _typesetChainsView = new QDOSXTypesetBarTypesetChainsView();

    auto spacing = [] {
        return std::make_shared<QDOSXTile>(pf::Size(paddingTileWidth(), 0), pf::EdgeInsets{}, nullptr);
    };
    auto separator = [] { return std::make_shared<QDOSXTypesetBarSeparator>(4.0); };
    _typesetKindViewTile =
        std::make_shared<QDOSXTile>(pf::Size(QDOSXTypesetBarTypesetKindView::requiredWidth(), 0), pf::EdgeInsets{},
                                    _typesetKindView, QDOSXTilePayloadPlacementCentre);
    _typesetChainsViewTile = std::make_shared<QDOSXTile>(pf::Size(_typesetChainsView->requiredWidth(), 0),
                                                         pf::EdgeInsets{}, _typesetChainsView);
    auto settingsTile = std::make_shared<QDOSXTile>(pf::Size(settingsButtonTileWidth(), 0), pf::EdgeInsets{},
                                                    new pf::WidgetHost(pf::Rect(0, 0, 24, 24), _settingsButton));
    _errorStatusViewTile =
        std::make_shared<QDOSXTile>(pf::Size(_errorStatusView->requiredWidth(), 0), pf::EdgeInsets{}, _errorStatusView);
    std::vector<QDOSXTilePtr> tiles{spacing(),   _typesetKindViewTile, separator(), _typesetChainsViewTile,
                                    separator(), settingsTile,         separator()};
    _numberOfPaddingTiles = 2;
    _numberOfSeparators = 3;
    if (_sandboxed) {
        _ssbLockButton =
            typesetBarImageButton(QStringLiteral("Marqel running in Sandboxed version. Click for more information."),
                                  QStringLiteral("Show Sandboxing Information Slideshow"));
        _ssbLockButton->setIconSize(QSize(12, 12));
        _ssbLockButton->setClickHandler([this](pf::Button *) { ssbLockButtonClicked(); });
        tiles.push_back(std::make_shared<QDOSXTile>(pf::Size(ssbLockButtonTileWidth(), 0), pf::EdgeInsets{0, 4, 0, 4},
                                                    new pf::WidgetHost(pf::Rect(0, 0, 12, 12), _ssbLockButton)));
        tiles.push_back(separator());
        ++_numberOfPaddingTiles;
        ++_numberOfSeparators;
    }
    tiles.push_back(_errorStatusViewTile);
    tiles.push_back(spacing());
    _mainTessellation->setHeadTiles(tiles);
    updateForLightDark();
}

void QDOSXTypesetBar::updateForLightDark()
{
    _settingsButton->setIcon(typesetBarIcon(qd::ImageCache::shared()->typesetBarSettingsThick(), "configure", false));
    if (_ssbLockButton) {
        _ssbLockButton->setIcon(typesetBarIcon(nullptr, "changes-prevent", true));
    }
}

void QDOSXTypesetBar::viewDidChangeEffectiveAppearance()
{
    QDOSXView::viewDidChangeEffectiveAppearance();
    updateForLightDark();
}

void QDOSXTypesetBar::changeEvent(QEvent *event)
{
    QDOSXView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateForLightDark();
    }
}

void QDOSXTypesetBar::relayout()
{
    ++_relayouts;
    _errorStatusView->updateErrorCount(errorCount(), warningCount());
    _errorStatusView->setStopReason(_typesetLog ? zkc::qStringFromString(_typesetLog->stopReason()) : QString());
    _typesetChainsView->update(_typesetConfiguration);
    _typesetKindView->setStatus(typesetKind());
    if (_widthObservable) {
        _widthObservable->notifyObservers();
    }
    _mainTessellation->retile();
    sizeHintsChanged();
}

void QDOSXTypesetBar::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    if (_errorStatusViewTile) {
        _errorStatusViewTile->setSize(pf::Size(_errorStatusView->requiredWidth(), _errorStatusViewTile->size().height));
        _typesetChainsViewTile->setSize(
            pf::Size(_typesetChainsView->requiredWidth(), _typesetChainsViewTile->size().height));
    }
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
}

double QDOSXTypesetBar::currentWidth() const
{
    return (_sandboxed ? ssbLockButtonTileWidth() : 0) + _errorStatusView->requiredWidth() + settingsButtonTileWidth() +
           _typesetChainsView->requiredWidth() + QDOSXTypesetBarTypesetKindView::requiredWidth() +
           paddingTileWidth() * double(_numberOfPaddingTiles) +
           QDOSXTypesetBarSeparator::requiredWidth() * double(_numberOfSeparators);
}

QSize QDOSXTypesetBar::sizeHint() const
{
    return QSize(static_cast<int>(std::ceil(currentWidth())), static_cast<int>(std::ceil(frame().size.height)));
}

uint64_t QDOSXTypesetBar::errorCount() const
{
    return _typesetLog ? _typesetLog->errors().size() : 0;
}
uint64_t QDOSXTypesetBar::warningCount() const
{
    return _typesetLog ? _typesetLog->warnings().size() : 0;
}

int QDOSXTypesetBar::typesetKind() const
{
    auto params = _typesetConfiguration ? _typesetConfiguration->params() : nullptr;
    if (!params) {
        return 1;
    }
    if (params->location() == 1) {
        return 6;
    }
    switch (params->behaviour()) {
    case qd::kTypesetLive:
        if (_bundleManagerUpdating) {
            return 2;
        }
        if (_livePaused) {
            return 3;
        }
        return _liveTypesetCaching ? 1 : 0;
    case qd::kTypesetAutomatically: return _livePaused ? 3 : 4;
    default: return 5;
    }
}

void QDOSXTypesetBar::updateState(const qd::WorkspaceDisplayTypesetState &state)
{
    if (state.liveTypesetCaching == _liveTypesetCaching && state.bundleManagerUpdating == _bundleManagerUpdating &&
        state.liveTypesetPaused == _livePaused) {
        return;
    }
    _liveTypesetCaching = state.liveTypesetCaching;
    _bundleManagerUpdating = state.bundleManagerUpdating;
    _livePaused = state.liveTypesetPaused;
    relayout();
}

void QDOSXTypesetBar::updateTypesetLog(const std::shared_ptr<qd::TypesetLog> &log)
{
    _typesetLog = log;
    relayout();
}

void QDOSXTypesetBar::setDisplayedConfiguration(const std::shared_ptr<qd::TypesetConfig> &config)
{
    _typesetConfiguration = config;
    _configSheet->updateSummary(config ? config->summary() : qd::TypesetConfig::Summary{});
    _configSheet->setLocalBuildScriptExists(_cachedLocalBuildScriptExists);
    _configSheet->setLiveTypesetAvailable(_cachedLiveTypesetAvailable);
    relayout();
}

void QDOSXTypesetBar::setLiveTypesetAvailable(bool available)
{
    _cachedLiveTypesetAvailable = available;
    _configSheet->setLiveTypesetAvailable(available);
}

void QDOSXTypesetBar::setLocalBuildScriptExists(bool exists)
{
    _cachedLocalBuildScriptExists = exists;
    _configSheet->setLocalBuildScriptExists(exists);
}

QDOSXPopover *QDOSXTypesetBar::notifySwitchingOutOfLiveMode()
{
    if (_configSheet->currentlyShowing() || !isInWindow()) {
        return nullptr;
    }
    auto *controller = new QDOSXMessageViewController(
        QStringLiteral("Your current document is not compatible with live typeset.  It has been turned off."), 320);
    if (_livePopover) {
        _livePopover->deleteLater();
    }
    auto *popover = new QDOSXPopover(this);
    popover->setContentViewController(controller);
    popover->setBehaviour(QDOSXPopoverBehaviourTransient);
    popover->tryShowRelativeToRect(bounds(), this, QDOSXRectEdgeMaxY);
    _livePopover = popover;
    return popover;
}

void QDOSXTypesetBar::settingsButtonPressed()
{
    if (_configSheet->isPresented()) {
        return;
    }
    _configSheet->beginSheet(window(), [](long) {});
}

void QDOSXTypesetBar::jumptToTypesetIssues()
{
    if (_jumptToTypesetIssuesCallback) {
        auto callback = _jumptToTypesetIssuesCallback;
        callback();
    }
}

void QDOSXTypesetBar::ssbLockButtonClicked()
{
    showSSBGeneralInfoSlideshow();
}

void QDOSXTypesetBar::showSSBGeneralInfoSlideshow()
{
    if (_ssbGeneralInfoSlideshow) {
        _ssbGeneralInfoSlideshow->window()->raise();
        _ssbGeneralInfoSlideshow->window()->activateWindow();
        return;
    }
    // The sandboxing information, as a sheet of the project's window.
    QPointer<QDOSXTypesetBar> weak(this);
    auto *show = new QDOSXSSBGeneralInfoSlideshow(
        [weak] {
            if (weak) {
                weak->ssbGeneralInfoSlideshowCancelled();
            }
        },
        this);
    show->setCloseHandler([weak] {
        if (weak) {
            weak->ssbGeneralInfoSlideshowWindowClosed();
        }
    });
    _ssbGeneralInfoSlideshow = show;
    folderaccess::showAsSheet(show, this);
}

void QDOSXTypesetBar::ssbGeneralInfoSlideshowCancelled()
{
    if (_ssbGeneralInfoSlideshow && _ssbGeneralInfoSlideshow->window()) {
        _ssbGeneralInfoSlideshow->window()->close();
    }
}

void QDOSXTypesetBar::ssbGeneralInfoSlideshowWindowClosed()
{
    if (_ssbGeneralInfoSlideshow) {
        destroySSBGeneralInfoSlideshow();
    }
}

void QDOSXTypesetBar::destroySSBGeneralInfoSlideshow()
{
    if (_ssbGeneralInfoSlideshow) {
        _ssbGeneralInfoSlideshow->deleteLater();
        _ssbGeneralInfoSlideshow = nullptr;
    }
}
