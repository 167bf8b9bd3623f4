// The menu bar of a project window on a real (virtual) display, item by
// item and place by place: with the keyboard in the editor, in the sidebar
// and in the PDF, each item is enabled exactly where it applies and its
// trigger does what its title says there (the text, the panes, the file on
// disk, the zoom, the find bar, the history); every item of the bar has a
// receiver and a row for each place. Every snippet from its item and its
// keys. Then the keyboard alone: find, replace all, block comment, a
// snippet's Alt key and undo after a completion, with pictures of the find
// bar and its controls' names as AT-SPI reads them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QToolButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "app/core/Settings.h"
#include "app/document/DocumentModelLocation.h"
#include "app/document/DocumentCommon.h"
#include "app/core/Snippets.h"
#include "app/pdf/DisplayablePDF.h"
#include "app/editor/EditorController.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceTabState.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/AutocompletePopover.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/editor/FindBar.h"
#include "ui/platform/Action.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/projectwindow/viewer/ViewerPane.h"
#include "ui/shell/QDOSXAlertPresenter.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "ui/sidebar/QDOSXProjectSidebar.h"
#include "ui/projectwindow/SidebarPane.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/viewer/ViewerFixtures.h"

namespace {

const bool kMenuCommandsFolders = uitest::isolateApplicationFolders();

enum class MenuPlace { Editor, Sidebar, Viewer };

const char *menuPlaceName(MenuPlace place)
{
    return place == MenuPlace::Editor ? "editor" : place == MenuPlace::Sidebar ? "sidebar" : "viewer";
}

// Answers the next modal dialog once it is up.
void menuAnswerNextDialog(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Chooses a file in Qt's file dialog once it has settled (it fills its name
// field from its folder's listing when that comes in).
void menuChooseFile(QFileDialog *dialog, const QString &file)
{
    QTimer::singleShot(300, dialog, [dialog, file] {
        dialog->selectFile(file);
        if (auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            field->setText(file);
        }
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

class MenuCommandsDisplay : public uitest::ProjectWindowFixture {
protected:
    void open(const QByteArray &text = "\\documentclass{article}\n\\begin{document}\nHello world.\n\\end{document}\n")
    {
        const QString folder = _dir.filePath(QStringLiteral("project"));
        QDir().mkpath(folder);
        path = QDir(folder).filePath(QStringLiteral("main.tex"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        controller = openInWindow(path);
        ASSERT_NE(controller, nullptr);
        window = controller->qdWindow();
        window->resize(1200, 700);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        editor = controller->editorView();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(uitest::spinUntil([&] { return editor->displayedText() == QString::fromUtf8(text); }));
        bar = window->findChild<QMenuBar *>();
        ASSERT_NE(bar, nullptr);
    }

    qd::SourceTextView *text() const { return editor->textView(); }

    pf::Action *item(const std::string &name, long long tag = -1) const
    {
        for (QAction *action : QDOSXMainMenuManager::itemsOf(bar)) {
            auto *named = qobject_cast<pf::Action *>(action);
            if (named && named->actionName() == name && (tag < 0 || named->tag() == tag)) {
                return named;
            }
        }
        return nullptr;
    }

    // Whether the keyboard is in the place: the editor's text, a field of
    // the sidebar, the PDF's pages.
    bool keyboardIn(MenuPlace place) const
    {
        QWidget *f = QApplication::focusWidget();
        if (!f) {
            return false;
        }
        if (place == MenuPlace::Editor) {
            return f == text();
        }
        if (place == MenuPlace::Sidebar) {
            return window->sidebarPane()->widget()->isAncestorOf(f);
        }
        QWidget *pages = controller->activeViewer()->displayView();
        return f == pages || pages->isAncestorOf(f);
    }

    bool focus(MenuPlace place)
    {
        window->activateWindow();
        if (place == MenuPlace::Editor) {
            editor->findBar()->hide();
            text()->setFocus(Qt::OtherFocusReason);
        } else if (place == MenuPlace::Sidebar) {
            window->setSidebarVisible(true);
            window->sidebarPane()->showTagSearchPaneFocusingSearchField(true);
        } else {
            if (window->currentMainViewLayout() == 0) {
                window->setCurrentMainViewLayout(1);
            }
            window->viewerPane()->focus();
        }
        return uitest::spinUntil(
            [&] {
                return keyboardIn(place) &&
                       (place != MenuPlace::Sidebar || qobject_cast<QLineEdit *>(QApplication::focusWidget()));
            },
            3000);
    }

    void setText(const QString &value)
    {
        text()->insertText(value, {0, text()->storage().length()});
        uitest::processEvents();
    }
    QString shown() const { return editor->displayedText(); }
    void select(qsizetype from, qsizetype length) { text()->setSelectedRange({(size_t)from, (size_t)length}); }
    qd::TextRange16 selection() const { return text()->selectedRange(); }
    double magnification() const
    {
        return controller->activeViewer()->displayView()->boundsAndMagnification().magnification;
    }

    void expectFollowed(const QString &moved);

    QString path;
    QDOSXProjectWindowController *controller = nullptr;
    QDOSXProjectWindow *window = nullptr;
    qd::EditorView *editor = nullptr;
    QMenuBar *bar = nullptr;
};

struct MenuRow {
    std::string action;
    long long tag;
    MenuPlace place;
    bool enabled;
    std::function<void()> prepare;
    // Empty when the trigger had its effect; else what went wrong.
    std::function<std::string()> effect;
    // Triggered by each of the item's keys, pressed where the keyboard is,
    // instead of from the menu (the row is prepared again before each key).
    bool byKey = false;
};

// The tag that tells an item's command apart (a pane, a find action), or -1
// when every item of the action does the same with other data (a snippet, an
// encoding, a template).
long long menuRowTag(const std::string &action, long long tag)
{
    return action == "paneHotkey:" || action == "performFindPanelAction:" || action == "selectProjectMetadataPane:"
               ? tag
               : -1;
}

std::string menuExpectText(const QString &got, const QString &wanted)
{
    return got == wanted ? std::string()
                         : "text \"" + got.toStdString() + "\", wanted \"" + wanted.toStdString() + "\"";
}

TEST_F(MenuCommandsDisplay, EveryItemIsEnabledWhereItAppliesAndDoesWhatItsTitleSays)
{
    ZK_NEED_DISPLAY();
    // Qt's own file dialogs, which the test can answer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    open();
    if (HasFatalFailure()) {
        return;
    }
    auto *viewerPane = dynamic_cast<qd::ViewerPane *>(window->viewerPane());
    ASSERT_NE(viewerPane, nullptr);
    // A PDF with text to select, made by pdflatex.
    const QString pdf =
        viewertest::makePdf(QStringLiteral("menu-pages"),
                            "\\documentclass{article}\n\\begin{document}\nWords on the page.\n\\end{document}\n");
    ASSERT_FALSE(pdf.isEmpty()) << "pdflatex is missing";
    std::shared_ptr<zkc::BaseError<>> error;
    auto displayable = qd::DisplayablePDF::create(zkc::String(pdf.toStdString()), false, error);
    ASSERT_TRUE(displayable) << pdf.toStdString();
    viewerPane->manager()->showDisplayable(displayable);
    ASSERT_TRUE(uitest::spinUntil([&] { return controller->activeViewer()->displayingDocument(); }));
    const QString base = QStringLiteral("alpha beta\ngamma delta\n");
    double zoomBefore = 0;
    bool sidebarBefore = false;
    QString before;

    auto snippets = qd::SnippetManager::shared()->snippets();
    ASSERT_FALSE(snippets.empty()) << "no snippets to insert";
    auto snippet = snippets.front();

    // The sidebar's field that has the keyboard (the tag search's).
    QLineEdit empty;
    auto sidebarField = [&] {
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return field ? field : &empty;
    };

    // clang-format off
    std::vector<MenuRow> rows = {
        // ----- Edit: the editor's own history
        {"undo:", -1, MenuPlace::Editor, false, [&] { setText(base); text()->undoStack()->clear(); }, nullptr},
        {"redo:", -1, MenuPlace::Editor, false, [] {}, nullptr},
        {"undo:", -1, MenuPlace::Editor, true,
         [&] {
             select(5, 0);
             QTest::keyClicks(text(), "XY");
         },
         [&] { return menuExpectText(shown(), base); }},
        {"redo:", -1, MenuPlace::Editor, true, [] {},
         [&] { return menuExpectText(shown(), QStringLiteral("alphaXY beta\ngamma delta\n")); }},
        {"undo:", -1, MenuPlace::Sidebar, false, [] {}, nullptr},
        {"cut:", -1, MenuPlace::Editor, false, [&] { setText(base); select(0, 0); }, nullptr},
        {"cut:", -1, MenuPlace::Editor, true, [&] { select(0, 6); },
         [&] {
             auto e = menuExpectText(shown(), QStringLiteral("beta\ngamma delta\n"));
             return e.empty() ? menuExpectText(QApplication::clipboard()->text(), QStringLiteral("alpha ")) : e;
         }},
        {"paste:", -1, MenuPlace::Editor, true, [&] { select(0, 0); },
         [&] { return menuExpectText(shown(), base); }},
        {"copy:", -1, MenuPlace::Editor, true,
         [&] {
             QApplication::clipboard()->clear();
             select(11, 5);
         },
         [&] { return menuExpectText(QApplication::clipboard()->text(), QStringLiteral("gamma")); }},
        {"delete:", -1, MenuPlace::Editor, true, [&] { select(0, 6); },
         [&] { return menuExpectText(shown(), QStringLiteral("beta\ngamma delta\n")); }},
        {"selectAll:", -1, MenuPlace::Editor, true, [&] { setText(base); select(0, 0); },
         [&] { return selection().length == (size_t)base.size() ? std::string() : "not all selected"; }},
        // ----- block commands: one line, then lines; each one step to undo
        {"toggleBlockComment:", -1, MenuPlace::Editor, true, [&] { setText(base); select(2, 0); },
         [&] { return menuExpectText(shown(), QStringLiteral("%alpha beta\ngamma delta\n")); }},
        {"undo:", -1, MenuPlace::Editor, true, [] {}, [&] { return menuExpectText(shown(), base); }},
        {"toggleBlockComment:", -1, MenuPlace::Editor, true, [&] { select(0, base.size()); },
         [&] { return menuExpectText(shown(), QStringLiteral("%alpha beta\n%gamma delta\n")); }},
        {"toggleBlockComment:", -1, MenuPlace::Editor, true, [&] { select(0, shown().size()); },
         [&] { return menuExpectText(shown(), base); }},
        {"blockIndent:", -1, MenuPlace::Editor, true, [&] { setText(base); select(0, base.size()); },
         [&] {
             const QStringList lines = shown().split(u'\n');
             return lines.size() == 3 && lines[0] != "alpha beta" && lines[0].trimmed() == "alpha beta" &&
                            lines[1] != "gamma delta" && lines[1].trimmed() == "gamma delta"
                        ? std::string()
                        : "not both lines indented: " + shown().toStdString();
         }},
        {"undo:", -1, MenuPlace::Editor, true, [] {}, [&] { return menuExpectText(shown(), base); }},
        {"redo:", -1, MenuPlace::Editor, true, [] {},
         [&] { return shown() != base && shown().simplified() == base.simplified() ? std::string() : "not redone"; }},
        {"blockUnindent:", -1, MenuPlace::Editor, true, [&] { select(0, shown().size()); },
         [&] { return menuExpectText(shown(), base); }},
        // ----- the same commands in a field of the sidebar work on the field,
        // never on the editor's text
        {"selectAll:", -1, MenuPlace::Sidebar, true,
         [&] {
             setText(base);
             sidebarField()->setText(QStringLiteral("needle"));
             sidebarField()->deselect();
         },
         [&] { return menuExpectText(sidebarField()->selectedText(), QStringLiteral("needle")); }},
        {"cut:", -1, MenuPlace::Sidebar, true,
         [&] {
             QApplication::clipboard()->clear();
             sidebarField()->selectAll();
         },
         [&] {
             auto e = menuExpectText(sidebarField()->text(), QString());
             e = e.empty() ? menuExpectText(QApplication::clipboard()->text(), QStringLiteral("needle")) : e;
             return e.empty() ? menuExpectText(shown(), base) : e;
         }},
        {"paste:", -1, MenuPlace::Sidebar, true, [] {},
         [&] {
             auto e = menuExpectText(sidebarField()->text(), QStringLiteral("needle"));
             return e.empty() ? menuExpectText(shown(), base) : e;
         }},
        {"undo:", -1, MenuPlace::Sidebar, true, [] {},
         [&] {
             auto e = menuExpectText(sidebarField()->text(), QString());
             return e.empty() ? menuExpectText(shown(), base) : e;
         }},
        {"redo:", -1, MenuPlace::Sidebar, true, [] {},
         [&] {
             auto e = menuExpectText(sidebarField()->text(), QStringLiteral("needle"));
             return e.empty() ? menuExpectText(shown(), base) : e;
         }},
        {"delete:", -1, MenuPlace::Sidebar, true,
         [&] {
             sidebarField()->setText(QStringLiteral("needle"));
             sidebarField()->setSelection(0, 3);
         },
         [&] {
             auto e = menuExpectText(sidebarField()->text(), QStringLiteral("dle"));
             return e.empty() ? menuExpectText(shown(), base) : e;
         }},
        {"copy:", -1, MenuPlace::Sidebar, true,
         [&] {
             QApplication::clipboard()->clear();
             sidebarField()->selectAll();
         },
         [&] {
             auto e = menuExpectText(QApplication::clipboard()->text(), QStringLiteral("dle"));
             return e.empty() ? menuExpectText(sidebarField()->text(), QStringLiteral("dle")) : e;
         }},
        {"blockIndent:", -1, MenuPlace::Sidebar, false, [] {}, nullptr},
        // ----- case, line endings, completion
        {"uppercaseWord:", -1, MenuPlace::Editor, true, [&] { setText(base); select(0, 10); },
         [&] { return menuExpectText(shown(), QStringLiteral("ALPHA BETA\ngamma delta\n")); }},
        {"lowercaseWord:", -1, MenuPlace::Editor, true, [&] { select(0, 10); },
         [&] { return menuExpectText(shown(), base); }},
        {"capitalizeWord:", -1, MenuPlace::Editor, true, [&] { select(13, 0); },
         [&] { return menuExpectText(shown(), QStringLiteral("alpha beta\nGamma delta\n")); }},
        {"convertFromWindowsLineEndings:", -1, MenuPlace::Editor, true,
         [&] { setText(QStringLiteral("one\r\ntwo\r\nthree\n")); },
         [&] { return menuExpectText(shown(), QStringLiteral("one\ntwo\nthree\n")); }},
        {"convertFromWindowsLineEndings:", -1, MenuPlace::Sidebar, true,
         [&] { setText(QStringLiteral("a\r\nb\r\n")); }, [&] { return menuExpectText(shown(), QStringLiteral("a\nb\n")); }},
        {"autocompleteButtonPressed:", -1, MenuPlace::Editor, true,
         [&] {
             setText(QStringLiteral("\\sec"));
             select(4, 0);
         },
         [&] {
             if (!uitest::spinUntil([&] { return text()->autocompleteWindowShowing(); }, 3000)) {
                 return std::string("no completion list");
             }
             // Under the caret, across its column.
             QWidget *list = editor->autocompletePopover();
             const QRect caret = text()->cursorRect();
             const QPoint at = text()->viewport()->mapToGlobal(caret.bottomLeft());
             const QRect shownAt = list->geometry();
             return list->isVisible() && shownAt.top() >= at.y() - caret.height() && shownAt.top() <= at.y() + 40 &&
                            shownAt.left() <= at.x() && shownAt.right() >= at.x()
                        ? std::string()
                        : "the list is not at the caret";
         }},
        // ----- find
        {"performFindPanelAction:", 1, MenuPlace::Editor, true,
         [&] {
             text()->hideAutocompleteWindow();
             setText(QStringLiteral("one two one two one\n"));
             select(0, 0);
         },
         [&] {
             return editor->findBar()->isVisible() && QApplication::focusWidget() == editor->findBar()->findField()
                        ? std::string()
                        : "no find bar with the keyboard in its field";
         }},
        {"performFindPanelAction:", 2, MenuPlace::Editor, true,
         [&] {
             editor->findBar()->setFindText(QStringLiteral("two"));
             text()->setFocus();
         },
         [&] { return selection() == qd::TextRange16{4, 3} ? std::string() : "next did not select the first two"; }},
        {"performFindPanelAction:", 2, MenuPlace::Editor, true, [] {},
         [&] { return selection() == qd::TextRange16{12, 3} ? std::string() : "next did not go on"; }},
        {"performFindPanelAction:", 3, MenuPlace::Editor, true, [] {},
         [&] { return selection() == qd::TextRange16{4, 3} ? std::string() : "previous did not go back"; }},
        {"performFindPanelAction:", 7, MenuPlace::Editor, true, [&] { select(0, 3); },
         [&] { return menuExpectText(editor->findBar()->findText(), QStringLiteral("one")); }},
        {"performFindPanelAction:", 12, MenuPlace::Editor, true, [] {},
         [&] { return editor->findBar()->replaceShown() ? std::string() : "no replace row"; }},
        {"performFindPanelAction:", 1, MenuPlace::Sidebar, false, [] {}, nullptr},
        {"centerSelectionInVisibleArea:", -1, MenuPlace::Editor, true,
         [&] {
             QString many;
             for (int i = 0; i < 400; ++i) {
                 many += QStringLiteral("line %1\n").arg(i);
             }
             setText(many);
             select(many.indexOf(QStringLiteral("line 300")), 4);
             text()->verticalScrollBar()->setValue(0);
         },
         [&] {
             return text()->verticalScrollBar()->value() > 100 ? std::string() : "the view did not move to line 300";
         }},
        // ----- spelling (Hunspell's dictionary of the desktop)
        {"checkSpelling:", -1, MenuPlace::Editor, true,
         [&] {
             setText(QStringLiteral("\\cite{knuthx} \\label{sec:intrx} \\foobarx Good wrds here.\n"));
             select(0, 0);
         },
         [&] {
             return text()->storage().substring(selection()) == QStringLiteral("wrds")
                        ? std::string()
                        : "selected \"" + text()->storage().substring(selection()).toStdString() + "\"";
         }},
        {"showGuessPanel:", -1, MenuPlace::Editor, true, [&] { select(0, 0); },
         [&] {
             for (QWidget *top : QApplication::topLevelWidgets()) {
                 if (top->windowTitle() == QStringLiteral("Spelling") && top->isVisible()) {
                     top->close();
                     return std::string();
                 }
             }
             return std::string("no spelling panel");
         }},
        // ----- snippets
        {"snippetClicked:", snippet->number(), MenuPlace::Editor, true, [&] { setText(QString()); },
         [&] { return shown().isEmpty() ? "the snippet inserted nothing" : std::string(); }},
        {"snippetClicked:", snippet->number(), MenuPlace::Viewer, true, [&] { setText(QString()); },
         [&] { return shown().isEmpty() ? "the snippet inserted nothing" : std::string(); }},
        // ----- panes
        {"paneHotkey:", 1, MenuPlace::Editor, true, [&] { sidebarBefore = window->sidebarVisible(); },
         [&] { return window->sidebarVisible() != sidebarBefore ? std::string() : "the sidebar did not toggle"; }},
        {"paneHotkey:", 2, MenuPlace::Viewer, true, [] {},
         [&] {
             return window->currentMainViewLayout() == 0 && QApplication::focusWidget() == text()
                        ? std::string()
                        : "not the editor alone with the keyboard";
         }},
        {"paneHotkey:", 4, MenuPlace::Editor, true, [] {},
         [&] { return window->currentMainViewLayout() == 2 ? std::string() : "not the PDF alone"; }},
        {"paneHotkey:", 3, MenuPlace::Sidebar, true, [] {},
         [&] { return window->currentMainViewLayout() == 1 ? std::string() : "not both panes"; }},
        {"paneHotkey:", 8, MenuPlace::Editor, true,
         [&] {
             window->setSidebarVisible(false);
             dynamic_cast<qd::SidebarPane *>(window->sidebarPane())->sidebar()->typesetResultView()->showRawLogPane();
         },
         [&] {
             auto *sidebar = dynamic_cast<qd::SidebarPane *>(window->sidebarPane())->sidebar();
             return window->sidebarVisible() && sidebar->typesetResultView()->isVisible() &&
                            sidebar->typesetResultView()->innerTab() == 0
                        ? std::string()
                        : "no typeset issues";
         }},
        {"paneHotkey:", 9, MenuPlace::Editor, true, [&] { window->setSidebarVisible(false); },
         [&] {
             auto *sidebar = dynamic_cast<qd::SidebarPane *>(window->sidebarPane())->sidebar();
             return window->sidebarVisible() && sidebar->typesetResultView()->isVisible() &&
                            sidebar->typesetResultView()->innerTab() == 1
                        ? std::string()
                        : "no typeset log";
         }},
        {"chooseLogInOutputPane:", -1, MenuPlace::Editor, true,
         [&] {
             window->setSidebarVisible(false);
             dynamic_cast<qd::SidebarPane *>(window->sidebarPane())->sidebar()->typesetResultView()->showIssuesPane();
         },
         [&] {
             auto *sidebar = dynamic_cast<qd::SidebarPane *>(window->sidebarPane())->sidebar();
             return window->sidebarVisible() && sidebar->typesetResultView()->innerTab() == 1 ? std::string() : "no log";
         }},
        {"choosePdfInOutputPane:", -1, MenuPlace::Editor, true, [&] { window->setCurrentMainViewLayout(0); },
         [&] { return window->currentMainViewLayout() == 1 ? std::string() : "the PDF is not shown"; }},
        {"editorPreviewFocusToggle:", -1, MenuPlace::Editor, true, [] {},
         [&] {
             QWidget *pages = controller->activeViewer()->displayView();
             QWidget *f = QApplication::focusWidget();
             return f && (f == pages || pages->isAncestorOf(f)) ? std::string() : "the PDF has not the keyboard";
         }},
        {"editorPreviewFocusToggle:", -1, MenuPlace::Viewer, true, [] {},
         [&] { return QApplication::focusWidget() == text() ? std::string() : "the editor has not the keyboard"; }},
        {"jumpTo:", -1, MenuPlace::Editor, true, [&] { window->setSidebarVisible(false); },
         [&] {
             auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
             return window->sidebarVisible() && field && window->sidebarPane()->widget()->isAncestorOf(field)
                        ? std::string()
                        : "the tag search field has not the keyboard";
         }},
        {"performPDFZoomIn:", -1, MenuPlace::Viewer, true, [&] { zoomBefore = magnification(); },
         [&] { return magnification() > zoomBefore ? std::string() : "no zoom in"; }},
        {"performPDFZoomOut:", -1, MenuPlace::Editor, true, [&] { zoomBefore = magnification(); },
         [&] { return magnification() < zoomBefore ? std::string() : "no zoom out"; }},
        {"copy:", -1, MenuPlace::Viewer, false, [] {}, nullptr},
        {"selectAll:", -1, MenuPlace::Viewer, true, [] {},
         [&] {
             return controller->activeViewer()->coreViewer()->hasSelection() ? std::string() : "no page text selected";
         }},
        {"copy:", -1, MenuPlace::Viewer, true, [&] { QApplication::clipboard()->clear(); },
         [&] { return QApplication::clipboard()->text().isEmpty() ? "nothing copied from the PDF" : std::string(); }},
        // ----- the shown file
        {"revertDocumentToSaved:", -1, MenuPlace::Editor, true,
         [&] {
             before = QString::fromUtf8([&] {
                 QFile f(path);
                 f.open(QIODevice::ReadOnly);
                 return f.readAll();
             }());
             setText(QStringLiteral("changed"));
             menuAnswerNextDialog([](QWidget *modal) {
                 if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                     box->button(QMessageBox::Discard)->click();
                 }
             });
         },
         [&] { return uitest::spinUntil([&] { return shown() == before; }, 3000) ? std::string() : "not reverted"; }},
        {"revertDocumentToSaved:", -1, MenuPlace::Editor, false, [] {}, nullptr},
        {"renameDocument:", -1, MenuPlace::Sidebar, true,
         [&] {
             menuAnswerNextDialog([](QWidget *modal) {
                 if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                     input->setTextValue(QStringLiteral("renamed.tex"));
                     input->accept();
                 }
             });
         },
         [&] {
             const QString renamed = QFileInfo(path).dir().filePath(QStringLiteral("renamed.tex"));
             if (!QFileInfo::exists(renamed) || QFileInfo::exists(path)) {
                 return std::string("the file was not renamed on disk");
             }
             path = renamed;
             return controller->shownDocument()->path() == renamed ? std::string() : "the document kept its path";
         }},
        {"moveDocument:", -1, MenuPlace::Editor, true,
         [&] {
             QDir(QFileInfo(path).dir()).mkpath(QStringLiteral("sub"));
             menuAnswerNextDialog([this](QWidget *modal) {
                 if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                     menuChooseFile(dialog, QFileInfo(path).dir().filePath(QStringLiteral("sub/moved.tex")));
                 }
             });
         },
         [&] {
             const QString moved = QFileInfo(path).dir().filePath(QStringLiteral("sub/moved.tex"));
             if (!QFileInfo::exists(moved) || QFileInfo::exists(path)) {
                 return std::string("the file was not moved on disk");
             }
             path = moved;
             return controller->shownDocument()->path() == moved ? std::string() : "the document kept its path";
         }},
        {"duplicateDocument:", -1, MenuPlace::Editor, true,
         [&] {
             before = shown();
             menuAnswerNextDialog([this](QWidget *modal) {
                 if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                     menuChooseFile(dialog, QFileInfo(path).dir().filePath(QStringLiteral("copy.tex")));
                 }
             });
         },
         [&] {
             const QString copy = QFileInfo(path).dir().filePath(QStringLiteral("copy.tex"));
             QFile file(copy);
             if (!file.open(QIODevice::ReadOnly)) {
                 return "no copy; the folder has " +
                        QFileInfo(path).dir().entryList(QDir::Files).join(QStringLiteral(", ")).toStdString();
             }
             const QString copied = QString::fromUtf8(file.readAll());
             return copied == before ? std::string() : "the copy holds \"" + copied.toStdString() + "\"";
         }},
    };
    // clang-format on

    // ----- the rows of the other places. The editor's own commands (its
    // text view's) are off with the keyboard in the sidebar or the PDF: no
    // receiver there has text to work on. The project's commands do the same
    // from every place.
    const MenuPlace everyPlace[] = {MenuPlace::Editor, MenuPlace::Sidebar, MenuPlace::Viewer};
    auto hasRow = [&](const std::string &action, long long tag, MenuPlace place) {
        return std::any_of(rows.begin(), rows.end(), [&](const MenuRow &row) {
            return row.action == action && row.tag == tag && row.place == place;
        });
    };
    // Rows for the places the table has none for yet, and rows that press
    // the item's keys in each place.
    auto inEveryPlace = [&](const std::string &action, long long tag, std::function<void(MenuPlace)> prepare,
                            std::function<std::string(MenuPlace)> effect, bool withKeys = true) {
        for (MenuPlace place : everyPlace) {
            if (!hasRow(action, tag, place)) {
                rows.push_back({action, tag, place, true, [prepare, place] { prepare(place); },
                                [effect, place] { return effect(place); }});
            }
        }
        for (MenuPlace place : everyPlace) {
            if (withKeys) {
                rows.push_back({action, tag, place, true, [prepare, place] { prepare(place); },
                                [effect, place] { return effect(place); }, true});
            }
        }
    };
    // The Find menu's keys that the keyboard runs leave out.
    rows.push_back({"performFindPanelAction:", 7, MenuPlace::Editor, true,
                    [&] {
                        setText(QStringLiteral("one two one\n"));
                        editor->findBar()->setFindText(QString());
                        select(4, 3);
                    },
                    [&] { return menuExpectText(editor->findBar()->findText(), QStringLiteral("two")); }, true});
    // Centring by its key, prepared and checked as the menu's row is.
    for (size_t i = 0, n = rows.size(); i < n; ++i) {
        if (rows[i].action == "centerSelectionInVisibleArea:" && rows[i].place == MenuPlace::Editor && !rows[i].byKey) {
            MenuRow byKey = rows[i];
            byKey.byKey = true;
            rows.push_back(byKey);
            break;
        }
    }
    // clang-format off
    const std::pair<const char *, long long> editorOnly[] = {
        {"toggleBlockComment:", -1},       {"blockIndent:", -1},        {"blockUnindent:", -1},
        {"autocompleteButtonPressed:", -1}, {"performFindPanelAction:", 1}, {"performFindPanelAction:", 2},
        {"performFindPanelAction:", 3},    {"performFindPanelAction:", 7}, {"performFindPanelAction:", 12},
        {"centerSelectionInVisibleArea:", -1}, {"checkSpelling:", -1},  {"showGuessPanel:", -1},
        {"uppercaseWord:", -1},            {"lowercaseWord:", -1},      {"capitalizeWord:", -1},
    };
    // clang-format on
    for (const auto &[action, tag] : editorOnly) {
        for (MenuPlace place : {MenuPlace::Sidebar, MenuPlace::Viewer}) {
            if (!hasRow(action, tag, place)) {
                rows.push_back({action, tag, place, false, [] {}, nullptr});
            }
        }
    }
    // The PDF has no text to change or take back.
    for (const char *action : {"undo:", "redo:", "cut:", "paste:", "delete:"}) {
        rows.push_back({action, -1, MenuPlace::Viewer, false, [&] { setText(base); }, nullptr});
    }
    auto *sidebarPane = dynamic_cast<qd::SidebarPane *>(window->sidebarPane());
    ASSERT_NE(sidebarPane, nullptr);
    // The sidebar's own number for each pane the Workspace menu opens.
    std::map<long long, int> paneTag;
    {
        auto *sidebar = sidebarPane->sidebar();
        sidebar->showContentsPane();
        paneTag[1] = sidebarPane->shownPaneTag();
        sidebar->showTODOsPane();
        paneTag[2] = sidebarPane->shownPaneTag();
        sidebar->showConnectPane();
        paneTag[3] = sidebarPane->shownPaneTag();
        sidebar->showFileBrowserPane();
        paneTag[4] = sidebarPane->shownPaneTag();
        sidebar->showTypesetErrorsPane();
        paneTag[5] = sidebarPane->shownPaneTag();
        sidebar->showTextSearchPaneFocusingSearchField(false, QString());
        paneTag[6] = sidebarPane->shownPaneTag();
        std::set<int> distinct;
        for (const auto &[k, v] : paneTag) {
            distinct.insert(v);
        }
        ASSERT_EQ(distinct.size(), 6u) << "two panes share a number";
        // The tag search's (Jump To).
        window->sidebarPane()->showTagSearchPaneFocusingSearchField(false);
        paneTag[0] = sidebarPane->shownPaneTag();
    }
    // Another pane of the sidebar than `k`, with the keyboard in it.
    auto otherSidebarPane = [&](long long k) {
        auto *sidebar = sidebarPane->sidebar();
        k == 1 ? sidebar->showTODOsPane() : sidebar->showContentsPane();
        uitest::processEvents();
        if (!keyboardIn(MenuPlace::Sidebar)) {
            for (QWidget *child : sidebarPane->widget()->findChildren<QWidget *>()) {
                if (child->isVisible() && child->focusPolicy() != Qt::NoFocus) {
                    child->setFocus(Qt::OtherFocusReason);
                    break;
                }
            }
        }
    };
    // Outside the sidebar, it is hidden first; inside, it shows another pane
    // than the one the item opens.
    auto hideSidebarOutside = [&](MenuPlace place) {
        if (place != MenuPlace::Sidebar) {
            window->setSidebarVisible(false);
        } else {
            otherSidebarPane(5);
        }
    };
    // The typeset result's pane with its issue list (0) or its raw log (1);
    // the other one is shown in it first.
    auto typesetResultBefore = [&](int inner) {
        return [&, inner](MenuPlace place) {
            hideSidebarOutside(place);
            auto *results = sidebarPane->sidebar()->typesetResultView();
            inner == 0 ? results->showRawLogPane() : results->showIssuesPane();
        };
    };
    auto typesetResultShown = [&](int inner) {
        return [&, inner](MenuPlace) {
            auto *results = sidebarPane->sidebar()->typesetResultView();
            return window->sidebarVisible() && sidebarPane->shownPaneTag() == paneTag[5] && results->innerTab() == inner
                       ? std::string()
                       : "not the typeset result's " + std::string(inner == 0 ? "issues" : "log");
        };
    };
    auto viewerHasKeyboard = [&] {
        QWidget *pages = controller->activeViewer()->displayView();
        QWidget *f = QApplication::focusWidget();
        return f && (f == pages || pages->isAncestorOf(f));
    };
    // One pane of the two: the PDF alone with the keyboard in it, else the
    // editor alone (which takes the keyboard; the sidebar's field gets it
    // back).
    auto showOnlyOnePane = [&](MenuPlace place) {
        window->setCurrentMainViewLayout(place == MenuPlace::Viewer ? 2 : 0);
        if (place == MenuPlace::Sidebar) {
            focus(MenuPlace::Sidebar);
        }
    };
    inEveryPlace(
        "paneHotkey:", 1, [&](MenuPlace) { sidebarBefore = window->sidebarVisible(); },
        [&](MenuPlace) {
            return window->sidebarVisible() != sidebarBefore ? std::string() : "the sidebar did not toggle";
        });
    inEveryPlace(
        "paneHotkey:", 2,
        [&](MenuPlace place) {
            if (place != MenuPlace::Viewer)
                window->setCurrentMainViewLayout(1);
        },
        [&](MenuPlace) {
            return window->currentMainViewLayout() == 0 && QApplication::focusWidget() == text()
                       ? std::string()
                       : "not the editor alone with the keyboard";
        });
    inEveryPlace(
        "paneHotkey:", 3, [&](MenuPlace place) { showOnlyOnePane(place); },
        [&](MenuPlace) { return window->currentMainViewLayout() == 1 ? std::string() : "not both panes"; });
    inEveryPlace(
        "paneHotkey:", 4, [&](MenuPlace) { window->setCurrentMainViewLayout(1); },
        [&](MenuPlace) { return window->currentMainViewLayout() == 2 ? std::string() : "not the PDF alone"; });
    inEveryPlace("paneHotkey:", 8, typesetResultBefore(0), typesetResultShown(0));
    inEveryPlace("paneHotkey:", 9, typesetResultBefore(1), typesetResultShown(1));
    inEveryPlace("chooseLogInOutputPane:", -1, typesetResultBefore(1), typesetResultShown(1), false);
    inEveryPlace(
        "choosePdfInOutputPane:", -1, [&](MenuPlace place) { showOnlyOnePane(place); },
        [&](MenuPlace) {
            return window->currentMainViewLayout() != 0 && viewerHasKeyboard()
                       ? std::string()
                       : "the PDF is not shown with the keyboard";
        },
        false);
    inEveryPlace(
        "editorPreviewFocusToggle:", -1, [](MenuPlace) {},
        [&](MenuPlace place) {
            if (place == MenuPlace::Editor) {
                return viewerHasKeyboard() ? std::string() : "the PDF has not the keyboard";
            }
            return QApplication::focusWidget() == text() ? std::string() : "the editor has not the keyboard";
        });
    inEveryPlace("jumpTo:", -1, hideSidebarOutside, [&](MenuPlace) {
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return window->sidebarVisible() && sidebarPane->shownPaneTag() == paneTag[0] && field &&
                       window->sidebarPane()->widget()->isAncestorOf(field)
                   ? std::string()
                   : "the tag search field has not the keyboard";
    });
    for (long long k = 1; k <= 6; ++k) {
        inEveryPlace(
            "selectProjectMetadataPane:", k,
            [&, k](MenuPlace place) {
                if (place != MenuPlace::Sidebar) {
                    window->setSidebarVisible(false);
                } else {
                    otherSidebarPane(k);
                }
            },
            [&, k](MenuPlace) {
                return window->sidebarVisible() && sidebarPane->shownPaneTag() == paneTag[k]
                           ? std::string()
                           : "the sidebar shows pane " + std::to_string(sidebarPane->shownPaneTag());
            });
    }
    inEveryPlace("bringGlobalSearchToFocus:", -1, hideSidebarOutside, [&](MenuPlace) {
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return window->sidebarVisible() && sidebarPane->shownPaneTag() == paneTag[6] && field &&
                       window->sidebarPane()->widget()->isAncestorOf(field)
                   ? std::string()
                   : "the project search's field has not the keyboard";
    });
    inEveryPlace(
        "performPDFZoomIn:", -1, [&](MenuPlace) { zoomBefore = magnification(); },
        [&](MenuPlace) { return magnification() > zoomBefore ? std::string() : "no zoom in"; });
    inEveryPlace(
        "performPDFZoomOut:", -1, [&](MenuPlace) { zoomBefore = magnification(); },
        [&](MenuPlace) { return magnification() < zoomBefore ? std::string() : "no zoom out"; });
    // The snippet lands in the editor's text, wherever the keyboard was.
    const QString snippetText =
        zkc::qStringFromString(snippet->contents()).replace(QStringLiteral("<SELECTION>"), QString());
    inEveryPlace(
        "snippetClicked:", snippet->number(), [&](MenuPlace) { setText(QString()); },
        [&](MenuPlace) { return menuExpectText(shown(), snippetText); });
    inEveryPlace(
        "convertFromWindowsLineEndings:", -1, [&](MenuPlace) { setText(QStringLiteral("x\r\ny\r\n")); },
        [&](MenuPlace) { return menuExpectText(shown(), QStringLiteral("x\ny\n")); }, false);
    // Save writes the text as it is to the file.
    int saves = 0;
    inEveryPlace(
        "saveDocument:", -1,
        [&](MenuPlace place) {
            setText(QStringLiteral("save %1 from the %2\n").arg(++saves).arg(menuPlaceName(place)));
        },
        [&](MenuPlace place) {
            // The text is written on the save thread.
            const QString expected = QStringLiteral("save %1 from the %2\n").arg(saves).arg(menuPlaceName(place));
            auto written = [&] {
                QFile f(path);
                f.open(QIODevice::ReadOnly);
                return QString::fromUtf8(f.readAll());
            };
            uitest::spinUntil([&] { return written() == expected; }, 5000);
            return menuExpectText(written(), expected);
        });
    const bool spellingBefore = qd::Settings::shared().continuousSpellCheck();
    bool spellingWas = spellingBefore;
    inEveryPlace(
        "toggleSpellCheck:", -1, [&](MenuPlace) { spellingWas = qd::Settings::shared().continuousSpellCheck(); },
        [&](MenuPlace) {
            return qd::Settings::shared().continuousSpellCheck() != spellingWas ? std::string()
                                                                                : "spell checking not switched";
        },
        false);
    inEveryPlace(
        "revertDocumentToSaved:", -1,
        [&](MenuPlace) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            before = QString::fromUtf8(f.readAll());
            setText(QStringLiteral("changed"));
            menuAnswerNextDialog([](QWidget *modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    box->button(QMessageBox::Discard)->click();
                }
            });
        },
        [&](MenuPlace) {
            return uitest::spinUntil([&] { return shown() == before; }, 3000) ? std::string() : "not reverted";
        },
        false);
    // A file name per place, so that each rename, move and copy is its own.
    auto renameTo = [&](const QString &target) {
        menuAnswerNextDialog([target](QWidget *modal) {
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                input->setTextValue(QFileInfo(target).fileName());
                input->accept();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                menuChooseFile(dialog, target);
            }
        });
    };
    auto targetIn = [&](const char *command, MenuPlace place, bool subfolder) {
        const QDir here = QFileInfo(path).dir();
        if (subfolder) {
            here.mkpath(QStringLiteral("sub-%1").arg(menuPlaceName(place)));
        }
        return here.filePath(QStringLiteral("%1%2-%3.tex")
                                 .arg(subfolder ? QStringLiteral("sub-%1/").arg(menuPlaceName(place)) : QString(),
                                      QLatin1String(command), QLatin1String(menuPlaceName(place))));
    };
    auto followed = [&](const QString &target) {
        if (!QFileInfo::exists(target) || QFileInfo::exists(path)) {
            return std::string("the file is not at " + target.toStdString() + " alone");
        }
        path = target;
        return controller->shownDocument()->path() == target ? std::string() : "the document kept its path";
    };
    QString target;
    inEveryPlace(
        "renameDocument:", -1,
        [&](MenuPlace place) {
            target = targetIn("renamed", place, false);
            renameTo(target);
        },
        [&](MenuPlace) { return followed(target); }, false);
    inEveryPlace(
        "moveDocument:", -1,
        [&](MenuPlace place) {
            target = targetIn("moved", place, true);
            renameTo(target);
        },
        [&](MenuPlace) { return followed(target); }, false);
    inEveryPlace(
        "duplicateDocument:", -1,
        [&](MenuPlace place) {
            before = shown();
            target = targetIn("copy", place, false);
            renameTo(target);
        },
        [&](MenuPlace) {
            QFile file(target);
            if (!file.open(QIODevice::ReadOnly)) {
                return std::string("no copy at ") + target.toStdString();
            }
            return menuExpectText(QString::fromUtf8(file.readAll()), before);
        },
        false);

