#pragma once

#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zkc {
class Data;
class Deferred;
} // namespace zkc

namespace qd {

class DocumentCommon;
class DocumentModel;
class DocumentModelLocation;
class EditorController;
class FileSystemItem;
class ParserSubfile;
class WorkspaceController;

using TypesetBehaviourValue = int64_t;

// The platform side of an open document: the platform document's adaptor,
// or the read-only backend of files opened only to be parsed.
class DocumentCommonBackend {
public:
    virtual ~DocumentCommonBackend() = default;
    // Kept first and empty: nothing calls it.
    virtual void unused() {}
    // Writes the document's current text to its file now.
    virtual void forceDiskWrite() = 0;
    virtual void setDocumentCommon(std::weak_ptr<DocumentCommon> document) = 0;
    // Empty for a document that was never saved.
    virtual zkc::String filePath() = 0;
    virtual void basePathMovedTo(const zkc::String &path) = 0;
    virtual void saveUnsavedChangesCompletion(std::function<void()> completion) = 0;
    virtual void closeDocumentCompletion(std::function<void(bool)> completion) = 0;
    // Reads the file again; the bytes come back through readFromData.
    virtual void revertDocumentToDisk() = 0;
    // Whole seconds since 1970, as last recorded.
    virtual int64_t unixFileModificationDate() = 0;
    virtual void setUnixFileModificationDate(int64_t seconds) = 0;
    // Empty when the backend keeps no dirty state.
    virtual std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() = 0;
};

// What a document asks of its project's saved state (the project's
// workspace implements it).
class DocumentWorkspace {
public:
    virtual ~DocumentWorkspace() = default;
    // An untitled project: no root file yet.
    virtual bool lacksRootItem() = 0;
    virtual std::shared_ptr<FileSystemItem> rootItem() = 0;
    virtual void setRootItem(const std::shared_ptr<FileSystemItem> &item) = 0;
    // The project's temporary typeset folder, made when missing.
    virtual zkc::String temporaryTypesetPath() = 0;
    virtual void runChangeCallback() = 0;
    // A document of the project was renamed or moved: its saved state (the
    // tabs' places name the document by its path) is written again.
    virtual void documentPathDidChange() {}
};

// ----- the collaboration link of a document in a cloud project

// The record through which the collaboration link changes the document.
// Callbacks 1, 4 and 7 are called on the main thread; the others may come
// from any thread.
struct DocumentLinkMediator {
    std::function<void(zkc::String text)> replaceAllText;
    std::function<void(int messageType, zkc::String text)> presentMessage;
    std::function<void(int event)> sessionEvent; // left empty by the document
    std::function<void(const std::function<void()> &edits)> performEdits;
    std::function<std::shared_ptr<zkc::BaseError<>>()> leaveDocument;
    std::function<std::shared_ptr<zkc::BaseError<>>(zkc::String oldPath, zkc::String newPath)> fileMoved;
    std::function<void(zkc::Range range, zkc::String text)> replaceTextInRange;
};

// Where the editor shows two diverged versions of a collaborated document.
class DocumentLinkMerger {
public:
    virtual ~DocumentLinkMerger() = default;
};

// The live collaboration link of one open document.
class DocumentCollaborationLink {
public:
    virtual ~DocumentCollaborationLink() = default;
    // One local edit: `replaced` at `index` became `replacement`; `textHash`
    // is the hash of the whole text after it. 1 accepted, anything else
    // refused.
    virtual int commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement,
                                uint32_t textHash) = 0;
    // The text could not be committed: it is kept aside and the document
    // returns to the session's text.
    virtual void panicSession(const zkc::String &text) = 0;
    virtual void setDocumentMerger(std::shared_ptr<DocumentLinkMerger> merger) = 0;
    virtual void notifyQueuedCommits() = 0;
    // Sends the local edits the link holds (while its session is connected;
    // they otherwise wait for the next connection).
    virtual void sendQueuedCommits() {}
};

