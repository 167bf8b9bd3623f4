#include "ui/cloud/QDOSXConnectProjectsView.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/cloud/QDOSXConnectProjectsUtilityBar.h"
#include "ui/cloud/QDOSXConnectProjectsRowData.h"
#include "ui/cloud/QDOSXConnectProjectsCellData.h"
#include "ui/cloud/QDOSXConnectProjectsCellView.h"

using zkc::qStringFromString;

QDOSXConnectProjectsView::QDOSXConnectProjectsView(const pf::Rect &frame, QWidget *parent) : QDOSXView(frame, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _quotaView = new QDOSXConnectQuotaView(pf::Rect(0, 0, 10, 10));
    _quotaView->setFixedHeight(static_cast<int>(QDOSXConnectQuotaView::requiredHeight()));
    column->addWidget(_quotaView);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    createTable();
    column->addWidget(_tableContainer, 1);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Vazovod Section"));
}

QDOSXConnectProjectsView::~QDOSXConnectProjectsView() = default;

QWidget *QDOSXConnectProjectsView::currentlyFocusedView() const
{
    return _table ? static_cast<QWidget *>(_table->underlyingOutlineView()) : nullptr;
}

void QDOSXConnectProjectsView::createTable()
{
    if (_tableContainer) {
        return;
    }
    _tableContainer = new QDOSXView(pf::Rect(0, 0, 100, 100));
    _tableContainer->setAutoresizesSubviews(true);
    _placeholderView = new QDOSXPlaceholderView(_tableContainer->bounds());
    _placeholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _placeholderView->setAccessibilityIdentifier(QStringLiteral("Vazovod Projects Placeholder"));
    QPointer<QDOSXConnectProjectsView> weak(this);
    _createFirstProjectButton = new QPushButton(QStringLiteral("Create your first project..."));
    _createFirstProjectButton->setFixedSize(180, 24);
    connect(_createFirstProjectButton, &QPushButton::clicked, this, [this] { attemptToCreateNewProject(); });
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    auto buttonAppearance = small;
    buttonAppearance.auxiliaryViewSize = pf::Size(180, 24);
    _placeholderView->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No Vazovod Projects"), large),
         QDPlaceholderMessage::withTitle(QStringLiteral("Creating a new Vazovod project and share it across all your "
                                                        "devices & with your collaborators."),
                                         small),
         QDPlaceholderMessage::withCustomAuxView(
             QString(), new pf::WidgetHost(pf::Rect(0, 0, 180, 24), _createFirstProjectButton), buttonAppearance)});
    _tableContainer->addSubview(_placeholderView);

    _utilityBar = new QDOSXConnectProjectsUtilityBar(pf::Rect(0, 0, 10, 10), 0);
    _table = new QDOSXTableView(_tableContainer->bounds(), nullptr, _utilityBar);
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("Vazovod Project Table"));
    _tableContainer->addSubview(_table);
    _table->setCellViewGenerator(
        [weak](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
            auto data = std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(cell);
            if (!data) {
                return nullptr;
            }
            auto *view = new QDOSXConnectProjectsCellView(pf::Rect(0, 0, 5, 5), data);
            view->openProjectButtonHandler = [weak](std::shared_ptr<qdw::Project> project) {
                if (weak) {
                    weak->openProject(project);
                }
            };
            view->deleteProjectButtonHandler = [weak](std::shared_ptr<qdw::Project> project) {
                if (weak) {
                    weak->attemptToDeleteProject(project);
                }
            };
            return view;
        });
    _table->setClickHandler([weak](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto data = std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(cell);
        if (weak && kind == 2 && data) {
            weak->openProject(data->project());
        }
    });
    _table->setDeleteKeyPressHandler([weak](const QDOSXTableRowPtr &row) {
        auto data = row ? std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(row->primaryCell()) : nullptr;
        if (weak && data) {
            weak->attemptToDeleteProject(data->project());
        }
    });
    _table->setRootRow(QDOSXTableRowData::create(true));
    _utilityBar->createProjectButtonHandler = [weak] {
        if (weak) {
            weak->attemptToCreateNewProject();
        }
    };
    _utilityBar->projectSortSelectionHandler = [weak](int) {
        if (weak) {
            weak->projectSortCriterionChanged();
        }
    };
    auto *outline = _table->underlyingOutlineView();
    outline->installEventFilter(this);
    outline->viewport()->installEventFilter(this);

    auto manager = cloudviews::accountManager();
    auto projects = manager ? manager->projectManager() : nullptr;
    if (auto cache = projects ? projects->projectCache() : nullptr; cache && cache->changeObservable) {
        _projectListObserverToken =
            cache->changeObservable->addObserverBlock([weak](qdw::ErrorPtr error, std::shared_ptr<qdw::Mutation>) {
                if (error) {
                    zkc::error("Failed to sync Vazovod projects: ", error->message);
                }
                cloudviews::postToMain([weak] {
                    if (weak) {
                        weak->refreshList();
                    }
                });
            });
    }
    refreshList();
}