    // The history's steps: off while there is none to go to, then a jump
    // made, back goes to where the caret was and forward to the jump's place.
    QString lines;
    for (int i = 0; i < 400; ++i) {
        lines += QStringLiteral("line %1\n").arg(i);
    }
    const qsizetype jumpedTo = lines.indexOf(QStringLiteral("line 300"));
    auto jump = [&] {
        setText(lines);
        select(5, 0);
        auto model = controller->shownDocument()->documentCommon()->documentModel();
        controller->workspaceController()->jumpToLocationAndForwardBackUpdate(
            qd::DocumentModelLocation::create(model, jumpedTo, 4));
        uitest::processEvents();
    };
    for (MenuPlace place : everyPlace) {
        rows.push_back({"pushedBackwardArrow:", -1, place, false, [] {}, nullptr});
        rows.push_back({"pushedForwardArrow:", -1, place, false, [] {}, nullptr});
    }
    for (MenuPlace place : everyPlace) {
        rows.push_back({"pushedBackwardArrow:", -1, place, true, jump,
                        [&] { return selection().location == 5 ? std::string() : "not back where the caret was"; }});
        rows.push_back({"pushedForwardArrow:", -1, place, true,
                        [&] {
                            jump();
                            controller->workspaceController()->navigateBackward();
                            uitest::processEvents();
                        },
                        [&] {
                            return selection().location == (size_t)jumpedTo ? std::string()
                                                                            : "not forward at the jump's place";
                        }});
    }

