#pragma once

// The organiser's "File Accessibility" tab in sandboxed runs: the folders and
// files the user granted access to, one row each, with a filter, buttons to
// link new items and to revoke access to the selected ones, a context menu
// per row (reveal, copy the path, revoke, revoke all), an explanation with a
// "Learn more..." button, and a placeholder when nothing is linked. The list
// is never kept as its own truth: every change goes to the shared locations,
// whose change notice rebuilds the rows. Files dropped on the list ask for
// access one at a time; a double click (or Return) opens a linked file as a
// project, or lets the user pick a root file inside a linked folder.

#include <QFileDialog>
#include <QPointer>

#include <memory>
#include <vector>

#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellData.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableRowData.h"
#include "ui/organiser/QDOSXSSBManagementUtilityBar.h"
#include "ui/organiser/QDOSXSSBManagementCellData.h"

namespace zkc {
class Deferred;
}
namespace pf {
class Button;
}
class QDOSXLabel;
class QDOSXPlaceholderView;
class QDOSXTableView;
class QDOSXSSBGeneralInfoSlideshow;
class QLabel;
class QMenu;

class QDOSXSSBManagementView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXSSBManagementView(const pf::Rect &frame = pf::Rect(0, 0, 100, 100), QWidget *parent = nullptr);
    ~QDOSXSSBManagementView() override;

    // Makes the organiser's "File Accessibility" tab from this view.
    static void registerAsOrganiserTab();

    void refresh();
    QDOSXTableView *table() const { return _table; }
    QDOSXPlaceholderView *placeholderView() const { return _tablePlaceholderView; }
    QDOSXSSBManagementUtilityBar *utilityBar() const { return _utilityBar; }
    pf::Button *learnMoreButton() const { return _learnMore; }
    const std::vector<LinkedURL> &cachedURLs() const { return _cachedURLs; }
    std::vector<LinkedURL> currentlySelectedURLs() const;

    void linkNewSSBItem();
    void presentOpenPanelAtPathAndRefresh(const QString &path, bool files, bool folders, bool multiple, bool open);
    void linkedURLClicked(const LinkedURL &url);
    // (error, a file was opened).
    std::pair<std::shared_ptr<zkc::BaseError<>>, bool> openItemIfFile(const QString &path);
    void showFolderContentsToPickFileToOpen(const QString &folder);
    QFileDialog *rootFilePanel() const { return _rootFilePanel; }

    void unlinkSSBURLFromContextMenu(const LinkedURL &url);
    void unlinkSingleSSBURL(const LinkedURL &url);
    void unlinkSelectedSSBItems();
    void clearAllSSBURLs();
    void unlinkMultipleSSBURLs(const std::vector<LinkedURL> &urls, bool unlinksAll);

    void showSSBGeneralInfoSlideshow();
    QDOSXSSBGeneralInfoSlideshow *generalInfoSlideshow() const;
    // Asks for access to each path in turn (dropped paths, for instance).
    void showSSBSolicitationSlideshowWithSuggestedPath(const QString &path, qd::SSBSolicitationPurpose purpose,
                                                       std::function<void(qd::SSBSolicitationUserChoice)> completion);

    QMenu *contextMenuForCell(const std::shared_ptr<QDOSXSSBManagementCellData> &cell, QWidget *parent);
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addTableContainerSubViews();

    QDOSXView *_tableContainer = nullptr;
    QDOSXPlaceholderView *_tablePlaceholderView = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXSSBManagementUtilityBar *_utilityBar = nullptr;
    QLabel *_introLabel = nullptr;
    QLabel *_listLabel = nullptr;
    pf::Button *_learnMore = nullptr;
    std::vector<LinkedURL> _cachedURLs;
    std::shared_ptr<zkc::Deferred> _urlListChangeToken;
    QPointer<QDOSXSSBGeneralInfoSlideshow> _ssbGeneralInfoSlideshow;
    QPointer<QFileDialog> _rootFilePanel;
};
