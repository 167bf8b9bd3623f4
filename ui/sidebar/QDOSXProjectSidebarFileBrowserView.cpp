#include "ui/sidebar/QDOSXProjectSidebarFileBrowserView.h"

#include <QCursor>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "app/core/Alerts.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModelKinds.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/PathString.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/sidebar/QDOSXProjectSidebarFileItemRowData.h"
#include "ui/sidebar/QDOSXProjectSidebarFolderCellView.h"
#include "ui/sidebar/QDOSXProjectSidebarFileCellView.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

using filebrowser::localised;

namespace {

QString nameOf(const std::shared_ptr<qd::FileSystemItem> &item)
{
    return item ? qStringFromString(item->path.lastPathComponent()) : QString();
}

zkc::String joinedPath(const zkc::String &folder, const QString &name)
{
    return zkc::stringByAppendingPathComponent(folder, stringFromQString(name));
}

std::shared_ptr<qd::FileSystemManager> manager()
{
    return qd::FileSystemManager::shared();
}

} // namespace

QDOSXProjectSidebarFileBrowserView::QDOSXProjectSidebarFileBrowserView(
    const pf::Rect &frame, const std::shared_ptr<qd::Workspace> &workspace,
    const std::shared_ptr<qd::WorkspaceController> &workspaceController, QWidget *parent)
    : QDOSXView(frame, parent), _workspace(workspace), _workspaceController(workspaceController),
      _jumpDelegate(std::static_pointer_cast<qd::JumpDelegate>(workspaceController))
{
    setAutoresizesSubviews(true);
    _rootItem = workspace ? workspace->rootItem() : nullptr;
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    _createMenuManager = std::make_shared<QDOSXProjectSidebarFileBrowserCreateMenuManager>();
    _createMenuManager->setCreateNewItemRequestHandler([weak](const Item &, bool folder) {
        if (weak) {
            weak->createItemInCurrentlySelectedFolderOfType(folder ? 1 : 0);
        }
    });
    _utilityBar = new QDOSXProjectSidebarFileBrowserUtilityBar(pf::Rect(0, 0, 10, 10), _createMenuManager);
    _table = new QDOSXTableView(bounds(), nullptr, _utilityBar);
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_table);
    setupTable();
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("File Browser Table"));
    _table->underlyingOutlineView()->installEventFilter(this);
    _table->underlyingOutlineView()->viewport()->installEventFilter(this);
    if (workspace) {
        _workspaceObservableToken = workspace->observable()->addObserverBlock([weak] {
            sidebar::onMainThread([weak] {
                if (weak) {
                    weak->potentialRootItemUpdate();
                }
            });
        });
    }
    if (qd::isSandboxed()) {
        _urlListChangeToken =
            qd::LocalSharedFileSystem::sharedChangeObservable()->addObserverBlock([weak](zkc::String) {
                sidebar::onMainThread([weak] {
                    if (weak) {
                        weak->updateTableForRootItem();
                    }
                });
            });
    }
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("File Browser"));
}

QDOSXProjectSidebarFileBrowserView::~QDOSXProjectSidebarFileBrowserView()
{
    _watches.clear();
    _workspaceObservableToken.reset();
    _appAppearanceSizeScaleObservableToken.reset();
    _urlListChangeToken.reset();
}

QDOSXProjectSidebarFileBrowserView *
QDOSXProjectSidebarFileBrowserView::installInHost(QDOSXProjectSidebarPaneHost *host,
                                                  const std::shared_ptr<qd::Workspace> &workspace,
                                                  const std::shared_ptr<qd::WorkspaceController> &controller)
{
    if (!host) {
        return nullptr;
    }
    auto *view = new QDOSXProjectSidebarFileBrowserView(host->bounds(), workspace, controller);
    view->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    host->placeholderView()->hide();
    host->setAutoresizesSubviews(true);
    host->addSubview(view);
    return view;
}

void QDOSXProjectSidebarFileBrowserView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXView::resizeSubviewsWithOldSize(oldSize);
    _table->setFrame(bounds());
    if (_noAccessPlaceholderView) {
        _noAccessPlaceholderView->setFrame(bounds());
    }
}

void QDOSXProjectSidebarFileBrowserView::alert(const QString &title, const QString &message) const
{
    qd::presentAlert(stringFromQString(title), stringFromQString(message));
}

