#include "ui/cloud/QDOSXProjectSidebarConnectView.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "core/base/Date.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectDocumentMerger.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

namespace {

std::shared_ptr<qd::platform::PlatformImage> cloudPlatformImageOf(const std::shared_ptr<qd::Image> &image)
{
    return image ? image->platformImage() : nullptr;
}

QDOSXFilterField *cloudFilterField(const QString &name)
{
    auto *field = QDOSXUtilityBar::standardFilterFieldWithIcon(cloudPlatformImageOf(qd::ImageCache::shared()->tableFilter()));
    field->setAccessibilityLabel(name);
    return field;
}

QToolButton *cloudBarButton(const QString &themeIcon, const QString &fallback, const QString &tooltip, const QString &name)
{
    auto *button = new QToolButton;
    button->setIcon(QIcon::fromTheme(themeIcon));
    if (button->icon().isNull()) {
        button->setText(fallback);
    }
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(name);
    return button;
}

QLabel *metadataCaption(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 11.0 / 12.0);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The account manager the views need; its absence is a fault of the set-up,
// told to the log (the action is then not done).
std::shared_ptr<qdw::AccountManager> cloudAccountManagerOrLog()
{
    auto manager = cloudviews::accountManager();
    if (!manager) {
        zkc::error("Account manager is nil.");
    }
    return manager;
}

// The history's bar: its filter field alone.
class CloudHistoryUtilityBar : public QDOSXUtilityBar {
public:
    CloudHistoryUtilityBar() : QDOSXUtilityBar(pf::Rect(0, 0, 100, 29))
    {
        _field = cloudFilterField(QStringLiteral("Filter History"));
        addLeftItem(_field, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    }
    QDOSXFilterField *filterField() const override { return _field; }

private:
    QDOSXFilterField *_field;
};

// Shows the sheet on the window; once it is done, `done` reads it with the
// account's project manager. The sheet goes when it has ended.
template <typename Sheet>
void beginCloudActionSheet(Sheet *sheet, QWidget *window,
                      std::function<void(Sheet *, const std::shared_ptr<qdw::ProjectManager> &)> done)
{
    QPointer<Sheet> held(sheet);
    sheet->beginSheet(window, [held, done](long response) {
        if (held && response == QDOSXModalResponseContinue) {
            auto manager = cloudAccountManagerOrLog();
            if (auto projects = manager ? manager->projectManager() : nullptr) {
                done(held.data(), projects);
            }
        }
        if (held) {
            held->deleteLater();
        }
    });
}

} // namespace

// ----- collaborators

QDOSXProjectSidebarConnectCollaborationCellData::QDOSXProjectSidebarConnectCollaborationCellData(
    const std::shared_ptr<qdw::Collaboration> &collaboration)
    : QDOSXTableCellData(collaboration ? qStringFromString(collaboration->collaboratorUsername) : QStringLiteral("Unknown"),
                         nullptr),
      _collaboration(collaboration)
{
    if (collaboration && collaboration->collaboratorUsername.isEmpty()) {
        setTitle(collaboration->collaboratorEmail.isEmpty() ? QStringLiteral("Unknown")
                                                            : qStringFromString(collaboration->collaboratorEmail));
    }
}

QDOSXProjectSidebarConnectCollaborationsUtilityBar::QDOSXProjectSidebarConnectCollaborationsUtilityBar()
    : QDOSXUtilityBar(pf::Rect(0, 0, 100, 29))
{
    _filterField = cloudFilterField(QStringLiteral("Filter Collaborators"));
    _addButton = cloudBarButton(QStringLiteral("list-add"), QStringLiteral("+"), QStringLiteral("Add a collaborator"),
                           QStringLiteral("Add Collaborator"));
    _removeButton = cloudBarButton(QStringLiteral("list-remove"), QStringLiteral("\u2212"),
                              QStringLiteral("Remove Collaborator"), QStringLiteral("Delete Collaborator"));
    addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    addLeftItem(new pf::WidgetHost(pf::Rect(0, 0, 22, 22), _addButton), standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0},
                false);
    addLeftItem(new pf::WidgetHost(pf::Rect(0, 0, 22, 22), _removeButton), standardIconWidth(),
                pf::EdgeInsets{4, 0, 3, 0}, false);
}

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