    std::set<std::string> proved;
    // What the rows showed, item by item and place by place.
    std::set<std::tuple<std::string, long long, MenuPlace>> shownIn;
    for (const MenuRow &row : rows) {
        SCOPED_TRACE(row.action + " " + std::to_string(row.tag) + " in the " + menuPlaceName(row.place));
        pf::Action *action = item(row.action, row.tag);
        ASSERT_NE(action, nullptr) << "no such item";
        ASSERT_TRUE(focus(row.place)) << "the keyboard is not in the " << menuPlaceName(row.place);
        row.prepare();
        uitest::processEvents();
        EXPECT_TRUE(keyboardIn(row.place))
            << "the preparation took the keyboard out of the " << menuPlaceName(row.place);
        action->updateEnabled();
        EXPECT_EQ(action->isEnabled(), row.enabled);
        shownIn.insert({row.action, menuRowTag(row.action, row.tag), row.place});
        if (!row.enabled || !action->isEnabled()) {
            continue;
        }
        if (!row.byKey) {
            action->trigger();
            uitest::processEvents();
            const std::string failure = row.effect ? row.effect() : std::string();
            EXPECT_EQ(failure, "");
            if (failure.empty()) {
                proved.insert(row.action);
            }
            continue;
        }
        const QList<QKeySequence> keys = action->shortcuts();
        EXPECT_FALSE(keys.isEmpty()) << "the item has no key";
        for (qsizetype k = 0; k < keys.size(); ++k) {
            if (k > 0) {
                ASSERT_TRUE(focus(row.place));
                row.prepare();
                uitest::processEvents();
            }
            QWidget *target = QApplication::focusWidget();
            QTest::keySequence(target ? target : window, keys[k]);
            uitest::processEvents();
            EXPECT_EQ(row.effect(), "") << "by the key " << keys[k].toString().toStdString();
        }
    }
    qd::Settings::shared().setContinuousSpellCheck(spellingBefore);

