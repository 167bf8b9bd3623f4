#include "ui/widgets/QDOSXTabView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <algorithm>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabViewTab.h"
#include "ui/widgets/TabViewSupport.h"

using tabview::tabOfHeaderButton;

QDOSXTabView::QDOSXTabView(const pf::Rect &frame, bool headerUsesBottomBorder, unsigned headerType, QWidget *parent)
    : QDOSXView(frame, parent), _headerType(headerType)
{
    setAutoresizesSubviews(true);
    _colourScheme = std::make_shared<qd::TabViewColourScheme>();
    _colourScheme->foregroundColour = qd::InterfaceStyle::shared()->primaryTextColour();

    _tessellation = new QDOSXTessellation(bounds(), QDOSXTessellationOrientationVertical);
    _tessellation->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_tessellation);

    _tabHeaderView = new QDOSXView(pf::Rect(0, 0, 100, _headerBarHeight));
    _tabHeaderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    if (headerUsesBottomBorder) {
        _tabHeaderView->setBorderComponents(QDOSXBorderBottom);
        _tabHeaderView->setBorderColour(qd::InterfaceStyle::shared()->borderColour());
        _tabHeaderView->setBorderWidth(qd::InterfaceStyle::shared()->borderWidth());
    } else {
        _tabHeaderView->setBorderComponents(QDOSXBorderNone);
    }
    _contentView = new QDOSXView(pf::Rect(0, 0, 100, 100));
    _contentView->setBorderComponents(QDOSXBorderNone);
    _contentView->setAutoresizesSubviews(false);
    headerBarHeightChanged();
}

QDOSXTabView::~QDOSXTabView()
{
    if (_slide) {
        _slide->stop();
    }
}

std::vector<QDOSXTabViewTab *> QDOSXTabView::tabs() const
{
    std::vector<QDOSXTabViewTab *> list;
    list.reserve(_tabs.size());
    for (const auto &tab : _tabs) {
        list.push_back(tab);
    }
    return list;
}

void QDOSXTabView::headerBarHeightChanged()
{
    const pf::Rect b = bounds();
    if (b.size.width == 0 || b.size.height == 0) {
        return;
    }
    // A change of height resizes the tiles there are: replacing them would
    // let the old tiles take their views (the header and the content) along.
    const auto &heads = _tessellation->headTiles();
    const auto &tails = _tessellation->tailTiles();
    if (heads.size() == 1 && tails.size() == 1 && heads.front()->payload() == _tabHeaderView &&
        tails.front()->payload() == _contentView) {
        heads.front()->setSize(pf::Size(0, _headerBarHeight));
        tails.front()->setSize(pf::Size(0, _headerBarHeight));
        _tessellation->designateTileAsMainTile(tails.front(), tails.front()->size());
        _tessellation->retile();
        relayoutHeaderBar();
        return;
    }
    auto head = std::make_shared<QDOSXTile>(pf::Size(0, _headerBarHeight), pf::EdgeInsets(), _tabHeaderView);
    _tessellation->setHeadTiles({head});
    auto tail = std::make_shared<QDOSXTile>(pf::Size(0, _headerBarHeight), pf::EdgeInsets(), _contentView);
    _tessellation->setTailTiles({tail});
    _tessellation->designateTileAsMainTile(tail, tail->size());
    _tessellation->retile();
    relayoutHeaderBar();
}

double QDOSXTabView::maximumHeaderButtonWidth() const
{
    double width = _minimumHeaderButtonWidth;
    if (_headerType == QDOSXTabViewHeaderTypeText) {
        for (const auto &tab : _tabs) {
            if (tab) {
                width = std::max(width, tab->widthOfText());
            }
        }
    }
    return width + titleInnerHorizontalPadding();
}

void QDOSXTabView::relayoutHeaderBar()
{
    const double w = std::max(maximumHeaderButtonWidth(), _minimumHeaderButtonWidth);
    const double n = double(_tabs.size());
    if (!_tabs.empty()) {
        const double s = (n - 1) * _interHeaderButtonSpacing;
        double x = (bounds().size.width - (n * w + s)) * 0.5;
        for (const auto &tab : _tabs) {
            if (tab) {
                tab->headerThumbnail()->setFrame(pf::Rect(x, _verticalPadding, w, _headerButtonHeight));
            }
            x += w + _interHeaderButtonSpacing;
        }
    }
    relayoutTabsWithAnimation(false);
}