std::shared_ptr<qd::FileSystem> QDOSXProjectSidebarFileBrowserView::fileSystemOf(const Item &item,
                                                                                 const char *what) const
{
    auto registry = manager();
    auto fileSystem = item && registry ? registry->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem && what) {
        zkc::error("File browser: no file system for ", item ? item->description() : zkc::String("(no item)"));
        alert(QString::fromUtf8(what), QStringLiteral("No file system."));
    }
    return fileSystem;
}

QString QDOSXProjectSidebarFileBrowserView::diskPathOf(const Item &item) const
{
    auto fileSystem = fileSystemOf(item, nullptr);
    return fileSystem ? qStringFromString(fileSystem->pathOnDiskForItem(item)) : QString();
}

std::shared_ptr<QDOSXProjectSidebarFileItemCellData>
QDOSXProjectSidebarFileBrowserView::cellOf(const QDOSXTableRowPtr &row) const
{
    return row ? std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(row->primaryCell()) : nullptr;
}

QDOSXProjectSidebarFileBrowserView::Item
QDOSXProjectSidebarFileBrowserView::destinationFolderOf(const QDOSXTableRowPtr &row) const
{
    auto cell = cellOf(row);
    if (!cell || !cell->item()) {
        return nullptr;
    }
    return cell->isFolder() ? cell->item() : cell->item()->parentItem();
}

// ----- the table

void QDOSXProjectSidebarFileBrowserView::setupTable()
{
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    _table->setCellViewGenerator(
        [weak](const QDOSXTableRowPtr &row, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
            auto data = std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(cell);
            if (!data) {
                return new QDOSXTableCellView(pf::Rect(0, 0, 10, 10));
            }
            if (data->isFolder()) {
                // Each folder's own create menu, creating in that folder.
                auto manager = std::make_shared<QDOSXProjectSidebarFileBrowserCreateMenuManager>();
                manager->setCreateNewItemRequestHandler([weak](const Item &folder, bool isFolder) {
                    if (weak) {
                        weak->createItemInFolder(folder, isFolder ? 1 : 0);
                    }
                });
                return new QDOSXProjectSidebarFolderCellView(pf::Rect(0, 0, 10, 10), row, data, std::move(manager));
            }
            return new QDOSXProjectSidebarFileCellView(pf::Rect(0, 0, 10, 10), row, data);
        });
    _table->setRowExpansionStatusChangeHandler([weak](const QDOSXTableRowPtr &row, bool expanded) {
        if (!weak) {
            return;
        }
        if (expanded) {
            weak->recordExpansionOfRow(row);
        } else {
            weak->recordCollapseOfRow(row);
        }
    });
    _table->setClickHandler([weak](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto data = std::dynamic_pointer_cast<QDOSXProjectSidebarFileItemCellData>(cell);
        if (!weak || kind != 1 || !data || !data->item()) {
            return;
        }
        if (auto jump = weak->_jumpDelegate.lock()) {
            jump->jumpToFileSystemItem(data->item());
        }
    });
    _table->setGroupRowExpansionHandler([weak](const QDOSXTableRowPtr &row) {
        auto data = weak ? weak->cellOf(row) : nullptr;
        if (!data) {
            return;
        }
        row->setChildRows(weak->childRowsForItem(data->item()));
        weak->watchFolder(data->item(), row);
    });
    auto &handler = _table->dragDropHandler();
    handler.dragPermissibilityChecker = [weak](const QDOSXTableRowPtr &row, const QDOSXTableRowPtr &,
                                               const QDOSXTableRowPtr &) -> int32_t {
        return !weak || weak->refusesDragOfRow(row) ? 1 : 0;
    };
    handler.dropHandlerForRows = [weak](const QDOSXTableRowPtr &row, const QDOSXTableRowPtr &parent,
                                        const QDOSXTableRowPtr &destination, long) -> int32_t {
        return !weak || weak->dropRow(row, parent, destination) ? 1 : 0;
    };
    handler.dropHandlerForRecursiveFileList = [weak](const std::vector<QDTableIncomingDraggedPath> &list,
                                                     const QDOSXTableRowPtr &destination, long) -> int32_t {
        return !weak || weak->dropFileList(list, destination) ? 1 : 0;
    };
    updateTableForRootItem();
    if (auto scale = qd::InterfaceStyle::shared()->sizeScaleObservable()) {
        _appAppearanceSizeScaleObservableToken = scale->addObserverBlock([weak] {
            sidebar::onMainThread([weak] {
                if (weak) {
                    weak->reloadTable();
                }
            });
        });
    }
}

