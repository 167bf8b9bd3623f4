// The project window's menu commands that reach across its panes: the pane
// layout keys, the typeset issues and log, the editor/PDF focus switch, Jump
// to, the PDF's zoom, the output pane's choice, snippets, line endings and
// the shown file's duplicate, rename, move and revert.

#include "ui/projectwindow/QDOSXProjectWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include "app/core/Alerts.h"
#include "app/core/Snippets.h"
#include "app/document/DocumentCommon.h"
#include "app/editor/EditorController.h"
#include "app/viewer/GPUViewer.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/projectwindow/QDOSXDocumentRegistry.h"
#include "ui/foundation/QDOSXShellServices.h"

namespace {

long long menuCommandTag(QObject *sender)
{
    auto *action = qobject_cast<pf::Action *>(sender);
    return action ? action->tag() : 0;
}

bool menuCommandFocusInside(QWidget *widget)
{
    QWidget *focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus));
}

} // namespace

qd::EditorView *QDOSXProjectWindowController::editorView() const
{
    auto *pane = _window ? dynamic_cast<qd::EditorPane *>(_window->editorPane()) : nullptr;
    return pane ? pane->editorView() : nullptr;
}

qd::DocumentViewer *QDOSXProjectWindowController::activeViewer() const
{
    auto *pane = _window ? dynamic_cast<qd::ViewerPane *>(_window->viewerPane()) : nullptr;
    return pane && pane->manager() ? pane->manager()->activePdfView() : nullptr;
}

QDOSXDocument *QDOSXProjectWindowController::shownDocument() const
{
    auto editor = _workspaceController ? _workspaceController->editorController() : nullptr;
    auto common = editor ? editor->currentDocument() : nullptr;
    return common ? QDOSXDocumentRegistry::shared()->documentForDocCommon(common) : nullptr;
}

void QDOSXProjectWindowController::paneHotkey(cmd::PaneHotkey pane)
{
    if (!_window) {
        return;
    }
    using cmd::PaneHotkey;
    switch (pane) {
    case PaneHotkey::ToggleOutline: _window->setSidebarVisible(!_window->sidebarVisible()); break;
    case PaneHotkey::EditorOnly: _window->setCurrentMainViewLayout(0); break;
    case PaneHotkey::EditorAndOutput: _window->setCurrentMainViewLayout(1); break;
    case PaneHotkey::OutputOnly: _window->setCurrentMainViewLayout(2); break;
    case PaneHotkey::TypesetIssues:
        _window->setSidebarVisible(true);
        if (_window->sidebarPane()) {
            _window->sidebarPane()->showIssuesListTypesetErrorsPane();
        }
        break;
    case PaneHotkey::TypesetLog:
        _window->setSidebarVisible(true);
        if (_window->sidebarPane()) {
            _window->sidebarPane()->showRawLogTypesetErrorsPane();
        }
        break;
    }
}

void QDOSXProjectWindowController::toggleEditorPreviewFocus()
{
    if (!_window) {
        return;
    }
    QWidget *editor = _window->editorPane() ? _window->editorPane()->widget() : nullptr;
    const bool external = _window->viewerPane() && _window->viewerPane()->multipleDisplaysVisible();
    if (menuCommandFocusInside(editor)) {
        // Into the PDF: the one on another screen when the window shows only
        // the editor, else the pane, brought out when hidden.
        if (_window->currentMainViewLayout() == 0 && external) {
            setFocussedElement(1, false);
            return;
        }
        if (_window->currentMainViewLayout() == 0) {
            _window->setCurrentMainViewLayout(1);
        }
        if (_window->viewerPane()) {
            _window->viewerPane()->focus();
        }
        return;
    }
    if (_window->currentMainViewLayout() == 2) {
        _window->setCurrentMainViewLayout(1);
    }
    if (_window->editorPane()) {
        _window->editorPane()->focus();
    }
}

bool QDOSXProjectWindowController::zoomViewer(bool in)
{
    qd::DocumentViewer *viewer = activeViewer();
    auto core = viewer ? viewer->coreViewer() : nullptr;
    if (!core || !viewer->displayingDocument()) {
        return false;
    }
    in ? core->zoomIn() : core->zoomOut();
    return true;
}

bool QDOSXProjectWindowController::insertSnippetNumbered(long long number)
{
    auto editor = _workspaceController ? _workspaceController->editorController() : nullptr;
    if (!editor || !editor->currentDocument()) {
        return false;
    }
    for (const auto &snippet : qd::SnippetManager::shared()->snippets()) {
        if (snippet && snippet->number() == number) {
            if (qd::EditorView *view = editorView()) {
                view->textView()->setFocus(Qt::OtherFocusReason);
            }
            editor->insertSnippet(snippet);
            return true;
        }
    }
    return false;
}

