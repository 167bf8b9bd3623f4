#include "ui/projectwindow/QDOSXDocument.h"
#include "app/document/WriteStamp.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <sys/stat.h>

#include "app/core/Alerts.h"
#include "app/document/DocumentModel.h"
#include "app/resources/LocalisationManager.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Path.h"
#include "core/platform/FileSystemItemWatcher.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/projectwindow/QDOSXProjectPanes.h"
#include "ui/projectwindow/QDOSXEditorPane.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/projectwindow/QDOSXDocumentRegistry.h"
#include "ui/projectwindow/QDOSXDocumentEditorHost.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

double &autosaveDelaySeconds()
{
    static double seconds = 2.0;
    return seconds;
}

// The thread every document's background writes run on, one after the
// other, and what tells a waiting main thread that one has ended.
std::shared_ptr<zkc::Queue> &saveQueue()
{
    static std::shared_ptr<zkc::Queue> &queue = *new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue());
    return queue;
}

std::mutex &saveMutex()
{
    static std::mutex &mutex = *new std::mutex;
    return mutex;
}

std::condition_variable &saveEnded()
{
    static std::condition_variable &ended = *new std::condition_variable;
    return ended;
}

} // namespace

// One write asked for by `saveInBackground`.
struct QDOSXDocument::SaveJob {
    // Taken on the main thread, let go by the save thread.
    std::shared_ptr<const qd::DocumentModel::EncodableText> text;
    uint64_t editCount = 0;
    zkc::String path;
    bool replaceReadOnly = false;
    // Autosave's: the saved version stays what it was. Otherwise the text
    // written becomes it (kept here, as the save thread lets `text` go).
    bool autosave = false;
    std::shared_ptr<const qd::DocumentModel::EncodableText> version;
    // Set by the save thread under saveMutex(), `done` last.
    bool encoded = false;
    std::shared_ptr<zkc::BaseError<>> writeError;
    bool done = false;
};

// ----- the document

void QDOSXDocument::setAutosaveDelay(double seconds)
{
    autosaveDelaySeconds() = seconds;
}
std::function<void(int)> &QDOSXDocument::_saveThreadHook()
{
    static std::function<void(int)> &hook = *new std::function<void(int)>;
    return hook;
}

QDOSXDocument::QDOSXDocument(const QString &path) : _path(path)
{
    std::shared_ptr<zkc::BaseError<>> error;
    _dirty = zkc::ObservableValue<bool>::create(false, error);
    if (error) {
        zkc::error("Error creating observable value for document dirty: ", error->message);
    }
    _autosaveTimer.setSingleShot(true);
    connect(&_autosaveTimer, &QTimer::timeout, this, &QDOSXDocument::_autosave);
}

QDOSXDocument::~QDOSXDocument()
{
    if (_watcher) {
        _watcher->stopWatching();
    }
    if (_backend) {
        _backend->setDocument(nullptr);
    }
}

QDOSXDocument::OpenResult QDOSXDocument::openFile(const QString &path,
                                                  std::shared_ptr<qd::DocumentCollaborationResolver> resolver)
{
    OpenResult result;
    QFileInfo info(path);
    if (info.isDir()) {
        result.error = QStringLiteral("Marqel cannot open directories");
        return result;
    }
    // A device, FIFO or socket is refused from its status, never opened: it
    // could give bytes without end, or none ever.
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(stringFromQString(path), UINT64_MAX, &why);
    if (data) {
        // What a save that was killed left beside the file goes now.
        zkc::removeLeftoverIntermediate(stringFromQString(path));
    }
    if (!data) {
        result.error = why == zkc::ReadRefusal::notRegular
                           ? qStringFromString(zkc::notRegularFileMessage(stringFromQString(path)))
                       : info.exists() ? QStringLiteral("The file \"%1\" cannot be read.").arg(path)
                                       : QStringLiteral("The file \"%1\" does not exist.").arg(path);
        return result;
    }
    auto *document = new QDOSXDocument(QDir::cleanPath(info.absoluteFilePath()));
    auto seconds = zkc::writeStampOfPath(stringFromQString(document->_path));
    document->_modificationDate = seconds ? *seconds : 0;
    document->_backend = std::make_shared<qd::QDDocumentProtocolBackend>();
    document->_backend->setDocument(document);
    document->_documentCommon = qd::DocumentCommon::create(document->_backend, std::move(resolver), false);
    if (auto error = document->_documentCommon->readFromData(data)) {
        result.code = 1;
        result.error = qStringFromString(error->message);
        delete document;
        return result;
    }
    document->_documentCommon->updateProjectFromDocumentURL();
    document->_takeSavedVersion();
    QPointer<QDOSXDocument> weak(document);
    document->_changeToken = document->_documentCommon->documentChangeObservable()->addObserverBlock([weak] {
        if (weak) {
            weak->_documentChanged();
        }
    });
    document->_watch();
    result.code = 0;
    result.document = document;
    return result;
}

