#pragma once

// The controller of one project window: it makes the window, binds it to the
// project's workspace controller (the core reaches the window through the
// display adaptor it hands over), answers the window's commands (typeset,
// force a full typeset, abort, toggle auto-typeset, remove intermediate
// files, the local build script, save, close) and closes the project with
// the window. It is the window's next responder; after it come the root
// document's and then the application's.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/platform/Commands.h"
#include "ui/platform/View.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/projectwindow/QDOSXDocumentEditorHost.h"

class QCloseEvent;
class QPrinter;
class QDOSXProjectWindowController;

namespace qd {
class DocumentCommon;
class DocumentViewer;
class EditorView;
class TypesetJob;
class WorkspaceController;
class WorkspaceControllerDisplay;
} // namespace qd

class QDOSXProjectWindowController : public QObject, public pf::Responder, public QDOSXDocumentEditorHost {
    Q_OBJECT
public:
    explicit QDOSXProjectWindowController(const std::shared_ptr<qd::WorkspaceController> &workspaceController);
    ~QDOSXProjectWindowController() override;

    // The load callback of an opened project: makes its window controller,
    // keeps it as the project's platform object and shows the window.
    static QDOSXProjectWindowController *
    defaultPartialLoadCallback(const std::shared_ptr<qd::WorkspaceController> &workspaceController);
    // The window controller of an open project; none when it has no window.
    static QDOSXProjectWindowController *
    forWorkspaceController(const std::shared_ptr<qd::WorkspaceController> &workspaceController);
    // The window controller behind a display adaptor; none for another kind.
    static QDOSXProjectWindowController *forDisplay(const std::shared_ptr<qd::WorkspaceControllerDisplay> &display);

    QDOSXProjectWindow *qdWindow() const { return _window; }
    std::shared_ptr<qd::WorkspaceController> workspaceController() const { return _workspaceController; }
    QDOSXDocument *rootDocument() const;
    QDOSXEditorPane *editorPane() override;

    // Brings the window to the front (shows it first when hidden).
    void showWindow();

    // ----- what the display adaptor forwards
    void setVisibleDocument(const std::shared_ptr<qd::DocumentCommon> &document);
    // Saves the window's state into the project and lets go of it; closes
    // the window unless it is closing already.
    void prepareToClose();
    // A job's end, once the window was shown its log and output: the end of
    // the user's typeset when the job is the one that ran for it.
    void didCompleteTypesetJob(const std::shared_ptr<qd::TypesetJob> &job);
    // A live run's or a catch-up's end: its preview is in the viewers
    // already; the status and a typeset the user started are not its own.
    void didCompleteLivePreviewJob(const std::shared_ptr<qd::TypesetJob> &job);
    // True from the Typeset command until its typeset has ended in the
    // window (or was refused).
    bool userTypesetPending() const { return _userRequestsUnanswered > 0 || !_userJobs.empty(); }
    // Shows the state on the typeset button (and the status line); the
    // completion runs at once when the button shows that state already,
    // else once the button has had its spin-up period to change.
    void setDisplayedTypesettingState(int64_t state, std::function<void()> completion = nullptr);
    // The sidebar comes out with the issue list.
    void ensureIssuesVisible();
    void refreshForwardBackDisplay();
    void showTypesetOutput(const QString &pdfPath);
    void setFocussedElement(int64_t element, bool bringForward);
    // With an action, the message offers a button titled `actionTitle`.
    void showBlockingMessage(const QString &title, const QString &text, std::function<void()> shown = nullptr,
                             const QString &actionTitle = QString(), std::function<void()> action = nullptr);
    void hideBlockingMessage(std::function<void()> hidden = nullptr);
    void warnNoTexLive();

    // The PDF of the last finished typeset, and whether it worked; for the
    // command line's --typeset and for tests.
    QString lastPDFPath() const { return _lastPDFPath; }
    // Called once each time a typeset the user started has finished: the
    // PDF's path, or an empty path with the reason.
    void setTypesetFinishedHandler(std::function<void(QString pdfPath, QString failure)> handler)
    {
        _typesetFinished = std::move(handler);
    }

    // Narrows the window's commands: "toggleAutoTypeset:" only while the
    // project's typeset behaviour is 0 or 1.
    bool respondsToAction(const std::string &name) const override;
    // The history arrows are enabled only when their history has a step;
    // auto-typeset shows whether it is on.
    bool validateAction(const std::string &name, QAction *action) override;
    // "<root>.qdbuild" beside the root file; empty without a root.
    QString localBuildScriptPath() const;

