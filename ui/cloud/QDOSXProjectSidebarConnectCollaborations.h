#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/cloud/QDOSXProjectSidebarConnectCollaborationCellData.h"
#include "ui/cloud/QDOSXProjectSidebarConnectCollaborationsUtilityBar.h"
#include "ui/widgets/QDOSXView.h"

class QPushButton;
class QDOSXPlaceholderView;
class QDOSXTableView;
namespace qdw {
class Collaboration;
}

using CollaborationList = std::vector<std::shared_ptr<qdw::Collaboration>>;

class QDOSXProjectSidebarConnectCollaborations : public QDOSXView {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectCollaborations(const pf::Rect &frame, bool canChangeCollaborations,
                                             std::function<void()> addCollaborationHandler,
                                             std::function<void(CollaborationList)> deleteCollaborationsHandler);

    bool canChangeCollaborations() const { return _canChangeCollaborations; }
    void updateCollaborations(const CollaborationList &collaborations);
    void repopulateTable();
    void addButtonPressed();
    void deleteButtonPressed();
    void deleteKeyPressedOnCellData(const std::shared_ptr<QDOSXProjectSidebarConnectCollaborationCellData> &cell);

    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXProjectSidebarConnectCollaborationsUtilityBar *utilityBar() const { return _utilityBar; }
    QPushButton *placeholderAddButton() const { return _placeholderAddButton; }

private:
    CollaborationList _collaborations;
    bool _canChangeCollaborations;
    std::function<void()> _addCollaborationHandler;
    std::function<void(CollaborationList)> _deleteCollaborationsHandler;
    QDOSXTableView *_table = nullptr;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXProjectSidebarConnectCollaborationsUtilityBar *_utilityBar = nullptr;
    QPushButton *_placeholderAddButton = nullptr;
};
