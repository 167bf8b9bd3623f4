#pragma once

// The platform document of one open source file. Its text lives in the
// core's document (qd::DocumentCommon), which reaches this object through
// its backend adaptor (QDDocumentProtocolBackend): the file's path, writing
// now, saving unsaved changes, closing, reverting from disk and the
// modification date it last saw. The document writes atomically, saves
// edits on its own a moment after the last one (autosave in place), watches
// its file for changes by other programs, and never loses text: a failed
// save keeps the document open with its text, and says so.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "ui/projectwindow/QDDocumentProtocolBackend.h"
#include "ui/projectwindow/QDOSXDocumentEditorHost.h"

namespace zkc {
class IFileSystemItemWatcher;
}

class QDOSXDocument;
class QDOSXEditorPane;

class QDOSXDocument : public QObject {
    Q_OBJECT
public:
    // Opening codes: 0 opened, 1 the bytes do not decode in the settings'
    // encoding, 2 any other failure (no readable file, a folder).
    struct OpenResult {
        long long code = 2;
        QDOSXDocument *document = nullptr;
        QString error;
    };
    // Reads the file and makes its document (owned by the document
    // controller, which lists it); a document of a cloud project joins its
    // live collaboration through the resolver.
    static OpenResult openFile(const QString &path,
                               std::shared_ptr<qd::DocumentCollaborationResolver> resolver = nullptr);

    ~QDOSXDocument() override;

    std::shared_ptr<qd::DocumentCommon> documentCommon() const { return _documentCommon; }
    QString path() const { return _path; }
    QString displayName() const;
    bool isClosed() const { return _closed; }

    // True while the text differs from what was last written or read.
    bool isDocumentEdited() const;
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() const { return _dirty; }
    void updateEditedObservable();

    // Writes the text now; false when it could not be (the text stays, the
    // user is told and the application's bad-save state is raised). A file
    // that could not be written in place is not replaced: the user is asked
    // to overwrite it or to save the text under another name.
    bool save();
    // Saves without waiting for the write (the menu's Save, autosave): the
    // text is taken as it stands, then encoded and written on the save
    // thread while editing goes on; the document counts as saved up to that
    // text, or the failure is said as `save` says it, when the write has
    // ended. Writes happen in the order asked, so an earlier text never
    // replaces a later one.
    void saveInBackground();
    // Waits for this document's writes in flight and takes their results
    // (before a write, a revert, a move or a close of its own).
    void waitForSaves();
    // Saves when there are unsaved edits; the completion runs once,
    // whether or not the save succeeded.
    void saveUnsavedChangesCompletion(std::function<void()> completion);
    void forceDiskWrite() { save(); }

    // Moves the file to another path. Refused (false, with an alert) when
    // another open document has that path or the move fails.
    bool moveToPath(const QString &path);
    // The core's notice that the file now lives at the path.
    void basePathMovedTo(const QString &path);

    // Reads the file again, keeping each window's editor selection and top
    // line.
    void revertDocumentToDisk();
    // The text the file held when it was last read or saved (autosaves
    // aside): whether the editor's text differs from it, and bringing it
    // back into the file and the editor. False when the file could not be
    // written (said in an alert; the editor keeps its text).
    bool hasChangesSinceSavedVersion() const;
    bool revertToSavedVersion();

    // A question about the file is on screen (the file changed outside, it
    // is read-only, revert): autosave waits for the answer, which names the
    // version the file is to hold. A question shown elsewhere (revert's)
    // is reported here while it is up.
    bool isQuestionShown() const;
    void setRevertQuestionShown(bool shown);

    // Saves the text where it belongs as the application ends, asking
    // nothing: false when it could not be written there (a read-only file,
    // a full disk, a folder gone, a question still open), so that the
    // caller keeps it elsewhere.
    bool saveForEnding();
    // The file changed outside: the core compares and reverts or asks.
    void presentedItemDidChange();

