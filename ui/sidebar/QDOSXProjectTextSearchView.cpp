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

using zkc::qStringFromString;
using zkc::stringFromQString;

// ---------------------------------------------------------------------------
// The search field

QDOSXProjectTextSearchSearchField::QDOSXProjectTextSearchSearchField(const pf::Rect &frame, QWidget *parent)
    : sidebar::SearchField(frame, parent)
{
    lineEdit()->setFont(pf::qFontFromFont(qd::InterfaceStyle::shared()->smallFont()));
    setPlaceholder(QStringLiteral("Search for text..."));
    lineEdit()->setToolTip(QStringLiteral("Search for text or /regex/"));
    setAccessibilityTitle(QStringLiteral("Text Search Field"));
    setMenuBuilder([this](QMenu *menu) { buildMenu(menu); });
}

void QDOSXProjectTextSearchSearchField::buildMenu(QMenu *menu)
{
    menu->setTitle(QStringLiteral("Project Text Search Menu"));
    QPointer<QDOSXProjectTextSearchSearchField> self(this);
    auto option = [&](const QString &title, int tag, bool checked) {
        QAction *item = menu->addAction(title);
        item->setCheckable(true);
        item->setChecked(checked);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [self, tag] {
            if (self) {
                self->searchFieldMenuItemSelected(tag);
            }
        });
    };
    option(QStringLiteral("Ignoring Case"), searchFieldIgnoreCaseMenuItemTag, _ignoreCase);
    option(QStringLiteral("Treat search term as a regex"), searchFieldRegularExpressionMenuItemTag, _treatAsRegex);
    menu->addSeparator();
    QAction *title = menu->addAction(QStringLiteral("Recent Searches"));
    title->setEnabled(false);
    const auto recents = recentSearches();
    if (recents.empty()) {
        menu->addAction(QStringLiteral("No Recent Searches"))->setEnabled(false);
    }
    for (const QString &term : recents) {
        QAction *item = menu->addAction(QStringLiteral("    ") + term);
        connect(item, &QAction::triggered, this, [self, term] {
            if (!self) {
                return;
            }
            self->setText(term);
            if (self->_recentChosen) {
                self->_recentChosen();
            }
        });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Recent Searches"));
    clear->setEnabled(!recents.empty());
    connect(clear, &QAction::triggered, this, [self] {
        if (self) {
            self->clearRecentSearches();
        }
    });
}

void QDOSXProjectTextSearchSearchField::searchFieldMenuItemSelected(int tag)
{
    if (tag == searchFieldIgnoreCaseMenuItemTag) {
        _ignoreCase = !_ignoreCase;
        if (_caseSensitivitySetter) {
            _caseSensitivitySetter(!_ignoreCase);
        }
    } else if (tag == searchFieldRegularExpressionMenuItemTag) {
        _treatAsRegex = !_treatAsRegex;
    }
}

std::vector<QString> QDOSXProjectTextSearchSearchField::recentSearches() const
{
    std::vector<QString> recents;
    for (const auto &term : qd::UserDefaults::shared().stringArrayForKey(zkc::String(recentsAutosaveName()))) {
        if (recents.size() < static_cast<size_t>(maximumRecentSearches)) {
            recents.push_back(qStringFromString(term));
        }
    }
    return recents;
}

void QDOSXProjectTextSearchSearchField::addRecentSearch(const QString &term)
{
    if (term.isEmpty()) {
        return;
    }
    std::vector<zkc::String> updated{stringFromQString(term)};
    for (const QString &old : recentSearches()) {
        if (old != term && updated.size() < static_cast<size_t>(maximumRecentSearches)) {
            updated.push_back(stringFromQString(old));
        }
    }
    qd::UserDefaults::shared().setStringArray(zkc::String(recentsAutosaveName()), updated);
}

void QDOSXProjectTextSearchSearchField::clearRecentSearches()
{
    qd::UserDefaults::shared().setStringArray(zkc::String(recentsAutosaveName()), {});
}

// ---------------------------------------------------------------------------
// Row data

QDOSXProjectTextSearchResultsHeaderCellData::QDOSXProjectTextSearchResultsHeaderCellData(
    const std::shared_ptr<qd::GlobalSearchResultSet> &resultSet)
    : _resultSet(resultSet)
{
    if (resultSet) {
        setTitle(qStringFromString(resultSet->fileName()));
        setBadge(QString::number(static_cast<qlonglong>(resultSet->sortedResults().size())));
        setIcon(sidebar::fileIcon(qStringFromString(resultSet->path())));
    } else {
        setTitle(QStringLiteral("Unknown"));
    }
}

QDOSXProjectTextSearchResultsCellData::QDOSXProjectTextSearchResultsCellData(
    const std::shared_ptr<qd::GlobalSearchResult> &result, const QString &fileName, uint64_t resultIndex)
    : _result(result), _fileName(fileName), _resultIndex(resultIndex)
{
    if (result) {
        setTitle(QStringLiteral(""));
        setIcon(sidebar::tickImage());
    } else {
        setTitle(QStringLiteral("Unknown"));
    }
}

