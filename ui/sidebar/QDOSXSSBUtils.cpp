#include "ui/sidebar/QDOSXSSBUtils.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "app/core/Alerts.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDOSXShellServices.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

QPointer<QFileDialog> &seekingPanel()
{
    static QPointer<QFileDialog> panel;
    return panel;
}

zkc::String describe(const QDOSXSSBUtils::Error &error)
{
    return error ? error->message : zkc::String();
}

} // namespace

bool QDOSXSSBUtils::doesPathHaveSSB(const QString &path)
{
    if (!qd::isSandboxed()) {
        return true;
    }
    auto manager = qd::FileSystemManager::shared();
    auto [fileSystem, error] = manager ? manager->fileSystemForPath(stringFromQString(path))
                                       : std::pair<std::shared_ptr<qd::FileSystem>, Error>{};
    return !error && std::dynamic_pointer_cast<qd::LocalSharedFileSystem>(fileSystem) != nullptr;
}

QDOSXSSBUtils::Linked QDOSXSSBUtils::existingItemIfAlreadyLinked(const QString &path)
{
    Linked result;
    auto manager = qd::FileSystemManager::shared();
    if (!manager) {
        result.error = zkc::makeError("No SSB file systems available.");
        return result;
    }
    auto [fileSystem, error] = manager->sharedFileSystemForPath(stringFromQString(path));
    if (error || !fileSystem) {
        result.error = error ? error : zkc::makeError("No SSB file systems available.");
        return result;
    }
    auto [item, itemError] = fileSystem->itemForPath(stringFromQString(path));
    if (itemError || !item) {
        result.error = itemError ? itemError : zkc::makeError("URL does not belong to a file system");
        return result;
    }
    auto [exists, isFolder] = fileSystem->itemExists(item);
    if (!exists) {
        result.error = zkc::makeError("URL does not belong to a file system");
        return result;
    }
    result.item = item;
    result.isFolder = isFolder;
    return result;
}

QDOSXSSBUtils::Linked QDOSXSSBUtils::registerOrRetrieve(const QString &path)
{
    Linked found = existingItemIfAlreadyLinked(path);
    if (!found.error) {
        zkc::debug("-- previously linked item found: ", found.item->description(),
                   found.isFolder ? "(folder)" : "(file)");
        found.alreadyLinked = true;
        return found;
    }
    Linked result;
    auto [data, dataError] = qd::LocalSharedFileSystemCache::bookmarkDataForURL(stringFromQString(path));
    if (dataError || !data) {
        result.error = zkc::makeError(zkc::String("Failed to create bookmark data: ") + describe(dataError));
        return result;
    }
    auto manager = qd::FileSystemManager::shared();
    if (!manager) {
        result.error = zkc::makeError("No SSB file systems available.");
        return result;
    }
    auto [item, isFolder, error] = manager->itemForBookmarkData(data);
    if (error || !item) {
        result.error = zkc::makeError(zkc::String("Cannot link the incoming URL (") + stringFromQString(path) +
                                      zkc::String("). Will try to import it. ERROR: ") + describe(error));
        return result;
    }
    result.item = item;
    result.isFolder = isFolder;
    return result;
}

std::pair<QDOSXSSBUtils::Error, bool> QDOSXSSBUtils::registerURLIfNeccessary(const QString &path, bool openOnSuccess)
{
    Linked linked = registerOrRetrieve(path);
    if (linked.error) {
        return {zkc::makeError(zkc::String("Failed to register or retrieve file item '") + stringFromQString(path) +
                               zkc::String("' to open: ") + linked.error->message),
                false};
    }
    if (!openOnSuccess) {
        return {nullptr, linked.alreadyLinked};
    }
    if (linked.isFolder) {
        return {zkc::makeError("Cann open a folder in Marqel after linking it."), linked.alreadyLinked};
    }
    QDOSXShellServices::shared()->performFullOpenWithUIForItem(linked.item, nullptr);
    return {nullptr, linked.alreadyLinked};
}

std::pair<QDOSXSSBUtils::Error, std::vector<bool>> QDOSXSSBUtils::registerURLsIfNeccessary(const QStringList &paths)
{
    std::vector<bool> flags(paths.size(), false);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        Linked linked = registerOrRetrieve(paths[i]);
        if (linked.error) {
            return {linked.error, flags};
        }
        flags[i] = linked.alreadyLinked;
    }
    return {nullptr, flags};
}

QString QDOSXSSBUtils::accessoryText(const QString &suggestedPath)
{
    QString text = QStringLiteral(
        "Where possible, allow access to folders as without access to the parent folder of a file, Marqel will "
        "neither be able to write the typeset PDFs, nor will be able to access any subfiles or images you may "
        "include in your files.");
    if (!suggestedPath.isEmpty()) {
        text += QStringLiteral("\n\nNavigate to the folder %1 if it is not already selected by the Open panel and "
                               "press the 'Grant Access' button below.")
                    .arg(suggestedPath);
    } else {
        text += QStringLiteral("\n\nNavigate to the folder you wish to add if it is not already selected by the Open "
                               "panel and press the 'Grant Access' button below.");
    }
    return text;
}

QFileDialog *QDOSXSSBUtils::currentSeekingPanel()
{
    return seekingPanel();
}

void QDOSXSSBUtils::presentSSBSeekingPanel(SSBSeekingPanelParams params)
{
    if (!qd::isSandboxed()) {
        return;
    }
    // The toolkit's own dialog: the same on every desktop, and one that
    // keyboard users and the tests can type into.
    auto *panel = new QFileDialog(nullptr,
                                  QStringLiteral("Selecting a folder or a file here will allow Marqel "
                                                 "access to it."),
                                  params.suggestedPath);
    panel->setObjectName(QStringLiteral("Folder Access Panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setOption(QFileDialog::DontResolveSymlinks, true);
    if (params.canSelectFolders) {
        panel->setFileMode(QFileDialog::Directory);
    } else {
        panel->setFileMode(params.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    auto *note = new QLabel(accessoryText(params.suggestedPath), panel);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setAccessibleName(QStringLiteral("Folder Access Explanation"));
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    seekingPanel() = panel;
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, params](int result) {
        if (result != QDialog::Accepted) {
            return;
        }
        const QStringList picked = panel->selectedFiles();
        Error error;
        std::vector<bool> flags;
        if (params.openSelectedFile) {
            if (picked.size() >= 2) {
                error = zkc::makeError(stringFromQString(
                    QStringLiteral("Multiple files (%1) selected in the open dialogue!").arg(picked.size())));
            } else if (!picked.isEmpty()) {
                auto [openError, alreadyLinked] = registerURLIfNeccessary(picked.front(), true);
                error = openError;
                flags.push_back(alreadyLinked);
            }
        } else {
            auto [listError, listFlags] = registerURLsIfNeccessary(picked);
            error = listError;
            flags = listFlags;
        }
        if (error) {
            zkc::error("Failed to register or retrieve incoming items: ", error->message);
            qd::presentAlert(zkc::String("Failed to grant access."), error->message);
        }
        if (params.completion) {
            params.completion(flags);
        }
    });
    panel->open();
}
