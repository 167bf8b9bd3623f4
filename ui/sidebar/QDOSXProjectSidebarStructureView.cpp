#include "ui/sidebar/QDOSXProjectSidebarStructureView.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/observe/Deferred.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarDocumentStructureCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureHeaderCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureHeaderRowData.h"
#include "ui/sidebar/SidebarContentsSupport.h"
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"
#include "ui/widgets/table/QDOSXTableHeaderCellView.h"

using sidebarcontents::openRowMenu;
using zkc::qStringFromString;

namespace {

// Work for a view that may be told on any thread, always from a main-queue
// task of its own (the outline may be rebuilt off the main thread).
template <typename View>
std::function<void()> postToMain(QPointer<View> view, std::function<void(View *)> work)
{
    return [view, work] {
        zkc::Queue::mainQueue()->async([view, work] {
            if (view) {
                work(view.data());
            }
        });
    };
}

const char *const kSectionNames[5] = {"Table of Contents Entry", "Figure", "Table", "Label", "Citation"};

// An entry row: the kit's badged view, with the bar at the row's end while
// the editor's cursor lies inside the entry.
class StructureEntryCellView : public QDOSXTableBadgedCellView {
public:
    StructureEntryCellView(const std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> &entry)
        : QDOSXTableBadgedCellView(
              pf::Rect(), std::make_shared<QDOSXTableBadgedCellData>(entry->title(), entry->icon(), QString())),
          _entry(entry)
    {
        setAccessibilityLabel(entry->kind());
        setAccessibilityIdentifier(QString::number(entry->index()));
        setAccessibilityValue(entry->accessibleText());
    }
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override
    {
        QDOSXTableBadgedCellView::drawRect(context, dirtyRect);
        if (_entry && _entry->cursorInside()) {
            QColor colour = pf::qColorFromColour(qd::InterfaceStyle::shared()->accentColour());
            context.painter().fillRect(QRect(width() - 5, 2, 5, height() - 4), colour);
        }
    }

private:
    std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> _entry;
};

} // namespace

QDOSXProjectSidebarStructureView::QDOSXProjectSidebarStructureView(const pf::Rect &frame,
                                                                   const std::shared_ptr<qd::Workspace> &workspace,
                                                                   const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                                                   const std::weak_ptr<qd::JumpDelegate> &jumpDelegate,
                                                                   QWidget *parent)
    : QDOSXView(frame, parent), _workspace(workspace), _metadata(metadata), _jumpDelegate(jumpDelegate)
{
    auto appearance = qd::defaultPlaceholderMessageAppearance();
    _largePlaceholder = new QDOSXPlaceholderView(pf::Rect(0, 0, 10, 10));
    auto scaled = appearance;
    scaled.scale = 1;
    _largePlaceholder->setMessages(
        {QDPlaceholderMessage::withProgressIndicator(QStringLiteral("Analysing document..."), appearance),
         QDPlaceholderMessage::withTitle(QStringLiteral("Your document is being parsed to extract list of contents."),
                                         scaled)});
    _largePlaceholder->setAccessibilityIdentifier(QStringLiteral("Analysing Document Placeholder"));

    _tableContainer = new QWidget;
    auto *column = new QVBoxLayout(_tableContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _analysingStrip = sidebar::makeSummaryLabel(QStringLiteral("Analysing document..."));
    _analysingStrip->setText(QStringLiteral("Analysing document..."));
    _analysingStrip->setFixedHeight(30);
    _analysingStrip->hide();
    column->addWidget(_analysingStrip);
    _blankPlaceholder = sidebar::makePlaceholder(
        {QStringLiteral("Table of Contents Empty"),
         QStringLiteral("No structure markers such as sections and subsections have been defined in this document.")},
        QStringLiteral("Empty Structure Placeholder"));
    _blankPlaceholder->hide();
    column->addWidget(_blankPlaceholder, 1);

    auto *bar = new sidebar::FilterBar(QStringLiteral("Filter Document Structure"));
    _settingsButton = new pf::Button;
    _settingsButton->setIcon(
        QIcon::fromTheme(QStringLiteral("configure"), QIcon::fromTheme(QStringLiteral("preferences-system"))));
    if (_settingsButton->icon().isNull()) {
        _settingsButton->setText(QStringLiteral("…"));
    }
    pf::applyStylingForContentType(_settingsButton, 1, false);
    _settingsButton->setToolTip(QStringLiteral("Choose the level of detail..."));
    _settingsButton->setAccessibleName(QStringLiteral("Document Structure Settings"));
    _settingsMenu = new QMenu(QStringLiteral("Table of Contents Filter Menu"), this);
    _settingsMenu->setAccessibleName(QStringLiteral("Table of Contents Filter Menu"));
    _settingsButton->setClickHandler([this](pf::Button *) {
        _settingsMenu->popup(_settingsButton->mapToGlobal(QPoint(0, _settingsButton->height())));
    });
    bar->addRightItem(new pf::WidgetHost(pf::Rect(0, 0, 20, 20), _settingsButton), bar->standardIconWidth(),
                      pf::EdgeInsets{4, 0, 3, 0}, false);
    auto parameters = std::make_shared<QDOSXTableDisplayParameters>();
    parameters->setAllowsMultipleSelection(true);
    _table = new QDOSXTableView(pf::Rect(0, 0, 10, 10), parameters, bar);
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("Document Structure Table"));
    column->addWidget(_table, 1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_largePlaceholder);
    stack->addWidget(_tableContainer);
    _tableContainer->hide();
    setupTable();

    QPointer<QDOSXProjectSidebarStructureView> self(this);
    if (_workspace) {
        _tokens.push_back(_workspace->observable()->addObserverBlock(
            postToMain<QDOSXProjectSidebarStructureView>(self, [](auto *view) { view->refreshTOC(); })));
    }
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Document Structure"));
}