// ----- history

QDOSXProjectSidebarConnectRecentEventCellData::QDOSXProjectSidebarConnectRecentEventCellData(
    const std::shared_ptr<qdw::Event> &event)
    : QDOSXTableDetailCellData(event ? qStringFromString(event->label()) : QStringLiteral("Unknown"),
                               event ? qStringFromString(zkc::longDateTimeString(event->date)) : QString(),
                               cloudPlatformImageOf(qd::ImageCache::shared()->connectEventTimeline())),
      _event(event)
{
}

QString QDOSXProjectSidebarConnectRecentEventCellData::tooltip() const
{
    return _event ? qStringFromString(_event->description) : QString();
}

QDOSXProjectSidebarConnectHistory::QDOSXProjectSidebarConnectHistory(const pf::Rect &frame) : QDOSXView(frame)
{
    setAutoresizesSubviews(true);
    _placeholderView = new QDOSXPlaceholderView(bounds());
    _placeholderView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto small = large;
    small.scale = 1;
    _placeholderView->setMessages(
        {QDPlaceholderMessage::withTitle(QStringLiteral("No History"), large),
         QDPlaceholderMessage::withTitle(QStringLiteral("Events such as adding or removing collaborators and file or "
                                                        "folder name changes appear here."),
                                         small)});
    addSubview(_placeholderView);
    auto *bar = new CloudHistoryUtilityBar();
    _table = new QDOSXTableView(bounds(), nullptr, bar);
    _table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("History Table"));
    addSubview(_table);
    _table->setCellViewGenerator([](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto event = std::dynamic_pointer_cast<QDOSXProjectSidebarConnectRecentEventCellData>(cell)) {
            auto *view = new QDOSXTableDetailCellView(pf::Rect(), event);
            view->setToolTip(event->tooltip());
            return view;
        }
        if (auto detail = std::dynamic_pointer_cast<QDOSXTableDetailCellData>(cell)) {
            return new QDOSXTableDetailCellView(pf::Rect(), detail);
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    _table->setRootRow(QDOSXTableRowData::create(true));
    _table->hide();
    updateHistoryForProject(nullptr);
}

void QDOSXProjectSidebarConnectHistory::updateHistoryForProject(const std::shared_ptr<qdw::Project> &project)
{
    _project = project;
    repopulateTable();
}

void QDOSXProjectSidebarConnectHistory::repopulateTable()
{
    std::vector<QDOSXTableRowPtr> rows;
    if (_project) {
        for (const auto &event : _project->recentEvents) {
            auto row = QDOSXTableRowData::create(false);
            row->setCells({std::make_shared<QDOSXProjectSidebarConnectRecentEventCellData>(event)});
            row->setRowHeight({true, 40.0});
            rows.push_back(row);
        }
        if (!_project->recentEvents.empty()) {
            auto row = std::make_shared<QDOSXProjectSidebarConnectEventEllipsisRowData>();
            row->setCells({std::make_shared<QDOSXProjectSidebarConnectEventEllipsisCellData>()});
            row->setRowHeight({true, 50.0});
            rows.push_back(row);
        }
        auto row = QDOSXTableRowData::create(false);
        row->setCells({std::make_shared<QDOSXProjectSidebarConnectProjectCreationEventCellData>(
            QStringLiteral("Project created"), qStringFromString(zkc::longDateTimeString(_project->dateCreated)),
            cloudPlatformImageOf(qd::ImageCache::shared()->connectEventTimeline()))});
        row->setRowHeight({true, 40.0});
        rows.push_back(row);
    }
    cloudviews::showRows(_table, _placeholderView, std::move(rows));
}

// ----- the metadata section

QDOSXProjectSidebarConnectProjectMetadataSection::QDOSXProjectSidebarConnectProjectMetadataSection(
    const pf::Rect &frame, const std::shared_ptr<qdw::Project> &project)
    : QDOSXView(frame)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(5, 0, 5, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    _lockView = new QLabel;
    _lockView->setFixedSize(24, 24);
    _lockView->setAlignment(Qt::AlignCenter);
    _visibilityLabel = new QLabel;
    _visibilityLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addStretch(1);
    header->addWidget(_lockView);
    header->addSpacing(5);
    header->addWidget(_visibilityLabel);
    header->addStretch(1);
    auto *headerHost = new QWidget;
    headerHost->setLayout(header);
    headerHost->setFixedHeight(30);
    column->addWidget(headerHost);
    QString host = cloudviews::webHostName();
    _webPageButton = new QPushButton(QStringLiteral("Open in %1").arg(host));
    _webPageButton->setToolTip(QStringLiteral("Open project's homepage in %1...").arg(host));
    _webPageButton->setFlat(true);
    connect(_webPageButton, &QPushButton::clicked, this, [this] { openWebpageButtonPressed(); });
    column->addSpacing(4);
    column->addWidget(_webPageButton, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(metadataCaption(QStringLiteral("Title")));
    _titleField = new QLabel;
    _titleField->setWordWrap(true);
    _titleField->setTextFormat(Qt::PlainText);
    _titleField->setForegroundRole(QPalette::PlaceholderText);
    _titleField->setAccessibleName(QStringLiteral("Project Title"));
    _titleField->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    column->addWidget(_titleField);
    column->addSpacing(4);
    column->addWidget(metadataCaption(QStringLiteral("Description")));
    _descriptionField = new QPlainTextEdit;
    _descriptionField->setReadOnly(true);
    _descriptionField->setFrameShape(QFrame::NoFrame);
    _descriptionField->setTabChangesFocus(true);
    _descriptionField->setAccessibleName(QStringLiteral("Project Description"));
    _descriptionField->viewport()->setAutoFillBackground(false);
    _descriptionField->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_descriptionField);
    _editButton = new QPushButton(QStringLiteral("Edit"));
    _editButton->setAccessibleName(QStringLiteral("Edit Project Metadata"));
    _editButton->setFixedHeight(22);
    column->addWidget(_editButton, 0, Qt::AlignLeft);
    column->addSpacing(5);
    column->addStretch(1);
    updateProject(project);
}

void QDOSXProjectSidebarConnectProjectMetadataSection::updateProject(const std::shared_ptr<qdw::Project> &project)
{
    _project = project;
    bool isPublic = project && project->isPublic;
    _lockView->setPixmap(cloudicons::lockIcon(isPublic).pixmap(22, 22));
    _visibilityLabel->setText(isPublic ? QStringLiteral("Public Project") : QStringLiteral("Private Project"));
    _titleField->setText(project ? qStringFromString(project->title) : QString());
    _descriptionField->setPlainText(project ? qStringFromString(project->description) : QString());
    fitTexts();
}

// The title takes the height of its wrapped text (at least 14 points), the
// description between 20 and 150 points and scrolls beyond; both start at
// their tops.
void QDOSXProjectSidebarConnectProjectMetadataSection::fitTexts()
{
    int width = std::max(20, this->width() - 10);
    QFontMetrics titleMetrics(_titleField->font());
    QRect titleRect =
        titleMetrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, _titleField->text());
    _titleHeight = std::max(14.0, _titleField->text().isEmpty() ? 0.0 : double(titleRect.height()));
    _titleField->setFixedHeight(static_cast<int>(_titleHeight));
    QFontMetrics metrics(_descriptionField->font());
    QString description = _descriptionField->toPlainText();
    QRect rect = metrics.boundingRect(QRect(0, 0, width, 1000000), Qt::TextWordWrap, description);
    double needed = (description.isEmpty() ? 0.0 : double(rect.height())) + 5.0;
    _descriptionHeight = std::clamp(needed, 20.0, 150.0);
    _descriptionField->setFixedHeight(static_cast<int>(_descriptionHeight));
    _descriptionField->moveCursor(QTextCursor::Start);
    _descriptionField->ensureCursorVisible();
}

