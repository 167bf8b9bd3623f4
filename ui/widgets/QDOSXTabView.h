#pragma once

#include <QPointer>
#include <QPropertyAnimation>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
class QDColour;
namespace platform {
class PlatformImage;
}

// The colour of unselected header titles and icons, shared by a tab view and
// all its tabs.
struct TabViewColourScheme {
    std::shared_ptr<QDColour> foregroundColour;
};
} // namespace qd

enum QDOSXTabViewHeaderType : unsigned {
    QDOSXTabViewHeaderTypeText = 0,
    QDOSXTabViewHeaderTypeIcon = 1,
};


// One pane of a tab view with the header button (its title or its icon) that
// the tab view places in its bar.
class QDOSXTabViewTab : public QDOSXView {
    Q_OBJECT
public:
    QDOSXTabViewTab(pf::View *view, const QString &title,
                    const std::shared_ptr<qd::platform::PlatformImage> &icon = nullptr,
                    const QString &tooltip = QString(), QWidget *parent = nullptr);
    ~QDOSXTabViewTab() override;

    QString title() const { return _title; }
    std::shared_ptr<qd::platform::PlatformImage> icon() const { return _icon; }
    bool selected() const { return _selected; }
    // Subclasses learn here when their pane comes into view (calling this
    // first).
    virtual void setSelected(bool flag);
    void updateBgColour();
    void mouseOccupancyChanged() override { updateBgColour(); }
    double widthOfText() const;
    // The header button: the icon view when there is an icon, else the title.
    // Outside a tab view it belongs to the tab (hidden); the tab takes it
    // along when it goes.
    QDOSXView *headerThumbnail() const;
    void takeBackHeaderButton();
    QDOSXView *accessibilityView() const { return headerThumbnail(); }
    QDOSXLabel *titleField() const { return _titleField; }
    QDOSXImageView *iconView() const { return _iconView; }
    pf::View *underlyingView() const { return _underlyingView; }

    std::function<void(QDOSXTabViewTab *)> clickHandler() const { return _clickHandler; }
    void setClickHandler(std::function<void(QDOSXTabViewTab *)> handler) { _clickHandler = std::move(handler); }
    QWidget *viewFocusedOnSelection() const { return _viewFocusedOnSelection; }
    void setViewFocusedOnSelection(QWidget *view) { _viewFocusedOnSelection = view; }
    std::shared_ptr<qd::TabViewColourScheme> colourScheme() const { return _colourScheme; }
    void setColourScheme(const std::shared_ptr<qd::TabViewColourScheme> &scheme) { _colourScheme = scheme; }

    // The header button was clicked or pressed from the keyboard.
    void headerButtonActivated();

    static const char *headerButtonAccessibilityLabel() { return "Tab View Tab Button"; }

private:
    QString _title;
    QPointer<QDOSXLabel> _titleField;
    std::shared_ptr<qd::platform::PlatformImage> _icon;
    QPointer<QDOSXImageView> _iconView;
    std::shared_ptr<qd::Font> _titleFont;
    bool _selected = false;
    QPointer<pf::View> _underlyingView;
    std::shared_ptr<qd::TabViewColourScheme> _colourScheme;
    std::function<void(QDOSXTabViewTab *)> _clickHandler;
    QPointer<QWidget> _viewFocusedOnSelection;
};

// Panes below a centred row of equal header buttons; picking a button slides
// its pane into the content area and moves the keyboard focus to it.
class QDOSXTabView : public QDOSXView {
    Q_OBJECT
    Q_PROPERTY(double slideProgress READ slideProgress WRITE setSlideProgress)
public:
    explicit QDOSXTabView(const pf::Rect &frame, bool headerUsesBottomBorder = false,
                          unsigned headerType = QDOSXTabViewHeaderTypeText, QWidget *parent = nullptr);
    ~QDOSXTabView() override;

    std::vector<QDOSXTabViewTab *> tabs() const;
    // An empty list is refused (logged; the tabs stay). Tabs that a new list
    // leaves out are taken out of the view and go back to the caller.
    void setTabs(const std::vector<QDOSXTabViewTab *> &tabs);
    long long currentTabIndex() const { return _currentTabIndex; }
    // Indices out of range, and the current one, are ignored.
    void setCurrentTabIndex(long long index);

    std::shared_ptr<qd::QDColour> foregroundColour() const { return _colourScheme->foregroundColour; }
    void setForegroundColour(const std::shared_ptr<qd::QDColour> &colour) { _colourScheme->foregroundColour = colour; }
    double minimumHeaderButtonWidth() const { return _minimumHeaderButtonWidth; }
    void setMinimumHeaderButtonWidth(double width);
    double interHeaderButtonSpacing() const { return _interHeaderButtonSpacing; }
    void setInterHeaderButtonSpacing(double spacing);
    void setHeaderButtonHeight(double height, double verticalPadding);
    double headerButtonHeight() const { return _headerButtonHeight; }
    double verticalPaddingForHeaderButton() const { return _verticalPadding; }
    double headerBarHeight() const { return _headerBarHeight; }
    double titleInnerHorizontalPadding() const { return 10; }
    double maximumHeaderButtonWidth() const;
    unsigned headerType() const { return _headerType; }

    void makeCurrentTabFirstResponder();
    std::function<void(QDOSXTabView *)> changeHandler() const { return _changeHandler; }
    void setChangeHandler(std::function<void(QDOSXTabView *)> handler) { _changeHandler = std::move(handler); }

    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;
    void relayoutHeaderBar();
    void headerBarHeightChanged();
    void relayoutTabsWithAnimation(bool animated);
    pf::Rect mainFrameDisplaced(long long offset) const;

    QDOSXView *tabHeaderView() const { return _tabHeaderView; }
    QDOSXView *currentTabContentView() const { return _contentView; }
    QDOSXTessellation *tessellation() const { return _tessellation; }
    // The running slide, if any.
    QPropertyAnimation *slideAnimation() const { return _slide; }
    double slideProgress() const { return _slideProgress; }
    void setSlideProgress(double progress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishSlide();
    // The focus was in a pane that slid away: it goes to the new pane's
    // header button.
    void focusHeaderButton(long long index);

    unsigned _headerType;
    std::vector<QPointer<QDOSXTabViewTab>> _tabs;
    long long _currentTabIndex = 0;
    double _verticalPadding = 4;
    double _interHeaderButtonSpacing = 4;
    double _minimumHeaderButtonWidth = 10;
    double _headerBarHeight = 32;
    double _headerButtonHeight = 24;
    QDOSXView *_tabHeaderView;
    QDOSXView *_contentView;
    QDOSXTessellation *_tessellation;
    std::shared_ptr<qd::TabViewColourScheme> _colourScheme;
    std::function<void(QDOSXTabView *)> _changeHandler;
    QPropertyAnimation *_slide = nullptr;
    double _slideProgress = 1;
    std::vector<pf::Rect> _slideFrom;
    std::vector<pf::Rect> _slideTo;
};