QDOSXProjectSidebarStructureView::~QDOSXProjectSidebarStructureView() = default;

std::shared_ptr<qd::DocumentStructure::MarkerSet> QDOSXProjectSidebarStructureView::markerSet(int section) const
{
    auto structure = _metadata ? _metadata->documentStructure() : nullptr;
    if (!structure) {
        return nullptr;
    }
    switch (section) {
    case 0: return structure->tocMarkerSet();
    case 1: return structure->figuresMarkerSet();
    case 2: return structure->tablesMarkerSet();
    case 3: return structure->labelsMarkerSet();
    default: return structure->citationsMarkerSet();
    }
}

void QDOSXProjectSidebarStructureView::setupTable()
{
    QPointer<QDOSXProjectSidebarStructureView> self(this);
    _table->setRowViewGenerator(nullptr);
    _table->setCellViewGenerator([self](const QDOSXTableRowPtr &,
                                        const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto header = std::dynamic_pointer_cast<QDOSXProjectSidebarStructureHeaderCellData>(cell)) {
            header->refreshCount();
            auto *view = new QDOSXTableHeaderCellView(pf::Rect(0, 0, 10, 10), header);
            if (auto *badge = view->badgeField()) {
                badge->setAccessibilityLabel(QStringLiteral("%1 with %2 items").arg(header->title(), header->badge()));
            }
            view->setAccessibilityLabel(header->title());
            return view;
        }
        if (auto entry = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(cell)) {
            // Table of contents entries show whether the cursor lies inside
            // them, from when their rows are first drawn.
            if (self && entry->kind() == QLatin1String(kSectionNames[0])) {
                self->watchCursor(entry);
            }
            return new StructureEntryCellView(entry);
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    _table->setRowExpansionStatusChangeHandler([self](const QDOSXTableRowPtr &row, bool expanded) {
        if (!self) {
            return;
        }
        const QString key = self->rowKey(row);
        if (key.isEmpty()) {
            return;
        }
        if (expanded) {
            self->_collapsed.erase(key);
        } else {
            self->_collapsed.emplace(key, true);
        }
    });
    for (int i = 0; i < 5; ++i) {
        _sections[i] = std::make_shared<QDOSXProjectSidebarStructureHeaderRowData>();
        _sections[i]->setParticipatesInFilterResultCount(false);
        _sections[i]->setCells({std::make_shared<QDOSXProjectSidebarStructureHeaderCellData>(markerSet(i))});
        _sections[i]->setRowHeight({false, sectionRowHeight});
    }
    _rootRow = std::make_shared<QDOSXProjectSidebarStructureHeaderRowData>();
    _table->setRootRow(_rootRow);
    std::weak_ptr<qd::JumpDelegate> jump = _jumpDelegate;
    _table->setClickHandler([jump](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto entry = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(cell);
        auto delegate = jump.lock();
        if (!entry || !entry->marker() || !delegate) {
            return;
        }
        if (kind == 1) {
            // The caret goes where the entry's jump lands (its command: a
            // chapter's marker spans the whole chapter, "End Document" the
            // whole document body) and selects nothing, which the next key
            // would replace.
            auto marker = entry->marker();
            auto model = marker->documentModel();
            const zkc::Range range = marker->jumpRange();
            auto start =
                model && range.location >= 0 ? qd::DocumentModelLocation::create(model, range.location, 0) : marker;
            delegate->jumpToLocation(start, true, true, nullptr);
        } else if (kind == 2) {
            delegate->focusEditor();
        }
    });
    if (auto structure = _metadata ? _metadata->documentStructure() : nullptr) {
        _tokens.push_back(structure->tocTreeObservable()->addObserverBlock(
            [post = postToMain<QDOSXProjectSidebarStructureView>(self, [](auto *view) { view->refreshTOC(); })](
                const std::shared_ptr<qd::DocumentStructure::TOCTree> &) { post(); }));
        for (int i = 1; i < 5; ++i) {
            if (auto set = markerSet(i)) {
                _tokens.push_back(set->observable->addObserverBlock(
                    postToMain<QDOSXProjectSidebarStructureView>(self, [i](auto *view) { view->refreshList(i); })));
            }
        }
    }
    _tokens.push_back(qd::InterfaceStyle::shared()->sizeScaleObservable()->addObserverBlock([self] {
        sidebar::onMainThread([self] {
            if (self) {
                self->reloadTable();
            }
        });
    }));
    _table->underlyingOutlineView()->installEventFilter(this);
    _table->underlyingOutlineView()->viewport()->installEventFilter(this);
    _firstParseCompleted = false;
    recomputeTOCRow();
    for (int i = 1; i < 5; ++i) {
        recomputeListRow(i);
    }
    reloadTable();
    expandRowAndChildrenIfPreviouslyExpanded(_sections[0]);
}

// The entry rows a section showed before its update, to be found again for
// the entries that are still there: by their marker, else by the entry's
// place (its file and where it starts there, which moved with the edits),
// kind and title, else by place and kind alone (a title being typed).
class QDOSXProjectSidebarStructureView::EntryRows {
public:
    explicit EntryRows(const QDOSXTableRowPtr &section)
    {
        std::vector<const QDOSXTableRowData *> stack{section.get()};
        while (!stack.empty()) {
            const QDOSXTableRowData *row = stack.back();
            stack.pop_back();
            for (auto it = row->childRows().rbegin(); it != row->childRows().rend(); ++it) {
                if (!*it) {
                    continue;
                }
                add(*it);
                stack.push_back(it->get());
            }
        }
    }

    // The markers of the rows not taken again, which the rows let go of.
    void releaseLeftovers(std::vector<std::shared_ptr<qd::Marker>> &released)
    {
        for (const auto &[marker, row] : _byMarker) {
            if (_taken.count(row.get())) {
                continue;
            }
            auto entry = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell());
            if (entry && entry->marker()) {
                if (entry->cursorWatched()) {
                    entry->marker()->setCursorChangeHandler(nullptr);
                    entry->setCursorWatched(false);
                }
                released.push_back(entry->marker());
                entry->setMarker(nullptr);
            }
        }
    }

    QDOSXTableRowPtr take(const std::shared_ptr<qd::Marker> &marker)
    {
        if (auto found = _byMarker.find(marker.get()); found != _byMarker.end() && !_taken.count(found->second.get())) {
            return claim(found->second);
        }
        auto found = _byPlace.find(placeOf(*marker));
        if (found == _byPlace.end()) {
            return nullptr;
        }
        const QString title = qStringFromString(marker->title());
        QDOSXTableRowPtr loose;
        for (const auto &row : found->second) {
            if (_taken.count(row.get())) {
                continue;
            }
            if (row->primaryCell() && row->primaryCell()->title() == title) {
                return claim(row);
            }
            if (!loose) {
                loose = row;
            }
        }
        return loose ? claim(loose) : nullptr;
    }

private:
    struct Place {
        uint64_t model;
        long long location;
        long long kind;
        bool operator==(const Place &other) const
        {
            return model == other.model && location == other.location && kind == other.kind;
        }
    };
    struct PlaceHash {
        size_t operator()(const Place &place) const
        {
            return std::hash<uint64_t>()(place.model) ^ (std::hash<long long>()(place.location) * 31) ^
                   (std::hash<long long>()(place.kind) * 131);
        }
    };

    static Place placeOf(const qd::Marker &marker)
    {
        long long kind = -1;
        if (auto *scope = dynamic_cast<const qd::ScopeStructureMarker *>(&marker)) {
            kind = 100 + scope->level();
        } else if (auto *item = dynamic_cast<const qd::ItemMarker *>(&marker)) {
            kind = item->kind();
        }
        return Place{marker.modelIdentifier(), marker.range().location, kind};
    }

    void add(const QDOSXTableRowPtr &row)
    {
        auto entry = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell());
        if (!entry || !entry->marker()) {
            return;
        }
        _byMarker.emplace(entry->marker().get(), row);
        _byPlace[placeOf(*entry->marker())].push_back(row);
    }

    QDOSXTableRowPtr claim(const QDOSXTableRowPtr &row)
    {
        _taken.insert(row.get());
        return row;
    }

    std::unordered_map<const qd::Marker *, QDOSXTableRowPtr> _byMarker;
    std::unordered_map<Place, std::vector<QDOSXTableRowPtr>, PlaceHash> _byPlace;
    std::unordered_set<const QDOSXTableRowData *> _taken;
};