// The cloud project and file that a local path names.
struct DocumentCloudLookup {
    bool hasProject = false;
    int64_t projectId = 0;
    zkc::String projectPubId;
    bool hasFile = false;
    int64_t fileId = 0;
    zkc::String fileName;
    zkc::String accessKey;
    std::shared_ptr<zkc::BaseError<>> error;
};

// The account side a document needs (the cloud layer implements it).
class DocumentCollaborationResolver {
public:
    virtual ~DocumentCollaborationResolver() = default;
    virtual bool isSignedIn() = 0;
    // The folder that holds the local copies of the cloud projects.
    virtual zkc::String cloudProjectsFolder() = 0;
    virtual DocumentCloudLookup searchPath(const zkc::String &path) = 0;
    virtual std::pair<std::shared_ptr<DocumentCollaborationLink>, std::shared_ptr<zkc::BaseError<>>>
    createDocumentSyncController(int64_t fileId, const zkc::String &accessKey,
                                 std::shared_ptr<DocumentLinkMediator> mediator) = 0;
    virtual std::shared_ptr<zkc::BaseError<>> surrenderSession(std::shared_ptr<DocumentCollaborationLink> link) = 0;
};

// The process-wide resolver that the documents the application opens get
// (the cloud library registers it at start: this library does not link it);
// empty until then, and documents opened meanwhile stay local files.
void registerDocumentCollaborationResolver(std::shared_ptr<DocumentCollaborationResolver> resolver);
std::shared_ptr<DocumentCollaborationResolver> documentCollaborationResolver();

// What the document asks of the editor that edits it.
class DocumentEditor {
public:
    virtual ~DocumentEditor() = default;
    // One undoable replacement shown in the editor.
    virtual void replaceTextInRange(zkc::Range range, const zkc::String &text) = 0;
    // Runs the edits as one group of the editor's undo.
    virtual void performGroupedEdit(const std::function<void()> &edits) = 0;
    // The model object of the document was replaced.
    virtual void documentModelReplaced() = 0;
    // The merger of the editor's display, for a collaborated document.
    virtual std::shared_ptr<DocumentLinkMerger> connectDocumentMerger() = 0;
};

// The one object that stands for an open source file, shared by the
// platform document, the editor and every project that shows the file. Used
// on the main thread, except workspaceControllers, which the background parse
// also reads (under the document's mutex).
class DocumentCommon : public std::enable_shared_from_this<DocumentCommon> {
public:
    DocumentCommon();
    ~DocumentCommon();
    DocumentCommon(const DocumentCommon &) = delete;
    DocumentCommon &operator=(const DocumentCommon &) = delete;

    // A document known only by its path, with no backend and no model (for
    // projects that parse files without opening them).
    static std::shared_ptr<DocumentCommon> make(const zkc::String &path);
    // A new document over the backend, initialised.
    static std::shared_ptr<DocumentCommon> create(std::shared_ptr<DocumentCommonBackend> backend,
                                                  std::shared_ptr<DocumentCollaborationResolver> resolver,
                                                  bool forcedUneditable);

    void init(std::shared_ptr<DocumentCommonBackend> backend, std::shared_ptr<DocumentCollaborationResolver> resolver,
              bool forcedUneditable);

    uint64_t documentNumber() const { return _documentNumber; }
    std::shared_ptr<DocumentModel> documentModel() const { return _documentModel; }
    std::shared_ptr<DocumentCommonBackend> backend() const { return _backend; }
    std::shared_ptr<DocumentCollaborationLink> documentSyncController() const { return _syncController; }
    bool hasDocumentSyncController() const { return _syncController != nullptr; }
    std::shared_ptr<ParserSubfile> parserSubfile() const;
    void setParserSubfile(const std::weak_ptr<ParserSubfile> &subfile);

