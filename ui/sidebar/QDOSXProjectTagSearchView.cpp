#include "ui/sidebar/QDOSXProjectTagSearchView.h"

#include <algorithm>

#include <QAccessible>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/resources/Image.h"
#include "app/resources/InterfaceStyle.h"
#include "app/search/TagSearch.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/sidebar/QDOSXProjectTagSearchResultsCellData.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXProjectTagSearchView::QDOSXProjectTagSearchView(
    const pf::Rect &frame, const std::weak_ptr<qd::TagSearchDatabaseProvider> &tagDatabaseProvider,
    const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent)
    : QDOSXView(frame, parent), _tagDatabaseProvider(tagDatabaseProvider), _jumpDelegate(jumpDelegate)
{
    auto *style = qd::InterfaceStyle::shared();
    auto *inputView = new QDOSXView(pf::Rect(0, 0, 100, 30));
    inputView->setBorderComponents(4);
    inputView->setBorderColour(style->borderColour());
    _searchField = new sidebar::SearchField(pf::Rect(0, 0, 100, 22));
    _searchField->lineEdit()->setFont(pf::qFontFromFont(style->smallFont()));
    _searchField->setPlaceholder(QStringLiteral("Search for a tag..."));
    _searchField->lineEdit()->setToolTip(QStringLiteral("Search for a tag..."));
    _searchField->setAccessibilityTitle(QStringLiteral("Tag Search Field"));
    auto *inputLayout = new QVBoxLayout(inputView);
    inputLayout->setContentsMargins(4, 4, 4, 4);
    inputLayout->addWidget(_searchField);
    QPointer<QDOSXProjectTagSearchView> self(this);
    _searchField->setTextChangeHandler([self](const QString &) {
        if (self) {
            self->fetchMatchingTags();
        }
    });
    _searchField->setCommandHandler([self](sidebar::FieldCommand command) { return self && self->doCommand(command); });

    auto *resultsContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    auto *stack = new QVBoxLayout(resultsContainer);
    stack->setContentsMargins(0, 0, 0, 0);
    _placeholderView = sidebar::makePlaceholder(
        {QStringLiteral("Tag Search"),
         QStringLiteral("Search for navigation tags such as sections, labels, etc across the whole project"),
         QStringLiteral("Type the first two letters of the navigation tag to start the search")},
        QStringLiteral("Tag Search Results Placeholder"));
    stack->addWidget(_placeholderView);

    _tableContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    auto *tableColumn = new QVBoxLayout(_tableContainer);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    _summaryLabel = sidebar::makeSummaryLabel(QStringLiteral("Tag Search Result Count"));
    tableColumn->addWidget(_summaryLabel);
    setupTable();
    tableColumn->addWidget(_table, 1);
    stack->addWidget(_tableContainer);
    _tableContainer->hide();

    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    inputView->setFixedHeight(30);
    content->addWidget(inputView);
    content->addWidget(resultsContainer, 1);

    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Tag Search Section"));
    setAccessibilityIdentifier(QStringLiteral("Tag Search Section"));
}

void QDOSXProjectTagSearchView::setupTable()
{
    _table = sidebar::makeResultsTable(QStringLiteral("Tag Search Results Table"));
    // Every row is a single row's height.
    _table->underlyingOutlineView()->setUniformRowHeights(true);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto tag = std::dynamic_pointer_cast<QDOSXProjectTagSearchResultsCellData>(cell)) {
            tag->fillInDetailAndIcon();
            auto *view = new QDOSXTableDetailCellView(pf::Rect(), tag);
            if (auto *icon = view->iconView()) {
                icon->setToolTip(tag->kindName());
            }
            view->styleAllLabels();
            return view;
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    std::weak_ptr<qd::JumpDelegate> jump = _jumpDelegate;
    _table->setClickHandler([jump](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto tag = std::dynamic_pointer_cast<QDOSXProjectTagSearchResultsCellData>(cell);
        auto delegate = jump.lock();
        if (kind != 1 || !tag || !tag->result() || !delegate) {
            return;
        }
        delegate->jumpToLocation(tag->result()->location(), true, true, [](bool) {});
    });
    QPointer<QDOSXProjectTagSearchView> self(this);
    _appAppearanceSizeScaleObservableToken =
        qd::InterfaceStyle::shared()->sizeScaleObservable()->addObserverBlock([self] {
            sidebar::onMainThread([self] {
                if (self) {
                    self->reloadTable();
                }
            });
        });
    reloadTable();
}

void QDOSXProjectTagSearchView::reloadTable()
{
    _table->reloadData();
    // Tags are rows of one level: there is nothing to open when none has
    // rows of its own.
    const auto &rows = _table->rootRow()->childRows();
    if (std::any_of(rows.begin(), rows.end(),
                    [](const QDOSXTableRowPtr &row) { return row && (row->isGroup() || !row->childRows().empty()); })) {
        _table->expandRow(_table->rootRow(), true);
    }
}

void QDOSXProjectTagSearchView::focusSearchField()
{
    _searchField->focusField();
}

void QDOSXProjectTagSearchView::fetchMatchingTags()
{
    auto provider = _tagDatabaseProvider.lock();
    if (!provider) {
        return;
    }
    const QString text = _searchField->text();
    std::vector<std::shared_ptr<qd::TagSearchResult>> results;
    if (!text.isEmpty()) {
        if (auto database = provider->tagSearchDatabase()) {
            results = database->matchingTags(stringFromQString(text));
        }
    }
    std::vector<QDOSXTableRowPtr> rows;
    uint64_t index = 1;
    for (const auto &result : results) {
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXProjectTagSearchResultsCellData>(result, index++)});
        row->setRowHeight({false, singleRowHeight});
        rows.push_back(row);
    }
    _table->rootRow()->setChildRows(std::move(rows));
    reloadTable();
    updateSearchSummaryWithResultCount(static_cast<int64_t>(results.size()));
    const bool hidePlaceholder = !results.empty() || text.size() >= 2;
    _placeholderView->setVisible(!hidePlaceholder);
    _tableContainer->setVisible(hidePlaceholder);
}

void QDOSXProjectTagSearchView::updateSearchSummaryWithResultCount(int64_t count)
{
    const QString text = QStringLiteral("%1 result%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
    _summaryLabel->setText(text);
    _summaryLabel->setAccessibilityValue(text);
    _summaryLabel->setAccessibilityIdentifier(QString::number(static_cast<int>(count)));
}

bool QDOSXProjectTagSearchView::doCommand(sidebar::FieldCommand command)
{
    switch (command) {
    case sidebar::FieldCommand::InsertNewline:
        if (!_table->selectedRow()) {
            _table->selectNextRow();
        }
        return true;
    case sidebar::FieldCommand::Cancel:
        if (_escapeKeyHandler) {
            auto handler = _escapeKeyHandler;
            handler();
        }
        return true;
    case sidebar::FieldCommand::MoveDown: _table->selectNextRow(); return true;
    case sidebar::FieldCommand::MoveUp:
        if (_table->selectedRow() && _table->indexOfSelectedRow() > 0) {
            _table->selectPreviousRow();
        }
        return true;
    }
    return false;
}
