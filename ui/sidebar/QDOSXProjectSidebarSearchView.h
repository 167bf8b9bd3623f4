#pragma once

// The sidebar's Search pane: a tab view with the text search (find and
// replace across the project's files) and the tag search (sections, figures,
// tables, labels, citations, files and lines by name).

#include <QPointer>

#include <functional>
#include <memory>

#include "app/search/GlobalSearchController.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"

namespace qd {
class GlobalSearchOutcome;
class JumpDelegate;
class TagSearchDatabaseProvider;
} // namespace qd

class QDOSXProjectTextSearchView;
class QDOSXProjectTagSearchView;

class QDOSXProjectSidebarSearchView : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarSearchView(const pf::Rect &frame,
                                  const std::weak_ptr<qd::TagSearchDatabaseProvider> &tagDatabaseProvider,
                                  const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent = nullptr);

    std::function<void(const qd::GlobalSearchInput &)> globalSearchInitiator() const;
    void setGlobalSearchInitiator(std::function<void(const qd::GlobalSearchInput &)> initiator);
    std::function<void()> textSearchEscapeKeyHandler() const;
    void setTextSearchEscapeKeyHandler(std::function<void()> handler);
    std::function<void(bool)> caseSensitivitySetter() const;
    void setCaseSensitivitySetter(std::function<void(bool)> setter);
    std::function<void()> tagSearchEscapeKeyHandler() const;
    void setTagSearchEscapeKeyHandler(std::function<void()> handler);

    void setGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome);
    void showTextSearchPaneFocusingSearchField(bool focus, const QString &prefillTerm);
    void showTagSearchPaneFocusingSearchField(bool focus);

    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    QDOSXTabView *tabContainerView() const { return _tabContainerView; }
    QDOSXProjectTextSearchView *textSearchView() const { return _textSearchView; }
    QDOSXProjectTagSearchView *tagSearchView() const { return _tagSearchView; }
    int64_t textSearchViewTabIndex() const { return _textSearchViewTabIndex; }
    int64_t tagSearchViewTabIndex() const { return _tagSearchViewTabIndex; }

private:
    void setupTabs(const std::weak_ptr<qd::TagSearchDatabaseProvider> &tagDatabaseProvider);

    QDOSXTabView *_tabContainerView = nullptr;
    QDOSXProjectTextSearchView *_textSearchView = nullptr;
    QDOSXProjectTagSearchView *_tagSearchView = nullptr;
    int64_t _textSearchViewTabIndex = 0;
    int64_t _tagSearchViewTabIndex = 1;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
};
