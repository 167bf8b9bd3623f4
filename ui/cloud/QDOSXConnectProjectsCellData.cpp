#include "ui/cloud/QDOSXConnectProjectsCellData.h"

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/foundation/QDDateFormatter.h"

using zkc::qStringFromString;

QDOSXConnectProjectsCellData::QDOSXConnectProjectsCellData(const std::shared_ptr<qdw::Project> &project)
    : QDOSXTableCellData(project ? qStringFromString(project->title) : QString(), nullptr), _project(project)
{
    if (project && cloudviews::projectManager()) {
        _slug = qStringFromString(qdw::ProjectManager::projectWebPath(project));
        _url = qdw::ProjectManager::projectWebURL(project);
    }
    if (project && !project->description.isEmpty()) {
        _loweredDescription = qStringFromString(project->description.lowercaseString());
    }
}

bool QDOSXConnectProjectsCellData::survivesFilter(const QString &text) const
{
    if (text.isEmpty()) {
        return true;
    }
    QString lowered = text.toLower();
    return title().toLower().contains(lowered) || _slug.toLower().contains(lowered) ||
           (!_loweredDescription.isEmpty() && _loweredDescription.contains(lowered));
}

QString QDOSXConnectProjectsCellData::filesText(size_t count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("File") : QStringLiteral("Files"));
}

QString QDOSXConnectProjectsCellData::collaboratorsText(size_t count)
{
    return QStringLiteral("%1 %2")
        .arg(count == 0 ? QStringLiteral("No") : QString::number(count))
        .arg(count == 1 ? QStringLiteral("Collaborator") : QStringLiteral("Collaborators"));
}

QString QDOSXConnectProjectsCellData::creationText() const
{
    return QStringLiteral("Created %1")
        .arg(QDDateFormatter::defaultFormatter().stringFromTimestamp(_project ? _project->dateCreated : 0));
}

QString QDOSXConnectProjectsCellData::accessibleText() const
{
    if (!_project) {
        return title();
    }
    return QStringLiteral("%1, %2, %3, %4, %5, %6")
        .arg(title(), _project->isPublic ? QStringLiteral("Public") : QStringLiteral("Private"),
             qStringFromString(_project->description), filesText(_project->allFiles().size()),
             collaboratorsText(_project->collaborations.size()), creationText());
}