QString QDOSXProjectTextSearchResultsCellData::accessibleText() const
{
    if (!_result) {
        return title();
    }
    QString text = QStringLiteral("%1. %2").arg(_result->lineNumber()).arg(qStringFromString(_result->contextSnippet()));
    if (_result->isReplaced()) {
        text += QStringLiteral(" (replaced)");
    }
    return text;
}

QString QDOSXProjectTextSearchResultsCellData::accessibilityIdentifier() const
{
    return QStringLiteral("%1:%2")
        .arg(_fileName.isEmpty() ? QStringLiteral("unsaved") : _fileName)
        .arg(_result ? _result->lineNumber() : 0);
}

// ---------------------------------------------------------------------------
// The row of one match

QDOSXProjectTextSearchResultsCellView::QDOSXProjectTextSearchResultsCellView(
    const pf::Rect &frame, const std::shared_ptr<QDOSXProjectTextSearchResultsCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _lineNumberField = new QDOSXLabel(pf::Rect(0, 0, 10, 10), contentView());
    _lineNumberField->setMultiline(false);
    _lineNumberField->setHorizontalAlignment(0);
    _lineNumberField->setVerticalAlignment(1);
    _titleField = new QDOSXAttributedLabel(pf::Rect(0, 0, 10, 10), contentView());
    _titleField->setMultiline(false);
    _titleField->setTruncateWithEllipsis(true);
    _titleField->setHorizontalAlignment(1);
    _titleField->setVerticalAlignment(1);
    _tickView = new QDOSXImageView(pf::Rect(0, 0, 10, 10), pf::EdgeInsets(), contentView());
    _tickView->setImage(sidebar::tickImage());
    _tickView->setHorizontalAlignment(2);
    _tickView->setVerticalAlignment(2);
    update();
}

void QDOSXProjectTextSearchResultsCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    _data = std::dynamic_pointer_cast<QDOSXProjectTextSearchResultsCellData>(cell);
    QDOSXTableCellView::setObjectValue(cell);
    update();
}

void QDOSXProjectTextSearchResultsCellView::update()
{
    if (!_data) {
        return;
    }
    auto result = _data->result();
    auto *style = qd::InterfaceStyle::shared();
    const bool white = backgroundStyle() == QDOSXTableBackgroundStyleEmphasized;
    _lineNumberField->setFont(style->boldStandardFont());
    _lineNumberField->setTextColour(style->secondaryTextColour());
    _lineNumberField->setText(result ? QStringLiteral("%1.").arg(result->lineNumber()) : QString());

    if (result) {
        const QString before = qStringFromString(result->textBeforeMatch());
        const QString match = qStringFromString(result->matchedText());
        const QString after = qStringFromString(result->textAfterMatch());
        pf::AttributedString snippet;
        snippet.text = before + match + after;
        snippet.font = pf::qFontFromFont(style->standardFont());
        snippet.colour = pf::qColorFromColour(style->secondaryTextColour());
        snippet.hasColour = true;
        QTextLayout::FormatRange hit;
        hit.start = static_cast<int>(before.size());
        hit.length = static_cast<int>(match.size());
        QColor tint = pf::qColorFromColour(style->accentColour());
        QColor control = pf::qColorFromColour(style->controlBackgroundColour());
        QColor blend((tint.red() + control.red()) / 2, (tint.green() + control.green()) / 2,
                     (tint.blue() + control.blue()) / 2);
        if (!white) {
            hit.format.setBackground(blend);
        }
        hit.format.setForeground(pf::qColorFromColour(style->primaryTextColour()));
        snippet.formats.append(hit);
        _titleField->setAttributedString(snippet);
    } else {
        _titleField->setAttributedString(std::nullopt);
    }
    _lineNumberField->setWhiteout(white);
    _titleField->setWhiteout(white);

    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("Search Result"));
    if (result) {
        const QString file = _data->fileName().isEmpty() ? QStringLiteral("unsaved") : _data->fileName();
        const QString key = QStringLiteral("Search Results Table File %1 Result %2").arg(file).arg(_data->resultIndex());
        _lineNumberField->setAccessibilityLabel(key + QStringLiteral(" Line Number"));
        _lineNumberField->setAccessibilityValue(QString::number(result->lineNumber()));
        _titleField->setAccessibilityLabel(key + QStringLiteral(" Text Found"));
        _titleField->setAccessibilityValue(qStringFromString(result->contextSnippet()));
        setAccessibilityValue(qStringFromString(result->contextSnippet()));
        setAccessibilityIdentifier(_data->accessibilityIdentifier());
    }
    setTicked(result && result->isReplaced());
}