pf::Rect QDOSXTabView::mainFrameDisplaced(long long offset) const
{
    pf::Rect b = _contentView->bounds();
    b.origin.x += double(offset) * b.size.width;
    return b;
}

void QDOSXTabView::relayoutTabsWithAnimation(bool animated)
{
    if (_tabs.empty()) {
        return;
    }
    if (_slide) {
        _slide->stop();
    }
    _slideFrom.clear();
    _slideTo.clear();
    for (size_t i = 0; i < _tabs.size(); ++i) {
        QDOSXTabViewTab *tab = _tabs[i];
        const pf::Rect target = mainFrameDisplaced(static_cast<long long>(i) - _currentTabIndex);
        _slideFrom.push_back(tab ? tab->frame() : target);
        _slideTo.push_back(target);
        if (tab) {
            tab->setSelected(static_cast<long long>(i) == _currentTabIndex);
        }
    }
    if (!animated || !isVisible()) {
        setSlideProgress(1);
        finishSlide();
        return;
    }
    if (!_slide) {
        _slide = new QPropertyAnimation(this, "slideProgress", this);
        _slide->setEasingCurve(QEasingCurve::InOutQuad);
        connect(_slide, &QPropertyAnimation::finished, this, [this] { finishSlide(); });
    }
    _slide->setDuration(int(qd::InterfaceStyle::shared()->animationDuration() * 1000));
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    setSlideProgress(0);
    _slide->start();
}

void QDOSXTabView::setSlideProgress(double progress)
{
    _slideProgress = progress;
    const pf::Rect content = _contentView->bounds();
    QWidget *focus = QApplication::focusWidget();
    bool focusLeaves = false;
    for (size_t i = 0; i < _tabs.size() && i < _slideTo.size(); ++i) {
        QDOSXTabViewTab *tab = _tabs[i];
        if (!tab) {
            continue;
        }
        const pf::Rect &a = _slideFrom[i];
        const pf::Rect &b = _slideTo[i];
        const pf::Rect now(a.origin.x + (b.origin.x - a.origin.x) * progress,
                           a.origin.y + (b.origin.y - a.origin.y) * progress,
                           a.size.width + (b.size.width - a.size.width) * progress,
                           a.size.height + (b.size.height - a.size.height) * progress);
        tab->setFrame(now);
        // Only the panes that cross the content area are shown (and reachable
        // from the keyboard).
        const bool crosses = now.maxX() > content.minX() && now.minX() < content.maxX();
        const bool current = static_cast<long long>(i) == _currentTabIndex;
        const bool visible = current || (crosses && progress < 1);
        if (!visible && tab->isVisible() && focus && tab->isAncestorOf(focus)) {
            focusLeaves = true;
        }
        tab->setVisible(visible);
    }
    if (focusLeaves) {
        focusHeaderButton(_currentTabIndex);
    }
}

void QDOSXTabView::finishSlide()
{
    setSlideProgress(1);
}