QDOSXTableRowPtr QDOSXProjectSidebarStructureView::entryRow(const std::shared_ptr<qd::Marker> &marker, int section,
                                                            uint64_t index, EntryRows &before)
{
    const QString kind = QString::fromLatin1(kSectionNames[section]);
    auto row = before.take(marker);
    auto cell =
        row ? std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell()) : nullptr;
    if (cell && cell->index() == index && cell->title() == qStringFromString(marker->title())) {
        // The same entry shown the same way: the row keeps its cell (and the
        // cell its view), which takes the marker of the new parse.
        if (cell->marker() != marker) {
            const bool watched = cell->cursorWatched();
            if (cell->marker()) {
                if (watched) {
                    cell->marker()->setCursorChangeHandler(nullptr);
                }
                _released.push_back(cell->marker());
            }
            cell->setMarker(marker);
            // The view drawn for the cell stays: the new marker reports to it.
            if (watched) {
                watchCursor(cell);
            }
        }
        return row;
    }
    if (!row) {
        row = QDOSXTableRowData::create(false);
        row->setRowHeight({false, singleRowHeight});
    } else if (cell && cell->marker() && cell->marker() != marker) {
        if (cell->cursorWatched()) {
            cell->marker()->setCursorChangeHandler(nullptr);
        }
        _released.push_back(cell->marker());
    }
    // A new row, or one whose title or number changed: a new cell, so the
    // row is drawn and read out afresh (and its view, when made, watches the
    // cursor).
    row->setCells({std::make_shared<QDOSXProjectSidebarDocumentStructureCellData>(marker, kind, index)});
    return row;
}

