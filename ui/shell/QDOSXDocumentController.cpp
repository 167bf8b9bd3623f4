#include "ui/shell/QDOSXDocumentController.h"

#include "ui/sidebar/QDOSXSSBUtils.h"
#include "app/core/Utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModelLocation.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/observe/Deferred.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXEncodingChooser.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

// The file's real path: links resolved. For a file that does not exist
// (yet), the real path of the nearest folder above it that does, followed by
// the rest: the same text as once the file is there.
QString realPath(const QString &path)
{
    QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    QString missing = QDir::cleanPath(info.absoluteFilePath());
    QString rest;
    for (QString folder = missing; !folder.isEmpty();) {
        int slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            break;
        }
        rest = folder.mid(slash) + rest;
        folder.truncate(slash);
        QString real = QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty()) {
            return real == QLatin1String("/") ? rest : real + rest;
        }
    }
    return missing;
}

// The largest file opened as a document.
constexpr qint64 kLargestDocumentBytes = qint64(64) << 20;

// Said once per file: a project's parse asks for its included files again
// and again.
void noteTooLargeOnce(const QString &path, qint64 size)
{
    static std::set<QString> said;
    if (!said.insert(path).second) {
        return;
    }
    zkc::error("[QDOSXDocumentController openDocument:withCompletion:] ", stringFromQString(path), " is ",
               zkc::String(std::to_string(size >> 20)), " MB, more than a document may be (",
               zkc::String(std::to_string(kLargestDocumentBytes >> 20)),
               " MB): it is not opened; the typeset still reads it");
}

// Beside an untitled document while it is open in a window.
const char *const kUntitledOpenMarker = ".open";

QString diskPathOfItem(const std::shared_ptr<qd::FileSystemItem> &item)
{
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    return fileSystem ? qStringFromString(fileSystem->pathOnDiskForItem(item)) : QString();
}

// The project has been asked to close (its window has gone or is going).
bool isClosing(const std::shared_ptr<qd::WorkspaceController> &controller)
{
    auto state = controller->closeState();
    return state == qd::kQDWorkspaceControllerStateCloseRequested || state == qd::kQDWorkspaceControllerStateClosing ||
           state == qd::kQDWorkspaceControllerStateClosed;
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
    auto filed = _byRealPath.find(wanted);
    if (filed == _byRealPath.end()) {
        return nullptr;
    }
    for (QDOSXDocument *document : filed->second) {
        auto resolved = _resolved.find(document);
        if (!document->isClosed() && resolved != _resolved.end() && resolved->second.path == document->path()) {
            return document;
        }
    }
    return nullptr;
}

void QDOSXDocumentController::_addDocument(QDOSXDocument *document)
{
    _documents.push_back(document);
    _resolveDocument(document);
    // A new path (a save under another name, a move by the user or by
    // another program) files the document anew; a document that goes is
    // forgotten even when nobody removed it.
    if (auto common = document->documentCommon()) {
        if (auto observable = common->pathChangeObservable()) {
            QPointer<QDOSXDocument> weak(document);
            _pathObservers[document] = observable->addObserverBlock([this, weak] {
                if (weak && _resolved.count(weak.data())) {
                    _resolveDocument(weak.data());
                }
            });
        }
    }
    connect(document, &QObject::destroyed, this, [this, document] { _forgetDocument(document); });
}

void QDOSXDocumentController::_resolveDocument(QDOSXDocument *document)
{
    auto previous = _resolved.find(document);
    if (previous != _resolved.end()) {
        if (previous->second.path == document->path()) {
            return;
        }
        auto filed = _byRealPath.find(previous->second.real);
        if (filed != _byRealPath.end()) {
            std::erase(filed->second, document);
            if (filed->second.empty()) {
                _byRealPath.erase(filed);
            }
        }
    }
    ResolvedPath resolved{document->path(), realPath(document->path())};
    _byRealPath[resolved.real].push_back(document);
    _resolved[document] = std::move(resolved);
}

