// The project window controller's commands that take the project out of the
// application: printing the PDF and the source, saving a copy of the PDF,
// showing it in the file manager, mailing it, and exporting the project as
// a zip archive, a folder or the LaTeX translation of a Markdown root.

#include "ui/projectwindow/QDOSXProjectWindowController.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextLayout>

#include <poppler-qt6.h>

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/EditorTheme.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceExport.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/platform/Commands.h"
#include "ui/projectwindow/platform/DesktopFiles.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/sidebar/FolderAccessSlideshows.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

void exportAlert(const QString &title, const QString &text)
{
    qd::presentAlert(stringFromQString(title), stringFromQString(text));
}

QString errorText(const std::shared_ptr<zkc::BaseError<>> &error)
{
    return error ? qStringFromString(error->description()) : QString();
}

// The path on disk of an item; empty, with the reason logged and shown,
// when its file system is not registered (a fault of ours, not the user's).
QString diskPathOf(const std::shared_ptr<qd::FileSystemItem> &item, const char *where)
{
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
    if (!fileSystem) {
        zkc::error("[QDOSXProjectWindowController ", where, "] no file system with identifier ",
                   item ? item->fileSystem : zkc::String(), ".");
        exportAlert(
            QStringLiteral("The PDF cannot be found"),
            QStringLiteral("The PDF lies on a file system that is not open any more. Close and open the project "
                           "again, then try once more."));
        return QString();
    }
    return qStringFromString(fileSystem->pathOnDiskForItem(item));
}

// A free variant of the path: "name 2.ext", "name 3.ext" ... while taken.
QString freeVariant(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        return path;
    }
    QFileInfo info(path);
    const QString base = info.completeBaseName(), suffix = info.suffix();
    for (int n = 2;; ++n) {
        QString candidate =
            info.dir().filePath(suffix.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(n)
                                                 : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
}

} // namespace

// ----- where things are

QString QDOSXProjectWindowController::rootFilePath() const
{
    auto workspace = _workspaceController ? _workspaceController->projectWorkspace() : nullptr;
    auto root = workspace ? workspace->rootItem() : nullptr;
    auto manager = qd::FileSystemManager::shared();
    auto fileSystem = root && manager ? manager->fileSystemForIdentifier(root->fileSystem) : nullptr;
    return fileSystem ? qStringFromString(fileSystem->pathOnDiskForItem(root)) : QString();
}

QString QDOSXProjectWindowController::zipName() const
{
    auto current = _workspaceController ? _workspaceController->currentDocumentCommon() : nullptr;
    QString path = current ? qStringFromString(current->path()) : QString();
    if (path.isEmpty()) {
        path = rootFilePath();
    }
    QString name = path.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(path).completeBaseName();
    return name + QLatin1Char(' ') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
           QStringLiteral(".zip");
}

// ----- printing

bool QDOSXProjectWindowController::printPDFFile(const QString &pdfPath, QPrinter *printer)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdfPath);
    if (!document || document->isLocked() || document->numPages() == 0) {
        zkc::error("printPDF: error reading data for printing");
        return false;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    QPainter painter;
    if (!painter.begin(printer)) {
        zkc::error("printPDF: the printer cannot be started");
        return false;
    }
    const int resolution = printer->resolution();
    for (int index = 0; index < document->numPages(); ++index) {
        std::unique_ptr<Poppler::Page> page = document->page(index);
        if (!page) {
            continue;
        }
        if (index > 0) {
            printer->newPage();
        }
        // Each page at the printer's resolution, unscaled, turned to fit
        // the paper's orientation.
        const QSizeF points = page->pageSizeF();
        QImage image = page->renderToImage(resolution, resolution);
        const QRect area = painter.viewport();
        const bool turn = (points.width() > points.height()) != (area.width() > area.height());
        painter.save();
        if (turn) {
            painter.translate(area.width(), 0);
            painter.rotate(90);
        }
        painter.drawImage(QPoint(0, 0), image);
        // The text as text, so that what is printed to a file stays
        // searchable: invisible glyphs over the picture.
        painter.setPen(Qt::transparent);
        const double scale = resolution / 72.0;
        for (const auto &box : page->textList()) {
            QFont font = painter.font();
            const QRectF r = box->boundingBox();
            font.setPixelSize(std::max(1, static_cast<int>(r.height() * scale * 0.8)));
            painter.setFont(font);
            painter.drawText(QPointF(r.left() * scale, r.bottom() * scale), box->text());
        }
        painter.restore();
    }
    painter.end();
    return true;
}