void QDOSXProjectSidebarConnectProjectMetadataSection::resizeEvent(QResizeEvent *event)
{
    QDOSXView::resizeEvent(event);
    fitTexts();
}

double QDOSXProjectSidebarConnectProjectMetadataSection::requiredHeight() const
{
    return _titleHeight + 60.0 + _descriptionHeight + 60.0 + 5.0;
}

void QDOSXProjectSidebarConnectProjectMetadataSection::openWebpageButtonPressed()
{
    if (_project && cloudviews::projectManager()) {
        cloudviews::openServicePage(qdw::ProjectManager::projectWebURL(_project));
    }
}

// ----- the cloud project view

QDOSXProjectSidebarConnectProjectView::QDOSXProjectSidebarConnectProjectView(const pf::Rect &frame,
                                                                             const std::shared_ptr<qdw::Project> &project)
    : QDOSXView(frame), _project(project), _pubId(project ? project->pubId : zkc::String())
{
    auto manager = cloudAccountManagerOrLog();
    auto user = manager ? manager->user() : nullptr;
    _isCurrentUserProjectOwner = manager && manager->isSignedIn() && user && project && user->id == project->owner;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *root = new QWidget;
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _metadataSection = new QDOSXProjectSidebarConnectProjectMetadataSection(pf::Rect(0, 0, 10, 10), project);
    connect(_metadataSection->editButton(), &QPushButton::clicked, this, [this] { infoSectionEditButtonPressed(); });
    column->addWidget(_metadataSection);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addSpacing(5);
    _tabContainerView = new QTabWidget;
    _tabContainerView->setDocumentMode(true);
    QPointer<QDOSXProjectSidebarConnectProjectView> weak(this);
    _collaboratorsSection = new QDOSXProjectSidebarConnectCollaborations(
        pf::Rect(0, 0, 100, 30), _isCurrentUserProjectOwner,
        [weak] {
            if (weak) {
                weak->addCollaboratioButtonPressed();
            }
        },
        [weak](CollaborationList chosen) {
            if (weak) {
                weak->deleteCollaborations(chosen);
            }
        });
    _historySection = new QDOSXProjectSidebarConnectHistory(pf::Rect(0, 0, 10, 10));
    _tabContainerView->addTab(_collaboratorsSection, QStringLiteral("Collaborators"));
    _tabContainerView->setTabToolTip(0, QStringLiteral("Collaborators on the project..."));
    _tabContainerView->addTab(_historySection, QStringLiteral("History"));
    _tabContainerView->setTabToolTip(1, QStringLiteral("Recent history of activities in the project..."));
    _tabContainerView->setMinimumHeight(200);
    column->addWidget(_tabContainerView, 1);
    scroll->setWidget(root);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Vazovod Project"));

    _documentMerger = std::make_shared<QDOSXConnectDocumentMerger>(this);
    auto projects = manager ? manager->projectManager() : nullptr;
    if (auto cache = projects ? projects->projectCache() : nullptr; cache && cache->changeObservable) {
        // Called on the thread that resolved the change: the view is reached
        // only through the main queue.
        zkc::String pubId = _pubId;
        _projectCacheChangeToken = cache->changeObservable->addObserverBlock(
            [weak, pubId](qdw::ErrorPtr, std::shared_ptr<qdw::Mutation>) { refreshProject(weak, pubId); });
    }
    updateProjectData();
}

