#include "ui/sidebar/QDOSXProjectSidebarSubfilesView.h"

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
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarSubfilesCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarSubfilesHeaderCellData.h"
#include "ui/sidebar/SidebarContentsSupport.h"
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"
#include "ui/widgets/table/QDOSXTableHeaderCellView.h"

using sidebarcontents::openRowMenu;
using zkc::qStringFromString;

QDOSXProjectSidebarSubfilesView::QDOSXProjectSidebarSubfilesView(
    const pf::Rect &frame, const std::shared_ptr<qd::ProjectMetadata> &metadata,
    const std::weak_ptr<qd::WorkspaceController> &workspaceController, QWidget *parent)
    : QDOSXView(frame, parent), _metadata(metadata), _workspaceController(workspaceController)
{
    const QString rootName = metadata && metadata->projectTitle()
                                 ? qStringFromString(metadata->projectTitle()->get().lastPathComponent())
                                 : QStringLiteral("Unknown");
    _placeholderView = sidebar::makePlaceholder(
        {QStringLiteral("No Subfiles"), QStringLiteral("Root file %1 does not include any subfiles.").arg(rootName)},
        QStringLiteral("Subfiles Placeholder"));
    _table =
        new QDOSXTableView(pf::Rect(0, 0, 10, 10), nullptr, new sidebar::FilterBar(QStringLiteral("Filter Subfiles")));
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("Document Subfiles Table"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_placeholderView);
    stack->addWidget(_table);
    _table->hide();

    _table->setRowViewGenerator(nullptr);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto header = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesHeaderCellData>(cell)) {
            auto *view = new QDOSXTableHeaderCellView(pf::Rect(0, 0, 10, 10), header);
            view->setAccessibilityLabel(QStringLiteral("Project File"));
            view->setAccessibilityIdentifier(QStringLiteral("Root"));
            view->setAccessibilityValue(header->title());
            return view;
        }
        if (auto file = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesCellData>(cell)) {
            auto *view = new QDOSXTableBadgedCellView(
                pf::Rect(), std::make_shared<QDOSXTableBadgedCellData>(file->title(), file->icon(), QString()));
            view->setAccessibilityLabel(QStringLiteral("Project File"));
            view->setAccessibilityIdentifier(QStringLiteral("Subfile %1").arg(file->index()));
            view->setAccessibilityValue(file->title());
            return view;
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    _documentTreeRow = QDOSXTableRowData::create(true);
    _documentTreeRow->setCells({std::make_shared<QDOSXProjectSidebarSubfilesHeaderCellData>(metadata)});
    _documentTreeRow->setRowHeight({false, singleRowHeight});
    _table->setRootRow(QDOSXTableRowData::create(true));
    QPointer<QDOSXProjectSidebarSubfilesView> self(this);
    _table->setClickHandler([self](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        if (self) {
            self->cellClick(cell, kind);
        }
    });
    auto structure = metadata ? metadata->documentStructure() : nullptr;
    if (structure) {
        _treeToken = structure->documentTreeObservable()->addObserverBlock(
            [self](const std::shared_ptr<qd::DocumentStructure::DocumentTree> &tree) {
                sidebar::onMainThread([self, tree] {
                    if (self) {
                        self->_treeSeen = true;
                        self->recomputeProjectFileListRow(tree);
                    }
                });
            });
    }
    if (metadata && metadata->projectTitle()) {
        _titleToken = metadata->projectTitle()->observable()->addObserverBlock([self] {
            sidebar::onMainThread([self] {
                if (self) {
                    self->updateHeader(false);
                }
            });
        });
    }
    _table->underlyingOutlineView()->installEventFilter(this);
    _table->underlyingOutlineView()->viewport()->installEventFilter(this);
    recomputeProjectFileListRow(structure ? structure->documentTree() : nullptr);
}

QDOSXProjectSidebarSubfilesView::~QDOSXProjectSidebarSubfilesView() = default;

std::vector<QDOSXTableRowPtr> QDOSXProjectSidebarSubfilesView::childRowsForNode(
    const std::shared_ptr<qd::DocumentStructure::DocumentTree::Node> &node, uint64_t &index)
{
    std::vector<QDOSXTableRowPtr> rows;
    if (!node) {
        return rows;
    }
    QPointer<QDOSXProjectSidebarSubfilesView> self(this);
    for (const auto &child : node->children) {
        ++index;
        auto row = QDOSXTableRowData::create(false);
        auto cell = std::make_shared<QDOSXProjectSidebarSubfilesCellData>(child ? child->marker : nullptr, index);
        row->setCells({cell});
        row->setRowHeight({false, singleRowHeight});
        // The open document's unsaved state tints the icon.
        auto model = child && child->marker ? child->marker->documentModel() : nullptr;
        auto common = model ? model->documentCommon() : nullptr;
        if (auto dirty = common ? common->dirtyStateObservable() : nullptr) {
            cell->setDirty(dirty->get());
            std::weak_ptr<QDOSXProjectSidebarSubfilesCellData> weakCell = cell;
            std::weak_ptr<zkc::ObservableValue<bool>> weakDirty = dirty;
            _dirtyTokens.push_back(dirty->observable()->addObserverBlock([self, weakCell, weakDirty] {
                sidebar::onMainThread([self, weakCell, weakDirty] {
                    auto cell = weakCell.lock();
                    auto value = weakDirty.lock();
                    if (self && cell && value) {
                        cell->setDirty(value->get());
                        self->_table->forgetViews();
                        self->_table->underlyingOutlineView()->viewport()->update();
                    }
                });
            }));
        }
        if (child) {
            row->setChildRows(childRowsForNode(child, index));
        }
        rows.push_back(row);
    }
    return rows;
}