    // Every item of the bar answers somewhere; the items whose effect is
    // proved by other tests say which.
    const std::map<std::string, const char *> elsewhere = {
        {"newDocument:", "ShellTests: untitled documents"},
        {"createTab:", "WorkspaceTabBarTests"},
        {"openDocument:", "DocumentControllerTests"},
        {"revealTemplateDirectory:", "opens the desktop's file manager"},
        {"newTemplate:", "MainMenuTests: new from template"},
        {"performClose:", "ProjectWindowTests: closing"},
        {"closeCurrentTab:", "WorkspaceTabBarTests"},
        {"duplicateEntireProject:", "ProjectWindowExportTests"},
        {"runPageLayout:", "the platform's page setup dialog"},
        {"printLatex:", "ProjectWindowExportTests: printing"},
        {"printPDF:", "ProjectWindowExportTests: printing"},
        {"revealPDFInFinder:", "ProjectWindowCommandsDisplay.RevealShowsThePdfInTheFileManagerFromTheSharePopover"},
        {"emailProjectOutputPDF:", "ProjectWindowExportTests: mail"},
        {"emailProjectAsZip:", "ProjectWindowExportTests: mail"},
        {"exportProjectAsZip:", "ProjectWindowExportTests: zip"},
        {"exportProjectAsFolder:", "ProjectWindowExportTests: folder"},
        {"setDocumentEncoding:", "MainMenuTests: encodings"},
        {"terminate:", "ShellTests: quitting"},
        {"addEditSnippets:", "opens the snippets folder"},
        {"editAutocompletedCommandsFile:", "MainMenuTests: the autocomplete file"},
        {"showPreferencesWindow:", "PreferencesTests"},
        {"syncPDFWithEditor:", "SyncTeX tests"},
        {"syncEditorWithPDF:", "SyncTeX tests"},
        {"goToNextTab:", "WorkspaceTabBarTests"},
        {"goToPreviousTab:", "WorkspaceTabBarTests"},
        {"performMiniaturize:", "the window manager's"},
        {"performZoom:", "the window manager's"},
        {"toggleFullScreen:", "the window manager's"},
        {"enterFullScreen:", "the window manager's"},
        {"showOrganiser:", "OrganiserTests"},
        {"showAppGuide:", "GuideTests"},
        {"openMarqelHelp:", "opens the product's web page"},
        {"contactUsPressed:", "opens the mail program"},
        {"releaseNotesMenuItemPressed:", "MainMenuTests: release notes address"},
        {"openMarqelIOSHomepage:", "opens the product's web page"},
        {"openMarqelWindowsHomepage:", "opens the product's web page"},
        {"showAboutPanel:", "MenuDisplay.TheBarWorksByKeyboardAloneAndTheKitsWindowsArePictured"},
    };
    // Typeset menu items are the typeset menu's own (TypesetMenuTests).
    const std::set<std::string> typesetMenu = {
        "typesetMenuItemSelected:", "hardResetFileHashesAndTypesetMenuItemSelected:",
        "toggleAutoTypeset:",       "abortTypesetting:",
        "cleanIntermediateFiles:",  "openLocalBuildScript:",
        "addEditBuildScripts:",     "exportTeXTranslation:",
        "navigateToTexlivePage"};
    // A file opened by the rows may have taken the front.
    window->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(window));
    std::map<pf::Action *, bool> answered;
    for (MenuPlace place : {MenuPlace::Editor, MenuPlace::Sidebar, MenuPlace::Viewer}) {
        EXPECT_TRUE(focus(place)) << menuPlaceName(place);
        for (QAction *action : QDOSXMainMenuManager::itemsOf(bar)) {
            auto *named = qobject_cast<pf::Action *>(action);
            if (!named || named->actionName().empty()) {
                continue;
            }
            const std::string &name = named->actionName();
            bool &found = answered[named];
            if (QObject *target = named->target()) {
                found = found || (pf::responderOf(target) && pf::responderOf(target)->respondsToAction(name));
            } else {
                found = found || pf::responderForAction(name, pf::chainStart()) != nullptr;
            }
        }
    }
    // Items disabled on purpose here, and why.
    const std::map<std::string, const char *> disabledOnPurpose = {
        {"toggleAutoTypeset:", "refused while the project's typeset behaviour is neither manual nor automatic"},
    };
    for (const auto &[named, found] : answered) {
        const std::string &name = named->actionName();
        SCOPED_TRACE(name + " (" + named->text().toStdString() + ")");
        EXPECT_TRUE(found || disabledOnPurpose.count(name)) << "nothing answers the item";
        EXPECT_TRUE(proved.count(name) || elsewhere.count(name) || typesetMenu.count(name))
            << "no row proves what the item does";
    }

    // Every item in each of the three places: a row above showed whether it
    // is on there (and what it does when it is); an item proved elsewhere is
    // on in every place (the project's commands answer from anywhere in the
    // window), and a typeset menu item is on or off alike in all three. An
    // item added to the bar without a row fails here.
    std::map<pf::Action *, std::map<MenuPlace, bool>> onIn;
    for (MenuPlace place : everyPlace) {
        ASSERT_TRUE(focus(place)) << menuPlaceName(place);
        for (QAction *action : QDOSXMainMenuManager::itemsOf(bar)) {
            auto *named = qobject_cast<pf::Action *>(action);
            if (!named || named->actionName().empty()) {
                continue;
            }
            named->updateEnabled();
            onIn[named][place] = named->isEnabled();
        }
    }
    for (const auto &[named, places] : onIn) {
        const std::string &name = named->actionName();
        SCOPED_TRACE(name + " " + std::to_string(named->tag()) + " (" + named->text().trimmed().toStdString() + ")");
        for (const auto &[place, on] : places) {
            if (shownIn.count({name, menuRowTag(name, named->tag()), place})) {
                continue;
            }
            if (elsewhere.count(name)) {
                EXPECT_TRUE(on || disabledOnPurpose.count(name)) << "off in the " << menuPlaceName(place);
            } else if (typesetMenu.count(name)) {
                EXPECT_EQ(on, places.at(MenuPlace::Editor)) << "in the " << menuPlaceName(place);
            } else {
                ADD_FAILURE() << "no row for the item in the " << menuPlaceName(place) << " (it is "
                              << (on ? "on" : "off") << " there)";
            }
        }
    }
    EXPECT_TRUE(uitest::saveScreenshot(window, QStringLiteral("menu-commands-window")).size() > 0);
}