void QDOSXProjectSidebarFileBrowserView::updateTableForRootItem()
{
    auto controller = _workspaceController.lock();
    _watches.clear();
    const bool canCreate = _rootItem != nullptr;
    _createMenuManager->setEnabled(canCreate);
    _utilityBar->createItemButton()->setEnabled(canCreate);
    if (controller && controller->rootFolderIsInaccessible()) {
        noAccessPlaceholderView()->setHidden(false);
        _table->setHidden(true);
        return;
    }
    if (_noAccessPlaceholderView) {
        _noAccessPlaceholderView->hide();
        _noAccessPlaceholderView->deleteLater();
        _noAccessPlaceholderView = nullptr;
    }
    _table->setHidden(false);
    _rootItemRow = std::make_shared<QDOSXProjectSidebarFileItemRowData>(true, false);
    _rootItemRow->setParticipatesInFilterResultCount(false);
    if (_rootItem) {
        FileItemFlags flags;
        flags.isFolder = true;
        auto fileSystem = fileSystemOf(_rootItem, nullptr);
        flags.mayRevealInFinder = fileSystem && fileSystem->kindFlag() == 1;
        _rootItemRow->setCells({std::make_shared<QDOSXProjectSidebarFileItemCellData>(_rootItem->parentItem(), flags)});
        _rootItemRow->setRowHeight({true, singleRowHeight()});
    }
    auto top = QDOSXTableRowData::create(true);
    top->setChildRows({_rootItemRow});
    _table->setRootRow(top);
    reloadTable();
}

void QDOSXProjectSidebarFileBrowserView::updateRootItem()
{
    _rootItem = _workspace ? _workspace->rootItem() : nullptr;
    updateTableForRootItem();
}

void QDOSXProjectSidebarFileBrowserView::potentialRootItemUpdate()
{
    auto current = _workspace ? _workspace->rootItem() : nullptr;
    if (!current) {
        return;
    }
    if (!_rootItem || _rootItem->description() != current->description()) {
        updateRootItem();
    }
}

QDOSXPlaceholderView *QDOSXProjectSidebarFileBrowserView::noAccessPlaceholderView()
{
    if (_noAccessPlaceholderView) {
        return _noAccessPlaceholderView;
    }
    auto *placeholder = new QDOSXPlaceholderView(bounds());
    placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    placeholder->setAccessibilityIdentifier(QStringLiteral("No User Permissions Placeholder"));
    addSubview(placeholder);
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    auto *button = new pf::Button(QStringLiteral("Grant Access"));
    pf::applyStylingForContentType(button, 0, false);
    button->setAccessibleName(QStringLiteral("Grant Access"));
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    button->setClickHandler([weak](pf::Button *) {
        if (weak) {
            weak->ssbSolicitationButtonPressed();
        }
    });
    placeholder->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No Folder Access"), large),
         QDPlaceholderMessage::withCustomAuxView(
             QStringLiteral(
                 "You can allow Marqel access to the parent folder of the root file to see its contents here."),
             new pf::WidgetHost(pf::Rect(0, 0, 100, 24), button), small)});
    placeholder->hide();
    _noAccessPlaceholderView = placeholder;
    return placeholder;
}

void QDOSXProjectSidebarFileBrowserView::ssbSolicitationButtonPressed()
{
    auto fileSystem = fileSystemOf(_rootItem, "Cannot ask for access to the folder");
    auto controller = _workspaceController.lock();
    if (!fileSystem || !controller) {
        return;
    }
    const zkc::String folder = fileSystem->pathOnDiskForItem(_rootItem).stringByDeletingLastPathComponent();
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    std::weak_ptr<qd::WorkspaceController> weakController = controller;
    zkc::Queue::mainQueue()->async([weak, weakController, folder] {
        auto owner = weakController.lock();
        auto display = owner ? owner->workspaceDisplay() : nullptr;
        if (!display) {
            return;
        }
        display->suggestSolicitationOfSSBOnPath(folder, qd::SSBSolicitationPurpose::ViewingParentFolderContents,
                                                [weak](qd::SSBSolicitationUserChoice choice) {
                                                    if (weak && choice != qd::SSBSolicitationUserChoice::Decline) {
                                                        weak->updateTableForRootItem();
                                                    }
                                                });
    });
}