    // ----- taking the project out (printing, the PDF, exports)
    // The root file on disk; empty for an untitled project.
    QString rootFilePath() const;
    // "<shown document> yyyy-MM-dd HH.mm.ss.zip".
    QString zipName() const;
    // Draws the PDF's pages at the printer's resolution; false when it
    // cannot be read or the printer cannot start.
    bool printPDFFile(const QString &pdfPath, QPrinter *printer);
    // The editor's document, coloured by the light default theme, with
    // margins of 72 points and 90 at the bottom.
    bool printSourceText(QPrinter *printer);
    // Copies the project into a new folder inside the chosen one (named
    // after the root file, a free variant when taken) and opens the copy
    // when asked; refuses a folder inside the project.
    void exportFolderTo(const QString &chosen, bool openAfterwards);
    // The copied root file of the last folder export (for tests).
    QString lastExportedRoot() const { return _lastExportedRoot; }
    // Writes the PDF, or the project as a zip, to the path the export panel
    // gave; a failure is said in an alert with its reason.
    void exportPDFTo(const QString &path);
    void exportZipTo(const QString &path, bool includeIntermediates);
    // Called once each time a PDF or zip export has ended: the written path,
    // or an empty path when it failed.
    void setExportFinishedHandler(std::function<void(QString written)> handler)
    {
        _exportFinished = std::move(handler);
    }

    // ----- menu commands across the panes
    // The editor of the window, its active PDF viewer, and the open document
    // the editor shows (none while it shows none).
    qd::EditorView *editorView() const;
    qd::DocumentViewer *activeViewer() const;
    QDOSXDocument *shownDocument() const;
    // Every document of the project with only LF line ends (CR LF, then
    // lone CR), one undo step a document.
    void convertProjectLineEndings();
    // Shows or hides the sidebar, chooses a layout or shows a typeset pane
    // of the sidebar, as the pane command's tag says.
    void paneHotkey(cmd::PaneHotkey pane);
    // The keyboard from the editor to the PDF or back.
    void toggleEditorPreviewFocus();
    // False when no PDF is shown.
    bool zoomViewer(bool in);
    // The snippet of that number at the editor's selection.
    bool insertSnippetNumbered(long long number);
    // The shown document written to the chosen path and opened there.
    bool duplicateShownDocument(const QString &chosen);
    // The shown document moved (renamed) to the path; refused when a file is
    // there already.
    bool moveShownDocument(const QString &target);

    // The window asks before it closes: edited documents are saved first; a
    // save that fails keeps the window (and the text) open.
    bool windowShouldClose();
    void windowWillClose();

private:
    void _registerActions();
    void _registerExportActions();
    void _registerMenuCommands();
    // Whether the name is one of the menu commands above, and then whether
    // it is enabled now.
    bool _validateMenuCommand(const std::string &name, bool *enabled) const;
    bool runPrintDialog(QPrinter *printer, const QString &title);
    void printPDF();
    void printSource();
    void exportPDF();
    void withPDFOnDisk(const char *where, std::function<void(QString)> use);
    // Asks for the root's folder first when the PDF cannot be written without
    // it (folder-access mode), unless trySolicitation is false.
    void revealPDF(bool trySolicitation = true);
    void mailPDF();
    void writeZip(const QString &path, bool includeIntermediates, std::function<void(QString failure)> done);
    void exportZip(bool includeIntermediates);
    void mailZip();
    void exportFolder(const QString &title, bool openAfterwards);
    void exportTranslation();
    void _connectViewerPane();
    void _typeset(bool forceFull);
    // The controller's answer to a Typeset command: the job that runs for
    // it, or none and why.
    void _userTypesetAnswered(const std::shared_ptr<qd::TypesetJob> &job, const QString &refusal);
    // The end of a typeset the user started: its job's, or the refusal.
    void _userTypesetDidEnd(const std::shared_ptr<qd::TypesetJob> &job, const QString &refusal);
    // The button as the controller's jobs have it, or spinning while a
    // typeset the user started has not ended.
    int64_t _buttonStateNow() const;
    // Why a job wrote no PDF, in the status line's words.
    static QString _failureOf(const std::shared_ptr<qd::TypesetJob> &job);
    // The viewers' mark of a PDF older than the sources, and their pause
    // button.
    void _showTypesetStateInViewers(bool completed);
    void _abort();
    bool _typesetRunning() const;
    // Remove Intermediate Files: at once when no typeset runs, else once the
    // running one's end is shown; it says what it removed.
    void _cleanIntermediateFiles();
    // Runs what waited for the typeset's end once no typeset of the user's
    // is left in the window.
    void _runAfterTypesetEnds();

    std::shared_ptr<qd::WorkspaceController> _workspaceController;
    QPointer<QDOSXProjectWindow> _window;
    QPointer<QDOSXDocument> _document;
    std::shared_ptr<qd::WorkspaceControllerDisplay> _displayAdaptor;
    std::function<void(QString, QString)> _typesetFinished;
    QString _lastPDFPath;
    QString _pendingPDFPath;
    // Typeset commands the controller has not answered yet, and the jobs
    // that run for those it has, until each has ended in the window.
    int _userRequestsUnanswered = 0;
    std::vector<std::shared_ptr<qd::TypesetJob>> _userJobs;
    bool _abortRequested = false;
    // Waiting for the running typeset's end to be shown.
    std::vector<std::function<void()>> _afterTypesetEnds;
    QString _lastExportedRoot;
    std::function<void(QString)> _exportFinished;
};