bool QDOSXProjectWindowController::duplicateShownDocument(const QString &chosen)
{
    QDOSXDocument *document = shownDocument();
    if (!document || chosen.isEmpty()) {
        return false;
    }
    auto model = document->documentCommon() ? document->documentCommon()->documentModel() : nullptr;
    auto [data, encodingError] =
        model ? model->encodedData() : std::pair<std::shared_ptr<zkc::Data>, std::shared_ptr<zkc::BaseError<>>>();
    QFile file(chosen);
    if (!data || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data->bytes()), (qint64)data->length()) != (qint64)data->length()) {
        qd::presentAlert(zkc::String("The file could not be duplicated"),
                         zkc::stringFromQString(QStringLiteral("\"%1\": %2").arg(chosen, file.errorString())));
        return false;
    }
    file.close();
    QDOSXShellServices::shared()->openPath(chosen);
    return true;
}

bool QDOSXProjectWindowController::moveShownDocument(const QString &target)
{
    QDOSXDocument *document = shownDocument();
    if (!document || target.isEmpty()) {
        return false;
    }
    if (QFileInfo::exists(target) && QDir::cleanPath(QFileInfo(target).absoluteFilePath()) != document->path()) {
        qd::presentAlert(
            zkc::String("The document cannot be renamed"),
            zkc::stringFromQString(
                QStringLiteral("\"%1\" exists already: choose another name.").arg(QFileInfo(target).fileName())));
        return false;
    }
    return document->moveToPath(target);
}

void QDOSXProjectWindowController::_registerMenuCommands()
{
    registerAction(cmd::paneHotkey, pf::CommandContext::Window,
                   SenderAction([this](QObject *sender) { paneHotkey(cmd::PaneHotkey(menuCommandTag(sender))); }));
    registerAction(cmd::performPDFZoomIn, pf::CommandContext::Viewer, PlainAction([this] { zoomViewer(true); }));
    registerAction(cmd::performPDFZoomOut, pf::CommandContext::Viewer, PlainAction([this] { zoomViewer(false); }));
    registerAction(cmd::copy, pf::CommandContext::Viewer, PlainAction([this] {
                       if (qd::DocumentViewer *viewer = activeViewer()) {
                           viewer->displayView()->copy();
                       }
                   }));
    registerAction(cmd::selectAll, pf::CommandContext::Viewer, PlainAction([this] {
                       if (qd::DocumentViewer *viewer = activeViewer()) {
                           viewer->displayView()->selectAll();
                       }
                   }));
    registerAction(cmd::editorPreviewFocusToggle, pf::CommandContext::Window,
                   PlainAction([this] { toggleEditorPreviewFocus(); }));
    registerAction(cmd::jumpTo, pf::CommandContext::Window, PlainAction([this] {
                       if (_window && _window->sidebarPane()) {
                           _window->setSidebarVisible(true);
                           _window->sidebarPane()->showTagSearchPaneFocusingSearchField(true);
                       }
                   }));
    // The output pane shows the PDF beside the editor, or the sidebar the
    // typeset's raw log.
    registerAction(cmd::choosePdfInOutputPane, pf::CommandContext::Window, PlainAction([this] {
                       if (!_window) {
                           return;
                       }
                       if (_window->currentMainViewLayout() == 0) {
                           _window->setCurrentMainViewLayout(1);
                       }
                       if (_window->viewerPane()) {
                           _window->viewerPane()->focus();
                       }
                   }));
    registerAction(cmd::chooseLogInOutputPane, pf::CommandContext::Window,
                   PlainAction([this] { paneHotkey(cmd::PaneHotkey::TypesetLog); }));
    registerAction(cmd::snippetClicked, pf::CommandContext::Window,
                   SenderAction([this](QObject *sender) { insertSnippetNumbered(menuCommandTag(sender)); }));
    registerAction(cmd::convertFromWindowsLineEndings, pf::CommandContext::Window,
                   PlainAction([this] { convertProjectLineEndings(); }));
    registerAction(cmd::duplicateDocument, pf::CommandContext::Window, PlainAction([this] {
                       QDOSXDocument *document = shownDocument();
                       if (!document) {
                           return;
                       }
                       QFileInfo info(document->path());
                       const QString suggested =
                           info.dir().filePath(info.completeBaseName() + QStringLiteral(" copy.") + info.suffix());
                       duplicateShownDocument(
                           QFileDialog::getSaveFileName(_window, QStringLiteral("Duplicate"), suggested));
                   }));
    registerAction(
        cmd::renameDocument, pf::CommandContext::Window, PlainAction([this] {
            QDOSXDocument *document = shownDocument();
            if (!document) {
                return;
            }
            QFileInfo info(document->path());
            bool ok = false;
            const QString name = QInputDialog::getText(_window, QStringLiteral("Rename"), QStringLiteral("New name:"),
                                                       QLineEdit::Normal, info.fileName(), &ok)
                                     .trimmed();
            if (!ok || name.isEmpty() || name == info.fileName()) {
                return;
            }
            if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
                qd::presentAlert(zkc::String("The document cannot be renamed"),
                                 zkc::String("A name holds no \"/\": use Move To... for another folder."));
                return;
            }
            moveShownDocument(info.dir().filePath(name));
        }));
    registerAction(cmd::moveDocument, pf::CommandContext::Window, PlainAction([this] {
                       QDOSXDocument *document = shownDocument();
                       if (!document) {
                           return;
                       }
                       moveShownDocument(
                           QFileDialog::getSaveFileName(_window, QStringLiteral("Move To"), document->path()));
                   }));
    registerAction(cmd::revertDocumentToSaved, pf::CommandContext::Window, PlainAction([this] {
                       QPointer<QDOSXDocument> document = shownDocument();
                       if (!document || !document->hasChangesSinceSavedVersion()) {
                           return;
                       }
                       // Autosave waits for the answer: the file keeps the
                       // saved version meanwhile.
                       document->setRevertQuestionShown(true);
                       const auto answer = QMessageBox::question(
                           _window, QStringLiteral("Revert to Saved"),
                           QStringLiteral("Do you want to revert \"%1\" to the version last saved? Your changes "
                                          "since then will be lost.")
                               .arg(document->displayName()),
                           QMessageBox::Cancel | QMessageBox::Discard, QMessageBox::Cancel);
                       if (!document) {
                           return;
                       }
                       document->setRevertQuestionShown(false);
                       if (answer == QMessageBox::Discard) {
                           document->revertToSavedVersion();
                       }
                   }));
}