std::vector<QDOSXTableRowPtr>
QDOSXProjectSidebarStructureView::childRowsForNode(const std::shared_ptr<qd::DocumentStructure::TOCTree::Node> &node,
                                                   uint64_t &index, EntryRows &before)
{
    std::vector<QDOSXTableRowPtr> rows;
    if (!node) {
        return rows;
    }
    for (const auto &child : node->children) {
        if (!child || !child->marker) {
            continue;
        }
        const bool item = std::dynamic_pointer_cast<qd::ItemMarker>(child->marker) != nullptr;
        const bool scope = std::dynamic_pointer_cast<qd::ScopeStructureMarker>(child->marker) != nullptr;
        if (!item && !scope) {
            continue;
        }
        auto row = entryRow(child->marker, 0, index++, before);
        std::vector<QDOSXTableRowPtr> children;
        if (scope) {
            children = childRowsForNode(child, index, before);
        }
        if (children != row->childRows()) {
            row->setChildRows(std::move(children));
        }
        rows.push_back(row);
    }
    return rows;
}

void QDOSXProjectSidebarStructureView::watchCursor(
    const std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> &cell)
{
    if (!cell->marker()) {
        return;
    }
    QPointer<QDOSXProjectSidebarStructureView> self(this);
    std::weak_ptr<QDOSXProjectSidebarDocumentStructureCellData> weak = cell;
    cell->setCursorWatched(true);
    cell->marker()->setCursorChangeHandler([self, weak](bool inside) {
        auto data = weak.lock();
        if (!self || !data || data->cursorInside() == inside) {
            return;
        }
        data->setCursorInside(inside);
        self->_table->underlyingOutlineView()->viewport()->update();
    });
}