QDOSXProjectSidebarConnectProjectView::~QDOSXProjectSidebarConnectProjectView()
{
    _projectCacheChangeToken.reset();
    if (_documentMerger) {
        _documentMerger->cancelCurrentMerge();
    }
}

void QDOSXProjectSidebarConnectProjectView::refreshProject() { refreshProject(this, _pubId); }

void QDOSXProjectSidebarConnectProjectView::refreshProject(QPointer<QDOSXProjectSidebarConnectProjectView> view,
                                                           const zkc::String &pubId)
{
    auto projects = cloudviews::projectManager();
    if (pubId.isEmpty() || !projects) {
        return;
    }
    // Read here, on the thread of the change's result; replaced and shown
    // on the main thread only.
    auto fresh = projects->projectWithId(pubId);
    if (!fresh) {
        zkc::error(zkc::String("Project ") + pubId + zkc::String(" gone missing from the list."));
        return;
    }
    cloudviews::postToMain([view, fresh] {
        if (view) {
            view->_project = fresh;
            view->updateProjectData();
        }
    });
}

void QDOSXProjectSidebarConnectProjectView::updateProjectData()
{
    _metadataSection->updateProject(_project);
    _collaboratorsSection->updateCollaborations(_project ? _project->collaborations : CollaborationList());
    _historySection->updateHistoryForProject(_project);
    _metadataSection->setFixedHeight(static_cast<int>(std::ceil(_metadataSection->requiredHeight())));
}