bool QDOSXProjectWindowController::printSourceText(QPrinter *printer)
{
    auto common = _workspaceController ? _workspaceController->currentDocumentCommon() : nullptr;
    auto model = common ? common->documentModel() : nullptr;
    if (!model) {
        return false;
    }
    // The light default colours, whatever theme the editor shows, in the
    // editor's font; margins of 72 points, 90 at the bottom.
    auto theme = qd::EditorTheme::create(7, qd::Settings::shared().editorFont());
    // The model's source kind (0 LaTeX, 1 Markdown, 2 plain, 3 BibTeX) as
    // the lexer's mode.
    int syntaxKind = 0;
    switch (model->sourceKind()) {
    case 0: syntaxKind = 1; break;
    case 1: syntaxKind = 3; break;
    case 3: syntaxKind = 2; break;
    default: syntaxKind = 0; break;
    }
    pf::AttributedString text = qd::highlightedAttributedString(qStringFromString(model->text()), syntaxKind, theme);
    printer->setPageMargins(QMarginsF(72, 72, 72, 90), QPageLayout::Point);
    QTextDocument document;
    document.setDefaultFont(text.font);
    document.setPlainText(text.text);
    QTextCursor cursor(&document);
    for (const QTextLayout::FormatRange &range : text.formats) {
        cursor.setPosition(range.start);
        cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(range.format);
    }
    document.print(printer);
    return true;
}

bool QDOSXProjectWindowController::runPrintDialog(QPrinter *printer, const QString &title)
{
    QPrintDialog dialog(printer, _window);
    dialog.setObjectName(QStringLiteral("Print Panel"));
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

void QDOSXProjectWindowController::printPDF()
{
    QPointer<QDOSXProjectWindowController> self(this);
    withPDFOnDisk(cmd::printPDF.name(), [self](QString path) {
        if (!self) {
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QFileInfo(path).fileName());
        if (!self->runPrintDialog(&printer, QStringLiteral("Print PDF"))) {
            return;
        }
        if (!self->printPDFFile(path, &printer)) {
            exportAlert(QStringLiteral("The PDF was not printed"),
                        QStringLiteral("%1 could not be read for printing.").arg(path));
        }
    });
}

void QDOSXProjectWindowController::printSource()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!runPrintDialog(&printer, QStringLiteral("Print Source"))) {
        return;
    }
    if (!printSourceText(&printer)) {
        exportAlert(QStringLiteral("Nothing to print"), QStringLiteral("No source document is open in the editor."));
    }
}

// ----- the PDF

void QDOSXProjectWindowController::exportPDF()
{
    if (!_workspaceController || !_workspaceController->typesetController()) {
        return;
    }
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QString path = qd::platform::runSavePanel(_window, QStringLiteral("Export PDF"),
                                              QFileInfo(desktop).isDir() ? desktop : QDir::homePath(),
                                              QStringLiteral("Unsaved.pdf"), QStringLiteral("pdf"));
    if (!path.isEmpty()) {
        exportPDFTo(path);
    }
}

void QDOSXProjectWindowController::exportPDFTo(const QString &path)
{
    auto typesetter = _workspaceController ? _workspaceController->typesetController() : nullptr;
    if (!typesetter) {
        return;
    }
    auto item = std::make_shared<qd::FileSystemItem>(stringFromQString(path), qd::localFileSystemIdentifier);
    QPointer<QDOSXProjectWindowController> self(this);
    typesetter->writePDFToItem(item, [self, path](std::shared_ptr<zkc::BaseError<>> error) {
        zkc::Queue::mainQueue()->async([self, path, error] {
            // A failed export is said, not swallowed.
            const bool written = !error && QFileInfo(path).isFile();
            if (!written) {
                QString why = error ? errorText(error) : QStringLiteral("There is no PDF yet: typeset first.");
                zkc::error("[QDOSXProjectWindowController exportPDF:] ", stringFromQString(why));
                exportAlert(QStringLiteral("The PDF was not exported"), QStringLiteral("%1\n%2").arg(path, why));
            }
            if (self && self->_exportFinished) {
                self->_exportFinished(written ? path : QString());
            }
        });
    });
}

