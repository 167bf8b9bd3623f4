#pragma once

// Folder access for sandboxed runs: whether a path can be reached, the
// panel in which the user picks folders or files to grant access to (the
// seeking panel), and the linking of picked paths as shared locations.
// Outside the sandbox every path can be reached and no panel is shown.
//
// The two slideshows that explain the restriction and ask for access, and
// the queue of access requests, are in FolderAccessSlideshows.h.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/Error.h"

class QFileDialog;
namespace qd {
class FileSystemItem;
}

struct SSBSeekingPanelParams {
    QString suggestedPath;
    bool canSelectFiles = false;
    bool canSelectFolders = true;
    bool allowsMultipleSelection = false;
    bool openSelectedFile = false;
    // Per picked path, in the panel's order: whether it had been linked
    // before. Not called when the user cancels.
    std::function<void(const std::vector<bool> &)> completion;
};

class QDOSXSSBUtils {
public:
    using Error = std::shared_ptr<zkc::BaseError<>>;
    using Item = std::shared_ptr<qd::FileSystemItem>;
    struct Linked {
        Item item;
        bool isFolder = false;
        bool alreadyLinked = false;
        Error error;
    };

    static bool doesPathHaveSSB(const QString &path);
    static void presentSSBSeekingPanel(SSBSeekingPanelParams params);
    // The seeking panel now shown, if any.
    static QFileDialog *currentSeekingPanel();
    static Linked registerOrRetrieve(const QString &path);
    static Linked existingItemIfAlreadyLinked(const QString &path);
    static std::pair<Error, bool> registerURLIfNeccessary(const QString &path, bool openOnSuccess);
    static std::pair<Error, std::vector<bool>> registerURLsIfNeccessary(const QStringList &paths);
    // The text under the seeking panel's file list.
    static QString accessoryText(const QString &suggestedPath);
};
