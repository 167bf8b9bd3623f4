#include "ui/cloud/QDOSXProjectSidebarConnectCollaborations.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/cloud/QDOSXProjectSidebarConnectCollaborationCellData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectCollaborationsUtilityBar.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableDetailCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"

QDOSXProjectSidebarConnectCollaborations::QDOSXProjectSidebarConnectCollaborations(
    const pf::Rect &frame, bool canChangeCollaborations, std::function<void()> addCollaborationHandler,
    std::function<void(CollaborationList)> deleteCollaborationsHandler)
    : QDOSXView(frame), _canChangeCollaborations(canChangeCollaborations),
      _addCollaborationHandler(std::move(addCollaborationHandler)),
      _deleteCollaborationsHandler(std::move(deleteCollaborationsHandler))
{
    setAutoresizesSubviews(true);
    auto parameters = std::make_shared<QDOSXTableDisplayParameters>();
    parameters->setAllowsMultipleSelection(true);
    if (_canChangeCollaborations) {
        _utilityBar = new QDOSXProjectSidebarConnectCollaborationsUtilityBar;
        connect(_utilityBar->addButton(), &QToolButton::clicked, this, [this] { addButtonPressed(); });
        connect(_utilityBar->removeButton(), &QToolButton::clicked, this, [this] { deleteButtonPressed(); });
    }
    _table = new QDOSXTableView(bounds(), parameters, _utilityBar);
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("Collaborators Table"));
    addSubview(_table);

    _placeholderView = new QDOSXPlaceholderView(bounds());
    _placeholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _placeholderView->setAccessibilityIdentifier(QStringLiteral("Collaborators Placeholder"));
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    small.arrangement = 1;
    small.auxiliaryViewSize = pf::Size(80, 24);
    QString text = QStringLiteral("You can add other %1 users as collaborators to start sharing the project with them.")
                       .arg(cloudviews::webHostName());
    std::vector<std::shared_ptr<QDPlaceholderMessage>> messages{
        QDPlaceholderMessage::withTitle(QStringLiteral("No Collaborators"), large)};
    // Only the owner may add: others see no Add button.
    if (_canChangeCollaborations) {
        _placeholderAddButton = new QPushButton(QStringLiteral("Add"));
        _placeholderAddButton->setToolTip(QStringLiteral("Add a collaborator"));
        _placeholderAddButton->setFixedSize(80, 24);
        connect(_placeholderAddButton, &QPushButton::clicked, this, [this] { addButtonPressed(); });
        messages.push_back(QDPlaceholderMessage::withCustomAuxView(
            text, new pf::WidgetHost(pf::Rect(0, 0, 80, 24), _placeholderAddButton), small));
    } else {
        messages.push_back(QDPlaceholderMessage::withTitle(text, small));
    }
    _placeholderView->setMessages(messages);
    addSubview(_placeholderView);

    QPointer<QDOSXProjectSidebarConnectCollaborations> weak(this);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (!std::dynamic_pointer_cast<QDOSXProjectSidebarConnectCollaborationCellData>(cell)) {
            return new QDOSXTableCellView(pf::Rect());
        }
        auto data = std::make_shared<QDOSXTableDetailCellData>(cell->title(), QString(), nullptr);
        return new QDOSXTableDetailCellView(pf::Rect(), data);
    });
    _table->setDeleteKeyPressHandler([weak](const QDOSXTableRowPtr &row) {
        auto cell = row ? std::dynamic_pointer_cast<QDOSXProjectSidebarConnectCollaborationCellData>(row->primaryCell())
                        : nullptr;
        if (weak && cell) {
            weak->deleteKeyPressedOnCellData(cell);
        }
    });
    _table->setRootRow(QDOSXTableRowData::create(true));
    _table->hide();
    updateCollaborations({});
}

void QDOSXProjectSidebarConnectCollaborations::updateCollaborations(const CollaborationList &collaborations)
{
    if (&collaborations != &_collaborations) {
        _collaborations = collaborations;
    }
    repopulateTable();
}

void QDOSXProjectSidebarConnectCollaborations::repopulateTable()
{
    std::vector<QDOSXTableRowPtr> rows;
    for (const auto &collaboration : _collaborations) {
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXProjectSidebarConnectCollaborationCellData>(collaboration)});
        row->setRowHeight({true, 30.0});
        rows.push_back(row);
    }
    cloudviews::showRows(_table, _placeholderView, std::move(rows));
}

void QDOSXProjectSidebarConnectCollaborations::addButtonPressed()
{
    if (_canChangeCollaborations && _addCollaborationHandler) {
        _addCollaborationHandler();
    }
}

void QDOSXProjectSidebarConnectCollaborations::deleteButtonPressed()
{
    if (!_canChangeCollaborations || !_deleteCollaborationsHandler) {
        return;
    }
    CollaborationList chosen;
    for (const auto &row : _table->selectedRows()) {
        auto cell = row ? std::dynamic_pointer_cast<QDOSXProjectSidebarConnectCollaborationCellData>(row->primaryCell())
                        : nullptr;
        if (cell && cell->collaboration()) {
            chosen.push_back(cell->collaboration());
        }
    }
    if (!chosen.empty()) {
        _deleteCollaborationsHandler(chosen);
    }
}

void QDOSXProjectSidebarConnectCollaborations::deleteKeyPressedOnCellData(
    const std::shared_ptr<QDOSXProjectSidebarConnectCollaborationCellData> &cell)
{
    if (_canChangeCollaborations && _deleteCollaborationsHandler && cell && cell->collaboration()) {
        _deleteCollaborationsHandler({cell->collaboration()});
    }
}
