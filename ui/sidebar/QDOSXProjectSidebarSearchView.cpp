#include "ui/sidebar/QDOSXProjectSidebarSearchView.h"

#include <QAccessible>

#include "ui/sidebar/QDOSXProjectTagSearchView.h"
#include "ui/sidebar/QDOSXProjectTextSearchView.h"

QDOSXProjectSidebarSearchView::QDOSXProjectSidebarSearchView(
    const pf::Rect &frame, const std::weak_ptr<qd::TagSearchDatabaseProvider> &tagDatabaseProvider,
    const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent)
    : QDOSXView(frame, parent), _jumpDelegate(jumpDelegate)
{
    setAutoresizesSubviews(true);
    setupTabs(tagDatabaseProvider);
    addSubview(_tabContainerView);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("Search Pane"));
    setAccessibleDescription(QStringLiteral("Search Pane"));
}

void QDOSXProjectSidebarSearchView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    if (_tabContainerView) {
        _tabContainerView->setFrame(bounds());
    }
}

void QDOSXProjectSidebarSearchView::setupTabs(const std::weak_ptr<qd::TagSearchDatabaseProvider> &tagDatabaseProvider)
{
    _tabContainerView = new QDOSXTabView(bounds(), true, QDOSXTabViewHeaderTypeText);
    _tabContainerView->setHeaderButtonHeight(20, 3);
    _tabContainerView->setMinimumHeaderButtonWidth(16);
    _tabContainerView->setInterHeaderButtonSpacing(6);
    _tabContainerView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    pf::Rect frame = bounds();
    frame.size.height = std::max(0.0, frame.size.height - 20);
    _textSearchView = new QDOSXProjectTextSearchView(frame, _jumpDelegate);
    auto *textTab = new QDOSXTabViewTab(_textSearchView, QStringLiteral("Text Search"), nullptr,
                                        QStringLiteral("Search the text in your project files..."));
    _tagSearchView = new QDOSXProjectTagSearchView(frame, tagDatabaseProvider, _jumpDelegate);
    auto *tagTab = new QDOSXTabViewTab(_tagSearchView, QStringLiteral("Tag Search"), nullptr,
                                       QStringLiteral("Search for navigation tags across your project..."));
    _textSearchViewTabIndex = 0;
    _tagSearchViewTabIndex = 1;
    _tabContainerView->setTabs({textTab, tagTab});
}

std::function<void(const qd::GlobalSearchInput &)> QDOSXProjectSidebarSearchView::globalSearchInitiator() const
{
    return _textSearchView->globalSearchInitiator();
}

void QDOSXProjectSidebarSearchView::setGlobalSearchInitiator(
    std::function<void(const qd::GlobalSearchInput &)> initiator)
{
    _textSearchView->setGlobalSearchInitiator(std::move(initiator));
}

std::function<void()> QDOSXProjectSidebarSearchView::textSearchEscapeKeyHandler() const
{
    return _textSearchView->escapeKeyHandler();
}

void QDOSXProjectSidebarSearchView::setTextSearchEscapeKeyHandler(std::function<void()> handler)
{
    _textSearchView->setEscapeKeyHandler(std::move(handler));
}

std::function<void(bool)> QDOSXProjectSidebarSearchView::caseSensitivitySetter() const
{
    return _textSearchView->caseSensitivitySetter();
}

void QDOSXProjectSidebarSearchView::setCaseSensitivitySetter(std::function<void(bool)> setter)
{
    _textSearchView->setCaseSensitivitySetter(std::move(setter));
}

std::function<void()> QDOSXProjectSidebarSearchView::tagSearchEscapeKeyHandler() const
{
    return _tagSearchView->escapeKeyHandler();
}

void QDOSXProjectSidebarSearchView::setTagSearchEscapeKeyHandler(std::function<void()> handler)
{
    _tagSearchView->setEscapeKeyHandler(std::move(handler));
}

void QDOSXProjectSidebarSearchView::setGlobalSearchResultOutcome(
    const std::shared_ptr<qd::GlobalSearchOutcome> &outcome)
{
    _textSearchView->setGlobalSearchResultOutcome(outcome);
}

void QDOSXProjectSidebarSearchView::showTextSearchPaneFocusingSearchField(bool focus, const QString &prefillTerm)
{
    _tabContainerView->setCurrentTabIndex(_textSearchViewTabIndex);
    _textSearchView->setSearchTerm(prefillTerm);
    if (focus) {
        _textSearchView->focusSearchField();
    }
}

void QDOSXProjectSidebarSearchView::showTagSearchPaneFocusingSearchField(bool focus)
{
    _tabContainerView->setCurrentTabIndex(_tagSearchViewTabIndex);
    if (focus) {
        _tagSearchView->focusSearchField();
    }
}
