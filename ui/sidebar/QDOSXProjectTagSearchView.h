#pragma once

// The tag search of the sidebar's Search pane: as the user types, the
// project's files, table-of-contents entries, figures, tables, labels and
// citations whose names hold the typed letters in order (and "Line N" for a
// number), each row jumping the editor to its place.

#include <QPointer>

#include <functional>
#include <memory>

#include "ui/sidebar/platform/SearchField.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace qd {
class JumpDelegate;
class TagSearchDatabaseProvider;
class TagSearchResult;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXProjectTagSearchView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 36;

    QDOSXProjectTagSearchView(const pf::Rect &frame,
                              const std::weak_ptr<qd::TagSearchDatabaseProvider> &tagDatabaseProvider,
                              const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent = nullptr);

    void reloadTable();
    void focusSearchField();
    // Searches for the field's text and shows the results.
    void fetchMatchingTags();
    void updateSearchSummaryWithResultCount(int64_t count);

    std::function<void()> escapeKeyHandler() const { return _escapeKeyHandler; }
    void setEscapeKeyHandler(std::function<void()> handler) { _escapeKeyHandler = std::move(handler); }

    sidebar::SearchField *searchField() const { return _searchField; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXView *tableContainer() const { return _tableContainer; }
    QDOSXTableView *table() const { return _table; }
    QDOSXLabel *summaryLabel() const { return _summaryLabel; }

private:
    bool doCommand(sidebar::FieldCommand command);
    void setupTable();

    sidebar::SearchField *_searchField = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXView *_tableContainer = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXLabel *_summaryLabel = nullptr;
    std::weak_ptr<qd::TagSearchDatabaseProvider> _tagDatabaseProvider;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
    std::shared_ptr<zkc::Deferred> _appAppearanceSizeScaleObservableToken;
    std::function<void()> _escapeKeyHandler;
};
