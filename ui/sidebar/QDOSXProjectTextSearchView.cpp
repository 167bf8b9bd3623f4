#include "ui/sidebar/QDOSXProjectTextSearchView.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/UserDefaults.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/search/GlobalSearchResults.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarRowImages.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsHeaderCellData.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsCellData.h"
#include "ui/sidebar/QDOSXProjectTextSearchResultsCellView.h"
#include "ui/sidebar/QDOSXProjectTextSearchInputView.h"
#include "ui/widgets/table/QDOSXTableHeaderCellView.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

// ---------------------------------------------------------------------------
// The search field

// ---------------------------------------------------------------------------
// Row data

// ---------------------------------------------------------------------------
// The row of one match

// ---------------------------------------------------------------------------
// The input view

// ---------------------------------------------------------------------------
// The tab

QDOSXProjectTextSearchView::QDOSXProjectTextSearchView(const pf::Rect &frame,
                                                       const std::weak_ptr<qd::JumpDelegate> &jumpDelegate,
                                                       QWidget *parent)
    : QDOSXView(frame, parent), _jumpDelegate(jumpDelegate)
{
    _inputView = new QDOSXProjectTextSearchInputView(pf::Rect(0, 0, 100, 108));
    auto *field = _inputView->searchField();
    QPointer<QDOSXProjectTextSearchView> self(this);
    field->setCommandHandler([self](sidebar::FieldCommand command) {
        if (!self) {
            return false;
        }
        if (command == sidebar::FieldCommand::InsertNewline) {
            self->initiateSearch();
            return true;
        }
        if (command == sidebar::FieldCommand::Cancel) {
            if (self->_escapeKeyHandler) {
                self->_escapeKeyHandler();
            }
            return true;
        }
        return false;
    });
    field->setTextChangeHandler([self](const QString &) {
        if (self) {
            self->searchTextChanged();
        }
    });
    field->setRecentSearchChosenHandler([self] {
        if (self) {
            self->initiateSearch();
        }
    });
    _inputView->searchButton()->setClickHandler([self](pf::Button *) {
        if (self) {
            self->initiateSearch();
        }
    });
    _inputView->replaceButton()->setClickHandler([self](pf::Button *) {
        if (self) {
            self->replace();
        }
    });
    _inputView->replaceAllButton()->setClickHandler([self](pf::Button *) {
        if (self) {
            self->replaceAll();
        }
    });

    _resultsContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    auto *stack = new QVBoxLayout(_resultsContainer);
    stack->setContentsMargins(0, 0, 0, 0);
    _placeholderView = sidebar::makePlaceholder(
        {QStringLiteral("Text Search"), QStringLiteral("Search the document source across whole project")},
        QStringLiteral("Text Search Results Placeholder"));
    stack->addWidget(_placeholderView);

    _tableContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    auto *tableColumn = new QVBoxLayout(_tableContainer);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    _summaryLabel = sidebar::makeSummaryLabel(QStringLiteral("Text Search Result Count"));
    tableColumn->addWidget(_summaryLabel);
    setupTable();
    tableColumn->addWidget(_table, 1);
    stack->addWidget(_tableContainer);
    _tableContainer->hide();

    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    _inputView->setFixedHeight(108);
    content->addWidget(_inputView);
    content->addWidget(_resultsContainer, 1);

    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Text Search Section"));
    setAccessibilityIdentifier(QStringLiteral("Text Search Section"));
}

QDOSXProjectTextSearchView::~QDOSXProjectTextSearchView() = default;

void QDOSXProjectTextSearchView::setupTable()
{
    _table = sidebar::makeResultsTable(QStringLiteral("Global Search Results Table"));
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto header = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsHeaderCellData>(cell)) {
            auto *view = new QDOSXTableHeaderCellView(pf::Rect(0, 0, 10, 10), header);
            view->styleAllLabels();
            return view;
        }
        if (auto match = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(cell)) {
            return new QDOSXProjectTextSearchResultsCellView(pf::Rect(), match);
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    std::weak_ptr<qd::JumpDelegate> jump = _jumpDelegate;
    // A match row jumps the editor to its place: on a click, on each move of
    // the selection, and on Return.
    _table->setClickHandler([jump](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t) {
        auto match = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(cell);
        auto delegate = jump.lock();
        if (!match || !match->result() || !delegate) {
            return;
        }
        delegate->jumpToLocation(match->result(), true, true, nullptr);
    });
    QPointer<QDOSXProjectTextSearchView> self(this);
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

void QDOSXProjectTextSearchView::reloadTable()
{
    _table->reloadData();
    _table->expandRow(_table->rootRow(), true);
}

std::function<void(bool)> QDOSXProjectTextSearchView::caseSensitivitySetter() const
{
    return _inputView->searchField()->caseSensitivitySetter();
}

void QDOSXProjectTextSearchView::setCaseSensitivitySetter(std::function<void(bool)> setter)
{
    _inputView->searchField()->setCaseSensitivitySetter(std::move(setter));
}

void QDOSXProjectTextSearchView::setGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome)
{
    _pendingOutcome.reset();
    showOutcome(outcome);
}

