#include "ui/sidebar/QDOSXProjectSidebarTODOsView.h"

#include <QAccessible>
#include <QPointer>
#include <QVBoxLayout>

#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/DocumentStructure.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/observe/Deferred.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/sidebar/QDOSXProjectSidebarTODOsCellData.h"
#include "ui/widgets/table/QDOSXTableBadgedCellView.h"

using zkc::qStringFromString;

QDOSXProjectSidebarTODOsView::QDOSXProjectSidebarTODOsView(const pf::Rect &frame,
                                                           const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                                           const std::weak_ptr<qd::JumpDelegate> &jumpDelegate,
                                                           QWidget *parent)
    : QDOSXView(frame, parent), _metadata(metadata), _jumpDelegate(jumpDelegate)
{
    _placeholderView =
        sidebar::makePlaceholder({QStringLiteral("No outstanding TODOs"),
                                  QStringLiteral("To create a TODO, place a comment '% TODO ...' in your document.")},
                                 QStringLiteral("TODOs Placeholder"));
    _tableContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    auto *column = new QVBoxLayout(_tableContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _summaryLabel = sidebar::makeSummaryLabel(QStringLiteral("TODO Count"));
    _summaryLabel->setTextColour(qd::InterfaceStyle::shared()->tertiaryTextColour());
    column->addWidget(_summaryLabel);
    _table =
        new QDOSXTableView(pf::Rect(0, 0, 10, 10), nullptr, new sidebar::FilterBar(QStringLiteral("Filter TODOs")));
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("TODO Table"));
    column->addWidget(_table, 1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_tableContainer);
    stack->addWidget(_placeholderView);
    setupTable();
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("TODOs Pane"));
}

QDOSXProjectSidebarTODOsView::~QDOSXProjectSidebarTODOsView() = default;

QDOSXProjectSidebarTODOsView *
QDOSXProjectSidebarTODOsView::installInHost(QDOSXProjectSidebarPaneHost *host,
                                            const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                            const std::weak_ptr<qd::JumpDelegate> &jumpDelegate)
{
    auto *pane = new QDOSXProjectSidebarTODOsView(host->bounds(), metadata, jumpDelegate);
    pane->setAccessibilityLabel(QStringLiteral("TODOs"));
    pane->setAccessibilityIdentifier(QStringLiteral("TODOs"));
    host->setContentView(pane);
    return pane;
}

void QDOSXProjectSidebarTODOsView::setupTable()
{
    _table->setRowViewGenerator(nullptr);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto todo = std::dynamic_pointer_cast<QDOSXProjectSidebarTODOsCellData>(cell)) {
            auto badged = std::make_shared<QDOSXTableBadgedCellData>(todo->title(), todo->icon(), QString());
            auto *view = new QDOSXTableBadgedCellView(pf::Rect(), badged);
            view->setAccessibilityLabel(QStringLiteral("TODO"));
            view->setAccessibilityIdentifier(QString::number(todo->index()));
            view->setAccessibilityValue(todo->title());
            return view;
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    _table->setRootRow(QDOSXTableRowData::create(true));
    std::weak_ptr<qd::JumpDelegate> jump = _jumpDelegate;
    _table->setClickHandler([jump](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto todo = std::dynamic_pointer_cast<QDOSXProjectSidebarTODOsCellData>(cell);
        if (kind != 1 || !todo || !todo->todoMarker()) {
            return;
        }
        if (auto delegate = jump.lock()) {
            delegate->jumpToLocation(todo->todoMarker(), true, true, nullptr);
        }
    });
    QPointer<QDOSXProjectSidebarTODOsView> self(this);
    if (_metadata && _metadata->todoList()) {
        _todoObserverToken = _metadata->todoList()->observable()->addObserverBlock([self] {
            sidebar::onMainThread([self] {
                if (self) {
                    self->refreshTODOList();
                }
            });
        });
    }
    _sizeScaleToken = qd::InterfaceStyle::shared()->sizeScaleObservable()->addObserverBlock([self] {
        sidebar::onMainThread([self] {
            if (self) {
                self->reloadTable();
            }
        });
    });
    refreshTODOList();
}

QString QDOSXProjectSidebarTODOsView::summaryText(uint64_t count)
{
    return QStringLiteral("%1 TODO%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

void QDOSXProjectSidebarTODOsView::refreshTODOList()
{
    std::vector<std::shared_ptr<qd::TODOMarker>> markers;
    if (_metadata && _metadata->todoList()) {
        markers = _metadata->todoList()->todos();
    }
    std::vector<QDOSXTableRowPtr> rows;
    uint64_t index = 1;
    for (const auto &marker : markers) {
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXProjectSidebarTODOsCellData>(marker, index++)});
        row->setRowHeight({false, singleRowHeight});
        rows.push_back(row);
    }
    _table->rootRow()->setChildRows(std::move(rows));
    const QString summary = summaryText(markers.size());
    _summaryLabel->setText(summary);
    _summaryLabel->setAccessibilityValue(summary);
    reloadTable();
}

void QDOSXProjectSidebarTODOsView::reloadTable()
{
    _table->reloadData();
    _table->expandRow(_table->rootRow(), true);
    const bool any = !_table->rootRow()->childRows().empty();
    _tableContainer->setVisible(any);
    _placeholderView->setVisible(!any);
}
