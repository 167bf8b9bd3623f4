#include "ui/cloud/QDOSXProjectSidebarConnectProjectMetadataSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceImport.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXConnectMergeSheet.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableCellView.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

namespace {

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

} // namespace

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
    QRect titleRect = titleMetrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, _titleField->text());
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