void QDOSXConnectProjectsView::refreshList()
{
    refreshListHighlightingProjectWithPubId(zkc::String());
}

void QDOSXConnectProjectsView::refreshListHighlightingProjectWithPubId(const zkc::String &pubId)
{
    auto projects = cloudviews::projectManager();
    if (!projects) {
        reloadProjectRows();
        return;
    }
    // The selection survives a refresh.
    auto selected = currentlySelectedProject();
    zkc::String keep = !pubId.isEmpty() ? pubId : (selected ? selected->pubId : zkc::String());
    showProjects(projects->projects());
    if (keep.isEmpty()) {
        return;
    }
    for (const auto &row : _table->rootRow()->childRows()) {
        auto data = std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(row->primaryCell());
        if (data && data->project() && data->project()->pubId == keep) {
            selectProjectRow(row);
            return;
        }
    }
}

// The orders of Project::comparisonLambda, over keys read once: creation
// times, or the titles' UTF-8 bytes (code point order). Empty entries go last.
void QDOSXConnectProjectsView::sortProjects(std::vector<std::shared_ptr<qdw::Project>> &projects, int criterion)
{
    auto firstEmpty = std::stable_partition(projects.begin(), projects.end(),
                                            [](const std::shared_ptr<qdw::Project> &p) { return bool(p); });
    if (criterion == qdw::Project::newestFirst || criterion == qdw::Project::oldestFirst) {
        bool newest = criterion == qdw::Project::newestFirst;
        std::sort(projects.begin(), firstEmpty, [newest](const auto &a, const auto &b) {
            return newest ? a->dateCreated > b->dateCreated : a->dateCreated < b->dateCreated;
        });
        return;
    }
    std::vector<std::pair<std::string, std::shared_ptr<qdw::Project>>> keyed;
    keyed.reserve(static_cast<size_t>(firstEmpty - projects.begin()));
    for (auto it = projects.begin(); it != firstEmpty; ++it) {
        keyed.emplace_back((*it)->title.stdString(), std::move(*it));
    }
    bool ascending = criterion == qdw::Project::titleAscending;
    // std::string compares its bytes as unsigned characters.
    std::sort(keyed.begin(), keyed.end(),
              [ascending](const auto &a, const auto &b) { return ascending ? a.first < b.first : b.first < a.first; });
    for (size_t k = 0; k < keyed.size(); ++k) {
        projects[k] = std::move(keyed[k].second);
    }
}

void QDOSXConnectProjectsView::showProjects(std::vector<std::shared_ptr<qdw::Project>> projects)
{
    _cachedProjects = std::move(projects);
    reloadProjectRows();
}

void QDOSXConnectProjectsView::reloadProjectRows()
{
    sortProjects(_cachedProjects, _utilityBar->projectSortCriterion());
    std::vector<QDOSXTableRowPtr> rows;
    rows.reserve(_cachedProjects.size());
    for (const auto &project : _cachedProjects) {
        auto row = std::make_shared<QDOSXConnectProjectsRowData>(false);
        row->setCells({std::make_shared<QDOSXConnectProjectsCellData>(project)});
        row->setRowHeight({true, QDOSXConnectProjectsCellView::requiredHeight()});
        rows.push_back(std::move(row));
    }
    cloudviews::showRows(_table, _placeholderView, std::move(rows));
}

void QDOSXConnectProjectsView::selectProjectRow(const QDOSXTableRowPtr &row)
{
    if (row) {
        _table->selectRow(row);
    }
}

void QDOSXConnectProjectsView::openProject(const std::shared_ptr<qdw::Project> &project)
{
    if (project) {
        ConnectProjectUtils::openProject(project->pubId);
    }
}

void QDOSXConnectProjectsView::attemptToCreateNewProject()
{
    QPointer<QDOSXConnectProjectsView> weak(this);
    ConnectProjectUtils::attemptToCreateNewProject(window(), nullptr,
                                                   [weak](bool, zkc::String pubId, std::shared_ptr<zkc::BaseError<>>) {
                                                       if (weak) {
                                                           weak->refreshListHighlightingProjectWithPubId(pubId);
                                                       }
                                                   });
}

