#include "ui/shell/QDOSXDocumentController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModelLocation.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXDocument.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

// The file's real path: links resolved; the cleaned absolute path of a file
// that does not exist.
QString realPath(const QString &path)
{
    QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString diskPathOfItem(const std::shared_ptr<qd::FileSystemItem> &item)
{
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    return fileSystem ? qStringFromString(fileSystem->pathOnDiskForItem(item)) : QString();
}

} // namespace

QDOSXDocumentController *QDOSXDocumentController::shared()
{
    static QPointer<QDOSXDocumentController> controller;
    if (!controller) {
        controller = new QDOSXDocumentController(QCoreApplication::instance());
    }
    return controller;
}

QDOSXDocumentController::QDOSXDocumentController(QObject *parent) : QObject(parent) {}

QDOSXDocument *QDOSXDocumentController::documentForPath(const QString &path) const
{
    if (path.isEmpty()) {
        return nullptr;
    }
    QString wanted = realPath(path);
    for (QDOSXDocument *document : _documents) {
        if (!document->isClosed() && realPath(document->path()) == wanted) {
            return document;
        }
    }
    return nullptr;
}

QDOSXDocument *QDOSXDocumentController::documentForDocCommon(const std::shared_ptr<qd::DocumentCommon> &document) const
{
    if (!document) {
        return nullptr;
    }
    auto backend = std::dynamic_pointer_cast<qd::QDDocumentProtocolBackend>(document->backend());
    return backend ? backend->document() : nullptr;
}

void QDOSXDocumentController::removeDocument(QDOSXDocument *document)
{
    _documents.erase(std::remove(_documents.begin(), _documents.end(), document), _documents.end());
}

void QDOSXDocumentController::openDocument(const std::shared_ptr<qd::FileSystemItem> &item,
                                           std::function<void(qd::EQDDocumentOpenCode, QDOSXDocument *)> completion)
{
    QString path = diskPathOfItem(item);
    if (path.isEmpty()) {
        if (completion) {
            completion(qd::EQDDocumentOpenCodeFailed, nullptr);
        }
        return;
    }
    if (QDOSXDocument *open = documentForPath(path)) {
        if (completion) {
            completion(qd::EQDDocumentOpenCodeOpened, open);
        }
        return;
    }
    QDOSXDocument::OpenResult result = QDOSXDocument::openFile(path);
    if (result.document) {
        result.document->setParent(this);
        _documents.push_back(result.document);
    } else {
        zkc::error("[QDOSXDocumentController openDocument:withCompletion:] ", stringFromQString(result.error));
    }
    if (completion) {
        completion(static_cast<qd::EQDDocumentOpenCode>(result.code), result.document);
    }
}

QString QDOSXDocumentController::rootFileOfFolder(const QString &folder)
{
    QDir dir(folder);
    QStringList candidates;
    static const QRegularExpression documentClass(QStringLiteral("^[^%\\n]*\\\\documentclass"),
                                                  QRegularExpression::MultilineOption);
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.tex")}, QDir::Files | QDir::Readable,
                                                   QDir::Name)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The preamble is near the top: the first 64 KiB tell.
        QString head = QString::fromUtf8(file.read(64 * 1024));
        if (documentClass.match(head).hasMatch()) {
            candidates << info.fileName();
        }
    }
    if (candidates.isEmpty()) {
        return QString();
    }
    for (const QString &preferred : {QStringLiteral("main.tex"), dir.dirName() + QStringLiteral(".tex")}) {
        if (candidates.contains(preferred)) {
            return dir.filePath(preferred);
        }
    }
    return dir.filePath(candidates.first());
}

void QDOSXDocumentController::_reportFailure(const QString &path, const QString &message,
                                             const OpenCallback &callback)
{
    zkc::error("[QDOSXDocumentController openPath:] ", stringFromQString(path), ": ", stringFromQString(message));
    qd::presentAlert(stringFromQString(QStringLiteral("Marqel cannot open \"%1\"").arg(QFileInfo(path).fileName())),
                     stringFromQString(message));
    if (callback) {
        callback(nullptr, message);
    }
}