std::vector<QDOSXTableRowPtr> QDOSXProjectSidebarFileBrowserView::childRowsForItem(const Item &item)
{
    std::vector<QDOSXTableRowPtr> rows;
    if (!item) {
        return rows;
    }
    auto fileSystem = fileSystemOf(item, nullptr);
    if (!fileSystem) {
        zkc::error("[QDOSXProjectSidebarFileBrowserView childRowsForItem:] no file system");
        return rows;
    }
    zkc::String outputDescription;
    if (_rootItem) {
        qd::FileSystemItem output(_rootItem->path.stringByDeletingPathExtension() + zkc::String(".pdf"),
                                  _rootItem->fileSystem);
        outputDescription = output.description();
    }
    auto controller = _workspaceController.lock();
    if (!controller) {
        zkc::error("Workspace controller is nil.");
        return rows;
    }
    auto [items, error] = fileSystem->itemsInFolder(item);
    if (error) {
        return rows;
    }
    QStringList documents;
    for (const auto &document : controller->allDocuments()) {
        if (document) {
            documents << qStringFromString(document->path());
        }
    }
    const bool mayReveal = fileSystem->kindFlag() == 1;
    const zkc::String rootDescription = _rootItem ? _rootItem->description() : zkc::String();
    const bool insideTemporary = nameOf(item) == filebrowser::hiddenTemporaryFolderName();
    for (const auto &child : items) {
        const QString name = nameOf(child);
        if (name.startsWith(QLatin1Char('~')) ||
            (name.startsWith(QLatin1Char('.')) && name != filebrowser::hiddenTemporaryFolderName())) {
            continue;
        }
        FileItemFlags flags;
        const zkc::String description = child->description();
        flags.isRoot = _rootItem && description == rootDescription;
        const QString disk = qStringFromString(fileSystem->pathOnDiskForItem(child));
        for (const QString &document : documents) {
            if (filebrowser::holdsDocument(disk, document)) {
                flags.isProjectFile = true;
                break;
            }
        }
        flags.isOutputPDF = !flags.isRoot && _rootItem && description == outputDescription;
        flags.deletable = isItemDeletable(child);
        flags.isFolder = fileSystem->itemExists(child).second;
        flags.greyedOut = insideTemporary || name == filebrowser::hiddenTemporaryFolderName();
        flags.mayRevealInFinder = mayReveal;
        auto row = std::make_shared<QDOSXProjectSidebarFileItemRowData>(flags.isFolder, true);
        row->setCells({std::make_shared<QDOSXProjectSidebarFileItemCellData>(child, flags)});
        row->setRowHeight({true, singleRowHeight()});
        rows.push_back(row);
    }
    return rows;
}

void QDOSXProjectSidebarFileBrowserView::watchFolder(const Item &folder, const QDOSXTableRowPtr &row)
{
    if (!folder) {
        return;
    }
    const QString description = qStringFromString(folder->description());
    auto found = _watches.find(description);
    if (found != _watches.end()) {
        found->second.row = row;
        return;
    }
    Watch watch;
    watch.row = row;
    auto fileSystem = fileSystemOf(folder, nullptr);
    if (!fileSystem) {
        _watches[description] = std::move(watch);
        return;
    }
    auto [watcher, error] = fileSystem->createWatcher(folder->path);
    if (error || !watcher) {
        zkc::error("Cannot watch the contents of ", folder->description(), error ? " (1): " : " (2).",
                   error ? error->message : zkc::String());
        _watches[description] = std::move(watch);
        return;
    }
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    watch.token = watcher->observable()->addObserverBlock([weak, description] {
        // Reports may come on another thread; the tree is touched on the main one.
        zkc::Queue::mainQueue()->async([weak, description] {
            if (weak) {
                weak->folderChanged(description);
            }
        });
    });
    watch.watcher = watcher;
    _watches[description] = std::move(watch);
}