QString QDOSXDocument::displayName() const
{
    return QFileInfo(_path).fileName();
}

bool QDOSXDocument::isDocumentEdited() const
{
    auto model = _documentCommon ? _documentCommon->documentModel() : nullptr;
    return model && model->editCount() != _documentCommon->savedEditCount();
}

void QDOSXDocument::updateEditedObservable()
{
    bool edited = isDocumentEdited();
    if (_dirty && _dirty->get() != edited) {
        _dirty->set(edited);
    }
}

void QDOSXDocument::_documentChanged()
{
    updateEditedObservable();
    if (isDocumentEdited() && !_closed) {
        if (!_unwrittenSince.isValid()) {
            _unwrittenSince.start();
        }
        _startAutosaveTimer();
    } else {
        // Back to what the file holds (a revert, an undo): the next edit
        // waits from its own time.
        _unwrittenSince.invalidate();
    }
}

void QDOSXDocument::_startAutosaveTimer()
{
    // However fast the typing, what was typed reaches the disk within the
    // longest wait of its first unwritten edit (a crash loses no more).
    const qint64 pause = static_cast<qint64>(autosaveDelaySeconds() * 1000);
    const qint64 left = _unwrittenSince.isValid() ? 2 * pause - _unwrittenSince.elapsed() : pause;
    _autosaveTimer.start(static_cast<int>(std::clamp<qint64>(left, 0, pause)));
}

void QDOSXDocument::_autosave()
{
    if (_closed || !isDocumentEdited()) {
        _unwrittenSince.invalidate();
        return;
    }
    // The answer to a question about the file decides what it holds: the
    // editor's text is not written over the other version meanwhile.
    if (isQuestionShown()) {
        return;
    }
    _saveInBackground(true);
}

bool QDOSXDocument::isQuestionShown() const
{
    return _readOnlyQuestionShown || _revertQuestionShown ||
           (_documentCommon && _documentCommon->isExternalChangeAlertShowing());
}

void QDOSXDocument::setRevertQuestionShown(bool shown)
{
    _revertQuestionShown = shown;
    // Answered by keeping the edits: they are written as autosave would
    // have.
    if (!shown && isDocumentEdited() && !_closed) {
        _startAutosaveTimer();
    }
}

void QDOSXDocument::_takeSavedVersion()
{
    auto model = _documentCommon ? _documentCommon->documentModel() : nullptr;
    if (!model) {
        return;
    }
    _savedVersion = model->encodableText();
    _savedVersionEditCount = _savedVersion->editCount();
    _fileHoldsSavedVersion = true;
}

bool QDOSXDocument::hasChangesSinceSavedVersion() const
{
    auto model = _documentCommon ? _documentCommon->documentModel() : nullptr;
    return model && _savedVersion && model->editCount() != _savedVersionEditCount;
}

bool QDOSXDocument::revertToSavedVersion()
{
    waitForSaves();
    if (!_savedVersion || _path.isEmpty()) {
        return false;
    }
    if (!_fileHoldsSavedVersion) {
        // Autosave wrote the edits: the saved version goes back into the
        // file first, then the editor reads it as any revert does.
        SaveJob job;
        job.text = _savedVersion;
        job.path = stringFromQString(_path);
        _writeEncodedText(job);
        if (!job.encoded || job.writeError) {
            qd::presentAlert(
                zkc::String("The document could not be reverted"),
                stringFromQString(QStringLiteral("\"%1\" could not be written, so it keeps your "
                                                 "changes: %2")
                                      .arg(displayName(), job.writeError ? qStringFromString(job.writeError->message)
                                                                         : QStringLiteral("a character does not fit "
                                                                                          "the encoding."))));
            return false;
        }
        _fileHoldsSavedVersion = true;
    }
    revertDocumentToDisk();
    return true;
}

