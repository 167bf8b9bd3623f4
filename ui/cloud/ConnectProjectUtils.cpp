#include "ui/cloud/ConnectProjectUtils.h"

#include <QPointer>

#include "app/core/Templates.h"
#include "app/filesystem/ConnectFileSystem.h"
#include "app/filesystem/FileSystemManager.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"
#include "ui/cloud/QDOSXCreateConnectProjectSheet.h"
#include "ui/foundation/QDOSXShellServices.h"

namespace ConnectProjectUtils {

namespace {

// The alert, and the error reported for it: "title - message".
std::shared_ptr<zkc::BaseError<>> cloudAlertAndError(const char *title, const zkc::String &message)
{
    cloudviews::alert(zkc::String(title), message);
    return zkc::makeError(zkc::String(title) + zkc::String(" - ") + message);
}

} // namespace

QDOSXCreateConnectProjectSheet *
attemptToCreateNewProject(QWidget *window, std::shared_ptr<qd::Template> projectTemplate, CreateCompletion completion)
{
    auto report = [completion](bool cancelled, zkc::String pubId, std::shared_ptr<zkc::BaseError<>> error) {
        if (completion) {
            completion(cancelled, pubId, error);
        }
    };
    auto *sheet = new QDOSXCreateConnectProjectSheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<QDOSXCreateConnectProjectSheet> held(sheet);
    bool shown = sheet->beginSheet(window, [held, projectTemplate, report](long response) {
        QString title = held ? held->currentTitle() : QString();
        QString description = held ? held->currentDescription() : QString();
        if (held) {
            held->deleteLater();
        }
        if (response != QDOSXModalResponseContinue) {
            report(true, zkc::String(), nullptr);
            return;
        }
        if (title.isEmpty()) {
            report(
                false, zkc::String(),
                cloudAlertAndError("Cannot create a project with blank title", zkc::String("Please enter a title.")));
            return;
        }
        auto manager = cloudviews::accountManager();
        auto projects = manager && manager->isSignedIn() ? manager->projectManager() : nullptr;
        if (!projects) {
            zkc::error("Project create request cannot be processed when the user is not logged in. Serious error as we "
                       "should not be displaying the project pane unless signed in. Inspect user's account & project "
                       "indices.");
            report(false, zkc::String(),
                   cloudAlertAndError(
                       "Failed to create the project",
                       zkc::String("Project create request cannot be processed. You appear not be signed in.")));
            return;
        }
        zkc::String rootFileName("root.tex");
        if (projectTemplate && !projectTemplate->extension().isEmpty()) {
            rootFileName = zkc::String("root.") + projectTemplate->extension();
        }
        projects->createProject(zkc::stringFromQString(title), zkc::stringFromQString(description), false, rootFileName,
                                [report](zkc::String pubId, qdw::ErrorPtr error) {
                                    if (error) {
                                        zkc::debug(" Failed to create the project: ", error->message);
                                    }
                                    zkc::String message = error ? error->message : zkc::String();
                                    cloudviews::postToMain([report, pubId, message, failed = bool(error)] {
                                        if (failed) {
                                            report(false, zkc::String(),
                                                   cloudAlertAndError("Failed to create the project", message));
                                        } else {
                                            report(false, pubId, nullptr);
                                        }
                                    });
                                });
    });
    return shown ? sheet : nullptr;
}

bool openProject(const zkc::String &pubId, bool closeOrganiser)
{
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = manager ? manager->connectFileSystem() : nullptr;
    if (!fileSystem) {
        // Nobody is signed in, or the cloud files could not be set up.
        zkc::error("Vazovod file system is nil.");
        cloudviews::alert(zkc::String("Project not found on disk"), zkc::String("Project files do not seem to exit."));
        return false;
    }
    auto [item, error] = fileSystem->itemForPath(pubId);
    if (error || !item) {
        zkc::error(zkc::String("Vazovod project with id '") + pubId + zkc::String("' not found :") +
                   (error ? error->message : zkc::String()));
        cloudviews::alert(zkc::String("Project not found on disk"), zkc::String("Project files do not seem to exit."));
        return false;
    }
    auto [rootFile, rootError] = fileSystem->rootFileItemForPath(pubId);
    QDOSXShellServices::shared()->performFullOpenWithUIForItem(rootFile && !rootError ? rootFile : item, nullptr);
    if (closeOrganiser) {
        QDOSXShellServices::shared()->closeOrganiser();
    }
    return true;
}

} // namespace ConnectProjectUtils