void QDOSXProjectWindowController::convertProjectLineEndings()
{
    if (!_workspaceController) {
        return;
    }
    auto editorController = _workspaceController->editorController();
    const auto shown = editorController ? editorController->currentDocument() : nullptr;
    qd::EditorView *view = editorView();
    // Every document of the project in turn, each in one edit (one undo):
    // the shown one in the editor, the others in their models, each edit
    // kept in the document's history for when the editor shows it.
    for (const auto &document : _workspaceController->allDocuments()) {
        auto model = document ? document->documentModel() : nullptr;
        if (!model) {
            continue;
        }
        if (document == shown && view) {
            view->convertLineEndings();
            continue;
        }
        const QString before = zkc::qStringFromString(model->text());
        const qsizetype first = before.indexOf(u'\r');
        if (first < 0) {
            continue;
        }
        const qsizetype last = before.lastIndexOf(u'\r');
        const qsizetype end = last + 1 < before.size() && before.at(last + 1) == u'\n' ? last + 2 : last + 1;
        QString span = before.mid(first, end - first);
        span.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        span.replace(u'\r', u'\n');
        // The range in the model's own units, code points.
        const auto at = (long long)QStringView(before).left(first).toUcs4().size();
        const auto length = (unsigned long long)QStringView(before).mid(first, end - first).toUcs4().size();
        document->replaceTextInRange(zkc::stringFromQString(span), zkc::Range(at, length));
        if (view) {
            view->recordChangeOfHiddenDocument(document, before, zkc::qStringFromString(model->text()));
        }
    }
}

bool QDOSXProjectWindowController::_validateMenuCommand(const std::string &name, bool *enabled) const
{
    auto editorController = _workspaceController ? _workspaceController->editorController() : nullptr;
    qd::EditorView *view = editorView();
    const bool editable = editorController && editorController->currentDocument() && view && !view->showsPlaceholder();
    if (name == cmd::snippetClicked || name == cmd::convertFromWindowsLineEndings) {
        *enabled = editable;
        return true;
    }
    if (name == cmd::duplicateDocument || name == cmd::renameDocument || name == cmd::moveDocument) {
        QDOSXDocument *document = shownDocument();
        *enabled = document && !document->path().isEmpty() && !document->isClosed();
        // A document edited with others is renamed through its cloud
        // project, not under them.
        if (*enabled && name == cmd::renameDocument) {
            auto common = document->documentCommon();
            *enabled = !(common && common->hasDocumentSyncController());
        }
        return true;
    }
    if (name == cmd::revertDocumentToSaved) {
        QDOSXDocument *document = shownDocument();
        *enabled = document && document->hasChangesSinceSavedVersion() && QFileInfo(document->path()).isFile();
        return true;
    }
    if (name == cmd::copy) {
        qd::DocumentViewer *viewer = activeViewer();
        *enabled = viewer && viewer->coreViewer() && viewer->coreViewer()->hasSelection();
        return true;
    }
    if (name == cmd::performPDFZoomIn || name == cmd::performPDFZoomOut) {
        qd::DocumentViewer *viewer = activeViewer();
        *enabled = viewer && viewer->coreViewer() && viewer->displayingDocument();
        return true;
    }
    if (name == cmd::choosePdfInOutputPane || name == cmd::editorPreviewFocusToggle) {
        *enabled = _window && _window->viewerPane() && _window->editorPane();
        return true;
    }
    return false;
}