void QDOSXDocument::_watch()
{
    if (_watcher) {
        _watcher->stopWatching();
        _watcher.reset();
    }
    if (_path.isEmpty()) {
        return;
    }
    struct stat info;
    if (::stat(_path.toLocal8Bit().constData(), &info) == 0) {
        _device = (quint64)info.st_dev;
        _inode = (quint64)info.st_ino;
    }
    QPointer<QDOSXDocument> weak(this);
    _watcher = zkc::IFileSystemItemWatcher::createFileSystemItemWatcher(zkc::Path(stringFromQString(_path)), [weak] {
        zkc::Queue::mainQueue()->async([weak] {
            if (weak) {
                weak->presentedItemDidChange();
            }
        });
    });
}

bool QDOSXDocument::_mayWrite(bool &replaceReadOnly)
{
    auto model = _documentCommon ? _documentCommon->documentModel() : nullptr;
    if (!model || _path.isEmpty() || !_documentCommon->isViewable()) {
        zkc::error("[QDOSXDocument dataOfType:error:] got a save request for a non-viewable document");
        return false;
    }
    replaceReadOnly = _overwriteReadOnly;
    _overwriteReadOnly = false;
    if (!replaceReadOnly && !zkc::isWritableInPlace(stringFromQString(_path))) {
        // The atomic write would rename over a file the user could not
        // write: the text stays, and the user decides.
        zkc::error("[QDOSXDocument save] '", stringFromQString(_path), "' is read-only; asking before replacing it");
        _askAboutReadOnlyFile();
        return false;
    }
    return true;
}

// The text is encoded a piece at a time on its way to the intermediate
// file: a large text never has all of its bytes in memory at once. A
// character the encoding cannot hold leaves the file as it was (`encoded`
// stays false).
void QDOSXDocument::_writeEncodedText(SaveJob &job)
{
    auto text = job.text;
    bool unencodable = false;
    auto error = zkc::writeAtomically([&text](const zkc::ByteSink &sink) { return text->encodeInPieces(sink); },
                                      job.path, job.replaceReadOnly, &unencodable);
    job.encoded = !unencodable;
    job.writeError = unencodable ? nullptr : error;
}

bool QDOSXDocument::save()
{
    // A write in flight ends first: it might otherwise land after this one.
    // When it wrote the text as it is now, the document is saved.
    const bool waited = !_saves.empty();
    waitForSaves();
    if (waited && !isDocumentEdited() && !_overwriteReadOnly) {
        return true;
    }
    bool replaceReadOnly = false;
    if (!_mayWrite(replaceReadOnly)) {
        return false;
    }
    SaveJob job;
    job.text = _documentCommon->documentModel()->encodableText();
    job.editCount = job.text->editCount();
    job.path = stringFromQString(_path);
    job.replaceReadOnly = replaceReadOnly;
    job.version = job.text;
    _unwrittenSince.invalidate();
    _writeEncodedText(job);
    job.done = true;
    _applySave(job);
    return job.encoded && !job.writeError;
}

void QDOSXDocument::saveInBackground()
{
    _saveInBackground(false);
}

void QDOSXDocument::_saveInBackground(bool autosave)
{
    // A save of the text the file already holds writes nothing: that text
    // becomes the saved version.
    if (!autosave && !isDocumentEdited() && _saves.empty() && !_closed) {
        _takeSavedVersion();
        return;
    }
    // The next wait starts with the next edit, whether or not this one
    // writes.
    _unwrittenSince.invalidate();
    bool replaceReadOnly = false;
    if (!_mayWrite(replaceReadOnly)) {
        return;
    }
    auto job = std::make_shared<SaveJob>();
    job->text = _documentCommon->documentModel()->encodableText();
    job->editCount = job->text->editCount();
    // The same text on its way to the file already (a save asked for now
    // makes it the saved version).
    if (!replaceReadOnly && !_saves.empty() && _saves.back()->editCount == job->editCount) {
        if (!autosave) {
            _saves.back()->autosave = false;
            _saves.back()->version = job->text;
        }
        return;
    }
    job->path = stringFromQString(_path);
    job->replaceReadOnly = replaceReadOnly;
    job->autosave = autosave;
    if (!autosave) {
        job->version = job->text;
    }
    _saves.push_back(job);
    QPointer<QDOSXDocument> weak(this);
    auto hook = _saveThreadHook();
    saveQueue()->async([job, weak, hook] {
        if (hook) {
            hook(0);
        }
        SaveJob written;
        written.text = job->text;
        written.path = job->path;
        written.replaceReadOnly = job->replaceReadOnly;
        _writeEncodedText(written);
        if (hook) {
            hook(1);
        }
        {
            std::lock_guard<std::mutex> lock(saveMutex());
            job->text.reset();
            job->encoded = written.encoded;
            job->writeError = written.writeError;
            job->done = true;
        }
        saveEnded().notify_all();
        zkc::Queue::mainQueue()->async([weak] {
            if (weak) {
                weak->_finishSaves();
            }
        });
    });
}

