#include "ui/organiser/QDOSXRecentDocumentsView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPointer>

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/platform/Graphics.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/organiser/QDOSXRecentDocumentsUtilityBar.h"
#include "ui/organiser/QDOSXRecentDocumentsRowData.h"
#include "ui/organiser/QDOSXRecentDocumentsCellData.h"
#include "ui/organiser/QDOSXRecentDocumentsCellView.h"
#include "ui/organiser/RecentDocumentsSupport.h"

using recentdocuments::fileSystemOf;
using zkc::qStringFromString;

namespace {

std::shared_ptr<qd::AppState> appState()
{
    return QDOSXOrganiserServices::appState();
}

} // namespace

QDOSXRecentDocumentsView::QDOSXRecentDocumentsView(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    createTable();
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Recent Documents Section"));
}

QDOSXRecentDocumentsView::~QDOSXRecentDocumentsView() = default;

QWidget *QDOSXRecentDocumentsView::currentlyFocusedView() const
{
    return _table ? static_cast<QWidget *>(_table->underlyingOutlineView()) : nullptr;
}

void QDOSXRecentDocumentsView::createTable()
{
    if (_table) {
        return;
    }
    _placeholderView = new QDOSXPlaceholderView(bounds());
    _placeholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _placeholderView->setAccessibilityIdentifier(QStringLiteral("Recent Documents Placeholder"));
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    _placeholderView->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No Recently Opened Documents"), large),
         QDPlaceholderMessage::withTitle(QStringLiteral("Start by creating a new document or opening an existing one."),
                                         small)});
    addSubview(_placeholderView);

    auto parameters = std::make_shared<QDOSXTableDisplayParameters>();
    parameters->setAllowsMultipleSelection(true);
    _table = new QDOSXTableView(bounds(), parameters, new QDOSXRecentDocumentsUtilityBar(pf::Rect(0, 0, 100, 29)));
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_table);

    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        auto recent = std::dynamic_pointer_cast<QDOSXRecentDocumentsCellData>(cell);
        return recent ? new QDOSXRecentDocumentsCellView(pf::Rect(0, 0, 10, 10), recent) : nullptr;
    });
    QPointer<QDOSXRecentDocumentsView> weak(this);
    _table->setClickHandler([weak](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        if (weak && kind == 2) {
            weak->openCell(std::dynamic_pointer_cast<QDOSXRecentDocumentsCellData>(cell));
        }
    });
    _table->setRootRow(QDOSXTableRowData::create(true));
    _table->hide();
    auto *outline = _table->underlyingOutlineView();
    outline->setAccessibleName(QStringLiteral("Recent Documents Table"));
    outline->installEventFilter(this);
    // Files dropped on the list open as projects, as from the open panel.
    _table->dragDropHandler().dropHandlerForRawPaths = [weak](const QStringList &paths, const QDOSXTableRowPtr &,
                                                              long) -> int32_t {
        if (!weak || paths.isEmpty()) {
            return 0;
        }
        for (const QString &path : paths) {
            QDOSXShellServices::shared()->openPath(path);
        }
        QDOSXOrganiserManager::shared()->closeOrganiser();
        return 1;
    };
    outline->viewport()->installEventFilter(this);

    if (auto state = appState()) {
        _appStateToken = state->changeObservable()->addObserverBlock([weak] {
            zkc::Queue::mainQueue()->async([weak] {
                if (weak) {
                    weak->refreshList();
                }
            });
        });
    }
    refreshList();
}

std::vector<std::shared_ptr<qd::FileSystemItem>> QDOSXRecentDocumentsView::getRecentItems() const
{
    auto state = appState();
    return state ? state->recentItems() : std::vector<std::shared_ptr<qd::FileSystemItem>>();
}

void QDOSXRecentDocumentsView::refreshList()
{
    auto manager = qd::FileSystemManager::shared();
    auto entries = qd::recentFileSystemItemsFromItemList(
        getRecentItems(), [manager](const qd::FileSystemItem &item) -> std::optional<zkc::String> {
            auto fileSystem = manager ? manager->fileSystemForIdentifier(item.fileSystem) : nullptr;
            if (!fileSystem) {
                return std::nullopt;
            }
            return fileSystem->nameOfItem(std::make_shared<qd::FileSystemItem>(item));
        });
    std::vector<QDOSXTableRowPtr> rows;
    uint64_t index = 1;
    for (const auto &entry : entries) {
        auto fileSystem = manager ? manager->fileSystemForIdentifier(entry->item->fileSystem) : nullptr;
        bool mayReveal = fileSystem && fileSystem->kindFlag() == 1;
        auto row = std::make_shared<QDOSXRecentDocumentsRowData>(false);
        row->setCells({std::make_shared<QDOSXRecentDocumentsCellData>(entry, index++, mayReveal)});
        row->setRowHeight({true, QDOSXRecentDocumentsCellView::requiredHeight()});
        rows.push_back(row);
    }
    bool any = !rows.empty();
    _table->rootRow()->setChildRows(std::move(rows));
    _table->reloadData();
    _table->expandRow(_table->rootRow(), true);
    _placeholderView->setVisible(!any);
    _table->setVisible(any);
}