void QDOSXProjectSidebarFileBrowserView::folderChanged(const QString &description)
{
    // A burst of reports (a copy of many files) makes one reload.
    const bool first = _pendingReloads.empty();
    _pendingReloads.insert(description);
    if (!first) {
        return;
    }
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    QTimer::singleShot(50, this, [weak] {
        if (!weak) {
            return;
        }
        const auto pending = std::move(weak->_pendingReloads);
        weak->_pendingReloads.clear();
        for (const QString &folder : pending) {
            auto found = weak->_watches.find(folder);
            if (found == weak->_watches.end()) {
                continue;
            }
            if (auto row = found->second.row.lock()) {
                weak->reloadRow(row);
            }
        }
    });
}

void QDOSXProjectSidebarFileBrowserView::reloadTable()
{
    _table->reloadData();
    expandRowAndChildrenIfPreviouslyExpanded(_rootItemRow);
}

void QDOSXProjectSidebarFileBrowserView::reloadRow(const QDOSXTableRowPtr &row)
{
    if (!row) {
        return;
    }
    if (auto cell = cellOf(row)) {
        if (cell->isFolder()) {
            row->setChildRows(childRowsForItem(cell->item()));
        }
    }
    _table->reloadRow(row, true);
    expandRowAndChildrenIfPreviouslyExpanded(row);
}

void QDOSXProjectSidebarFileBrowserView::expandRowAndChildrenIfPreviouslyExpanded(const QDOSXTableRowPtr &row)
{
    if (!row) {
        return;
    }
    if (row != _rootItemRow) {
        auto cell = cellOf(row);
        if (!cell || !cell->isFolder() || !cell->item() ||
            !_currentlyExpandedFolderItems.count(cell->itemDescription())) {
            return;
        }
    }
    if (row == _rootItemRow) {
        _table->model()->rowCount(QModelIndex()); // loads the top row
    }
    _table->expandRow(row, false);
    // The children are listed by now; load them so that they can open too.
    _table->model()->rowCount(_table->model()->indexOfRow(row.get()));
    const auto children = row->childRows();
    for (const auto &child : children) {
        expandRowAndChildrenIfPreviouslyExpanded(child);
    }
}

void QDOSXProjectSidebarFileBrowserView::recordExpansionOfRow(const QDOSXTableRowPtr &row)
{
    auto cell = cellOf(row);
    if (row == _rootItemRow || !cell || !cell->isFolder() || !cell->item()) {
        return;
    }
    _currentlyExpandedFolderItems[cell->itemDescription()] = true;
}

void QDOSXProjectSidebarFileBrowserView::recordCollapseOfRow(const QDOSXTableRowPtr &row)
{
    auto cell = cellOf(row);
    if (row == _rootItemRow || !cell || !cell->isFolder() || !cell->item()) {
        return;
    }
    _currentlyExpandedFolderItems.erase(cell->itemDescription());
    _watches.erase(cell->itemDescription());
}

bool QDOSXProjectSidebarFileBrowserView::isItemDeletable(const Item &item) const
{
    if (!item || !_rootItem) {
        return item != nullptr;
    }
    auto folder = _rootItem->parentItem();
    return item->path != _rootItem->path && !(folder && item->path == folder->path);
}

// ----- creating, opening, inserting

void QDOSXProjectSidebarFileBrowserView::createItemInCurrentlySelectedFolderOfType(int type)
{
    Item folder = destinationFolderOf(_table->selectedRow());
    if (!folder && _rootItem) {
        folder = _rootItem->parentItem();
    }
    if (!folder) {
        alert(QStringLiteral("Failed to create the file or folder."),
              QStringLiteral("An untitled project has no folder to create items in. Save the project first."));
        return;
    }
    createItemInFolder(folder, type);
}