void QDOSXProjectWindowController::withPDFOnDisk(const char *where, std::function<void(QString)> use)
{
    if (!_workspaceController) {
        return;
    }
    auto workspace = _workspaceController->projectWorkspace();
    const bool untitled = !workspace || !workspace->rootItem();
    // Nothing on disk and nothing typeset to write: there is no PDF yet.
    auto typesetter = _workspaceController->typesetController();
    if (!untitled && _workspaceController->associatedPDFPathIfExists().isEmpty() &&
        !(typesetter && typesetter->pdfGenerationPending())) {
        zkc::error("[QDOSXProjectWindowController ", where, "] no pdf on disk");
        exportAlert(QStringLiteral("PDF does not exist!"),
                    QStringLiteral("Please typeset your document to generate a PDF."));
        return;
    }
    QPointer<QDOSXProjectWindowController> self(this);
    std::string place(where);
    _workspaceController->callWithAssociatedPDFOnDisk(
        [self, untitled, place, use](std::shared_ptr<qd::FileSystemItem> item,
                                     std::shared_ptr<zkc::BaseError<>> error) {
            zkc::Queue::mainQueue()->async([self, untitled, place, use, item, error] {
                if (!self) {
                    return;
                }
                if (error) {
                    zkc::error("Failed to generate a PDF for writing: ", error->description());
                    exportAlert(QStringLiteral("Failed to generate PDF"), errorText(error));
                    return;
                }
                if (!item) {
                    exportAlert(QStringLiteral("PDF does not exist!"),
                                untitled ? QStringLiteral("Please save your document to generate a PDF on disk.")
                                         : QStringLiteral("Please typeset your document to generate a PDF."));
                    return;
                }
                QString path = diskPathOf(item, place.c_str());
                if (path.isEmpty()) {
                    return;
                }
                if (!QFileInfo(path).isFile()) {
                    exportAlert(QStringLiteral("PDF does not exist!"),
                                QStringLiteral("Please typeset your document to generate a PDF."));
                    return;
                }
                use(path);
            });
        });
}

void QDOSXProjectWindowController::revealPDF(bool trySolicitation)
{
    // In folder-access mode a PDF beside a root file whose folder was not
    // granted cannot be written: the user is asked for the folder first.
    auto pdf = _workspaceController ? _workspaceController->associatedPDFItem() : nullptr;
    if (pdf && qd::isSandboxed() && _workspaceController->rootFolderIsInaccessible()) {
        auto manager = qd::FileSystemManager::shared();
        auto fileSystem = manager ? manager->fileSystemForIdentifier(pdf->fileSystem) : nullptr;
        if (!fileSystem) {
            zkc::error("[QDOSXProjectWindowController revealPDFInFinderBuildIfNecessary] fs nil");
        } else if (!fileSystem->containsItem(pdf)) {
            if (trySolicitation) {
                QPointer<QDOSXProjectWindowController> self(this);
                // The folder of the root file, where the PDF is written.
                const QString folder = QFileInfo(rootFilePath()).absolutePath();
                folderaccess::solicit(_window, folder, qd::SSBSolicitationPurpose::TypesetPDFWrite,
                                      [self](qd::SSBSolicitationUserChoice choice) {
                                          if (choice == qd::SSBSolicitationUserChoice::Attempt && self) {
                                              zkc::Queue::mainQueue()->async([self] {
                                                  if (self) {
                                                      self->revealPDF(false);
                                                  }
                                              });
                                          }
                                      });
            }
            return;
        }
    }
    withPDFOnDisk(cmd::revealPDFInFinder.name(), [](QString path) { qd::platform::revealFile(path); });
}

void QDOSXProjectWindowController::mailPDF()
{
    withPDFOnDisk(cmd::emailProjectOutputPDF.name(), [](QString path) {
        // The mail client may read the attachment long after we are gone:
        // a copy waits in the user's private cache folder.
        QString folder = qd::platform::mailAttachmentFolder();
        if (folder.isEmpty()) {
            exportAlert(QStringLiteral("The PDF was not mailed"),
                        QStringLiteral("The folder for mail attachments cannot be made."));
            return;
        }
        QString copy = freeVariant(QDir(folder).filePath(QFileInfo(path).fileName()));
        if (!QFile::copy(path, copy)) {
            exportAlert(QStringLiteral("The PDF was not mailed"), QStringLiteral("%1 cannot be written.").arg(copy));
            return;
        }
        QString failure = qd::platform::mailFileAsAttachment(copy);
        if (!failure.isEmpty()) {
            zkc::error("Failed to mail attachment: ", stringFromQString(failure));
            exportAlert(QStringLiteral("The PDF was not mailed"), failure);
        }
    });
}