std::vector<std::shared_ptr<QDOSXRecentDocumentsCellData>> QDOSXRecentDocumentsView::cells() const
{
    std::vector<std::shared_ptr<QDOSXRecentDocumentsCellData>> result;
    for (const auto &row : _table->rootRow()->childRows()) {
        if (auto cell = row->cells().empty()
                            ? nullptr
                            : std::dynamic_pointer_cast<QDOSXRecentDocumentsCellData>(row->cells()[0])) {
            result.push_back(cell);
        }
    }
    return result;
}

void QDOSXRecentDocumentsView::removeSelectedItemsFromList()
{
    auto state = appState();
    if (!state) {
        return;
    }
    for (const auto &row : _table->selectedRows()) {
        if (!row || row->cells().empty()) {
            continue;
        }
        if (auto cell = std::dynamic_pointer_cast<QDOSXRecentDocumentsCellData>(row->cells()[0])) {
            state->removeRecentItem(cell->fsItem());
        }
    }
}

void QDOSXRecentDocumentsView::openCell(const std::shared_ptr<QDOSXRecentDocumentsCellData> &cell)
{
    if (!cell || !cell->fsItem()) {
        return;
    }
    QDOSXShellServices::shared()->performFullOpenWithUIForItem(cell->fsItem(), nullptr);
    QDOSXOrganiserManager::shared()->closeOrganiser();
}

QMenu *QDOSXRecentDocumentsView::contextMenuForCell(const std::shared_ptr<QDOSXRecentDocumentsCellData> &cell,
                                                    QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("QDOSXRecentDocumentsCellView-context-menu"), parent);
    menu->setAccessibleName(QStringLiteral("Recent Documents Context Menu"));
    auto item = cell ? cell->fsItem() : nullptr;
    if (cell && cell->mayRevealInFinder()) {
        menu->addAction(QStringLiteral("Reveal in File Manager"), menu,
                        [item] { QDOSXShellServices::shared()->navigateToItem(item); });
        menu->addAction(QStringLiteral("Copy Full Path"), menu, [item] {
            QString text = qStringFromString(item->path);
            if (auto fileSystem = fileSystemOf(item)) {
                text = qStringFromString(fileSystem->pathOnDiskForItem(item));
            }
            QApplication::clipboard()->setText(text);
        });
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Remove from List"), menu, [item] {
        if (auto state = appState(); state && item) {
            state->removeRecentItem(item);
        }
    });
    QPointer<QDOSXRecentDocumentsView> weak(this);
    menu->addAction(QStringLiteral("Remove All Selected Rows from List"), menu, [weak] {
        if (weak) {
            weak->removeSelectedItemsFromList();
        }
    });
    menu->addAction(QStringLiteral("Clear List"), menu, [] {
        if (auto state = appState()) {
            state->clearRecentItems();
        }
    });
    return menu;
}

bool QDOSXRecentDocumentsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu || !_table) {
        return QDOSXView::eventFilter(watched, event);
    }
    auto *outline = _table->underlyingOutlineView();
    auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    QModelIndex index;
    QPoint at;
    if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
        index = outline->currentIndex();
        at = outline->viewport()->mapToGlobal(outline->visualRect(index).center());
    } else {
        QPoint local = watched == outline ? outline->viewport()->mapFrom(outline, menuEvent->pos()) : menuEvent->pos();
        index = outline->indexAt(local);
        at = menuEvent->globalPos();
    }
    auto row = _table->convertItemToRow(index);
    auto cell = row && !row->cells().empty() ? std::dynamic_pointer_cast<QDOSXRecentDocumentsCellData>(row->cells()[0])
                                             : nullptr;
    if (!cell) {
        return true;
    }
    auto selected = _table->selectedRows();
    if (std::find(selected.begin(), selected.end(), row) == selected.end()) {
        _table->selectRow(row);
    }
    QMenu *menu = contextMenuForCell(cell, outline);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    return true;
}