void QDOSXProjectSidebarStructureView::recomputeTOCRow()
{
    auto section = _sections[0];
    // The rows of the entries that stay are kept, so the table keeps their
    // selection and expansion and redraws only what changed.
    EntryRows before(section);
    std::vector<QDOSXTableRowPtr> rows;
    auto structure = _metadata ? _metadata->documentStructure() : nullptr;
    if (structure) {
        structure->rebuildTOC(_workspace);
        if (auto tree = structure->tocTree()) {
            uint64_t index = 1;
            rows = childRowsForNode(tree->root, index, before);
        }
    }
    before.releaseLeftovers(_released);
    section->setChildRows(std::move(rows));
    rebuildFilterSettingsMenu();
}

void QDOSXProjectSidebarStructureView::recomputeListRow(int i)
{
    EntryRows before(_sections[i]);
    std::vector<QDOSXTableRowPtr> rows;
    if (auto set = markerSet(i)) {
        uint64_t index = 1;
        for (const auto &marker : set->markers()) {
            if (marker) {
                rows.push_back(entryRow(marker, i, index++, before));
            }
        }
    }
    before.releaseLeftovers(_released);
    _sections[i]->setChildRows(std::move(rows));
}

void QDOSXProjectSidebarStructureView::releaseReplacedMarkers()
{
    if (_released.empty()) {
        return;
    }
    // The markers of the parse before may be the last hold on its scopes:
    // they go where the document lets go of its old parses, not here on the
    // main thread, where a large document's would hold up the window.
    qd::DocumentModel::sharedParseQueue()->async([markers = std::make_shared<std::vector<std::shared_ptr<qd::Marker>>>(
                                                      std::move(_released))] { markers->clear(); });
    _released.clear();
}

void QDOSXProjectSidebarStructureView::runPreservingScrollPosition(const std::function<void()> &block)
{
    _table->saveScrollPoint();
    block();
    _table->restoreScrollPoint();
}

void QDOSXProjectSidebarStructureView::refreshSection(int i)
{
    runPreservingScrollPosition([this, i] {
        const bool had = !_sections[i]->childRows().empty();
        if (i == 0) {
            recomputeTOCRow();
        } else {
            recomputeListRow(i);
        }
        if (auto header =
                std::dynamic_pointer_cast<QDOSXProjectSidebarStructureHeaderCellData>(_sections[i]->primaryCell())) {
            const QString count = header->badge();
            header->refreshCount();
            if (header->badge() != count) {
                // A new count: a new cell, so the section's row is drawn again.
                _sections[i]->setCells(
                    {std::make_shared<QDOSXProjectSidebarStructureHeaderCellData>(header->markerSet())});
            }
        }
        if (had && !_sections[i]->childRows().empty()) {
            _table->updateRow(_sections[i]);
        } else {
            reloadTable();
        }
        expandRowAndChildrenIfPreviouslyExpanded(_sections[i]);
    });
    releaseReplacedMarkers();
}