// ----- the project

void QDOSXProjectWindowController::writeZip(const QString &path, bool includeIntermediates,
                                            std::function<void(QString failure)> done)
{
    if (!_workspaceController || !_window) {
        return;
    }
    QPointer<QDOSXProjectWindowController> self(this);
    auto controller = _workspaceController;
    _window->showBlockingMessage(QString(), QStringLiteral("Exporting..."),
                                 [self, controller, path, includeIntermediates, done] {
                                     qd::writeWorkspaceControllerAsZipArchive(
                                         controller, stringFromQString(path), includeIntermediates,
                                         [self, done](std::shared_ptr<zkc::BaseError<>> error) {
                                             QString failure = errorText(error);
                                             zkc::Queue::mainQueue()->async([self, done, failure] {
                                                 if (!self || !self->_window) {
                                                     return;
                                                 }
                                                 self->_window->hideBlockingMessage([done, failure] { done(failure); });
                                             });
                                         });
                                 });
}

void QDOSXProjectWindowController::exportZip(bool includeIntermediates)
{
    QString root = rootFilePath();
    if (root.isEmpty()) {
        return;
    }
    QString path = qd::platform::runSavePanel(_window, QStringLiteral("Export Project as Zip"),
                                              QFileInfo(root).absolutePath(), zipName(), QStringLiteral("zip"));
    if (!path.isEmpty()) {
        exportZipTo(path, includeIntermediates);
    }
}

void QDOSXProjectWindowController::exportZipTo(const QString &path, bool includeIntermediates)
{
    if (rootFilePath().isEmpty()) {
        return;
    }
    QPointer<QDOSXProjectWindowController> self(this);
    writeZip(path, includeIntermediates, [self, path](QString failure) {
        // A failed export is said, with its reason.
        if (!failure.isEmpty()) {
            zkc::error("[QDOSXProjectWindowController zipExport:] ", stringFromQString(failure));
            exportAlert(QStringLiteral("The project was not exported"), QStringLiteral("%1\n%2").arg(path, failure));
        }
        if (self && self->_exportFinished) {
            self->_exportFinished(failure.isEmpty() ? path : QString());
        }
    });
}

void QDOSXProjectWindowController::mailZip()
{
    if (rootFilePath().isEmpty()) {
        return;
    }
    QString folder = qd::platform::mailAttachmentFolder();
    if (folder.isEmpty()) {
        exportAlert(QStringLiteral("Failed to email zip."),
                    QStringLiteral("The folder for mail attachments cannot be made."));
        return;
    }
    QString path = freeVariant(QDir(folder).filePath(zipName()));
    writeZip(path, false, [path](QString failure) {
        if (!failure.isEmpty()) {
            zkc::error("Failed to create a zip for email attachment: ", stringFromQString(failure));
            exportAlert(QStringLiteral("Failed to email zip."), failure);
            return;
        }
        QString mailFailure = qd::platform::mailFileAsAttachment(path);
        if (!mailFailure.isEmpty()) {
            zkc::error("Failed to mail attachment: ", stringFromQString(mailFailure));
            exportAlert(QStringLiteral("Failed to email zip."), mailFailure);
        }
    });
}

void QDOSXProjectWindowController::exportFolder(const QString &title, bool openAfterwards)
{
    QString root = rootFilePath();
    if (root.isEmpty() || !_workspaceController) {
        return;
    }
    QString chosen = qd::platform::runFolderPanel(_window, title, QFileInfo(root).absolutePath());
    if (!chosen.isEmpty()) {
        exportFolderTo(chosen, openAfterwards);
    }
}

