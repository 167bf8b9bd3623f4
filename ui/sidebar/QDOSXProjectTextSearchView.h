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
#include "ui/widgets/table/QDOSXTableView.h"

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

// The search field: options and recent searches in the menu of its
// magnifier.
class QDOSXProjectTextSearchSearchField : public sidebar::SearchField {
    Q_OBJECT
public:
    static constexpr int maximumRecentSearches = 10;
    static constexpr int searchFieldIgnoreCaseMenuItemTag = 101;
    static constexpr int searchFieldRegularExpressionMenuItemTag = 102;
    static const char *recentsAutosaveName() { return "Project Text Search Menu Recent Austosaves"; }

    explicit QDOSXProjectTextSearchSearchField(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);

    bool ignoreCase() const { return _ignoreCase; }
    bool treatAsRegex() const { return _treatAsRegex; }
    std::function<void(bool)> caseSensitivitySetter() const { return _caseSensitivitySetter; }
    void setCaseSensitivitySetter(std::function<void(bool)> setter) { _caseSensitivitySetter = std::move(setter); }
    // Toggles the option of the tag (101, 102) as its menu item does.
    void searchFieldMenuItemSelected(int tag);

    // Most recent first, kept in the user's defaults.
    std::vector<QString> recentSearches() const;
    void addRecentSearch(const QString &term);
    void clearRecentSearches();
    // A recent search picked from the menu (after it is put into the field).
    void setRecentSearchChosenHandler(std::function<void()> handler) { _recentChosen = std::move(handler); }

private:
    void buildMenu(QMenu *menu);

    bool _ignoreCase = true;
    bool _treatAsRegex = false;
    std::function<void(bool)> _caseSensitivitySetter;
    std::function<void()> _recentChosen;
};

// The row of one file.
class QDOSXProjectTextSearchResultsHeaderCellData : public QDOSXTableHeaderCellData {
public:
    explicit QDOSXProjectTextSearchResultsHeaderCellData(const std::shared_ptr<qd::GlobalSearchResultSet> &resultSet);
    std::shared_ptr<qd::GlobalSearchResultSet> resultSet() const { return _resultSet; }
    const char *className() const override { return "QDOSXProjectTextSearchResultsHeaderCellData"; }

private:
    std::shared_ptr<qd::GlobalSearchResultSet> _resultSet;
};

// The row of one match.
class QDOSXProjectTextSearchResultsCellData : public QDOSXTableCellData {
public:
    QDOSXProjectTextSearchResultsCellData(const std::shared_ptr<qd::GlobalSearchResult> &result,
                                          const QString &fileName, uint64_t resultIndex);
    std::shared_ptr<qd::GlobalSearchResult> result() const { return _result; }
    QString fileName() const { return _fileName; }
    uint64_t resultIndex() const { return _resultIndex; }
    // "<line>. <context>", and "replaced" once it is.
    QString accessibleText() const override;
    // "<file name or unsaved>:<line>".
    QString accessibilityIdentifier() const;
    const char *className() const override { return "QDOSXProjectTextSearchResultsCellData"; }

private:
    std::shared_ptr<qd::GlobalSearchResult> _result;
    QString _fileName;
    uint64_t _resultIndex;
};

class QDOSXProjectTextSearchResultsCellView : public QDOSXTableCellView {
    Q_OBJECT
public:
    QDOSXProjectTextSearchResultsCellView(const pf::Rect &frame,
                                          const std::shared_ptr<QDOSXProjectTextSearchResultsCellData> &data);

    std::shared_ptr<QDOSXTableCellData> data() const override { return _data; }
    void setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell) override;
    void update();
    void recomputeContentViewTessellation() override;
    void updateLabelTextColoursForBackgroundStyle(int style) override;
    void viewDidChangeEffectiveAppearance() override;
    bool ticked() const;
    void setTicked(bool ticked);

    QDOSXAttributedLabel *titleField() const { return _titleField; }
    QDOSXLabel *lineNumberField() const { return _lineNumberField; }
    QDOSXImageView *tickView() const { return _tickView; }

private:
    std::shared_ptr<QDOSXProjectTextSearchResultsCellData> _data;
    QDOSXAttributedLabel *_titleField = nullptr;
    QDOSXLabel *_lineNumberField = nullptr;
    QDOSXImageView *_tickView = nullptr;
    QDOSXTilePtr _numberTile;
    QDOSXTilePtr _titleTile;
    QDOSXTilePtr _tickViewTile;
};

// The search field, the replacement field and their buttons.
class QDOSXProjectTextSearchInputView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjectTextSearchInputView(const pf::Rect &frame, QWidget *parent = nullptr);

    QDOSXProjectTextSearchSearchField *searchField() const { return _searchField; }
    pf::Button *searchButton() const { return _searchButton; }
    QDOSXInputField *replacementField() const { return _replacementField; }
    pf::Button *replaceButton() const { return _replaceButton; }
    pf::Button *replaceAllButton() const { return _replaceAllButton; }
    uint64_t searchResultCount() const { return _searchResultCount; }
    void setSearchResultCount(uint64_t count);
    // Replace and Replace All work only with a replacement and results.
    void updateReplaceButtons();

private:
    QDOSXProjectTextSearchSearchField *_searchField;
    pf::Button *_searchButton;
    QDOSXInputField *_replacementField;
    pf::Button *_replaceButton;
    pf::Button *_replaceAllButton;
    uint64_t _searchResultCount = 0;
};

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