TEST_F(MenuCommandsDisplay, KeyboardRunsOfFindReplaceCommentSnippetAndUndoAfterCompletion)
{
    ZK_NEED_DISPLAY();
    open("one two one two one\nthree\n");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(focus(MenuPlace::Editor));
    // Ctrl+F, a word, Return: the first hit after the caret.
    select(0, 0);
    QTest::keyClick(text(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == editor->findBar()->findField(); }, 3000));
    QTest::keyClicks(editor->findBar()->findField(), "two");
    EXPECT_EQ(selection(), (qd::TextRange16{4, 3}));
    QTest::keyClick(editor->findBar()->findField(), Qt::Key_Return);
    EXPECT_EQ(selection(), (qd::TextRange16{12, 3}));
    QTest::keyClick(editor->findBar()->findField(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (qd::TextRange16{4, 3}));
    EXPECT_FALSE(uitest::saveScreenshot(editor, QStringLiteral("editor-find-bar")).isEmpty());
    // Ctrl+R, the replacement, Replace All: one step to undo.
    text()->setFocus();
    QTest::keyClick(text(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(editor->findBar()->replaceShown());
    editor->findBar()->findField()->setText(QStringLiteral("one"));
    QTest::keyClicks(editor->findBar()->replaceField(), "1");
    EXPECT_FALSE(uitest::saveScreenshot(editor, QStringLiteral("editor-find-bar-replace")).isEmpty());
    EXPECT_EQ(editor->findBar()->replaceAll(), 3u);
    EXPECT_EQ(shown(), QStringLiteral("1 two 1 two 1\nthree\n"));
    QTest::keyClick(editor->findBar()->findField(), Qt::Key_Escape);
    EXPECT_FALSE(editor->findBar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), text());
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("one two one two one\nthree\n"));
    // A regular expression with a group, whole words, match case.
    editor->findBar()->setOptions({true, false, true});
    editor->findBar()->setFindText(QStringLiteral("t(w|hre)"));
    editor->findBar()->setReplaceText(QStringLiteral("T$1"));
    EXPECT_EQ(editor->findBar()->replaceAll(), 3u);
    EXPECT_EQ(shown(), QStringLiteral("one Two one Two one\nThree\n"));
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    editor->findBar()->setOptions({false, true, false});
    editor->findBar()->setFindText(QStringLiteral("ONE"));
    EXPECT_TRUE(editor->findBar()->findNext());
    editor->findBar()->setFindText(QStringLiteral("ON"));
    EXPECT_FALSE(editor->findBar()->findNext());
    editor->findBar()->setOptions({false, false, true});
    editor->findBar()->setFindText(QStringLiteral("(unclosed"));
    EXPECT_FALSE(editor->findBar()->findNext());
    EXPECT_TRUE(editor->findBar()->statusText().startsWith(QStringLiteral("Invalid regular expression")))
        << editor->findBar()->statusText().toStdString();
    editor->findBar()->close();

    // Ctrl+/ comments the caret's line, again uncomments; Ctrl+] indents.
    select(22, 0);
    QTest::keyClick(text(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("one two one two one\n%three\n"));
    QTest::keyClick(text(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("one two one two one\nthree\n"));
    QTest::keyClick(text(), Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_NE(shown(), QStringLiteral("one two one two one\nthree\n"));
    QTest::keyClick(text(), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("one two one two one\nthree\n"));

    // A snippet's Alt key inserts it; an Alt letter no item has types nothing.
    const QString plain = shown();
    std::shared_ptr<qd::Snippet> keyed;
    QKeySequence key;
    for (QAction *action : QDOSXMainMenuManager::itemsOf(bar)) {
        if (action->property("qdSnippet").toBool() && !action->shortcut().isEmpty()) {
            key = action->shortcut();
            break;
        }
    }
    ASSERT_FALSE(key.isEmpty()) << "no snippet has a key";
    select(0, 0);
    QTest::keySequence(text(), key);
    uitest::processEvents();
    EXPECT_NE(shown(), plain) << "the snippet's key inserted nothing";
    setText(plain);
    select(0, 0);
    for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter) {
        bool taken = false;
        for (QAction *action : QDOSXMainMenuManager::itemsOf(bar)) {
            taken =
                taken || action->shortcuts().contains(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(letter))));
        }
        if (!taken) {
            QTest::keyClick(text(), Qt::Key(letter), Qt::AltModifier);
            break;
        }
    }
    EXPECT_EQ(shown(), plain) << "an Alt letter typed itself";

    // Typing \subsec slowly (the list up and its first row shown in the text
    // after each letter), then undo: the text before it, never a
    // completion's preview; redo brings back the word typed, not the
    // completion offered. The Ctrl of Ctrl+Z comes as a key of its own, as
    // from a real keyboard: it must leave the preview as it is.
    setText(QStringLiteral("A\n"));
    text()->undoStack()->clear();
    select(2, 0);
    const QString word = QStringLiteral("\\subsec");
    for (qsizetype i = 0; i < word.size(); ++i) {
        QTest::keyClick(text(), word.at(i).toLatin1());
        if (i > 0) {
            EXPECT_TRUE(uitest::spinUntil([&] { return text()->autocompleteWindowShowing(); }, 3000))
                << "no list after " << word.left(i + 1).toStdString();
        }
        uitest::processEvents();
    }
    const QString typed = shown();
    EXPECT_TRUE(typed.startsWith(QStringLiteral("A\n\\subsec"))) << typed.toStdString();
    EXPECT_NE(typed, QStringLiteral("A\n\\subsec")) << "no completion previewed in the text";
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
        uitest::processEvents();
        seen << shown();
    }
    for (const QString &state : seen) {
        EXPECT_EQ(state.toStdString(), "A\n") << "undo showed \"" << state.toStdString() << "\"";
    }
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown().toStdString(), "A\n\\subsec");
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown().toStdString(), "A\n\\subsec");
    // A Shift pressed alone while the list is up (before a capital) leaves
    // the preview a preview: Escape then takes it out of the text.
    setText(QStringLiteral("C\n"));
    select(2, 0);
    for (QChar c : QStringLiteral("\\sub")) {
        QTest::keyClick(text(), c.toLatin1());
        uitest::processEvents();
    }
    ASSERT_TRUE(uitest::spinUntil([&] { return text()->autocompleteWindowShowing(); }, 3000));
    QTest::keyPress(text(), Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(text(), Qt::Key_Shift, Qt::NoModifier);
    uitest::processEvents();
    QTest::keyClick(text(), Qt::Key_Escape);
    uitest::processEvents();
    EXPECT_EQ(shown().toStdString(), "C\n\\sub");
    // A completion accepted with Return goes back in one step.
    setText(QStringLiteral("B\n"));
    text()->undoStack()->clear();
    select(2, 0);
    for (QChar c : QStringLiteral("\\sectio")) {
        QTest::keyClick(text(), c.toLatin1());
        uitest::processEvents();
    }
    ASSERT_TRUE(text()->autocompleteWindowShowing());
    QTest::keyClick(text(), Qt::Key_Return);
    uitest::processEvents();
    EXPECT_TRUE(shown().startsWith(QStringLiteral("B\n\\section"))) << shown().toStdString();
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("B\n"));

    // The find bar's controls as a screen reader names them.
    editor->findBar()->showFind(true);
    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    QStringList names;
    for (const QJsonObject &entry : tree.objects) {
        names << entry.value(QStringLiteral("name")).toString();
    }
    for (const char *name : {"Find", "Replace With", "Previous", "Next", "Replace", "Replace All", "Match Case",
                             "Whole Words", "Regular Expression", "Close Find Bar"}) {
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    }
    // What the eye reads on the replace buttons is what a reader hears.
    for (QToolButton *button : editor->findBar()->findChildren<QToolButton *>()) {
        if (button->accessibleName().startsWith(QStringLiteral("Replace"))) {
            EXPECT_EQ(button->text().toStdString(), button->accessibleName().toStdString());
        }
    }
}

