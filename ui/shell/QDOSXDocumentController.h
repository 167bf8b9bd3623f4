#pragma once

// The document controller: the one list of open platform documents, and the
// road from a file or folder the user names (command line, open panel,
// recent items, a second launch) to a project window. A file already open
// is shown where it is; anything else is opened as the root of a project
// through the application controller, whose project then opens its root
// file here as a document.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/workspace/SubfilePool.h"
#include "ui/projectwindow/QDOSXDocumentRegistry.h"
#include "ui/shell/QDOSXEncodingChooser.h"

namespace zkc {
class Deferred;
}

namespace qd {
class DocumentCommon;
class FileSystemItem;
class Template;
class WorkspaceController;
} // namespace qd

class QDOSXDocument;
class QWidget;

class QDOSXDocumentController : public QObject, public QDOSXDocumentRegistry {
    Q_OBJECT
public:
    static QDOSXDocumentController *shared();

    const std::vector<QDOSXDocument *> &documents() const { return _documents; }
    // The open document of a file: the same file, found by its real path
    // (links and "." or ".." resolved), not by a name that only looks alike.
    QDOSXDocument *documentForPath(const QString &path) const override;
    QDOSXDocument *documentForDocCommon(const std::shared_ptr<qd::DocumentCommon> &document) const override;
    void removeDocument(QDOSXDocument *document) override;

    // Opens the file of an item as a document without showing it, or finds
    // it open: 0 and the document; 1 the chosen encoding does not decode it;
    // 2 any other failure. The completion runs once, on the main thread.
    // An included file (`included`) larger than a document may be is left to
    // the engine; a file the user opens is opened whatever its size.
    void openDocument(const std::shared_ptr<qd::FileSystemItem> &item,
                      std::function<void(qd::EQDDocumentOpenCode, QDOSXDocument *)> completion,
                      bool included = false) override;

    // What a project open hears: the project's controller (empty on failure)
    // and the reason of a failure.
    using OpenCallback = std::function<void(std::shared_ptr<qd::WorkspaceController>, QString error)>;
    // Opens a file or a project folder (its root file) as a project with its
    // window, or brings the window that shows it forward. Failures are told
    // to the user (and to the callback).
    void openPath(const QString &path, OpenCallback callback = nullptr);
    void performFullOpenWithUIForItem(const std::shared_ptr<qd::FileSystemItem> &item, OpenCallback callback);
    // The project controller whose window already shows the item, after
    // bringing it forward; empty when the item is not open in a window.
    std::shared_ptr<qd::WorkspaceController>
    attemptToShowCurrentlyOpenItem(const std::shared_ptr<qd::FileSystemItem> &item);

    // The root file of a project folder: the .tex file at its top that
    // holds \documentclass, "main.tex" or the one named after the folder
    // first, else the first by name; empty when none does.
    static QString rootFileOfFolder(const QString &folder);

    // A new file from the template, "Untitled.<extension>" ("Untitled 2", ...
    // when taken) in the user's documents folder, opened as a project.
    void createUntitledDocumentFromTemplate(const std::shared_ptr<qd::Template> &documentTemplate,
                                            OpenCallback callback);

    // Untitled documents (File > New) live in folders of their own under
    // the support folder's "Untitled": Untitled/<name>/<name>.<extension>.
    // Their edits are autosaved there like any file's; one still open when
    // Marqel quits or dies is opened again at the next launch.
    static QString untitledFolder();
    static bool isUntitledPath(const QString &path);
    static void noteUntitledOpen(const QString &path, bool open);
    // Opens every untitled document that was open at the last run's end;
    // their paths.
    QStringList reopenUntitledDocuments();

    // The open panel: files to open as projects.
    void runOpenPanel(QWidget *parent = nullptr);

    // Whether new windows may open (false once the application quits).
    void setAcceptingOpens(bool accepting) { _acceptingOpens = accepting; }
    bool acceptingOpens() const { return _acceptingOpens; }

    // The question about the encoding of a file that did not decode, while
    // it is asked (for tests).
    QDOSXEncodingChooser *encodingChooser() const { return _encodingChooser; }

signals:
    // A project window has been made (or brought forward) for an open.
    void projectWindowOpened();

private:
    explicit QDOSXDocumentController(QObject *parent = nullptr);
    void _openProject(const std::shared_ptr<qd::FileSystemItem> &item, OpenCallback callback,
                      bool afterEncodingFailure);
    void _offerOtherEncodings(const std::shared_ptr<qd::FileSystemItem> &item, const QString &path,
                              const OpenCallback &callback);
    void _reportFailure(const QString &path, const QString &message, const OpenCallback &callback);

    // Lists a document opened here and keeps its real path from then on.
    void _addDocument(QDOSXDocument *document);
    // Files the document under the real path of the path it has now.
    void _resolveDocument(QDOSXDocument *document);
    void _forgetDocument(QDOSXDocument *document);

    std::vector<QDOSXDocument *> _documents;
    // The open documents by real path, each resolved once when it opens and
    // again only when its path changes (a save under another name, a move,
    // a rename), so that a lookup costs one resolution whatever the number
    // of documents. A real path lists its documents in the order they came.
    struct ResolvedPath {
        QString path; // the document's path when it was resolved
        QString real;
    };
    std::map<QDOSXDocument *, ResolvedPath> _resolved;
    std::unordered_map<QString, std::vector<QDOSXDocument *>> _byRealPath;
    std::map<QDOSXDocument *, std::shared_ptr<zkc::Deferred>> _pathObservers;
    // The projects whose root file is still opening, by its disk path, with
    // the callbacks of the later opens of the same file that joined them.
    std::map<QString, std::vector<OpenCallback>> _projectsLoading;
    QPointer<QDOSXEncodingChooser> _encodingChooser;
    bool _acceptingOpens = true;
};