void QDOSXProjectSidebarSubfilesView::updateHeader(bool treeChanged)
{
    auto header = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesHeaderCellData>(_documentTreeRow->primaryCell());
    if (!header || !header->metadata()) {
        return;
    }
    if (auto title = header->metadata()->projectTitle()) {
        header->setTitle(qStringFromString(title->get().lastPathComponent()));
    }
    auto structure = header->metadata()->documentStructure();
    auto tree = structure ? structure->documentTree() : nullptr;
    if (treeChanged && tree && tree->rootNode()) {
        header->setBadge(QString::number(tree->rootNode()->nodeCount()));
    }
}

void QDOSXProjectSidebarSubfilesView::recomputeProjectFileListRow(
    const std::shared_ptr<qd::DocumentStructure::DocumentTree> &tree)
{
    _dirtyTokens.clear();
    uint64_t index = 0;
    auto rows = childRowsForNode(tree ? tree->rootNode() : nullptr, index);
    const bool any = !rows.empty();
    _documentTreeRow->setChildRows(std::move(rows));
    updateHeader(_treeSeen);
    _placeholderView->setVisible(!any);
    _table->setVisible(any);
    reloadTable();
}

void QDOSXProjectSidebarSubfilesView::reloadTable()
{
    _table->rootRow()->setChildRows({_documentTreeRow});
    _table->forgetViews();
    _table->reloadData();
    _table->expandRow(_table->rootRow(), true);
}

void QDOSXProjectSidebarSubfilesView::cellClick(const QDOSXTableCellPtr &cell, int32_t kind)
{
    auto controller = _workspaceController.lock();
    if (!controller) {
        return;
    }
    std::shared_ptr<qd::DocumentModel> model;
    if (auto header = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesHeaderCellData>(cell)) {
        auto marker = header->metadata() ? header->metadata()->rootDocumentMarkerValue() : nullptr;
        model = marker ? marker->documentModel() : nullptr;
    } else if (auto file = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesCellData>(cell)) {
        model = file->marker() ? file->marker()->documentModel() : nullptr;
    }
    if (model) {
        controller->revealDocumentModel(model);
    }
    if (kind == 2) {
        controller->focusEditor();
    }
}

void QDOSXProjectSidebarSubfilesView::createNewTabForItem(const std::shared_ptr<qd::FileSystemItem> &given)
{
    auto controller = _workspaceController.lock();
    if (!controller) {
        zkc::error("Workspace controller is nil.");
        return;
    }
    auto item = given;
    if (!item) {
        auto marker = _metadata ? _metadata->rootDocumentMarkerValue() : nullptr;
        auto model = marker ? marker->documentModel() : nullptr;
        auto common = model ? model->documentCommon() : nullptr;
        item = common ? common->fileSystemItem() : nullptr;
    }
    // An untitled root has no item: the controller needs one.
    if (item) {
        controller->createNewTabForItem(item);
    }
}

bool QDOSXProjectSidebarSubfilesView::eventFilter(QObject *watched, QEvent *event)
{
    QPointer<QDOSXProjectSidebarSubfilesView> self(this);
    if (openRowMenu(_table, watched, event, this, [self](const QDOSXTableRowPtr &row, QMenu *menu) {
            auto cell = row->primaryCell();
            std::shared_ptr<qd::FileSystemItem> item;
            bool header = false;
            if (std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesHeaderCellData>(cell)) {
                header = true;
            } else if (auto file = std::dynamic_pointer_cast<QDOSXProjectSidebarSubfilesCellData>(cell)) {
                auto model = file->marker() ? file->marker()->documentModel() : nullptr;
                auto common = model ? model->documentCommon() : nullptr;
                item = common ? common->fileSystemItem() : nullptr;
            } else {
                return;
            }
            menu->setTitle(header ? QStringLiteral("QDOSXProjectSidebarSubfilesHeaderCellView-context-menu")
                                  : QStringLiteral("QDOSXProjectSidebarSubfilesCellView-context-menu"));
            menu->setAccessibleName(QStringLiteral("Subfiles Context Menu"));
            auto *open = menu->addAction(QStringLiteral("Open in New Tab"), menu, [self, item] {
                if (self) {
                    self->createNewTabForItem(item);
                }
            });
            if (header) {
                // An untitled project's root has no file to open.
                auto marker = self && self->_metadata ? self->_metadata->rootDocumentMarkerValue() : nullptr;
                auto model = marker ? marker->documentModel() : nullptr;
                auto common = model ? model->documentCommon() : nullptr;
                open->setEnabled(common && common->fileSystemItem());
            } else {
                open->setEnabled(item != nullptr);
            }
        })) {
        return true;
    }
    return QDOSXView::eventFilter(watched, event);
}