// Replace (Return in the replacement field) replaces the selection only when
// it is the match itself: with other text selected it goes on to the next
// match and changes nothing, and the next Replace replaces that match.
TEST_F(MenuCommandsDisplay, ReplaceChangesOnlyASelectionThatIsTheMatch)
{
    ZK_NEED_DISPLAY();
    open("one two one\n");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(focus(MenuPlace::Editor));
    select(0, 0);
    QTest::keyClick(text(), Qt::Key_R, Qt::ControlModifier);
    qd::FindBar *bar = editor->findBar();
    ASSERT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == bar->findField(); }, 3000));
    ASSERT_TRUE(bar->replaceShown());
    QTest::keyClicks(bar->findField(), "one");
    ASSERT_EQ(selection(), (qd::TextRange16{0, 3}));
    QTest::keyClick(bar->findField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), bar->replaceField());
    QTest::keyClicks(bar->replaceField(), "1");
    // The user selects "two" in the text (Shift+Right over it), then goes
    // back to the replacement with the pointer and presses Return.
    text()->setFocus(Qt::MouseFocusReason);
    select(4, 0);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(text(), Qt::Key_Right, Qt::ShiftModifier);
    }
    ASSERT_EQ(selection(), (qd::TextRange16{4, 3}));
    QTest::mouseClick(bar->replaceField(), Qt::LeftButton, Qt::NoModifier, bar->replaceField()->rect().center());
    ASSERT_EQ(QApplication::focusWidget(), bar->replaceField());
    QTest::keyClick(bar->replaceField(), Qt::Key_Return);
    EXPECT_EQ(shown().toStdString(), "one two one\n") << "Replace changed text that was not the match";
    EXPECT_EQ(selection(), (qd::TextRange16{8, 3}));
    // Now the selection is the match: Replace replaces it and finds the next.
    QTest::keyClick(bar->replaceField(), Qt::Key_Return);
    EXPECT_EQ(shown().toStdString(), "one two 1\n");
    EXPECT_EQ(selection(), (qd::TextRange16{0, 3}));
    bar->close();
}