void QDOSXProjectSidebarConnectProjectView::infoSectionEditButtonPressed()
{
    if (!_project) {
        return;
    }
    zkc::String pubId = _project->pubId;
    beginCloudActionSheet<QDOSXConnectMetadataEditSheet>(
        new QDOSXConnectMetadataEditSheet(qStringFromString(_project->title), qStringFromString(_project->description)),
        window(), [pubId](QDOSXConnectMetadataEditSheet *sheet, const std::shared_ptr<qdw::ProjectManager> &projects) {
            if (auto error = projects->updateProject(pubId, zkc::stringFromQString(sheet->currentTitle()),
                                                     zkc::stringFromQString(sheet->currentDescription()))) {
                cloudviews::alert(zkc::String("Failed to update the project."), error->message);
            }
        });
}

void QDOSXProjectSidebarConnectProjectView::addCollaboratioButtonPressed()
{
    if (!_project) {
        return;
    }
    auto project = _project;
    beginCloudActionSheet<QDOSXConnectAddCollaboratorSheet>(
        new QDOSXConnectAddCollaboratorSheet, window(),
        [project](QDOSXConnectAddCollaboratorSheet *sheet, const std::shared_ptr<qdw::ProjectManager> &projects) {
            if (auto error = projects->createCollaboration(project, zkc::stringFromQString(sheet->collaboratorHandle()))) {
                cloudviews::alert(zkc::String("Failed to add collaborator."), error->message);
            }
        });
}

void QDOSXProjectSidebarConnectProjectView::deleteCollaborations(const CollaborationList &collaborations)
{
    zkc::String list;
    for (const auto &collaboration : collaborations) {
        if (!collaboration) {
            continue;
        }
        if (!list.isEmpty()) {
            list = list + zkc::String("\n");
        }
        list = list + collaboration->collaboratorUsername + zkc::String(" (") + collaboration->collaboratorEmail +
               zkc::String(")");
    }
    auto remove = qd::Action::create(zkc::String("Delete"), zkc::String(), [collaborations] {
        auto manager = cloudAccountManagerOrLog();
        auto projects = manager && manager->isSignedIn() ? manager->projectManager() : nullptr;
        if (!projects) {
            return;
        }
        for (const auto &collaboration : collaborations) {
            if (auto error = projects->deleteCollaboration(collaboration)) {
                cloudviews::alert(zkc::String("Failed to delete collaboration."), error->message);
            }
        }
    });
    auto cancel = qd::Action::create(zkc::String("Cancel"), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(
        zkc::String("Remove collaborators?"),
        zkc::String("Are you sure you would like to remove the following collaborator(s) from this project? Access to "
                    "this project will be revoked from collaborators as a result.\n\n") +
            list,
        remove, cancel);
}

// ----- a project outside the cloud

QDOSXProjectSidebarNonConnectProjectView::QDOSXProjectSidebarNonConnectProjectView(const pf::Rect &frame)
    : QDOSXView(frame)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *placeholderHost = new QDOSXView(pf::Rect(0, 0, 10, 100));
    placeholderHost->setAutoresizesSubviews(true);
    placeholderHost->setMinimumHeight(100);
    auto *placeholder = new QDOSXPlaceholderView(placeholderHost->bounds());
    placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    placeholder->setAccessibilityIdentifier(QStringLiteral("Non-Vazovod Placeholder"));
    auto large = qd::defaultPlaceholderMessageAppearance();
    auto icon = large;
    icon.auxiliaryViewSize = pf::Size(32, 14);
    auto button = large;
    button.auxiliaryViewSize = pf::Size(150, 25);
    auto small = large;
    small.scale = 1;
    _importButton = new QPushButton(QStringLiteral("Import to Vazovod"));
    _importButton->setToolTip(QStringLiteral("Import project to Marqel Vazovod..."));
    _importButton->setFixedSize(150, 25);
    connect(_importButton, &QPushButton::clicked, this, [this] { importToConnectButtonPressed(); });
    placeholder->setMessages(
        {QDPlaceholderMessage::withIcon(cloudPlatformImageOf(qd::ImageCache::shared()->connectIcon()), icon),
         QDPlaceholderMessage::withTitle(QStringLiteral("Project not under Marqel Vazovod"), large),
         QDPlaceholderMessage::withTitle(
             QStringLiteral("Vazovod your Marqel apps and streamline your workflow with Marqel Vazovod."), small),
         QDPlaceholderMessage::withCustomAuxView(QString(), new pf::WidgetHost(pf::Rect(0, 0, 150, 25), _importButton),
                                                 button)});
    placeholderHost->addSubview(placeholder);
    column->addWidget(placeholderHost, 1);
    // The quota shows only while signed in, decided once.
    if (cloudviews::isSignedIn()) {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        column->addWidget(line);
        _quotaView = new QDOSXConnectQuotaView(pf::Rect(0, 0, 10, 10));
        _quotaView->setFixedHeight(60);
        column->addWidget(_quotaView);
    }
}