void QDOSXProjectSidebarFileBrowserView::createItemInFolder(const Item &folder, int type)
{
    if (!folder || (type != 0 && type != 1)) {
        return;
    }
    const QString label = type == 0 ? QStringLiteral("Enter the name of a new file...")
                                    : QStringLiteral("Enter the name of a new folder...");
    const QString initial = type == 0 ? QStringLiteral("Untitled.tex") : QStringLiteral("Folder name");
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    beginNameSheet(label, initial, localised("create"), [weak, folder, type](const QString &name) {
        if (!weak) {
            return;
        }
        const QString title = QStringLiteral("Failed to create the file or folder.");
        auto fileSystem = weak->fileSystemOf(folder, "Failed to create the file or folder.");
        if (!fileSystem) {
            return;
        }
        const QString folderDisk = qStringFromString(fileSystem->pathOnDiskForItem(folder));
        if (!QFileInfo(folderDisk).isDir()) {
            weak->alert(title, QStringLiteral("The folder \"%1\" is no longer there.").arg(nameOf(folder)));
            return;
        }
        const QString refusal = filebrowser::refusalForName(name, folderDisk);
        if (!refusal.isEmpty()) {
            weak->alert(title, refusal);
            return;
        }
        const zkc::String path = joinedPath(folder->path, name);
        auto error = type == 0 ? fileSystem->createFileAtPath(path) : fileSystem->createDirectoryAtPath(path);
        if (error) {
            weak->alert(QStringLiteral("Failed to create the file."), qStringFromString(error->message));
            return;
        }
        weak->folderChanged(qStringFromString(folder->description()));
    });
}

void QDOSXProjectSidebarFileBrowserView::beginNameSheet(const QString &label, const QString &initial,
                                                        const QString &okTitle,
                                                        std::function<void(const QString &)> onDone)
{
    if (_sheet) {
        return; // one question at a time
    }
    auto *sheet = new QDOSXFileBrowserSheet(QSize(500, 120), label, initial, okTitle);
    _sheet = sheet;
    QPointer<QDOSXFileBrowserSheet> held(sheet);
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    sheet->beginSheet(window(), [held, weak, onDone](long code) {
        const QString text = held ? held->currentTextFieldValue() : QString();
        if (held) {
            held->deleteLater();
        }
        if (weak) {
            weak->_sheet = nullptr;
        }
        if (code == QDOSXModalResponseContinue && onDone) {
            onDone(text);
        }
    });
}

void QDOSXProjectSidebarFileBrowserView::createNewTabForItem(const Item &item)
{
    auto controller = _workspaceController.lock();
    if (!controller) {
        zkc::error("Workspace controller is nil.");
        return;
    }
    controller->createNewTabForItem(item);
}

void QDOSXProjectSidebarFileBrowserView::insertItemIntoEditor(const Item &item)
{
    auto controller = _workspaceController.lock();
    if (!controller) {
        zkc::error("Workspace controller is nil.");
        return;
    }
    auto fileSystem = fileSystemOf(item, nullptr);
    if (auto editor = controller->editorController(); editor && fileSystem) {
        editor->insertFileReferenceAtSelection(fileSystem->pathOnDiskForItem(item));
    }
}

// ----- the context menu

QMenu *QDOSXProjectSidebarFileBrowserView::contextMenuForRow(const QDOSXTableRowPtr &row, QWidget *parent)
{
    auto cell = cellOf(row);
    if (!cell) {
        return nullptr;
    }
    auto *menu = new QMenu(QStringLiteral("QDOSXProjectSidebarFileItemCellView-context-menu"), parent);
    menu->setAccessibleName(QStringLiteral("File Browser Context Menu"));
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    const Item item = cell->item();
    const QString name = nameOf(item);
    const bool temporary = name == filebrowser::hiddenTemporaryFolderName();
    if (cell->isFolder()) {
        if (item && !temporary) {
            const bool canCreate = _rootItem != nullptr;
            menu->addAction(localised("createNewFolder"), menu,
                            [weak, item] {
                                if (weak) {
                                    weak->createItemInFolder(item, 1);
                                }
                            })
                ->setEnabled(canCreate);
            menu->addAction(localised("createNewFile"), menu,
                            [weak, item] {
                                if (weak) {
                                    weak->createItemInFolder(item, 0);
                                }
                            })
                ->setEnabled(canCreate);
            menu->addSeparator();
        }
    } else {
        const QString extension = item ? qStringFromString(item->path.pathExtension()).toLower() : QString();
        const auto editable = qd::allDocumentModelExtensions();
        bool added = false;
        if (item && editable.count(stringFromQString(extension))) {
            if (cell->isProjectFile()) {
                menu->addAction(QStringLiteral("Open in New Tab"), menu, [weak, item] {
                    if (weak) {
                        weak->createNewTabForItem(item);
                    }
                });
            } else {
                menu->addAction(QStringLiteral("Open in New Window"), menu,
                                [item] { QDOSXShellServices::shared()->performFullOpenWithUIForItem(item, nullptr); });
            }
            added = true;
        }
        const bool inTemporary =
            item && item->parentItem() && nameOf(item->parentItem()) == filebrowser::hiddenTemporaryFolderName();
        if (!inTemporary && !cell->isRoot() && !cell->isOutputPDF()) {
            menu->addAction(localised("insertItemInEditor"), menu, [weak, item] {
                if (weak) {
                    weak->insertItemIntoEditor(item);
                }
            });
            added = true;
        }
        if (!inTemporary) {
            menu->addAction(QStringLiteral("Create a Snapshot"), menu, [weak, item] {
                if (weak) {
                    weak->createSnapshotFormItem(item);
                }
            });
            menu->addSeparator();
        } else if (added) {
            menu->addSeparator();
        }
    }
    if (cell->mayRevealInFinder()) {
        menu->addAction(QStringLiteral("Reveal in File Manager"), menu, [weak, item] {
            if (weak) {
                weak->revealItem(item);
            }
        });
        menu->addAction(QStringLiteral("Copy Full Path"), menu, [weak, item] {
            if (weak) {
                weak->copyFullPath(item);
            }
        });
        menu->addSeparator();
    }
    // The menu holds its row: a refresh of the tree while it is open (a
    // project still loading its files) replaces the rows, and the entry
    // chosen still acts on the item it was shown for.
    QDOSXTableRowPtr heldRow = row;
    menu->addAction(localised("rename"), menu, [weak, heldRow] {
        if (weak) {
            weak->renameRow(heldRow);
        }
    });
    menu->addAction(localised("duplicate"), menu, [weak, heldRow] {
        if (weak) {
            weak->duplicateRow(heldRow);
        }
    });
    if (cell->deletable()) {
        menu->addSeparator();
        menu->addAction(localised("moveToTrash"), menu, [weak, heldRow] {
            if (weak) {
                weak->moveRowToTrash(heldRow);
            }
        });
    }
    return menu;
}