void QDOSXDocumentController::openPath(const QString &given, OpenCallback callback)
{
    QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    if (!_acceptingOpens) {
        _reportFailure(path, QStringLiteral("Marqel is quitting. Open the file again once it has quit."), callback);
        return;
    }
    QFileInfo info(path);
    if (!info.exists()) {
        _reportFailure(path, QStringLiteral("There is no file or folder at \"%1\".").arg(path), callback);
        return;
    }
    if (info.isDir()) {
        QString root = rootFileOfFolder(path);
        if (root.isEmpty()) {
            _reportFailure(path,
                           QStringLiteral("The folder \"%1\" holds no LaTeX file with \\documentclass at its top "
                                          "level. Open the project's main file instead.")
                               .arg(path),
                           callback);
            return;
        }
        path = root;
    } else if (!info.isReadable()) {
        _reportFailure(path, QStringLiteral("The file \"%1\" cannot be read.").arg(path), callback);
        return;
    }
    auto manager = qd::FileSystemManager::shared();
    auto local = manager ? manager->localFileSystem() : nullptr;
    if (!local) {
        _reportFailure(path, QStringLiteral("Local file system nil."), callback);
        return;
    }
    auto [item, error] = local->itemForPath(stringFromQString(path));
    if (!item) {
        _reportFailure(path, error ? qStringFromString(error->message) : QStringLiteral("File system nil"), callback);
        return;
    }
    performFullOpenWithUIForItem(item, std::move(callback));
}

std::shared_ptr<qd::WorkspaceController>
QDOSXDocumentController::attemptToShowCurrentlyOpenItem(const std::shared_ptr<qd::FileSystemItem> &item)
{
    QString path = diskPathOfItem(item);
    QDOSXDocument *document = documentForPath(path);
    if (!document) {
        return nullptr;
    }
    auto common = document->documentCommon();
    std::vector<std::shared_ptr<qd::WorkspaceController>> controllers = common->workspaceControllers();
    controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
    if (controllers.empty()) {
        return nullptr;
    }
    for (const auto &controller : controllers) {
        if (controller->currentDocumentCommon() == common) {
            if (auto *window = QDOSXProjectWindowController::forWorkspaceController(controller)) {
                window->showWindow();
            }
            return controller;
        }
    }
    // Shown in a project, but not in its editor: the editor goes to it.
    const auto &first = controllers.front();
    if (auto *window = QDOSXProjectWindowController::forWorkspaceController(first)) {
        window->showWindow();
    }
    if (auto model = common->documentModel()) {
        first->jumpToLocation(qd::DocumentModelLocation::create(model, zkc::Range(0, 0)), true, false, nullptr);
    }
    return first;
}

void QDOSXDocumentController::performFullOpenWithUIForItem(const std::shared_ptr<qd::FileSystemItem> &item,
                                                           OpenCallback callback)
{
    if (auto shown = attemptToShowCurrentlyOpenItem(item)) {
        if (callback) {
            callback(shown, QString());
        }
        return;
    }
    // A document open in no project window (a subfile of a closed project,
    // say) is closed first, then opened afresh as a project.
    if (QDOSXDocument *stray = documentForPath(diskPathOfItem(item))) {
        QPointer<QDOSXDocumentController> self(this);
        stray->closeDocumentCompletion([self, item, callback](bool closed) {
            if (!self) {
                return;
            }
            if (!closed) {
                if (callback) {
                    callback(nullptr, QStringLiteral("The open document could not be closed."));
                }
                return;
            }
            zkc::Queue::mainQueue()->async([self, item, callback] {
                if (self) {
                    self->performFullOpenWithUIForItem(item, callback);
                }
            });
        });
        return;
    }
    QString path = diskPathOfItem(item);
    auto app = qd::AppController::shared();
    auto holder = std::make_shared<std::shared_ptr<qd::WorkspaceController>>();
    QPointer<QDOSXDocumentController> self(this);
    auto opened = app->openProjectForRootItem(
        item,
        [self, holder, path, callback](long long code) {
            // Called once the root document is open, or has failed.
            zkc::Queue::mainQueue()->async([self, holder, path, callback, code] {
                auto controller = *holder;
                if (!self) {
                    return;
                }
                if (code == qd::EQDDocumentOpenCodeOpened && controller) {
                    QDOSXProjectWindowController::defaultPartialLoadCallback(controller);
                    if (callback) {
                        callback(controller, QString());
                    }
                    return;
                }
                if (controller) {
                    controller->closeWorkspaceWithCompletion(nullptr);
                }
                QString message = code == qd::EQDDocumentOpenCodeEncodingUndetermined
                                      ? QStringLiteral("The file \"%1\" is not text in the encoding chosen in the "
                                                       "settings. Choose its encoding in the settings and open it "
                                                       "again.")
                                            .arg(path)
                                      : QStringLiteral("The file \"%1\" could not be opened.").arg(path);
                self->_reportFailure(path, message, callback);
            });
        },
        nullptr);
    *holder = opened;
    if (!opened) {
        // The handler has told the failure already.
        return;
    }
}

void QDOSXDocumentController::runOpenPanel(QWidget *parent)
{
    QStringList paths = QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Open"), QString(),
        QStringLiteral("LaTeX and text files (*.tex *.ltx *.bib *.md *.markdown *.Rnw *.txt);;All files (*)"));
    for (const QString &path : paths) {
        openPath(path);
    }
}