void QDOSXDocumentController::_forgetDocument(QDOSXDocument *document)
{
    auto previous = _resolved.find(document);
    if (previous != _resolved.end()) {
        auto filed = _byRealPath.find(previous->second.real);
        if (filed != _byRealPath.end()) {
            std::erase(filed->second, document);
            if (filed->second.empty()) {
                _byRealPath.erase(filed);
            }
        }
        _resolved.erase(previous);
    }
    _pathObservers.erase(document);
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
    auto found = std::find(_documents.begin(), _documents.end(), document);
    if (found == _documents.end()) {
        return;
    }
    _documents.erase(found);
    _forgetDocument(document);
    // An untitled document the user closed does not come back at the next
    // launch (its file stays, among the recent items); one open when the
    // application quits or dies does. Closing the last window ends the
    // application while the closed projects let their documents go: those
    // were closed by the user.
    auto *delegate = QDOSXAppDelegate::shared();
    if (isUntitledPath(document->path()) && (!delegate->isTerminating() || delegate->quitsAsNoWindowIsLeft())) {
        noteUntitledOpen(document->path(), false);
    }
}

// ----- untitled documents

QString QDOSXDocumentController::untitledFolder()
{
    QString support = qStringFromString(qd::applicationSupportDirectory());
    return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("Untitled"));
}

bool QDOSXDocumentController::isUntitledPath(const QString &path)
{
    QString folder = untitledFolder();
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    // Untitled/<name>/<name>.<extension>
    QFileInfo file(path);
    QString holder = file.absolutePath();
    return realPath(QFileInfo(holder).absolutePath()) == realPath(folder) &&
           file.completeBaseName() == QFileInfo(holder).fileName();
}

void QDOSXDocumentController::noteUntitledOpen(const QString &path, bool open)
{
    QString marker = QDir(QFileInfo(path).absolutePath()).filePath(QString::fromLatin1(kUntitledOpenMarker));
    if (!open) {
        QFile::remove(marker);
        return;
    }
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly)) {
        zkc::error("[QDOSXDocumentController] cannot mark the untitled document ", stringFromQString(path),
                   " as open: ", stringFromQString(file.errorString()));
    }
}

QStringList QDOSXDocumentController::reopenUntitledDocuments()
{
    QStringList reopened;
    QString folder = untitledFolder();
    if (folder.isEmpty()) {
        return reopened;
    }
    const QFileInfoList holders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &holder : holders) {
        QDir dir(holder.absoluteFilePath());
        if (!dir.exists(QString::fromLatin1(kUntitledOpenMarker))) {
            continue;
        }
        // Marked again once its window is open; a file that no longer opens
        // is not tried at every launch, and stays where it is.
        dir.remove(QString::fromLatin1(kUntitledOpenMarker));
        const QStringList files =
            dir.entryList({holder.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden, QDir::Name);
        if (files.isEmpty()) {
            zkc::error("[QDOSXDocumentController reopenUntitledDocuments] no document in ",
                       stringFromQString(holder.absoluteFilePath()));
            continue;
        }
        QString path = dir.filePath(files.first());
        zkc::debug("[QDOSXDocumentController reopenUntitledDocuments] reopening ", stringFromQString(path));
        reopened << path;
        openPath(path);
    }
    return reopened;
}