void QDOSXTabView::setTabs(const std::vector<QDOSXTabViewTab *> &tabs)
{
    if (tabs.size() == _tabs.size() &&
        std::equal(tabs.begin(), tabs.end(), _tabs.begin(),
                   [](QDOSXTabViewTab *a, const QPointer<QDOSXTabViewTab> &b) { return a == b.data(); })) {
        return;
    }
    if (tabs.empty() || std::find(tabs.begin(), tabs.end(), nullptr) != tabs.end()) {
        zkc::error("[QDOSXTabView setTabs:] A tab view must not be set to an empty list of tabs, or one with a "
                   "missing tab; the tabs stay as they were.");
        return;
    }
    if (_slide) {
        _slide->stop();
    }
    for (const auto &old : _tabs) {
        if (old && std::find(tabs.begin(), tabs.end(), old.data()) == tabs.end()) {
            old->headerThumbnail()->removeEventFilter(this);
            old->takeBackHeaderButton();
            old->removeFromSuperview();
        }
    }
    _tabs.clear();
    for (QDOSXTabViewTab *tab : tabs) {
        _tabs.emplace_back(tab);
        tab->setColourScheme(_colourScheme);
    }
    QPointer<QDOSXTabView> self(this);
    for (size_t i = 0; i < _tabs.size(); ++i) {
        QDOSXTabViewTab *tab = _tabs[i];
        _contentView->addSubview(tab);
        _tabHeaderView->addSubview(tab->headerThumbnail());
        tab->headerThumbnail()->show();
        tab->headerThumbnail()->installEventFilter(this);
        const long long index = static_cast<long long>(i);
        tab->setClickHandler([self, index](QDOSXTabViewTab *) {
            if (!self) {
                return;
            }
            self->setCurrentTabIndex(index);
            if (self && self->_changeHandler) {
                auto handler = self->_changeHandler;
                handler(self);
            }
        });
    }
    // The header buttons take the keyboard in their order in the row.
    for (size_t i = 1; i < _tabs.size(); ++i) {
        QWidget::setTabOrder(_tabs[i - 1]->headerThumbnail(), _tabs[i]->headerThumbnail());
    }
    relayoutHeaderBar();
    if (_currentTabIndex < static_cast<long long>(_tabs.size())) {
        setCurrentTabIndex(_currentTabIndex);
    } else {
        setCurrentTabIndex(0);
    }
}

void QDOSXTabView::setCurrentTabIndex(long long index)
{
    if (index < 0 || index >= static_cast<long long>(_tabs.size()) || index == _currentTabIndex) {
        return;
    }
    _currentTabIndex = index;
    relayoutTabsWithAnimation(true);
    makeCurrentTabFirstResponder();
}

void QDOSXTabView::makeCurrentTabFirstResponder()
{
    if (_currentTabIndex < 0 || _currentTabIndex >= static_cast<long long>(_tabs.size())) {
        return;
    }
    QDOSXTabViewTab *tab = _tabs[static_cast<size_t>(_currentTabIndex)];
    if (tab && tab->viewFocusedOnSelection()) {
        tab->viewFocusedOnSelection()->setFocus(Qt::OtherFocusReason);
    }
}

void QDOSXTabView::setMinimumHeaderButtonWidth(double width)
{
    if (width == _minimumHeaderButtonWidth) {
        return;
    }
    _minimumHeaderButtonWidth = width;
    relayoutTabsWithAnimation(false);
}

void QDOSXTabView::setInterHeaderButtonSpacing(double spacing)
{
    if (spacing == _interHeaderButtonSpacing) {
        return;
    }
    _interHeaderButtonSpacing = spacing;
    relayoutTabsWithAnimation(false);
}

void QDOSXTabView::setHeaderButtonHeight(double height, double verticalPadding)
{
    if (height == _headerButtonHeight && verticalPadding == _verticalPadding) {
        return;
    }
    _headerButtonHeight = height;
    _verticalPadding = verticalPadding;
    _headerBarHeight = height + 2 * verticalPadding;
    headerBarHeightChanged();
}

void QDOSXTabView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    if (_tessellation) {
        _tessellation->setFrame(bounds());
        if (_tessellation->headTiles().empty()) {
            headerBarHeightChanged();
        } else {
            relayoutHeaderBar();
        }
    }
}

void QDOSXTabView::focusHeaderButton(long long index)
{
    if (index >= 0 && index < static_cast<long long>(_tabs.size()) && _tabs[size_t(index)]) {
        _tabs[size_t(index)]->headerThumbnail()->setFocus(Qt::TabFocusReason);
    }
}

bool QDOSXTabView::eventFilter(QObject *watched, QEvent *event)
{
    QDOSXTabViewTab *tab = tabOfHeaderButton(watched);
    if (!tab) {
        return QDOSXView::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        long long index = -1;
        for (size_t i = 0; i < _tabs.size(); ++i) {
            if (_tabs[i] == tab) {
                index = static_cast<long long>(i);
            }
        }
        if (key->modifiers() & ~Qt::KeypadModifier) {
            break;
        }
        switch (key->key()) {
        case Qt::Key_Left: focusHeaderButton(index - 1); return true;
        case Qt::Key_Right: focusHeaderButton(index + 1); return true;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter: tab->headerButtonActivated(); return true;
        default: break;
        }
        break;
    }
    default: break;
    }
    return QDOSXView::eventFilter(watched, event);
}