// The find bar over characters beyond the Basic Multilingual Plane (an emoji,
// a mathematical letter, a Deseret capital: two units each in the editor's
// text): "." takes each whole, a whole word runs through a mathematical
// letter, case folds the Deseret letter, and Replace All keeps the pairs
// whole and goes back in one undo.
TEST_F(MenuCommandsDisplay, TheFindBarTakesCharactersBeyondTheBasicPlaneWhole)
{
    ZK_NEED_DISPLAY();
    // "a", U+1F600, "b x ", U+1D400, "x x ", U+10400, "\n".
    const QByteArray utf8 = "a\xF0\x9F\x98\x80"
                            "b x \xF0\x9D\x90\x80x x \xF0\x90\x90\x80\n";
    open(utf8);
    if (HasFatalFailure()) {
        return;
    }
    const QString original = QString::fromUtf8(utf8);
    ASSERT_TRUE(focus(MenuPlace::Editor));
    qd::FindBar *bar = editor->findBar();
    bar->showFind(true);
    auto next = [&] {
        EXPECT_TRUE(bar->findNext());
        return selection();
    };
    // ".": one character at a time, the emoji as one.
    bar->setOptions({true, false, true});
    bar->setFindText(QStringLiteral("."));
    select(0, 0);
    EXPECT_EQ(next(), (qd::TextRange16{0, 1}));
    EXPECT_EQ(next(), (qd::TextRange16{1, 2}));
    EXPECT_EQ(next(), (qd::TextRange16{3, 1}));
    // A class of letters takes the mathematical letter and what follows it.
    bar->setFindText(QStringLiteral("\\w+"));
    select(6, 0);
    EXPECT_EQ(next(), (qd::TextRange16{7, 3}));
    // The whole word "x" is not the one after the mathematical letter.
    bar->setOptions({true, true, true});
    bar->setFindText(QStringLiteral("x"));
    select(6, 0);
    EXPECT_EQ(next(), (qd::TextRange16{11, 1}));
    bar->setOptions({true, true, false});
    select(6, 0);
    EXPECT_EQ(next(), (qd::TextRange16{11, 1}));
    // The Deseret small letter finds its capital unless case counts.
    bar->setOptions({false, false, true});
    bar->setFindText(QString::fromUtf8("\xF0\x90\x90\xA8"));
    select(0, 0);
    EXPECT_EQ(next(), (qd::TextRange16{13, 2}));
    bar->setOptions({true, false, true});
    EXPECT_FALSE(bar->findNext());
    // Replace All with the character a group took: the pairs stay whole.
    bar->setOptions({true, false, true});
    bar->setFindText(QStringLiteral("(.)b"));
    bar->setReplaceText(QStringLiteral("[$1]"));
    EXPECT_EQ(bar->replaceAll(), 1u);
    EXPECT_EQ(shown().toStdString(), "a[\xF0\x9F\x98\x80] x \xF0\x9D\x90\x80x x \xF0\x90\x90\x80\n");
    bar->close();
    ASSERT_TRUE(focus(MenuPlace::Editor));
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown(), original);
}

// Rename and Move To from the File menu are followed as a move by another
// program is: the file on disk, the tab, the project's state and its
// watcher agree, and an edit writes only the new file.
TEST_F(MenuCommandsDisplay, ARenameOrAMoveFromTheMenuIsFollowedAndAnEditWritesOnlyTheNewFile)
{
    ZK_NEED_DISPLAY();
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    open();
    if (HasFatalFailure()) {
        return;
    }
    const QDir folder = QFileInfo(path).dir();
    struct Step {
        const char *action;
        QString target;
    } steps[] = {
        {"renameDocument:", folder.filePath(QStringLiteral("renamed.tex"))},
        {"moveDocument:", folder.filePath(QStringLiteral("parts/moved-again.tex"))},
    };
    folder.mkpath(QStringLiteral("parts"));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.action);
        ASSERT_TRUE(focus(MenuPlace::Editor));
        const QString target = step.target;
        menuAnswerNextDialog([target](QWidget *modal) {
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                input->setTextValue(QFileInfo(target).fileName());
                input->accept();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                menuChooseFile(dialog, target);
            }
        });
        pf::Action *action = item(step.action);
        ASSERT_NE(action, nullptr);
        action->updateEnabled();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        ASSERT_TRUE(uitest::spinUntil([&] { return controller->shownDocument()->path() == target; }, 5000))
            << "the document stayed at " << controller->shownDocument()->path().toStdString();
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(path));
        expectFollowed(target);
        if (HasFatalFailure()) {
            return;
        }
        path = target;
    }
}

// Rename onto another file of the folder: the alert says the name is taken,
// the document stays where it was and neither file changes on disk.
TEST_F(MenuCommandsDisplay, ARenameOntoAnotherExistingFileIsRefusedAndBothFilesStay)
{
    ZK_NEED_DISPLAY();
    open();
    if (HasFatalFailure()) {
        return;
    }
    const QString other = QFileInfo(path).dir().filePath(QStringLiteral("other.tex"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the other file's own text\n");
    }
    QFile mine(path);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    const QByteArray mineBefore = mine.readAll();
    mine.close();
    // The alert as the application shows it, read and dismissed by its button.
    QDOSXAlertPresenter::install();
    QString alerted;
    bool named = false;
    auto *answerer = new QTimer(qApp);
    answerer->setInterval(30);
    QObject::connect(answerer, &QTimer::timeout, answerer, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *input = qobject_cast<QInputDialog *>(modal); input && !named) {
            named = true;
            input->setTextValue(QStringLiteral("other.tex"));
            input->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            alerted = box->text() + QLatin1Char('\n') + box->informativeText();
            if (QAbstractButton *button = box->buttons().value(0)) {
                button->click();
            } else {
                box->reject();
            }
        }
    });
    answerer->start();
    ASSERT_TRUE(focus(MenuPlace::Editor));
    pf::Action *rename = item("renameDocument:");
    ASSERT_NE(rename, nullptr);
    rename->updateEnabled();
    ASSERT_TRUE(rename->isEnabled());
    rename->trigger();
    const bool shown = uitest::spinUntil([&] { return !alerted.isEmpty(); }, 5000);
    answerer->stop();
    answerer->deleteLater();
    qd::platform::setAlertPresenter(
        [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
    EXPECT_TRUE(named) << "no name was asked for";
    EXPECT_TRUE(shown) << "no alert came";
    EXPECT_TRUE(alerted.contains(QStringLiteral("\"other.tex\" exists already"))) << alerted.toStdString();
    EXPECT_EQ(controller->shownDocument()->path().toStdString(), path.toStdString());
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly)) << "the document's own file is gone";
    EXPECT_EQ(mine.readAll(), mineBefore);
    QFile kept(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the other file's own text\n"));
}

// Every line the log centre is given while it is installed.
class MenuCapturedLog : public zkc::ILogDestination {
public:
    void write(const zkc::LogMessage &message) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.push_back(message.text.stdString());
    }
    void close() override {}
    void flush() override {}
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

// The document at `moved` (renamed or moved from `path`) is followed: the
// project's root and its tab name the new file, an edit and a save write only
// the new file (no file comes back at the old path), a change another program
// makes to it comes into the editor, and the project's saved state names it.
void MenuCommandsDisplay::expectFollowed(const QString &moved)
{
    const QDir folder = QFileInfo(path).dir();
    const QDir newFolder = QFileInfo(moved).dir();
    const QStringList newBefore = newFolder.entryList(QDir::Files);
    // The project's record of its root file, and the tab (once it shows a
    // place in the file), name the new file.
    EXPECT_EQ(controller->rootFilePath(), moved);
    auto tabs = controller->workspaceController()->tabBarItems();
    ASSERT_FALSE(tabs.empty());
    const QString title = zkc::qStringFromString(tabs.front()->title());
    EXPECT_TRUE(title.isEmpty() || title == QFileInfo(moved).fileName()) << title.toStdString();
    // An edit and a save write the new file, and no file comes back at the
    // old path.
    const QStringList before = folder.entryList(QDir::Files);
    ASSERT_TRUE(focus(MenuPlace::Editor));
    select(0, 0);
    QTest::keyClicks(text(), "% edited");
    QTest::keyClick(text(), Qt::Key_Return);
    pf::Action *save = item("saveDocument:");
    ASSERT_NE(save, nullptr);
    save->updateEnabled();
    save->trigger();
    uitest::processEvents();
    EXPECT_TRUE(uitest::spinUntil([&] { return !controller->shownDocument()->isDocumentEdited(); }, 5000));
    EXPECT_EQ(folder.entryList(QDir::Files), before);
    EXPECT_EQ(newFolder.entryList(QDir::Files), newBefore);
    EXPECT_FALSE(QFileInfo::exists(path));
    QFile written(moved);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("% edited")) << "the edit is not in the moved file";
    written.close();
    // The watcher went with the file: a change another program makes to it
    // at its new place comes into the editor (the text has no unsaved edit,
    // so it is taken without a question), and nothing comes back at the old
    // path.
    const QString outside = QStringLiteral("% changed outside\n\\documentclass{article}\n");
    ASSERT_TRUE(uitest::spinUntil([&] { return !controller->shownDocument()->isDocumentEdited(); }, 5000));
    {
        QFile change(moved);
        ASSERT_TRUE(change.open(QIODevice::WriteOnly | QIODevice::Truncate));
        change.write(outside.toUtf8());
    }
    EXPECT_TRUE(uitest::spinUntil([&] { return shown() == outside; }, 10000))
        << "the editor shows " << shown().toStdString() << " after the moved file changed";
    EXPECT_EQ(folder.entryList(QDir::Files), before);
    EXPECT_EQ(newFolder.entryList(QDir::Files), newBefore);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The project's saved state names the moved file as its root and as the
    // place of its tab, so that the project opens again where it was.
    auto workspace = controller->workspaceController()->projectWorkspace();
    ASSERT_NE(workspace, nullptr);
    const QString stateFile = zkc::qStringFromString(workspace->workspaceFilePath());
    QString stateProblem;
    const bool stateAgrees = uitest::spinUntil(
        [&] {
            QFile state(stateFile);
            if (!state.open(QIODevice::ReadOnly)) {
                stateProblem = "no state file " + stateFile;
                return false;
            }
            const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
            const QString item = root.value("item").toObject().value("path").toString();
            if (QDir::cleanPath(QStringLiteral("/") + item) != moved) {
                stateProblem = "root item " + item;
                return false;
            }
            for (const QJsonValue &tab : root.value("tab_states").toArray()) {
                const QString place = tab.toObject()
                                          .value("current_editor_state")
                                          .toObject()
                                          .value("location")
                                          .toObject()
                                          .value("model_path")
                                          .toString();
                if (!place.isEmpty() && place != moved) {
                    stateProblem = "a tab at " + place;
                    return false;
                }
            }
            return true;
        },
        5000);
    EXPECT_TRUE(stateAgrees) << stateProblem.toStdString();
}