void QDOSXProjectTextSearchView::takeGlobalSearchResultOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome)
{
    // A running search sends a snapshot each time its hits double and after
    // each file: only the latest one waiting is shown.
    const bool scheduled = _pendingOutcome.has_value();
    _pendingOutcome = outcome;
    if (!scheduled) {
        QPointer<QDOSXProjectTextSearchView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) {
                    self->flushPendingOutcome();
                }
            },
            Qt::QueuedConnection);
    }
}

void QDOSXProjectTextSearchView::flushPendingOutcome()
{
    if (!_pendingOutcome) {
        return;
    }
    auto outcome = *_pendingOutcome;
    _pendingOutcome.reset();
    showOutcome(outcome);
}

void QDOSXProjectTextSearchView::showOutcome(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome)
{
    _outcome = outcome;
    std::vector<QDOSXTableRowPtr> groups;
    if (outcome) {
        uint64_t index = 1;
        for (const auto &set : outcome->resultSets()) {
            auto group = QDOSXTableRowData::create(true);
            group->setCells({std::make_shared<QDOSXProjectTextSearchResultsHeaderCellData>(set)});
            group->setRowHeight({false, singleRowHeight});
            std::vector<QDOSXTableRowPtr> children;
            const QString fileName = qStringFromString(set->fileName());
            for (const auto &result : set->sortedResults()) {
                auto row = QDOSXTableRowData::create(false);
                row->setCells({std::make_shared<QDOSXProjectTextSearchResultsCellData>(result, fileName, index++)});
                row->setRowHeight({false, singleRowHeight});
                children.push_back(row);
            }
            group->setChildRows(std::move(children));
            groups.push_back(group);
        }
    }
    _table->rootRow()->setChildRows(std::move(groups));
    reloadTable();
    updateSearchSummary();
    _inputView->setSearchResultCount(outcome ? static_cast<uint64_t>(outcome->resultCount()) : 0);
    const bool fieldEmpty = _inputView->searchField()->text().isEmpty();
    if (outcome && !fieldEmpty) {
        _placeholderView->hide();
        _tableContainer->show();
    } else if (!outcome && fieldEmpty) {
        _tableContainer->hide();
        _placeholderView->show();
    }
}

void QDOSXProjectTextSearchView::updateSearchSummary()
{
    QString text = QStringLiteral("No results found");
    QString identifier = QStringLiteral("0,0");
    if (_outcome) {
        text = qStringFromString(_outcome->summaryText());
        identifier = QStringLiteral("%1,%2")
                         .arg(static_cast<int>(_outcome->resultCount()))
                         .arg(static_cast<int>(_outcome->resultSets().size()));
    }
    _summaryLabel->setText(text);
    _summaryLabel->setToolTip(text);
    _summaryLabel->setAccessibilityValue(text);
    _summaryLabel->setAccessibilityIdentifier(identifier);
}

void QDOSXProjectTextSearchView::searchTextChanged()
{
    clearTable();
}

void QDOSXProjectTextSearchView::focusSearchField()
{
    _inputView->searchField()->focusField();
}

void QDOSXProjectTextSearchView::setSearchTerm(const QString &term)
{
    if (!term.isEmpty()) {
        _inputView->searchField()->setText(term);
    }
}

void QDOSXProjectTextSearchView::initiateSearch()
{
    if (!_globalSearchInitiator) {
        return;
    }
    auto *field = _inputView->searchField();
    qd::GlobalSearchInput input;
    input.text = stringFromQString(field->text());
    input.treatAsRegex = field->treatAsRegex();
    field->addRecentSearch(field->text());
    auto initiator = _globalSearchInitiator;
    initiator(input);
}

std::optional<QString> QDOSXProjectTextSearchView::validatedReplaceString() const
{
    QString text = _inputView->replacementField()->text();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

void QDOSXProjectTextSearchView::replace()
{
    auto replacement = validatedReplaceString();
    if (!replacement || !_outcome) {
        return;
    }
    std::shared_ptr<qd::GlobalSearchResult> chosen;
    QDOSXTableRowPtr chosenRow;
    if (auto selected = _table->selectedRow()) {
        auto match = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(selected->primaryCell());
        if (!match) {
            return;
        }
        chosen = match->result();
        chosenRow = selected;
    } else {
        for (const auto &group : _table->rootRow()->childRows()) {
            for (const auto &row : group->childRows()) {
                auto match = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(row->primaryCell());
                if (match && match->result() && !match->result()->isReplaced()) {
                    chosen = match->result();
                    chosenRow = row;
                    break;
                }
            }
            if (chosen) {
                break;
            }
        }
    }
    if (!chosen || chosen->isReplaced()) {
        return;
    }
    auto controller = chosen->controller();
    if (!controller) {
        return;
    }
    QPointer<QDOSXTableView> table(_table);
    controller->replaceWithCompletion(chosen, stringFromQString(*replacement), [table, chosenRow](bool) {
        if (table) {
            table->reloadRow(chosenRow, false);
        }
    });
}

void QDOSXProjectTextSearchView::replaceAll()
{
    auto replacement = validatedReplaceString();
    if (!replacement || !_outcome) {
        return;
    }
    auto controller = _outcome->controller();
    if (!controller) {
        return;
    }
    QPointer<QDOSXTableView> table(_table);
    controller->replaceResultsWithCompletion(_outcome, stringFromQString(*replacement), [table](bool) {
        if (table) {
            table->reloadData();
        }
    });
}