bool QDOSXProjectSidebarFileBrowserView::eventFilter(QObject *watched, QEvent *event)
{
    auto *outline = _table->underlyingOutlineView();
    if (watched == outline && event->type() == QEvent::KeyPress && _rootItemRow && !_rootItemRow->childRows().empty() &&
        !outline->selectionModel()->hasSelection()) {
        // The top row cannot be selected: with nothing selected the arrows
        // start at the first row below it.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            _table->selectRow(_rootItemRow->childRows().front());
            return true;
        }
    }
    if (watched == outline && filebrowser::isContextMenuKey(event)) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        return eventFilter(outline, &menuEvent);
    }
    if (event->type() != QEvent::ContextMenu) {
        return QDOSXView::eventFilter(watched, event);
    }
    auto [row, at] = filebrowser::rowForContextMenu(_table, watched, static_cast<QContextMenuEvent *>(event));
    if (!cellOf(row)) {
        return true;
    }
    if (_table->selectedRow() != row && row->selectable()) {
        _table->selectRow(row);
    }
    if (QMenu *menu = contextMenuForRow(row, outline)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
        if (!menu->actions().isEmpty()) {
            menu->setActiveAction(menu->actions().first());
        }
    }
    return true;
}

void QDOSXProjectSidebarFileBrowserView::revealItem(const Item &item)
{
    QDOSXShellServices::shared()->navigateToItem(item);
}

void QDOSXProjectSidebarFileBrowserView::copyFullPath(const Item &item)
{
    if (!item) {
        return;
    }
    QString path = qStringFromString(item->path);
    if (auto fileSystem = fileSystemOf(item, nullptr)) {
        path = qStringFromString(fileSystem->pathOnDiskForItem(item));
    }
    QApplication::clipboard()->setText(path);
}

