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

#include <functional>
#include <memory>
#include <vector>

#include "app/workspace/SubfilePool.h"

namespace qd {
class DocumentCommon;
class FileSystemItem;
class WorkspaceController;
} // namespace qd

class QDOSXDocument;
class QWidget;

class QDOSXDocumentController : public QObject {
    Q_OBJECT
public:
    static QDOSXDocumentController *shared();

    const std::vector<QDOSXDocument *> &documents() const { return _documents; }
    // The open document of a file: the same file, found by its real path
    // (links and "." or ".." resolved), not by a name that only looks alike.
    QDOSXDocument *documentForPath(const QString &path) const;
    QDOSXDocument *documentForDocCommon(const std::shared_ptr<qd::DocumentCommon> &document) const;
    void removeDocument(QDOSXDocument *document);

    // Opens the file of an item as a document without showing it, or finds
    // it open: 0 and the document; 1 the chosen encoding does not decode it;
    // 2 any other failure. The completion runs once, on the main thread.
    void openDocument(const std::shared_ptr<qd::FileSystemItem> &item,
                      std::function<void(qd::EQDDocumentOpenCode, QDOSXDocument *)> completion);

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
    std::shared_ptr<qd::WorkspaceController> attemptToShowCurrentlyOpenItem(
        const std::shared_ptr<qd::FileSystemItem> &item);

    // The root file of a project folder: the .tex file at its top that
    // holds \documentclass, "main.tex" or the one named after the folder
    // first, else the first by name; empty when none does.
    static QString rootFileOfFolder(const QString &folder);

    // The open panel: files to open as projects.
    void runOpenPanel(QWidget *parent = nullptr);

    // Whether new windows may open (false once the application quits).
    void setAcceptingOpens(bool accepting) { _acceptingOpens = accepting; }
    bool acceptingOpens() const { return _acceptingOpens; }

private:
    explicit QDOSXDocumentController(QObject *parent = nullptr);
    void _reportFailure(const QString &path, const QString &message, const OpenCallback &callback);

    std::vector<QDOSXDocument *> _documents;
    bool _acceptingOpens = true;
};
