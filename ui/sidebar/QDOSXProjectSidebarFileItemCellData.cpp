#include "ui/sidebar/QDOSXProjectSidebarFileItemCellData.h"

#include <QAccessible>
#include <QPointer>

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/FileBrowserRules.h"
#include "ui/sidebar/FileBrowserCellsSupport.h"

using filebrowser::localised;
using filebrowsercells::titleFor;

namespace {

QDOSXTableIcon iconFor(const std::shared_ptr<qd::FileSystemItem> &item)
{
    if (!item) {
        return nullptr;
    }
    auto image = qd::FileSystemItem::icon(item);
    return image ? image->platformImage() : nullptr;
}

QString badgeOf(const std::shared_ptr<qd::FileSystemItem> &item, const FileItemFlags &flags)
{
    if (!item) {
        return QString();
    }
    return filebrowser::badgeFor(titleFor(item), flags.isRoot, flags.isProjectFile, flags.isOutputPDF);
}

} // namespace

QDOSXProjectSidebarFileItemCellData::QDOSXProjectSidebarFileItemCellData(
    const std::shared_ptr<qd::FileSystemItem> &item, const FileItemFlags &flags)
    : QDOSXTableBadgedCellData(titleFor(item), iconFor(item), badgeOf(item, flags)), _item(item), _flags(flags)
{}

QString QDOSXProjectSidebarFileItemCellData::itemDescription() const
{
    return _item ? zkc::qStringFromString(_item->description()) : QString();
}

QString QDOSXProjectSidebarFileItemCellData::badgeExplanation() const
{
    if (badge().isEmpty()) {
        return QString();
    }
    if (_flags.isRoot) {
        return QStringLiteral("The root file of the project.");
    }
    if (_flags.isProjectFile) {
        return QStringLiteral("This is a subfile of the project.");
    }
    if (_flags.isOutputPDF) {
        return QStringLiteral("The typeset PDF resulting from the root file of the project.");
    }
    if (title() == filebrowser::hiddenTemporaryFolderName()) {
        return QStringLiteral("These are intermediate log and auxiliary files created by the typeset process.");
    }
    return QString();
}

QString QDOSXProjectSidebarFileItemCellData::accessibleText() const
{
    QString text = title();
    if (!badge().isEmpty()) {
        text += QStringLiteral(", ") + badge();
    }
    if (_flags.greyedOut) {
        text += QStringLiteral(", greyed out");
    }
    return text;
}