void QDOSXDocumentController::openDocument(const std::shared_ptr<qd::FileSystemItem> &item,
                                           std::function<void(qd::EQDDocumentOpenCode, QDOSXDocument *)> completion,
                                           bool included)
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
    auto openFromDisk = [this, path, completion, included] {
        if (QDOSXDocument *open = documentForPath(path)) {
            if (completion) {
                completion(qd::EQDDocumentOpenCodeOpened, open);
            }
            return;
        }
        // An included file past the bound is left to the engine, which reads
        // it a line at a time: as a document the editor would hold it several
        // times over (a 4 GB \input took 13 GB). A file the user opens is
        // shown whatever its size.
        QFileInfo info(path);
        if (included && info.isFile() && info.size() > kLargestDocumentBytes) {
            noteTooLargeOnce(path, info.size());
            if (completion) {
                completion(qd::EQDDocumentOpenCodeFailed, nullptr);
            }
            return;
        }
        QDOSXDocument::OpenResult result = QDOSXDocument::openFile(path, qd::documentCollaborationResolver());
        if (result.document) {
            result.document->setParent(this);
            _addDocument(result.document);
        } else if (zkc::isSpecialFileAtPath(stringFromQString(path))) {
            // An included device, FIFO or socket is asked for again at every
            // parse: said once.
            zkc::logNotRegularFileOnce(stringFromQString(path));
        } else {
            zkc::error("[QDOSXDocumentController openDocument:withCompletion:] ", stringFromQString(result.error));
        }
        if (completion) {
            completion(static_cast<qd::EQDDocumentOpenCode>(result.code), result.document);
        }
    };
    // A cloud project's file is opened through its file system first, which
    // brings the server's text into the local copy and keeps the copy's
    // session until the document closes (the document's close gives it back).
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem =
        manager && manager->isConnectItem(item) ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        openFromDisk();
        return;
    }
    QPointer<QDOSXDocumentController> self(this);
    auto failed = [completion](const zkc::String &message) {
        zkc::error("[QDOSXDocumentController openDocument:withCompletion:] ", message);
        if (completion) {
            completion(qd::EQDDocumentOpenCodeFailed, nullptr);
        }
    };
    zkc::debug("[QDOSXDocumentController openDocument:withCompletion:] fetching the cloud file ", item->path);
    auto error = fileSystem->openFileAtPath(
        item->path, [self, openFromDisk, failed, item](std::shared_ptr<qd::FileSystemItem> opened,
                                                       std::shared_ptr<zkc::BaseError<>> error) {
            zkc::String message = error ? error->message : zkc::String();
            zkc::debug("[QDOSXDocumentController openDocument:withCompletion:] the cloud file ", item->path,
                       error ? " was not fetched" : " was fetched");
            zkc::Queue::mainQueue()->async([self, openFromDisk, failed, item, message, fetched = opened && !error] {
                if (!self) {
                    failed(zkc::String("closed while the cloud file was fetched"));
                    return;
                }
                if (!fetched) {
                    failed(zkc::String("the cloud file could not be fetched: ") + message);
                    return;
                }
                openFromDisk();
                if (!self->documentForPath(diskPathOfItem(item))) {
                    // Nothing holds the session the open took.
                    auto files = qd::FileSystemManager::shared();
                    if (auto owner = files ? files->fileSystemForIdentifier(item->fileSystem) : nullptr) {
                        owner->closeFileAtPath(item, nullptr);
                    }
                }
            });
        });
    if (error) {
        failed(error->message);
    }
}