void QDOSXDocument::waitForSaves()
{
    if (_saves.empty()) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(saveMutex());
        saveEnded().wait(lock, [this] {
            return std::all_of(_saves.begin(), _saves.end(), [](const auto &job) { return job->done; });
        });
    }
    _finishSaves();
}

void QDOSXDocument::_finishSaves()
{
    while (!_saves.empty()) {
        auto job = _saves.front();
        {
            std::lock_guard<std::mutex> lock(saveMutex());
            if (!job->done) {
                break;
            }
        }
        _saves.pop_front();
        _applySave(*job);
    }
    if (_saves.empty() && std::exchange(_changedDuringSave, false)) {
        presentedItemDidChange();
    }
}

void QDOSXDocument::_applySave(const SaveJob &job)
{
    if (!job.encoded) {
        // A character the chosen encoding cannot hold: the file keeps its
        // bytes and the editor its text.
        qd::presentAlert(zkc::String("The document could not be saved"),
                         zkc::String(qd::LocalisationManager::shared().loadEncodingFailureDescription()));
        return;
    }
    if (job.writeError) {
        zkc::error("[QDOSXDocument writeToURL:ofType:error:] failed to save '", job.path,
                   "': ", job.writeError->message);
        qd::DocumentCommonRegistry::shared().setBadSaveState(true);
        return;
    }
    if (_documentCommon) {
        _documentCommon->recordWrittenEditCount(job.editCount);
    }
    if (job.autosave || !job.version) {
        _fileHoldsSavedVersion = false;
    } else {
        _savedVersion = job.version;
        _savedVersionEditCount = job.editCount;
        _fileHoldsSavedVersion = true;
    }
    qd::DocumentCommonRegistry::shared().setBadSaveState(false);
    // The write put a new file at the path (the watcher follows the path):
    // a later move is found by the new file's number.
    struct stat written;
    if (::stat(_path.toLocal8Bit().constData(), &written) == 0) {
        _device = (quint64)written.st_dev;
        _inode = (quint64)written.st_ino;
    }
    auto seconds = zkc::writeStampOfPath(stringFromQString(_path));
    _modificationDate = seconds ? *seconds : _modificationDate;
    QPointer<QDOSXDocument> weak(this);
    zkc::Queue::mainQueue()->async([weak] {
        if (weak) {
            weak->updateEditedObservable();
        }
    });
}

void QDOSXDocument::_askAboutReadOnlyFile()
{
    if (_readOnlyQuestionShown) {
        return;
    }
    if (_ending) {
        // Nobody is left to answer: the text is kept in the emergency
        // backup.
        return;
    }
    _readOnlyQuestionShown = true;
    QPointer<QDOSXDocument> weak(this);
    auto overwrite = qd::Action::create(zkc::String("Overwrite"), zkc::String(), [weak] {
        if (weak) {
            weak->_readOnlyQuestionShown = false;
            weak->_overwriteReadOnly = true;
            weak->save();
        }
    });
    auto saveAs = qd::Action::create(zkc::String("Save As\u2026"), zkc::String(), [weak] {
        if (weak) {
            weak->_readOnlyQuestionShown = false;
            weak->_saveCopyAs();
        }
    });
    auto cancel = qd::Action::create(zkc::String("Cancel"), zkc::String(), [weak] {
        if (weak) {
            weak->_readOnlyQuestionShown = false;
        }
    });
    const QString name = QFileInfo(_path).fileName();
    // The buttons read Overwrite, Save As..., Cancel.
    qd::presentAlertWithThreeActions(
        stringFromQString(QStringLiteral("\u201c%1\u201d is read-only").arg(name)),
        stringFromQString(QStringLiteral("You do not have permission to change \u201c%1\u201d. Overwrite it anyway, "
                                         "or save your text under another name?")
                              .arg(name)),
        overwrite, cancel, saveAs);
}