    zkc::String path() const;
    zkc::String fileName() const { return path().lastPathComponent(); }
    // For a process forked at a fault, where another thread may have held any
    // lock (the allocator's included) at the fork: neither takes a lock nor
    // allocates. The file name as UTF-8 into `buffer` (NUL-ended; 0 when the
    // document has no usable name or it does not fit), whether it holds a
    // text to copy, and that text as UTF-8 to `fd` (false when it holds none
    // or a write failed).
    size_t rescueFileName(char *buffer, size_t capacity) const;
    bool holdsRescueText() const;
    bool writeRescueText(int fd) const;
    std::shared_ptr<FileSystemItem> fileSystemItem() const;
    zkc::String relativeFolderPath(const zkc::String &base) const;
    bool isViewable() const { return !_forcedUneditable; }
    bool isForcedUneditable() const { return _forcedUneditable; }
    bool isContentsLoaded() const { return _contentsLoaded; }
    bool isClosing() const { return _closing; }

    std::vector<std::shared_ptr<WorkspaceController>> workspaceControllers() const;
    void addWorkspaceController(const std::shared_ptr<WorkspaceController> &controller);
    void removeWorkspaceController(const std::shared_ptr<WorkspaceController> &controller);

    void setEditorController(const std::weak_ptr<DocumentEditor> &editor);
    std::shared_ptr<DocumentEditor> editorController() const { return _editor.lock(); }

    // (0, 0) when the stored range starts at 0 or ends beyond the model's
    // text; otherwise the stored range ((-1, 0) until set).
    zkc::Range savedSelectedRange() const;
    // The same against a text of the given length.
    zkc::Range savedSelectedRange(unsigned long long textLength) const;
    void setSavedSelectedRange(zkc::Range range) { _savedSelectedRange = range; }

    void setTemplateExtension(const zkc::String &extension);
    void updateDocumentModelForFileType();

    void performProgrammaticEdit(const std::function<void()> &edit);
    bool isPerformingProgrammaticEdit() const { return _programmaticEditDepth > 0; }
    // Replays an undo or redo step of the platform document.
    void replaceTextInRange(const zkc::String &text, zkc::Range range);
    void replaceTextInModel(zkc::Range range, const zkc::String &text);
    // An edit the user made in the editor: into the model and, for a
    // collaborated document, through its link (a refused edit hands the
    // text to the link, which returns the document to the session's text).
    void userEditInRange(zkc::Range range, const zkc::String &text);
    std::shared_ptr<DocumentModelLocation> startLocation() const;

    void markContentsLoaded();
    void setPath(const zkc::String &path);
    void documentPathChanged(const zkc::String &oldPath, const zkc::String &newPath);
    void closeDocument(std::function<void(bool)> completion);

    // ----- loading, saving, external changes
    std::shared_ptr<zkc::BaseError<>> readFromData(const std::shared_ptr<zkc::Data> &data);
    void recordWrittenEditCount();
    // A write of the text as it stood at an edit count has ended.
    void recordWrittenEditCount(uint64_t editCount) { _savedEditCount = editCount; }
    uint64_t savedEditCount() const { return _savedEditCount; }
    void saveUnsavedChanges(std::function<void()> completion);
    // 0 nothing to do, 1 the disk differs and nothing is unsaved, 2 the disk
    // differs and the model holds unsaved edits.
    int compareWithDisk();
    void possibleExternalChangesNotificationReceived();
    void _notifyExternalChangesObservable();
    bool isExternalChangeAlertShowing() const { return _externalChangeAlertShowing; }

    // ----- typesetting
    zkc::String typesettablePath(const std::shared_ptr<DocumentWorkspace> &workspace,
                                 TypesetBehaviourValue behaviour) const;
    // Writes the LaTeX translation of a Markdown, text or R document beside
    // it, as an engine with (or without) system fonts reads it; true when
    // it is there, or the document needs none.
    bool writeTypesettableTranslation(const std::shared_ptr<DocumentWorkspace> &workspace,
                                      TypesetBehaviourValue behaviour, bool systemFonts = true);

    // ----- cloud projects
    void updateProjectFromDocumentURL();
    void connectDocumentMerger();
    void remoteQDCChange();
    void surrenderSession();
    void prepareToClose();
    bool hasCloudProject() const { return _cloudLookup.hasProject && _cloudLookup.hasFile; }