void QDOSXProjectSidebarFileBrowserView::renameRow(const QDOSXTableRowPtr &row)
{
    auto cell = cellOf(row);
    const QString title = QStringLiteral("Failed to rename the item.");
    if (!cell || !cell->item()) {
        return;
    }
    const Item item = cell->item();
    if (!fileSystemOf(item, "Failed to rename the item.")) {
        return;
    }
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    std::weak_ptr<QDOSXProjectSidebarFileItemCellData> weakCell = cell;
    beginNameSheet(
        QStringLiteral("Enter a value to rename the sheet to..."), nameOf(item), localised("rename"),
        [weak, weakCell, item, title](const QString &name) {
            // The item is renamed even when a refresh of the tree
            // replaced its row while the sheet was open.
            if (!weak) {
                return;
            }
            if (name == nameOf(item)) {
                return; // unchanged: nothing to do
            }
            auto fileSystem = weak->fileSystemOf(item, "Failed to rename the item.");
            if (!fileSystem) {
                return;
            }
            const QString disk = qStringFromString(fileSystem->pathOnDiskForItem(item));
            if (!QFileInfo::exists(disk) && !QFileInfo(disk).isSymLink()) {
                weak->alert(title, QStringLiteral("\"%1\" is no longer there.").arg(nameOf(item)));
                return;
            }
            const QString refusal = filebrowser::refusalForName(name, QFileInfo(disk).absolutePath());
            if (!refusal.isEmpty()) {
                weak->alert(title, refusal);
                return;
            }
            const zkc::String newPath = joinedPath(item->path.stringByDeletingLastPathComponent(), name);
            fileSystem->moveItem(
                item, fileSystem, newPath, [weak, weakCell, fileSystem, newPath, title](qd::FileSystem::Error error) {
                    sidebar::onMainThread([=] {
                        if (error) {
                            zkc::error("Failed to move (rename file): ", error->message);
                            if (weak) {
                                weak->alert(title, qStringFromString(error->message));
                            }
                            return;
                        }
                        if (auto cell = weakCell.lock()) {
                            cell->setItem(std::make_shared<qd::FileSystemItem>(newPath, fileSystem->identifier()));
                        }
                        if (weak) {
                            weak->folderChanged(qStringFromString(
                                qd::FileSystemItem(newPath, fileSystem->identifier()).parentItem()->description()));
                        }
                    });
                });
        });
}

void QDOSXProjectSidebarFileBrowserView::duplicateRow(const QDOSXTableRowPtr &row)
{
    auto cell = cellOf(row);
    if (!cell || !cell->item()) {
        return;
    }
    const Item item = cell->item();
    const QString title = QStringLiteral("Failed to duplicate the item.");
    auto fileSystem = fileSystemOf(item, "Failed to duplicate the item.");
    if (!fileSystem) {
        return;
    }
    if (!fileSystem->itemExists(item).first) {
        alert(title, QStringLiteral("\"%1\" is no longer there.").arg(nameOf(item)));
        return;
    }
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    const QString parent = item->parentItem() ? qStringFromString(item->parentItem()->description()) : QString();
    fileSystem->copyItem(item, fileSystem, item->path, [weak, title, parent](Item, qd::FileSystem::Error error) {
        sidebar::onMainThread([=] {
            if (!weak) {
                return;
            }
            if (error) {
                weak->alert(title, qStringFromString(error->message));
            } else {
                weak->folderChanged(parent);
            }
        });
    });
}

void QDOSXProjectSidebarFileBrowserView::moveRowToTrash(const QDOSXTableRowPtr &row)
{
    auto cell = cellOf(row);
    if (!cell) {
        return;
    }
    if (!cell->item()) {
        zkc::error("ProjectSidebarFileBrowserView::moveToTrashSelected data item is nil (1)");
        alert(QStringLiteral("Please try again!"),
              QStringLiteral("Project index is currently being refreshed, please try deleting the item again."));
        return;
    }
    const Item item = cell->item();
    QString message = localised("confirmDeletingItems");
    message.replace(QStringLiteral("%@"), nameOf(item));
    QPointer<QDOSXProjectSidebarFileBrowserView> weak(this);
    auto remove = qd::Action::create(stringFromQString(localised("Delete")), zkc::String(), [weak, item] {
        if (!weak) {
            zkc::error("ProjectSidebarFileBrowserView::moveToTrashSelected strong self is nil");
            return;
        }
        auto fileSystem = weak->fileSystemOf(item, "Delete Error");
        if (!fileSystem) {
            return;
        }
        if (auto error = fileSystem->removeItem(item)) {
            weak->alert(localised("deleteError"),
                        localised("failedToDelete") + QLatin1Char(' ') + qStringFromString(error->message));
        } else if (auto parent = item->parentItem()) {
            weak->folderChanged(qStringFromString(parent->description()));
        }
    });
    auto cancel = qd::Action::create(stringFromQString(localised("cancel")), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(stringFromQString(localised("confirmDelete")), stringFromQString(message), remove,
                                   cancel);
}