QString QDOSXDocumentController::rootFileOfFolder(const QString &folder)
{
    QDir dir(folder);
    QStringList candidates;
    static const QRegularExpression documentClass(QStringLiteral("^[^%\\n]*\\\\documentclass"),
                                                  QRegularExpression::MultilineOption);
    for (const QFileInfo &info :
         dir.entryInfoList({QStringLiteral("*.tex")}, QDir::Files | QDir::Readable, QDir::Name)) {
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

void QDOSXDocumentController::_reportFailure(const QString &path, const QString &message, const OpenCallback &callback)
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
    } else if (zkc::isSpecialFileAtPath(stringFromQString(path))) {
        // Refused before any open: a FIFO would wait for a writer, a device
        // give bytes without end.
        _reportFailure(path, qStringFromString(zkc::notRegularFileMessage(stringFromQString(path))), callback);
        return;
    } else if (!info.isReadable()) {
        _reportFailure(path, QStringLiteral("The file \"%1\" cannot be read.").arg(path), callback);
        return;
    }
    auto manager = qd::FileSystemManager::shared();
    const QString support = qStringFromString(qd::applicationSupportDirectory());
    const bool ownFile = !support.isEmpty() && path.startsWith(support + QLatin1Char('/'));
    if (qd::isSandboxed() && manager && !ownFile) {
        // In the folder-access mode a file or folder the user opened is
        // granted (and listed under File Accessibility), and read through
        // the shared locations; Marqel's own files (untitled documents,
        // the completion list) are its own to read.
        QString granted = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        QDOSXSSBUtils::Linked linked = QDOSXSSBUtils::registerOrRetrieve(granted);
        if (linked.error) {
            zkc::error("[QDOSXAppDelegate application:openURLs:] error retrieving/registering SSB URL: ",
                       linked.error->message);
        }
        auto shared = manager->firstSharedFileSystem();
        if (!shared) {
            zkc::error("[QDOSXAppDelegate application:openURLs:] Local file system nil.");
            _reportFailure(path,
                           QStringLiteral("Marqel may not read \"%1\": grant access to its folder under "
                                          "File Accessibility in the organiser.")
                               .arg(path),
                           callback);
            return;
        }
        auto [item, error] = shared->itemForPath(stringFromQString(path));
        if (!item || error) {
            zkc::error("[QDOSXAppDelegate application:openURLs:] File system nil for ", stringFromQString(path));
            _reportFailure(path, error ? qStringFromString(error->message) : QStringLiteral("File system nil"),
                           callback);
            return;
        }
        performFullOpenWithUIForItem(item, std::move(callback));
        return;
    }
    auto local = manager ? manager->localFileSystem() : nullptr;
    if (!local) {
        // The local file system is set up in Marqel's data folder; without
        // it no file opens.
        const zkc::String support = qd::applicationSupportDirectory();
        const QString folder = support.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share")
                                                 : qStringFromString(support) + QStringLiteral("/Projects");
        _reportFailure(path,
                       QStringLiteral("Marqel cannot write its data folder \"%1\". Make sure that the folder "
                                      "(or your home folder) can be written, then open the file again.")
                           .arg(folder),
                       callback);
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
    // A project whose window has closed keeps its documents until its
    // teardown has run: it shows nothing any more, and its window must not
    // be brought back.
    controllers.erase(std::remove_if(controllers.begin(), controllers.end(),
                                     [](const std::shared_ptr<qd::WorkspaceController> &controller) {
                                         return !controller || isClosing(controller);
                                     }),
                      controllers.end());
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
        emit projectWindowOpened();
        if (callback) {
            callback(shown, QString());
        }
        return;
    }
    // The file's project is closing (its window has just gone): the file
    // opens afresh once that project has let its documents go.
    if (QDOSXDocument *closing = documentForPath(diskPathOfItem(item))) {
        std::vector<std::shared_ptr<qd::WorkspaceController>> owners =
            closing->documentCommon()->workspaceControllers();
        owners.erase(std::remove(owners.begin(), owners.end(), nullptr), owners.end());
        if (!owners.empty()) {
            QPointer<QDOSXDocumentController> self(this);
            auto remaining = std::make_shared<std::atomic<size_t>>(owners.size());
            for (const auto &owner : owners) {
                // Every owner is closing (an open one would have been shown);
                // its completion runs on a thread of its own.
                owner->closeWorkspaceWithCompletion([self, item, callback, remaining] {
                    if (--*remaining > 0) {
                        return;
                    }
                    zkc::Queue::mainQueue()->async([self, item, callback] {
                        if (self) {
                            self->performFullOpenWithUIForItem(item, callback);
                        }
                    });
                });
            }
            return;
        }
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
    _openProject(item, std::move(callback), false);
}

void QDOSXDocumentController::_openProject(const std::shared_ptr<qd::FileSystemItem> &item, OpenCallback callback,
                                           bool afterEncodingFailure)
{
    QString path = diskPathOfItem(item);
    // The same file asked for again while its project still loads (a link
    // handed twice): the second open joins the first instead of making a
    // second project of the same file, and is answered with it.
    auto loading = _projectsLoading.find(path);
    if (loading != _projectsLoading.end()) {
        zkc::debug("[QDOSXDocumentController] the project of ", stringFromQString(path),
                   " is still loading: the open joins it");
        loading->second.push_back(std::move(callback));
        return;
    }
    _projectsLoading[path];
    auto app = qd::AppController::shared();
    auto holder = std::make_shared<std::shared_ptr<qd::WorkspaceController>>();
    QPointer<QDOSXDocumentController> self(this);
    auto opened = app->openProjectForRootItem(
        item,
        [self, holder, item, path, callback, afterEncodingFailure](long long code) {
            // Called once the root document is open, or has failed.
            zkc::Queue::mainQueue()->async([self, holder, item, path, callback, code, afterEncodingFailure] {
                auto controller = *holder;
                if (!self) {
                    return;
                }
                std::vector<OpenCallback> joined;
                if (auto found = self->_projectsLoading.find(path); found != self->_projectsLoading.end()) {
                    joined = std::move(found->second);
                    self->_projectsLoading.erase(found);
                }
                auto answerJoined = [&joined](const std::shared_ptr<qd::WorkspaceController> &shown,
                                              const QString &failure) {
                    for (const auto &later : joined) {
                        if (later) {
                            later(shown, failure);
                        }
                    }
                };
                if (code == qd::EQDDocumentOpenCodeOpened && controller) {
                    if (isUntitledPath(path)) {
                        noteUntitledOpen(path, true);
                    }
                    QDOSXProjectWindowController::defaultPartialLoadCallback(controller);
                    emit self->projectWindowOpened();
                    if (callback) {
                        callback(controller, QString());
                    }
                    answerJoined(controller, QString());
                    return;
                }
                if (controller) {
                    controller->closeWorkspaceWithCompletion(nullptr);
                }
                // The opens that joined this one are told once, by its own
                // answer below (its alert, or the encoding it asks for).
                answerJoined(nullptr, QStringLiteral("The file \"%1\" did not open.").arg(path));
                // Bytes the settings' encoding does not read: the user picks
                // the encoding they are in (once; a second failure is told).
                if (code == qd::EQDDocumentOpenCodeEncodingUndetermined && !afterEncodingFailure) {
                    self->_offerOtherEncodings(item, path, callback);
                    return;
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
        nullptr, afterEncodingFailure);
    *holder = opened;
}

void QDOSXDocumentController::_offerOtherEncodings(const std::shared_ptr<qd::FileSystemItem> &item, const QString &path,
                                                   const OpenCallback &callback)
{
    auto data = zkc::readDataFromPath(stringFromQString(path));
    uint32_t current = qd::Settings::shared().extendedEncoding();
    auto *chooser = data ? new QDOSXEncodingChooser(path, data, current, static_cast<int>(_documents.size())) : nullptr;
    if (!chooser || chooser->offeredEncodings().empty()) {
        delete chooser;
        _reportFailure(path,
                       QStringLiteral("The file \"%1\" is not text in %2, and no other encoding of the Encoding "
                                      "menu reads it either.")
                           .arg(path, qStringFromString(qd::Settings::displayNameForEncoding(current))),
                       callback);
        return;
    }
    _encodingChooser = chooser;
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::ApplicationModal);
    zkc::debug("[QDOSXDocumentController] asking for the encoding of ", stringFromQString(path));
    QPointer<QDOSXDocumentController> self(this);
    QPointer<QDOSXEncodingChooser> asked(chooser);
    connect(chooser, &QDialog::finished, this, [self, asked, item, path, callback](int result) {
        uint32_t encoding = 0;
        bool chosen = false;
        if (asked && asked->chosenEncoding()) {
            encoding = asked->chosenEncoding().value();
            chosen = true;
        }
        if (!self) {
            return;
        }
        self->_encodingChooser = nullptr;
        if (result != QDialog::Accepted || !chosen) {
            zkc::debug("[QDOSXDocumentController] the encoding of ", stringFromQString(path), " was not chosen");
            if (callback) {
                callback(nullptr, QStringLiteral("No encoding was chosen for \"%1\".").arg(path));
            }
            return;
        }
        // One encoding for every file: the open documents are written in
        // the new one first (all of them, or none and nothing changes).
        if (encoding != qd::Settings::shared().extendedEncoding()) {
            auto change = QDOSXMainMenuManager::shared()->convertOpenDocumentsToEncoding(encoding);
            if (!change.changed) {
                self->_reportFailure(path, change.error, callback);
                return;
            }
        }
        zkc::debug("[QDOSXDocumentController] opening ", stringFromQString(path), " in ",
                   qd::Settings::displayNameForEncoding(encoding));
        self->_openProject(item, callback, true);
    });
    chooser->open();
}

void QDOSXDocumentController::createUntitledDocumentFromTemplate(const std::shared_ptr<qd::Template> &documentTemplate,
                                                                 OpenCallback callback)
{
    auto chosen = documentTemplate ? documentTemplate : qd::TemplateManager::blankLatexTemplate();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        _reportFailure(folder, QStringLiteral("There is no documents folder to put the new file in."), callback);
        return;
    }
    QString extension = qStringFromString(chosen->extension());
    if (extension.isEmpty()) {
        extension = QStringLiteral("tex");
    }
    QString path;
    for (int n = 1; n < 10000; ++n) {
        QString name = n == 1 ? QStringLiteral("Untitled") : QStringLiteral("Untitled %1").arg(n);
        path = QDir(folder).filePath(name + QLatin1Char('.') + extension);
        QFile file(path);
        // Never over an existing file: the name is taken only when made new.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            QByteArray text = qStringFromString(chosen->text()).toUtf8();
            bool written = file.write(text) == text.size();
            file.close();
            if (!written) {
                QFile::remove(path);
                _reportFailure(path, QStringLiteral("The new file \"%1\" could not be written.").arg(path), callback);
                return;
            }
            openPath(path, std::move(callback));
            return;
        }
        if (!QFileInfo::exists(path)) {
            _reportFailure(path,
                           QStringLiteral("The new file \"%1\" could not be made: %2").arg(path, file.errorString()),
                           callback);
            return;
        }
    }
    _reportFailure(folder, QStringLiteral("Too many untitled files in \"%1\".").arg(folder), callback);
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