void QDOSXProjectWindowController::exportFolderTo(const QString &chosen, bool openAfterwards)
{
    QString root = rootFilePath();
    if (root.isEmpty() || !_workspaceController) {
        return;
    }
    // The project's own folder (or one inside it) would take the copy into
    // what is being copied.
    const QString project = QDir::cleanPath(QFileInfo(QFileInfo(root).absolutePath()).canonicalFilePath());
    const QString target = QDir::cleanPath(QFileInfo(chosen).canonicalFilePath());
    if (target == project || target.startsWith(project + QLatin1Char('/'))) {
        exportAlert(QStringLiteral("Choose another folder"),
                    QStringLiteral("%1 is inside the project, which cannot be copied into itself.").arg(chosen));
        return;
    }
    if (!QFileInfo(chosen).isWritable()) {
        exportAlert(QStringLiteral("Choose another folder"), QStringLiteral("%1 cannot be written to.").arg(chosen));
        return;
    }
    QString destination = freeVariant(QDir(chosen).filePath(QFileInfo(root).completeBaseName()));
    QPointer<QDOSXProjectWindowController> self(this);
    _workspaceController->exportProjectToFolderCompletion(
        stringFromQString(destination), [self, destination, openAfterwards](bool success, zkc::String copiedRoot) {
            zkc::Queue::mainQueue()->async([self, destination, openAfterwards, success, copiedRoot] {
                if (!success) {
                    exportAlert(QStringLiteral("The project was not exported"),
                                QStringLiteral("It could not be copied into %1.").arg(destination));
                    return;
                }
                if (self) {
                    self->_lastExportedRoot = qStringFromString(copiedRoot);
                }
                if (openAfterwards && !copiedRoot.isEmpty()) {
                    QDOSXShellServices::shared()->openPath(qStringFromString(copiedRoot));
                }
            });
        });
}

void QDOSXProjectWindowController::exportTranslation()
{
    auto model = _workspaceController ? _workspaceController->rootDocumentModel() : nullptr;
    if (!model) {
        zkc::error("[QDOSXProjectWindowController exportTeXTranslation:] unable to create tex translation;");
        return;
    }
    // Only a Markdown root (source kind 1) has a translation; a LaTeX root
    // would give an empty file, which helps nobody.
    QString text = model->sourceKind() == 1 ? qStringFromString(model->typesettableSource()) : QString();
    if (text.isEmpty()) {
        exportAlert(QStringLiteral("Nothing to translate"),
                    QStringLiteral("Only a Markdown document has a LaTeX translation to export."));
        return;
    }
    auto root = _workspaceController->rootDocument();
    QString path = root ? qStringFromString(root->path()) : QString();
    QString suggested =
        path.isEmpty() ? QStringLiteral("exported.tex") : QFileInfo(path).completeBaseName() + QStringLiteral(".tex");
    QString chosen = qd::platform::runSavePanel(_window, QStringLiteral("Export LaTeX Translation"),
                                                path.isEmpty() ? QDir::homePath() : QFileInfo(path).absolutePath(),
                                                suggested, QStringLiteral("tex"));
    if (chosen.isEmpty()) {
        return;
    }
    QSaveFile file(chosen);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        zkc::error("[QDOSXProjectWindowController exportTeXTranslation:] unable to write translation to path;",
                   stringFromQString(file.errorString()));
        exportAlert(QStringLiteral("The translation was not exported"),
                    QStringLiteral("%1\n%2").arg(chosen, file.errorString()));
    }
}

void QDOSXProjectWindowController::_registerExportActions()
{
    registerAction(cmd::printPDF, pf::CommandContext::Window, PlainAction([this] { printPDF(); }));
    registerAction(cmd::printLatex, pf::CommandContext::Window, PlainAction([this] { printSource(); }));
    registerAction(cmd::exportPDF, pf::CommandContext::Window, PlainAction([this] { exportPDF(); }));
    registerAction(cmd::revealPDFInFinder, pf::CommandContext::Window, PlainAction([this] { revealPDF(); }));
    registerAction(cmd::emailProjectOutputPDF, pf::CommandContext::Window, PlainAction([this] { mailPDF(); }));
    registerAction(cmd::exportProjectAsZip, pf::CommandContext::Window, PlainAction([this] { exportZip(false); }));
    registerAction(cmd::exportProjectAsZipIncludingIntermediate, pf::CommandContext::Window,
                   PlainAction([this] { exportZip(true); }));
    registerAction(cmd::emailProjectAsZip, pf::CommandContext::Window, PlainAction([this] { mailZip(); }));
    registerAction(cmd::exportProjectAsFolder, pf::CommandContext::Window,
                   PlainAction([this] { exportFolder(QStringLiteral("Export Files"), false); }));
    registerAction(cmd::duplicateEntireProject, pf::CommandContext::Window,
                   PlainAction([this] { exportFolder(QStringLiteral("Duplicate"), true); }));
    registerAction(cmd::exportTeXTranslation, pf::CommandContext::Window, PlainAction([this] { exportTranslation(); }));
}