void QDOSXProjectSidebarStructureView::refreshTOC()
{
    refreshSection(0);
}

void QDOSXProjectSidebarStructureView::refreshList(int section)
{
    refreshSection(section);
}

void QDOSXProjectSidebarStructureView::reloadTable()
{
    std::vector<QDOSXTableRowPtr> shown;
    for (int i = 0; i < 5; ++i) {
        if (!_sections[i]->childRows().empty()) {
            shown.push_back(_sections[i]);
        }
        if (i > 0) {
            _collapsed.emplace(rowKey(_sections[i]), true);
        }
    }
    _rootRow->setChildRows(shown);
    _table->reloadData();
    // The root is no section nor entry: nothing opens here. Opening the
    // sections would go through the expansion handler and forget which of
    // them the user closed; they keep the state the table kept for them.
    expandRowAndChildrenIfPreviouslyExpanded(_rootRow);
    updatePlaceholders();
}

void QDOSXProjectSidebarStructureView::updatePlaceholders()
{
    bool anyRows = false;
    for (const auto &section : _sections) {
        anyRows = anyRows || !section->childRows().empty();
    }
    if (_tableContainer->isHidden() && (_firstParseCompleted || anyRows)) {
        _largePlaceholder->hide();
        _tableContainer->show();
    }
    if (!_tableContainer->isHidden()) {
        _blankPlaceholder->setVisible(!anyRows);
        _table->setVisible(anyRows);
        _analysingStrip->setVisible(!_firstParseCompleted);
    }
}

void QDOSXProjectSidebarStructureView::documentLoadingDidComplete()
{
    _firstParseCompleted = true;
    reloadTable();
}

QString QDOSXProjectSidebarStructureView::rowKey(const QDOSXTableRowPtr &row) const
{
    if (!row) {
        return QString();
    }
    for (const auto &section : _sections) {
        if (section == row) {
            return QString::number(reinterpret_cast<quintptr>(row.get()));
        }
    }
    auto entry = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell());
    return entry && entry->marker() ? qStringFromString(entry->marker()->title()) : QString();
}

void QDOSXProjectSidebarStructureView::expandRowAndChildrenIfPreviouslyExpanded(const QDOSXTableRowPtr &row)
{
    const QString key = rowKey(row);
    if (key.isEmpty() || _collapsed.count(key)) {
        return;
    }
    // Walked over the rows shown (a row not shown cannot be opened, nor the
    // rows below it), which finds each row's place at once.
    auto *model = _table->model();
    auto *outline = _table->underlyingOutlineView();
    const QModelIndex top = model->indexOfRow(row.get());
    if (!top.isValid()) {
        return;
    }
    std::vector<QModelIndex> stack{top};
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        auto shown = model->rowAt(index);
        // A row without rows below it has nothing to open.
        if (!shown || (shown->childRows().empty() && !shown->isGroup())) {
            continue;
        }
        if (index != top) {
            const QString childKey = rowKey(shown);
            if (childKey.isEmpty() || _collapsed.count(childKey)) {
                continue;
            }
        }
        outline->expand(index);
        for (int k = 0;; ++k) {
            const QModelIndex child = model->index(k, 0, index);
            if (!child.isValid()) {
                break;
            }
            stack.push_back(child);
        }
    }
}

void QDOSXProjectSidebarStructureView::rebuildFilterSettingsMenu()
{
    _settingsMenu->clear();
    auto *heading = _settingsMenu->addAction(QStringLiteral("Choose the level of detail..."));
    heading->setEnabled(false);
    const bool sub = _workspace && _workspace->showSubSectionsInOutline();
    const bool subsub = _workspace && _workspace->showSubSubSectionsInOutline();
    const bool paragraphs = _workspace && _workspace->showParagraphsInOutline();
    struct Option {
        const char *title;
        int tag;
        bool on;
        bool enabled;
    };
    const Option options[] = {{"Show subsections", 3, sub, true},
                              {"Show subsubsections", 2, subsub, sub},
                              {"Show paragraphs", 1, paragraphs, subsub}};
    QPointer<QDOSXProjectSidebarStructureView> self(this);
    for (const auto &option : options) {
        auto *action = _settingsMenu->addAction(QStringLiteral("    ") + QString::fromLatin1(option.title));
        action->setCheckable(true);
        action->setChecked(option.on);
        action->setEnabled(option.enabled);
        action->setData(option.tag);
        const int tag = option.tag;
        connect(action, &QAction::triggered, this, [self, tag] {
            if (self) {
                self->outlineConfigurationMenuClicked(tag);
            }
        });
    }
}