void QDOSXConnectProjectsView::attemptToDeleteProject(const std::shared_ptr<qdw::Project> &project)
{
    if (!project) {
        return;
    }
    zkc::String pubId = project->pubId;
    auto remove = qd::Action::create(zkc::String("Delete"), zkc::String(), [pubId] {
        auto manager = cloudviews::accountManager();
        auto projects = manager && manager->isSignedIn() ? manager->projectManager() : nullptr;
        if (!projects) {
            cloudviews::alert(zkc::String("Failed to delete the project"),
                              zkc::String("Project delete request cannot be processed. You appear not be signed in."));
            zkc::error("Project delete request cannot be processed when the user is not logged in. Serious error as "
                       "we should not be displaying the project pane unless signed in. Inspect user's account & "
                       "project indices.");
            return;
        }
        if (auto error = projects->deleteProject(pubId)) {
            cloudviews::alert(zkc::String("Failed to delete the project"), error->message);
        }
    });
    auto cancel = qd::Action::create(zkc::String("Cancel"), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(zkc::String("Confirm delete"),
                                   zkc::String("Are you sure you would like to delete this project? This action may "
                                               "not be reversed and the project will no longer be accessible after "
                                               "deletion."),
                                   remove, cancel);
}

void QDOSXConnectProjectsView::projectSortCriterionChanged()
{
    auto selected = currentlySelectedProject();
    reloadProjectRows();
    if (selected) {
        selectProjectRow(rowForProject(selected));
    }
}

QDOSXTableRowPtr QDOSXConnectProjectsView::rowForProject(const std::shared_ptr<qdw::Project> &project) const
{
    for (const auto &row : _table->rootRow()->childRows()) {
        auto data = std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(row->primaryCell());
        if (data && data->project() == project) {
            return row;
        }
    }
    return nullptr;
}

std::shared_ptr<qdw::Project> QDOSXConnectProjectsView::currentlySelectedProject() const
{
    auto row = _table ? _table->selectedRow() : nullptr;
    auto data = row ? std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(row->primaryCell()) : nullptr;
    return data ? data->project() : nullptr;
}

std::vector<std::shared_ptr<QDOSXConnectProjectsCellData>> QDOSXConnectProjectsView::cells() const
{
    std::vector<std::shared_ptr<QDOSXConnectProjectsCellData>> result;
    for (const auto &row : _table->rootRow()->childRows()) {
        if (auto data = std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(row->primaryCell())) {
            result.push_back(data);
        }
    }
    return result;
}

QMenu *QDOSXConnectProjectsView::contextMenuForProject(const std::shared_ptr<qdw::Project> &project, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Vazovod Project Context Menu"));
    QPointer<QDOSXConnectProjectsView> weak(this);
    menu->addAction(QStringLiteral("Open"), menu, [weak, project] {
        if (weak) {
            weak->openProject(project);
        }
    });
    zkc::String url = cloudviews::projectManager() ? qdw::ProjectManager::projectWebURL(project) : zkc::String();
    if (!url.isEmpty()) {
        menu->addAction(QStringLiteral("Open in %1").arg(cloudviews::webHostName()), menu,
                        [url] { cloudviews::openServicePage(url); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete..."), menu, [weak, project] {
        if (weak) {
            weak->attemptToDeleteProject(project);
        }
    });
    return menu;
}

// The rows are drawn, not live: a click on a row's button is handed to the
// button of the row's cell view; the context menu (right click or the Menu
// key) offers the same actions.
bool QDOSXConnectProjectsView::eventFilter(QObject *watched, QEvent *event)
{
    if (!_table) {
        return QDOSXView::eventFilter(watched, event);
    }
    auto *outline = _table->underlyingOutlineView();
    if (event->type() == QEvent::MouseButtonRelease && watched == outline->viewport()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QModelIndex index = outline->indexAt(mouse->position().toPoint());
        auto row = _table->convertItemToRow(index);
        auto cell = row ? row->primaryCell() : nullptr;
        if (mouse->button() == Qt::LeftButton && cell) {
            QRect rect = outline->frameOfCellAtColumn(index, outline->visualRect(index));
            auto *view = _table->cellViewFor(row, cell);
            QWidget *hit = view ? view->childAt(mouse->position().toPoint() - rect.topLeft()) : nullptr;
            if (auto *button = qobject_cast<QAbstractButton *>(hit)) {
                button->click();
                return true;
            }
        }
        return QDOSXView::eventFilter(watched, event);
    }
    if (event->type() != QEvent::ContextMenu) {
        return QDOSXView::eventFilter(watched, event);
    }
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
    auto data = row ? std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(row->primaryCell()) : nullptr;
    if (!data) {
        return true;
    }
    _table->selectRow(row);
    QMenu *menu = contextMenuForProject(data->project(), outline);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    return true;
}
