#pragma once

// The text search of the sidebar's Search pane: a search field with its
// options menu (ignore case, regular expression, recent searches), a
// replacement field with Replace and Replace All, a summary line and a table
// of the matches grouped by file. Searches start through the initiator the
// window installs; outcomes come back through setGlobalSearchResultOutcome;
// a match row jumps the editor there; replacing goes to the search
// controller that found the matches.

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "app/search/GlobalSearchController.h"
#include "ui/sidebar/platform/SearchField.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/sidebar/QDOSXProjectTextSearchInputView.h"

namespace pf {
class Button;
}
namespace qd {
class GlobalSearchOutcome;
class GlobalSearchResult;
class GlobalSearchResultSet;
class JumpDelegate;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXProjectTextSearchView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 22;

    QDOSXProjectTextSearchView(const pf::Rect &frame, const std::weak_ptr<qd::JumpDelegate> &jumpDelegate,
                               QWidget *parent = nullptr);
    ~QDOSXProjectTextSearchView() override;

    // Shows the outcome now.
    void setGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome);
    // The outcomes of a running search: shown on the next turn of the event
    // loop, the latest of those that came meanwhile.
    void takeGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome);
    // Shows the outcome waiting, if any (the search has ended).
    void flushPendingOutcome();
    std::shared_ptr<qd::GlobalSearchOutcome> outcome() const { return _outcome; }
    void clearTable() { setGlobalSearchResultOutcome(nullptr); }
    void reloadTable();
    void focusSearchField();
    // A non-empty term goes into the field; no search starts.
    void setSearchTerm(const QString &term);
    void initiateSearch();
    void replace();
    void replaceAll();
    // The replacement, or nothing when the field is empty.
    std::optional<QString> validatedReplaceString() const;

    std::function<void()> escapeKeyHandler() const { return _escapeKeyHandler; }
    void setEscapeKeyHandler(std::function<void()> handler) { _escapeKeyHandler = std::move(handler); }
    std::function<void(const qd::GlobalSearchInput &)> globalSearchInitiator() const { return _globalSearchInitiator; }
    void setGlobalSearchInitiator(std::function<void(const qd::GlobalSearchInput &)> initiator)
    {
        _globalSearchInitiator = std::move(initiator);
    }
    std::function<void(bool)> caseSensitivitySetter() const;
    void setCaseSensitivitySetter(std::function<void(bool)> setter);

    QDOSXProjectTextSearchInputView *inputView() const { return _inputView; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXView *tableContainer() const { return _tableContainer; }
    QDOSXTableView *table() const { return _table; }
    QDOSXLabel *summaryLabel() const { return _summaryLabel; }

private:
    void setupTable();
    void showOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome);
    void updateSearchSummary();
    void searchTextChanged();

    QDOSXProjectTextSearchInputView *_inputView = nullptr;
    QDOSXView *_resultsContainer = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXView *_tableContainer = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXLabel *_summaryLabel = nullptr;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
    std::shared_ptr<qd::GlobalSearchOutcome> _outcome;
    std::optional<std::shared_ptr<qd::GlobalSearchOutcome>> _pendingOutcome;
    std::shared_ptr<zkc::Deferred> _appAppearanceSizeScaleObservableToken;
    std::function<void()> _escapeKeyHandler;
    std::function<void(const qd::GlobalSearchInput &)> _globalSearchInitiator;
};