void QDOSXDocument::_saveCopyAs()
{
    auto model = _documentCommon ? _documentCommon->documentModel() : nullptr;
    if (!model) {
        return;
    }
    const QString target = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save As"), _path);
    if (target.isEmpty()) {
        return;
    }
    SaveJob job;
    job.text = model->encodableText();
    job.path = stringFromQString(target);
    _writeEncodedText(job);
    if (!job.encoded) {
        qd::presentAlert(zkc::String("The document could not be saved"),
                         zkc::String(qd::LocalisationManager::shared().loadEncodingFailureDescription()));
        return;
    }
    if (job.writeError) {
        qd::presentAlert(zkc::String("The document could not be saved"), job.writeError->message);
        return;
    }
    // The text lives in the new file, which opens; this one goes back to
    // what its file holds.
    QDOSXShellServices::shared()->openPath(target, [](std::shared_ptr<qd::WorkspaceController>, QString) {});
    revertDocumentToDisk();
}

void QDOSXDocument::saveUnsavedChangesCompletion(std::function<void()> completion)
{
    // A question about the file is open: the file keeps the version it
    // holds until the user has answered.
    if (isDocumentEdited() && !_closed && !isQuestionShown()) {
        _autosaveTimer.stop();
        save();
    }
    if (completion) {
        completion();
    }
}

bool QDOSXDocument::moveToPath(const QString &path)
{
    // A write in flight goes to the old path: it ends first.
    waitForSaves();
    QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (target == _path) {
        return true;
    }
    // Two documents on one file would overwrite each other's text.
    if (QDOSXDocument *other = QDOSXDocumentRegistry::shared()->documentForPath(target); other && other != this) {
        zkc::error("Duplicated file detected when performing file rename\n  From: ", stringFromQString(_path),
                   "\n  To: ", stringFromQString(target));
        qd::presentAlert(zkc::String("The document cannot be renamed"),
                         stringFromQString(QStringLiteral("\"%1\" is open in Marqel already. Close it first, or "
                                                          "choose another name.")
                                               .arg(QFileInfo(target).fileName())));
        return false;
    }
    // The core moves the file and comes back through basePathMovedTo.
    _documentCommon->setPath(stringFromQString(target));
    if (_path != target) {
        qd::presentAlert(zkc::String("The document cannot be renamed"),
                         stringFromQString(QStringLiteral("\"%1\" could not be moved to \"%2\".").arg(_path, target)));
        return false;
    }
    return true;
}

void QDOSXDocument::basePathMovedTo(const QString &path)
{
    _path = path;
    _watch();
}

void QDOSXDocument::revertDocumentToDisk()
{
    // What is read back is what the writes in flight leave.
    waitForSaves();
    struct Place {
        QDOSXEditorPane *pane;
        zkc::Range selection;
        double topLine;
    };
    std::vector<Place> places;
    for (QDOSXDocumentEditorHost *host : _editorHosts) {
        if (QDOSXEditorPane *pane = host->editorPane()) {
            places.push_back({pane, pane->selectedRange(), pane->interpolatedLineAtTopOfEditor()});
        }
    }
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(stringFromQString(_path), UINT64_MAX, &why);
    if (!data) {
        zkc::error("[QDOSXDocument revertDocumentToDisk] cannot read '", stringFromQString(_path), "' again",
                   why == zkc::ReadRefusal::notRegular
                       ? zkc::String(" (") + zkc::notRegularFileReason(stringFromQString(_path)) + zkc::String(")")
                       : zkc::String(),
                   ": the document keeps its text");
    } else if (auto error = _documentCommon->readFromData(data)) {
        zkc::error("[QDOSXDocument revertDocumentToDisk] cannot read '", stringFromQString(_path),
                   "' again: ", error->message);
    } else {
        auto seconds = zkc::writeStampOfPath(stringFromQString(_path));
        _modificationDate = seconds ? *seconds : _modificationDate;
        _takeSavedVersion();
    }
    for (const Place &place : places) {
        place.pane->setSelectedRange(place.selection);
        place.pane->setInterpolatedLineAtTopOfEditor(place.topLine);
    }
    if (!isDocumentEdited()) {
        _unwrittenSince.invalidate();
    }
    updateEditedObservable();
}