    // Closes: an edited document is saved first; when that fails the
    // document stays open, the user is told, and the completion hears false.
    // Otherwise the file is released in its file system and the completion
    // hears whether that worked.
    void closeDocumentCompletion(std::function<void(bool)> completion);

    int64_t unixFileModificationDate() const { return _modificationDate; }
    void setUnixFileModificationDate(int64_t seconds) { _modificationDate = seconds; }

    // The windows showing the document (for the editors' places).
    void addEditorHost(QDOSXDocumentEditorHost *host);
    void removeEditorHost(QDOSXDocumentEditorHost *host);

    // Whether the document controller may list it among the recent items
    // (only a project's root).
    bool noteAsRecentPath() const { return _noteAsRecentPath; }
    void setNoteAsRecentPath(bool note) { _noteAsRecentPath = note; }

    // Autosave waits this long after the last edit (seconds), and never
    // more than twice as long after the first edit it has not written; for
    // tests.
    static void setAutosaveDelay(double seconds);

signals:
    void closed();

private:
    // Run on the save thread before each background write (with 0) and after
    // it, before the main thread hears of its end (with 1); empty unless a
    // test holds the writes there (tests/ui/support/QDOSXDocumentProbe.h).
    static std::function<void(int)> &_saveThreadHook();
    friend class QDOSXDocumentProbe;

    explicit QDOSXDocument(const QString &path);
    void _watch();
    void _documentChanged();
    // The file moved or renamed by another program: where it is now (found
    // by its identity near its old place), else empty.
    QString _movedFilePath() const;
    void _askAboutReadOnlyFile();
    // Whether the text may be written now (a document with a path, a file
    // writable in place or the user's Overwrite, told in `replaceReadOnly`);
    // asks about a read-only file.
    bool _mayWrite(bool &replaceReadOnly);
    struct SaveJob;
    // Autosave's timer: the pause after the last edit, cut short so that the
    // first unwritten edit waits no longer than the longest wait.
    void _startAutosaveTimer();
    void _autosave();
    void _saveInBackground(bool autosave);
    // The saved version is now the model's text (on disk as the file holds).
    void _takeSavedVersion();
    // Writes the job's text to its file (on any thread), setting `encoded`
    // and `writeError`.
    static void _writeEncodedText(SaveJob &job);
    // The results of the writes that have ended, in order.
    void _finishSaves();
    void _applySave(const SaveJob &job);
    void _saveCopyAs();

    QString _path;
    int64_t _modificationDate = 0;
    // The identity of the watched file (device and inode).
    quint64 _device = 0, _inode = 0;
    bool _closed = false;
    bool _noteAsRecentPath = false;
    std::shared_ptr<qd::DocumentCommon> _documentCommon;
    std::shared_ptr<qd::QDDocumentProtocolBackend> _backend;
    std::shared_ptr<zkc::ObservableValue<bool>> _dirty;
    std::shared_ptr<zkc::Deferred> _changeToken;
    std::shared_ptr<zkc::IFileSystemItemWatcher> _watcher;
    std::vector<QDOSXDocumentEditorHost *> _editorHosts;
    QTimer _autosaveTimer;
    // Since the first edit that no write has taken (invalid when none).
    QElapsedTimer _unwrittenSince;
    // The text of the last read or save (autosaves aside), the model's edit
    // count then, and whether the file still holds it.
    std::shared_ptr<const qd::DocumentModel::EncodableText> _savedVersion;
    uint64_t _savedVersionEditCount = 0;
    bool _fileHoldsSavedVersion = true;
    bool _revertQuestionShown = false;
    // The application is ending: nobody is left to answer a question.
    bool _ending = false;
    // The read-only question is on screen; its Overwrite lets the next
    // save replace the file.
    bool _readOnlyQuestionShown = false;
    bool _overwriteReadOnly = false;
    // Writes asked for and not yet taken, oldest first.
    std::deque<std::shared_ptr<SaveJob>> _saves;
    // The file changed while a write was in flight: looked at once the
    // writes have ended (the write itself changes it).
    bool _changedDuringSave = false;
};