    std::shared_ptr<zkc::BaseObservable<>> documentChangeObservable() const { return _documentChangeObservable; }
    std::shared_ptr<zkc::BaseObservable<>> pathChangeObservable() const { return _pathChangeObservable; }
    std::shared_ptr<zkc::BaseObservable<>> externalChangesObservable() const { return _externalChangesObservable; }
    std::shared_ptr<zkc::ObservableValue<bool>> encodingFailedObservable() const { return _encodingFailedObservable; }
    std::shared_ptr<zkc::ObservableValue<bool>> dirtyStateObservable() const { return _dirtyStateObservable; }

    // Whether the document was made over a backend (not only a path).
    bool hasBackend() const { return _backend != nullptr; }

private:
    void _installModel(const std::shared_ptr<DocumentModel> &model);
    std::shared_ptr<DocumentLinkMediator> _makeMediator();
    void _replaceFromRemote(zkc::Range range, const zkc::String &text);

    std::weak_ptr<ParserSubfile> _parserSubfile;
    mutable std::mutex _mutex; // the controller list and the subfile link
    std::vector<std::shared_ptr<WorkspaceController>> _workspaceControllers;
    std::shared_ptr<DocumentModel> _documentModel;
    std::shared_ptr<DocumentCommonBackend> _backend;
    std::shared_ptr<DocumentCollaborationLink> _syncController;
    DocumentCloudLookup _cloudLookup;
    std::shared_ptr<DocumentCollaborationResolver> _resolver;
    std::weak_ptr<DocumentEditor> _editor;
    bool _contentsLoaded = false;
    bool _closing = false;
    bool _externalChangeAlertShowing = false;
    bool _forcedUneditable = false;
    int64_t _programmaticEditDepth = 0;
    zkc::Range _savedSelectedRange{-1, 0};
    std::shared_ptr<zkc::BaseObservable<>> _documentChangeObservable;
    std::shared_ptr<zkc::BaseObservable<>> _pathChangeObservable;
    std::shared_ptr<zkc::BaseObservable<>> _externalChangesObservable;
    std::shared_ptr<zkc::ObservableValue<bool>> _encodingFailedObservable;
    zkc::String _templateExtension;
    zkc::String _legacyPath;
    uint64_t _documentNumber = 0;
    uint64_t _savedEditCount = 0;
    std::shared_ptr<zkc::ObservableValue<bool>> _dirtyStateObservable;
};

// The process-wide holder of the bad-save state and of the list of open
// documents (for the emergency backup).
class DocumentCommonRegistry {
public:
    static DocumentCommonRegistry &shared();
    std::shared_ptr<zkc::ObservableValue<bool>> badSaveStateObservable() const { return _badSave; }
    void setBadSaveState(bool bad);

    void registerDocument(const std::shared_ptr<DocumentCommon> &document);
    // The documents still alive, in the order they were opened.
    std::vector<std::shared_ptr<DocumentCommon>> openDocuments();
    // Writes the text of every open document that holds one into a new
    // folder "Emergency-Backup_<date and time>" inside `parent`; the folder,
    // or an error. Each file keeps the document's name, made unique.
    std::pair<zkc::String, std::shared_ptr<zkc::BaseError<>>> writeEmergencyBackup(const zkc::String &parent);

    // The same documents, read without a lock for a process forked at a
    // fault: each slot holds a live document or null. The slots cover the
    // first kRescueSlots documents open at once.
    static constexpr size_t kRescueSlots = 1024;
    DocumentCommon *rescueDocumentAt(size_t slot) const { return _rescueSlots[slot].load(std::memory_order_acquire); }
    // Called as a document ends.
    void forgetDocument(DocumentCommon *document);

private:
    DocumentCommonRegistry();
    std::shared_ptr<zkc::ObservableValue<bool>> _badSave;
    std::mutex _mutex;
    std::vector<std::weak_ptr<DocumentCommon>> _documents;
    std::atomic<DocumentCommon *> _rescueSlots[kRescueSlots] = {};
};

} // namespace qd