QString QDOSXDocument::_movedFilePath() const
{
    if (_inode == 0 || _path.isEmpty()) {
        return QString();
    }
    auto same = [this](const QString &candidate) {
        struct stat info;
        return ::stat(candidate.toLocal8Bit().constData(), &info) == 0 && S_ISREG(info.st_mode) &&
               (quint64)info.st_dev == _device && (quint64)info.st_ino == _inode;
    };
    if (same(_path)) {
        return QString();
    }
    // A file still at the path is the document's, replaced by a save (ours
    // writes a new file and renames it over the old one, as other programs
    // do): a file elsewhere that now holds the old number is not it.
    struct stat current;
    if (::stat(_path.toLocal8Bit().constData(), &current) == 0 && S_ISREG(current.st_mode)) {
        return QString();
    }
    // The old folder and the folder above it, a few levels down, a bounded
    // number of entries: a rename or a move within the project.
    const QDir folder = QFileInfo(_path).dir();
    QDir above = folder;
    const bool hasAbove = above.cdUp();
    int budget = 20000;
    std::function<QString(const QDir &, int)> search = [&](const QDir &dir, int depth) -> QString {
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries) {
            if (--budget < 0) {
                return QString();
            }
            if (entry.isFile() && same(entry.absoluteFilePath())) {
                return entry.absoluteFilePath();
            }
        }
        if (depth == 0) {
            return QString();
        }
        for (const QFileInfo &entry : entries) {
            if (entry.isDir()) {
                if (QString found = search(QDir(entry.absoluteFilePath()), depth - 1); !found.isEmpty()) {
                    return found;
                }
            }
        }
        return QString();
    };
    if (QString found = search(folder, 2); !found.isEmpty()) {
        return found;
    }
    return hasAbove ? search(above, 3) : QString();
}

void QDOSXDocument::presentedItemDidChange()
{
    if (_closed || !_documentCommon) {
        return;
    }
    if (!_saves.empty()) {
        // Our own write may be what changed the file: looked at when the
        // writes have ended and the file's stamp is known.
        _changedDuringSave = true;
        return;
    }
    // Moved or renamed by another program: the document follows its file
    // (tabs, subfiles, watcher, the project's record) rather than writing a
    // new file at the old path at the next save.
    if (const QString moved = _movedFilePath(); !moved.isEmpty()) {
        zkc::error("[QDOSXDocument presentedItemDidChange] '", stringFromQString(_path), "' was moved to '",
                   stringFromQString(moved), "'; the document follows it");
        _documentCommon->setPath(stringFromQString(moved));
        return;
    }
    _documentCommon->possibleExternalChangesNotificationReceived();
}

void QDOSXDocument::closeDocumentCompletion(std::function<void(bool)> completion)
{
    if (_closed) {
        if (completion) {
            completion(true);
        }
        return;
    }
    _autosaveTimer.stop();
    waitForSaves();
    if (isDocumentEdited() && !save()) {
        // The text is kept: the document stays open and the user is told.
        qd::presentAlert(zkc::String("The document could not be saved"),
                         stringFromQString(QStringLiteral("\"%1\" could not be saved, so it stays open with your "
                                                          "changes. Free some disk space or make its folder "
                                                          "writable, then save it again.")
                                               .arg(displayName())));
        if (completion) {
            completion(false);
        }
        return;
    }
    _closed = true;
    if (_watcher) {
        _watcher->stopWatching();
        _watcher.reset();
    }
    auto document = _documentCommon;
    std::function<void(bool)> finish = [document, completion](bool ok) {
        if (document) {
            document->prepareToClose();
        }
        if (completion) {
            completion(ok);
        }
    };
    auto item = document ? document->fileSystemItem() : nullptr;
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    emit closed();
    QDOSXDocumentRegistry::shared()->removeDocument(this);
    if (!item) {
        finish(true);
    } else if (!fileSystem) {
        finish(false);
    } else {
        fileSystem->closeFileAtPath(item, [finish](std::shared_ptr<zkc::BaseError<>> error) {
            zkc::Queue::mainQueue()->async([finish, ok = !error] { finish(ok); });
        });
    }
    deleteLater();
}

bool QDOSXDocument::saveForEnding()
{
    _ending = true;
    _autosaveTimer.stop();
    waitForSaves();
    if (_closed || !isDocumentEdited()) {
        return true;
    }
    // The answer would have named the version the file holds: the editor's
    // text is kept elsewhere, the file keeps its own.
    if (isQuestionShown()) {
        zkc::error("[QDOSXDocument saveForEnding] a question about '", stringFromQString(_path),
                   "' is unanswered; its text is not written there");
        return false;
    }
    return save() && !isDocumentEdited();
}

void QDOSXDocument::addEditorHost(QDOSXDocumentEditorHost *host)
{
    if (host && std::find(_editorHosts.begin(), _editorHosts.end(), host) == _editorHosts.end()) {
        _editorHosts.push_back(host);
    }
}

void QDOSXDocument::removeEditorHost(QDOSXDocumentEditorHost *host)
{
    _editorHosts.erase(std::remove(_editorHosts.begin(), _editorHosts.end(), host), _editorHosts.end());
}