void QDOSXProjectSidebarNonConnectProjectView::importToConnectButtonPressed()
{
    if (importToConnectHandler) {
        importToConnectHandler();
    }
}

// ----- the pane

QDOSXProjectSidebarConnectView::QDOSXProjectSidebarConnectView(const pf::Rect &frame,
                                                               const std::shared_ptr<qd::WorkspaceController> &controller,
                                                               const std::shared_ptr<qdw::Project> &project)
    : QDOSXView(frame), _workspaceController(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (project) {
        _connectView = new QDOSXProjectSidebarConnectProjectView(bounds(), project);
        column->addWidget(_connectView);
    } else {
        _nonConnectView = new QDOSXProjectSidebarNonConnectProjectView(bounds());
        QPointer<QDOSXProjectSidebarConnectView> weak(this);
        _nonConnectView->importToConnectHandler = [weak] {
            if (weak) {
                weak->attemptToImportCurrentWorkspaceToConnect();
            }
        };
        column->addWidget(_nonConnectView);
    }
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("Marqel Vazovod Pane"));
    setAccessibilityValue(project ? QStringLiteral("Vazovod") : QStringLiteral("Non-Vazovod"));
}

std::shared_ptr<qdc::DocumentMerger> QDOSXProjectSidebarConnectView::documentMerger() const
{
    return _connectView ? _connectView->documentMerger() : nullptr;
}

void QDOSXProjectSidebarConnectView::attemptToImportCurrentWorkspaceToConnect()
{
    auto controller = _workspaceController.lock();
    if (!controller) {
        zkc::error("Workspace controller is nil.");
        return;
    }
    qd::ConnectAppUtils::attemptToImportWorkspaceToConnect(
        controller, [controller](zkc::String pubId, std::shared_ptr<zkc::BaseError<>> error) {
            if (error) {
                zkc::error("Failed to import the workspace into a Vazovod project: ", error->message);
                return;
            }
            if (pubId.isEmpty()) {
                return;
            }
            cloudviews::postToMain([controller, pubId] {
                auto workspace = controller->projectWorkspace();
                if (!workspace || workspace->lacksRootItem()) {
                    ConnectProjectUtils::openProject(pubId, false);
                    return;
                }
                // The local project's window closes as the user's close
                // closes it (its texts saved), so that no hidden window of
                // the old project stays behind; then the cloud copy opens.
                auto *window = QDOSXShellServices::shared()->windowForWorkspaceController(controller);
                if (window && !window->close()) {
                    ConnectProjectUtils::openProject(pubId, false);
                    return;
                }
                controller->closeWorkspaceWithCompletion([pubId] { ConnectProjectUtils::openProject(pubId, false); });
            });
        });
}

std::shared_ptr<qdw::Project>
QDOSXProjectSidebarConnectView::projectForController(const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto workspace = controller ? controller->projectWorkspace() : nullptr;
    auto projects = cloudviews::projectManager();
    if (!workspace || !projects) {
        return nullptr;
    }
    auto [pubId, error] = qd::ConnectAppUtils::connectProjectForWorkspace(workspace);
    return pubId.isEmpty() ? nullptr : projects->projectWithId(pubId);
}

QDOSXProjectSidebarConnectView *
QDOSXProjectSidebarConnectView::installInHost(QDOSXProjectSidebarPaneHost *host,
                                              const std::shared_ptr<qd::WorkspaceController> &controller)
{
    if (!host) {
        return nullptr;
    }
    auto *pane = new QDOSXProjectSidebarConnectView(host->bounds(), controller, projectForController(controller));
    host->setContentView(pane);
    host->setDocumentMerger(pane->documentMerger());
    return pane;
}