TEST_F(MenuCommandsDisplay, AFileMovedByAnotherProgramIsFollowedAndAnEditWritesOnlyTheNewFile)
{
    ZK_NEED_DISPLAY();
    auto log = std::make_shared<MenuCapturedLog>();
    zkc::LogCentre::sharedLogCentre()->addDestination(log);
    struct Uninstall {
        std::shared_ptr<MenuCapturedLog> log;
        ~Uninstall() { zkc::LogCentre::sharedLogCentre()->removeDestination(log); }
    } uninstall{log};
    open();
    if (HasFatalFailure()) {
        return;
    }
    const QDir folder = QFileInfo(path).dir();
    QDir(folder).mkpath(QStringLiteral("chapters"));
    const QString moved = folder.filePath(QStringLiteral("chapters/moved.tex"));
    ASSERT_TRUE(QFile::rename(path, moved));
    ASSERT_TRUE(uitest::spinUntil([&] { return controller->shownDocument()->path() == moved; }, 5000))
        << "the document stayed at " << controller->shownDocument()->path().toStdString();
    expectFollowed(moved);
    if (HasFatalFailure()) {
        return;
    }
    // The watching is Linux's own: no message of the run names another
    // system's mechanism.
    for (const std::string &line : log->lines()) {
        EXPECT_EQ(line.find("kqueue"), std::string::npos) << line;
    }
}

} // namespace

namespace {

TEST_F(MenuCommandsDisplay, TheSpellingPanelShowsGuessesIgnoresAWordAndChangesOne)
{
    ZK_NEED_DISPLAY();
    open("\\section{Intro} Good wrds and mroe \\ref{sec:wrdz} wrds.\n");
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(focus(MenuPlace::Editor));
    select(0, 0);
    pf::Action *panelItem = item("showGuessPanel:");
    ASSERT_NE(panelItem, nullptr);
    panelItem->updateEnabled();
    ASSERT_TRUE(panelItem->isEnabled()) << "no dictionary for Hunspell";
    panelItem->trigger();
    uitest::processEvents();
    QDialog *panel = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowTitle() == QStringLiteral("Spelling") && top->isVisible()) {
            panel = qobject_cast<QDialog *>(top);
        }
    }
    ASSERT_NE(panel, nullptr);
    auto button = [&](const char *title) {
        for (QPushButton *b : panel->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String(title)) {
                return b;
            }
        }
        return static_cast<QPushButton *>(nullptr);
    };
    auto *guesses = panel->findChild<QListWidget *>();
    ASSERT_NE(guesses, nullptr);
    EXPECT_EQ(text()->storage().substring(selection()).toStdString(), "wrds");
    EXPECT_FALSE(guesses->findItems(QStringLiteral("words"), Qt::MatchExactly).isEmpty())
        << "Hunspell's guesses lack \"words\"";
    // Ignore: the word's later use is no longer stopped at; the label's key
    // never is.
    ASSERT_NE(button("Ignore"), nullptr);
    button("Ignore")->click();
    uitest::processEvents();
    EXPECT_EQ(text()->storage().substring(selection()).toStdString(), "mroe");
    // Change: the chosen guess replaces the word in the text.
    QList<QListWidgetItem *> more = guesses->findItems(QStringLiteral("more"), Qt::MatchExactly);
    ASSERT_FALSE(more.isEmpty()) << "Hunspell's guesses lack \"more\"";
    guesses->setCurrentItem(more.front());
    button("Change")->click();
    uitest::processEvents();
    EXPECT_EQ(shown().toStdString(), "\\section{Intro} Good wrds and more \\ref{sec:wrdz} wrds.\n");
    panel->close();
    // One undo takes the change back.
    ASSERT_TRUE(focus(MenuPlace::Editor));
    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown().toStdString(), "\\section{Intro} Good wrds and mroe \\ref{sec:wrdz} wrds.\n");
}

} // namespace

namespace {

// Every item of the Snippets menu, from the menu and from its key with each
// base (Alt, then Alt+Shift): the snippet's text lands at the caret with its
// "<SELECTION>" token filled by the selected text, and one undo takes it back.
// An Alt letter no item has types nothing, with or without Shift.
TEST_F(MenuCommandsDisplay, EverySnippetLandsAtTheCaretFromItsItemAndItsKey)
{
    ZK_NEED_DISPLAY();
    // A snippet of the user's own that wraps the selection, beside the ones
    // the application ships.
    const QString folder = zkc::qStringFromString(qd::SnippetManager::snippetsDirectory());
    const QString ownFile = QDir(folder).filePath(QStringLiteral("99-Bold.snippet"));
    {
        QFile own(ownFile);
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("name: Bold Selection\ngroup: Text\nctrlkey: b\n\n\\textbf{<SELECTION>}");
    }
    struct RemoveOwn {
        QString file;
        ~RemoveOwn()
        {
            QFile::remove(file);
            qd::SnippetManager::shared()->reload();
        }
    } removeOwn{ownFile};
    qd::SnippetManager::shared()->reload();
    struct RestoreBase {
        int64_t base = qd::Settings::shared().osxSnippetsBaseHotkey();
        ~RestoreBase() { qd::Settings::shared().setOsxSnippetsBaseHotkey(base); }
    } restoreBase;
    open("Before\nword After\n");
    if (HasFatalFailure()) {
        return;
    }
    const QString base = QStringLiteral("Before\nword After\n");
    const auto snippets = qd::SnippetManager::shared()->snippets();
    ASSERT_GE(snippets.size(), 2u);
    bool wrapsSelection = false;
    // No keys first, so that each base below makes the menus again.
    qd::Settings::shared().setOsxSnippetsBaseHotkey(0);
    uitest::processEvents();
    for (int64_t keys : {2, 1}) {
        SCOPED_TRACE(keys == 1 ? "Alt keys" : "Alt+Shift keys");
        const Qt::KeyboardModifiers modifiers =
            keys == 1 ? Qt::KeyboardModifiers(Qt::AltModifier) : (Qt::AltModifier | Qt::ShiftModifier);
        // The menus are made again for the base (and with the snippet added).
        qd::Settings::shared().setOsxSnippetsBaseHotkey(keys);
        ASSERT_TRUE(uitest::spinUntil(
            [&] {
                pf::Action *own = item("snippetClicked:", snippets.back()->number());
                return own && !own->shortcut().isEmpty() && own->shortcut()[0].keyboardModifiers() == modifiers;
            },
            5000))
            << "the Snippets menu was not made again for the base key";
        for (const auto &snippet : snippets) {
            const QString name = zkc::qStringFromString(snippet->name());
            SCOPED_TRACE(name.toStdString());
            pf::Action *action = item("snippetClicked:", snippet->number());
            ASSERT_NE(action, nullptr) << "no item";
            const QString body = zkc::qStringFromString(snippet->contents());
            const qsizetype token = body.indexOf(QStringLiteral("<SELECTION>"));
            // The caret inside "word After", then "word" selected.
            for (qsizetype selected : {0, 4}) {
                const QString taken = base.mid(7, selected);
                QString wanted = body;
                if (token >= 0) {
                    wanted.replace(token, 11, taken);
                    wrapsSelection = wrapsSelection || selected > 0;
                }
                // The selection goes into the token, or is replaced by the text.
                const QString expected = base.left(7) + wanted + base.mid(7 + selected);
                const qd::TextRange16 caret = token >= 0 ? qd::TextRange16{(size_t)(7 + token), (size_t)selected}
                                                         : qd::TextRange16{(size_t)(7 + wanted.size()), 0};
                // From the menu, then from the key.
                for (bool byKey : {false, true}) {
                    if (byKey && action->shortcut().isEmpty()) {
                        EXPECT_TRUE(zkc::qStringFromString(snippet->ctrlKey()).isEmpty())
                            << "the snippet names a key its item lacks";
                        continue;
                    }
                    SCOPED_TRACE(byKey ? "by its key " + action->shortcut().toString().toStdString() : "from the menu");
                    ASSERT_TRUE(focus(MenuPlace::Editor));
                    setText(base);
                    text()->undoStack()->clear();
                    select(7, selected);
                    if (byKey) {
                        EXPECT_EQ(action->shortcut(),
                                  QKeySequence(QKeyCombination(
                                      modifiers, Qt::Key(QKeySequence::fromString(
                                                             zkc::qStringFromString(snippet->ctrlKey()).toUpper())[0]
                                                             .key()))));
                        QTest::keySequence(text(), action->shortcut());
                    } else {
                        action->updateEnabled();
                        ASSERT_TRUE(action->isEnabled());
                        action->trigger();
                    }
                    uitest::processEvents();
                    EXPECT_EQ(shown().toStdString(), expected.toStdString());
                    EXPECT_EQ(selection(), caret);
                    QTest::keyClick(text(), Qt::Key_Z, Qt::ControlModifier);
                    EXPECT_EQ(shown().toStdString(), base.toStdString()) << "one undo did not take it back";
                }
            }
        }
        // Alt letters (with Shift too) that no item has type nothing.
        ASSERT_TRUE(focus(MenuPlace::Editor));
        setText(base);
        select(7, 0);
        QString tried;
        for (Qt::KeyboardModifiers withAlt :
             {Qt::KeyboardModifiers(Qt::AltModifier), Qt::AltModifier | Qt::ShiftModifier}) {
            for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter) {
                const QKeySequence key(QKeyCombination(withAlt, Qt::Key(letter)));
                bool taken = false;
                for (QAction *any : QDOSXMainMenuManager::itemsOf(bar)) {
                    taken = taken || any->shortcuts().contains(key);
                }
                if (!taken) {
                    tried += key.toString() + QLatin1Char(' ');
                    QTest::keyClick(text(), Qt::Key(letter), withAlt);
                }
            }
        }
        uitest::processEvents();
        EXPECT_FALSE(tried.isEmpty());
        EXPECT_EQ(shown().toStdString(), base.toStdString()) << "after " << tried.toStdString();
    }
    EXPECT_TRUE(wrapsSelection) << "no snippet put the selection in its token";
}

} // namespace
