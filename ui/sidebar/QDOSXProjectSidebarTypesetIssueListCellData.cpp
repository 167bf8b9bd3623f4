#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"

#include "app/bundles/BundleList.h"
#include "app/core/AppController.h"
#include "app/core/Utilities.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/StringStorage.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

using zkc::qStringFromString;

namespace {

std::shared_ptr<qd::platform::PlatformImage> typesetResultsPlatformImageOf(const std::shared_ptr<qd::Image> &image)
{
    return image ? image->platformImage() : nullptr;
}

std::shared_ptr<qd::platform::PlatformImage> typeIcon(int32_t type)
{
    auto *cache = qd::ImageCache::shared();
    switch (type) {
    case qd::kTypesetIssueError: return typesetResultsPlatformImageOf(cache->typesetIssueRed());
    case qd::kTypesetIssueWarning: return typesetResultsPlatformImageOf(cache->typesetIssueAmber());
    case qd::kTypesetIssueBadBox: return typesetResultsPlatformImageOf(cache->typesetIssueGreen());
    case qd::kTypesetIssueMissingBundle:
        return typesetResultsPlatformImageOf(cache->typesetMissingBundleDownloadIcon());
    case qd::kTypesetIssueInaccessibleFile: return typesetResultsPlatformImageOf(cache->typesetIssueAmber());
    default: return nullptr;
    }
}

std::shared_ptr<qd::platform::PlatformImage> buttonIcon(const TypesetIssuePtr &issue)
{
    if (!issue) {
        return nullptr;
    }
    switch (issue->type()) {
    case qd::kTypesetIssueError:
    case qd::kTypesetIssueWarning:
    case qd::kTypesetIssueBadBox:
        return typesetResultsPlatformImageOf(qd::ImageCache::shared()->showTypesetIssueInLog());
    case qd::kTypesetIssueMissingBundle: return typesetResultsPlatformImageOf(qd::ImageCache::shared()->downloadIcon());
    // "Fix" is a text button of the row's view, no icon.
    default: return nullptr;
    }
}

QString titleOf(const TypesetIssuePtr &issue)
{
    return issue ? qStringFromString(issue->locationDescription()) : QStringLiteral("Unknown");
}

} // namespace

QDOSXProjectSidebarTypesetIssueListCellData::QDOSXProjectSidebarTypesetIssueListCellData(const TypesetIssuePtr &issue,
                                                                                         uint64_t index)
    : QDOSXTableCellDataWithSecondaryIcon(titleOf(issue), issue ? qStringFromString(issue->message()) : QString(),
                                          issue ? typeIcon(issue->type()) : nullptr, buttonIcon(issue)),
      _issue(issue), _index(index)
{}

QString QDOSXProjectSidebarTypesetIssueListCellData::typeName(int32_t type)
{
    switch (type) {
    case qd::kTypesetIssueError: return QStringLiteral("Error");
    case qd::kTypesetIssueWarning: return QStringLiteral("Warning");
    case qd::kTypesetIssueBadBox: return QStringLiteral("Split Hairs");
    case qd::kTypesetIssueMissingBundle: return QStringLiteral("Missing Bundle");
    case qd::kTypesetIssueInaccessibleFile: return QStringLiteral("Folder not Accessible");
    default: return QString();
    }
}

bool QDOSXProjectSidebarTypesetIssueListCellData::survivesFilter(const QString &text) const
{
    const QString lowered = text.toLower();
    if (text.isEmpty() || title().toLower().contains(lowered)) {
        return true;
    }
    if (!_issue || _issue->message().isEmpty()) {
        return false;
    }
    return detail().toLower().contains(lowered);
}

QString QDOSXProjectSidebarTypesetIssueListCellData::accessibleText() const
{
    if (!_issue) {
        return title();
    }
    // An issue of no file and no line is located by its type's own word
    // ("Error"), which the type's name would only repeat.
    const bool locatedByType =
        _issue->file().isEmpty() && _issue->line() == -1 &&
        (_issue->type() == qd::kTypesetIssueError || _issue->type() == qd::kTypesetIssueWarning ||
         _issue->type() == qd::kTypesetIssueBadBox);
    QString text = locatedByType ? title() : typeName(_issue->type()) + QStringLiteral(": ") + title();
    if (!detail().isEmpty()) {
        text += QStringLiteral(", ") + detail();
    }
    return text;
}

int QDOSXProjectSidebarTypesetIssueListCellData::buttonKind() const
{
    if (!_issue) {
        return 0;
    }
    switch (_issue->type()) {
    case qd::kTypesetIssueError:
    case qd::kTypesetIssueWarning:
    case qd::kTypesetIssueBadBox: return 1;
    case qd::kTypesetIssueMissingBundle: return 2;
    // Only the folder-access mode has folders to grant.
    case qd::kTypesetIssueInaccessibleFile: return qd::isSandboxed() ? 3 : 0;
    default: return 0;
    }
}