void QDOSXProjectTextSearchResultsCellView::recomputeContentViewTessellation()
{
    double numberWidth = 20;
    if (auto font = _lineNumberField->font()) {
        numberWidth = font->widthOfString(stringFromQString(_lineNumberField->text())) + 6;
    }
    auto result = _data ? _data->result() : nullptr;
    // The tiles are made once and only resized: a replaced tile would take
    // its label along when it goes.
    if (!_tickViewTile) {
        _numberTile = std::make_shared<QDOSXTile>(pf::Size(numberWidth, 0), pf::EdgeInsets{0, 3, 0, 3},
                                                  _lineNumberField);
        _titleTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), defaultTextInsets(), _titleField);
        _tickViewTile = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets{3, 0, 0, 0}, _tickView);
        _tickViewTile->setActive(result && result->isReplaced());
        contentView()->setHeadTiles({_numberTile, _titleTile});
        contentView()->setTailTiles({_tickViewTile});
        contentView()->designateTileAsMainTile(_titleTile, pf::Size(20, 0));
    }
    _numberTile->setSize(pf::Size(numberWidth, 0));
    _tickViewTile->setActive(result && result->isReplaced());
    contentView()->retile();
}

void QDOSXProjectTextSearchResultsCellView::updateLabelTextColoursForBackgroundStyle(int style)
{
    QDOSXTableCellView::updateLabelTextColoursForBackgroundStyle(style);
    // A selected row draws its text white.
    const bool white = style == QDOSXTableBackgroundStyleEmphasized;
    if (_lineNumberField->whiteout() != white || _titleField->whiteout() != white) {
        update();
    }
}

void QDOSXProjectTextSearchResultsCellView::viewDidChangeEffectiveAppearance()
{
    QDOSXTableCellView::viewDidChangeEffectiveAppearance();
    // The snippet's colours follow the new appearance a second later.
    QPointer<QDOSXProjectTextSearchResultsCellView> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self) {
            self->update();
            self->setNeedsDisplay();
        }
    });
}

bool QDOSXProjectTextSearchResultsCellView::ticked() const
{
    return _tickViewTile && _tickViewTile->active();
}

void QDOSXProjectTextSearchResultsCellView::setTicked(bool ticked)
{
    if (!_tickViewTile || ticked == this->ticked()) {
        return;
    }
    _tickViewTile->setActive(ticked);
    contentView()->retile();
}

// ---------------------------------------------------------------------------
// The input view

namespace {

pf::Button *smallButton(const QString &title, const QString &accessibleName)
{
    auto *button = new pf::Button(title);
    pf::applyStylingForContentType(button, 0, false);
    button->setFont(pf::qFontFromFont(qd::InterfaceStyle::shared()->smallFont()));
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace

QDOSXProjectTextSearchInputView::QDOSXProjectTextSearchInputView(const pf::Rect &frame, QWidget *parent)
    : QDOSXView(frame, parent)
{
    auto *style = qd::InterfaceStyle::shared();
    setBorderComponents(4);
    setBorderColour(style->borderColour());
    _searchField = new QDOSXProjectTextSearchSearchField(pf::Rect(0, 0, 100, 22));
    _searchButton = smallButton(QStringLiteral("Search"), QStringLiteral("Start Global Search"));
    _replacementField = new QDOSXInputField(pf::Rect(0, 0, 100, 22),
                                            QStringLiteral("Replacement Text, using $1, $2, ... for regex groups"));
    _replacementField->setFont(style->smallFont());
    _replacementField->setToolTip(QStringLiteral("Replacement Text, using $1, $2, ... for regex groups"));
    _replacementField->setAccessibilityTitle(QStringLiteral("Text Search Replacement Input Field"));
    _replaceButton = smallButton(QStringLiteral("Replace"), QStringLiteral("Start Text Replace"));
    _replaceAllButton = smallButton(QStringLiteral("Replace All"), QStringLiteral("Start Text Replace All"));
    _replaceButton->setEnabled(false);
    _replaceAllButton->setEnabled(false);
    _replacementField->setTextChangeHandler([this](const QString &) { updateReplaceButtons(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addWidget(_searchField);
    auto *searchRow = new QHBoxLayout;
    searchRow->addStretch(1);
    searchRow->addWidget(_searchButton);
    column->addLayout(searchRow);
    column->addWidget(_replacementField);
    auto *replaceRow = new QHBoxLayout;
    replaceRow->addStretch(1);
    replaceRow->addWidget(_replaceButton);
    replaceRow->addWidget(_replaceAllButton);
    column->addLayout(replaceRow);
    _searchField->setMinimumHeight(22);
    _replacementField->setMinimumHeight(22);
    setTabOrder(_searchField->lineEdit(), _searchButton);
    setTabOrder(_searchButton, _replacementField->underlyingTextField());
    setTabOrder(_replacementField->underlyingTextField(), _replaceButton);
    setTabOrder(_replaceButton, _replaceAllButton);
}

void QDOSXProjectTextSearchInputView::setSearchResultCount(uint64_t count)
{
    if (count == _searchResultCount) {
        return;
    }
    _searchResultCount = count;
    updateReplaceButtons();
}

void QDOSXProjectTextSearchInputView::updateReplaceButtons()
{
    const bool enabled = !_replacementField->text().isEmpty() && _searchResultCount != 0;
    if (enabled == _replaceButton->isEnabled()) {
        return;
    }
    _replaceButton->setEnabled(enabled);
    _replaceAllButton->setEnabled(enabled);
}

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
        QMetaObject::invokeMethod(this, [self] {
            if (self) {
                self->flushPendingOutcome();
            }
        }, Qt::QueuedConnection);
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
