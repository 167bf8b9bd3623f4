#pragma once

#include <QPointer>
#include <QPropertyAnimation>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTabViewTab.h"

enum QDOSXTabViewHeaderType : unsigned {
    QDOSXTabViewHeaderTypeText = 0,
    QDOSXTabViewHeaderTypeIcon = 1,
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