void QDOSXProjectSidebarStructureView::outlineConfigurationMenuClicked(int tag)
{
    if (!_workspace) {
        return;
    }
    auto &w = *_workspace;
    switch (tag) {
    case 3:
        w.setShowSubSectionsInOutline(!w.showSubSectionsInOutline());
        if (!w.showSubSectionsInOutline()) {
            w.setShowSubSubSectionsInOutline(false);
        }
        break;
    case 2:
        w.setShowSubSubSectionsInOutline(w.showSubSectionsInOutline() ? !w.showSubSubSectionsInOutline() : false);
        if (!w.showSubSubSectionsInOutline()) {
            w.setShowParagraphsInOutline(false);
        }
        break;
    case 1: w.setShowParagraphsInOutline(w.showSubSubSectionsInOutline() ? !w.showParagraphsInOutline() : false); break;
    default: break;
    }
}

void QDOSXProjectSidebarStructureView::copyRowToClipboardPressed(
    const std::shared_ptr<QDOSXProjectSidebarDocumentStructureCellData> &cell)
{
    std::vector<std::shared_ptr<qd::Marker>> markers;
    const auto selected = _table->selectedRows();
    if (!selected.empty()) {
        // Top to bottom, as shown.
        std::vector<std::pair<long, QDOSXTableRowPtr>> ordered;
        for (const auto &row : selected) {
            ordered.emplace_back(_table->indexOfRowItem(row), row);
        }
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        bool clickedAmong = false;
        for (const auto &[position, row] : ordered) {
            auto entry =
                row ? std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell())
                    : nullptr;
            if (!entry) {
                continue;
            }
            clickedAmong = clickedAmong || entry == cell;
            if (entry->marker()) {
                markers.push_back(entry->marker());
            }
        }
        if (!clickedAmong && cell && cell->marker()) {
            markers.push_back(cell->marker());
        }
    } else if (cell && cell->marker()) {
        markers.push_back(cell->marker());
    }
    if (markers.empty()) {
        return;
    }
    QString text;
    for (const auto &marker : markers) {
        if (!text.isEmpty()) {
            text += u'\n';
        }
        text += QDOSXProjectSidebarDocumentStructureCellData::copiedLine(marker);
    }
    QGuiApplication::clipboard()->setText(text);
}

bool QDOSXProjectSidebarStructureView::eventFilter(QObject *watched, QEvent *event)
{
    auto *outline = _table->underlyingOutlineView();
    if (watched == outline && event->type() == QEvent::KeyPress && !outline->selectionModel()->hasSelection()) {
        // Section rows cannot be selected: with nothing selected the arrows
        // start at the first entry.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            for (const auto &section : _rootRow->childRows()) {
                if (!section->childRows().empty()) {
                    _table->expandRow(section, false);
                    _table->selectRow(section->childRows().front());
                    return true;
                }
            }
        }
    }
    QPointer<QDOSXProjectSidebarStructureView> self(this);
    if (openRowMenu(_table, watched, event, this, [self](const QDOSXTableRowPtr &row, QMenu *menu) {
            auto entry = std::dynamic_pointer_cast<QDOSXProjectSidebarDocumentStructureCellData>(row->primaryCell());
            if (!entry) {
                return;
            }
            menu->setTitle(QStringLiteral("QDOSXProjectSidebarDocumentStructureCellView-context-menu"));
            menu->setAccessibleName(QStringLiteral("Document Structure Context Menu"));
            menu->addAction(QStringLiteral("Copy to Clipboard"), menu, [self, entry] {
                if (self) {
                    self->copyRowToClipboardPressed(entry);
                }
            });
        })) {
        return true;
    }
    return QDOSXView::eventFilter(watched, event);
}
