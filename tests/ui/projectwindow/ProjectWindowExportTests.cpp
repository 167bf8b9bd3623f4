// What takes a project out of its window, on Qt's offscreen platform: the
// share popover's entries per mode, worked by the keyboard into the export
// panels; the zip read back by python3's zipfile; an exported folder that
// pdflatex turns into the same text as the project's PDF; an export into
// the project refused; printing the PDF and the source to a file, read back
// by pdftotext; the PDF mailed through an xdg-email stand-in, from a folder
// that outlives the run; the build script made beside the root and opened
// here; the translation of a LaTeX root refused.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPrintDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "app/core/AppController.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/core/platform/AlertPresenter.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/projectwindow/toolbar/QDOSXProjectWindowToolbar.h"
#include "ui/projectwindow/toolbar/QDOSXShareButton.h"
#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kExportTestFolders = uitest::isolateApplicationFolders();

const char *kTwoPages = "\\documentclass{article}\n\\begin{document}\nAlpha beta gamma.\n\\newpage\n"
                        "Delta epsilon zeta.\n\\end{document}\n";

class ProjectExport : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        // Alerts are answered at once and remembered.
        qd::platform::setAlertPresenter([this](const qd::platform::AlertPresentation &shown) {
            _alerts << zkc::qStringFromString(shown.title);
            return qd::platform::AlertAnswer();
        });
    }

    QDOSXProjectWindowController *openProject(const QString &folder, const char *text = kTwoPages)
    {
        QDir().mkpath(_dir.filePath(folder));
        _root = QDir(_dir.filePath(folder)).filePath(QStringLiteral("main.tex"));
        QFile file(_root);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        std::shared_ptr<qd::WorkspaceController> opened;
        bool answered = false;
        QDOSXDocumentController::shared()->openPath(_root, [&](std::shared_ptr<qd::WorkspaceController> c, QString) {
            opened = c;
            answered = true;
        });
        EXPECT_TRUE(uitest::spinUntil([&] { return answered; }));
        return opened ? QDOSXProjectWindowController::forWorkspaceController(opened) : nullptr;
    }

    static QString typeset(QDOSXProjectWindowController *controller)
    {
        bool finished = false;
        QString pdf;
        controller->setTypesetFinishedHandler([&](QString path, QString) {
            finished = true;
            pdf = path;
        });
        controller->qdWindow()->projectToolbar()->typesetAction()->trigger();
        EXPECT_TRUE(uitest::spinUntil([&] { return finished; }, 60000));
        controller->setTypesetFinishedHandler(nullptr);
        return pdf;
    }

    // Answers the next file panel by the keyboard: the path typed into its
    // name field, then Return (or Escape when the path is empty).
    static void answerPanel(const QString &path, bool *answered, QString *suggested = nullptr)
    {
        QTimer::singleShot(100, [path, answered, suggested] {
            auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!panel) {
                answerPanel(path, answered, suggested);
                return;
            }
            *answered = true;
            QWidget *field = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!field) {
                field = panel->focusWidget();
            }
            if (auto *edit = qobject_cast<QLineEdit *>(field); edit && suggested) {
                *suggested = edit->text();
            }
            if (path.isEmpty()) {
                QTest::keyClick(field, Qt::Key_Escape);
                return;
            }
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, path);
            // The first Return may only take the completer's proposal:
            // Return again while the panel stays open.
            QPointer<QFileDialog> open(panel);
            QPointer<QWidget> typed(field);
            QTest::keyClick(field, Qt::Key_Return);
            pressReturnWhileOpen(open, typed, 20);
        });
    }

    static void pressReturnWhileOpen(QPointer<QFileDialog> open, QPointer<QWidget> field, int tries)
    {
        QTimer::singleShot(100, [open, field, tries] {
            if (open && open->isVisible() && field && tries > 0) {
                QTest::keyClick(field, Qt::Key_Return);
                pressReturnWhileOpen(open, field, tries - 1);
            }
        });
    }

    // pdftotext's text of each page, white space folded.
    static QStringList pagesText(const QString &pdf)
    {
        auto out =
            uitest::runOracle(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QStringList pages;
        if (!out) {
            return pages;
        }
        for (const QString &page : QString::fromUtf8(*out).split(QLatin1Char('\f'))) {
            QString folded = page.simplified();
            if (!folded.isEmpty()) {
                pages << folded;
            }
        }
        return pages;
    }

    // Answers the next print panel by the keyboard: its printer set to the
    // PDF file printer, the file's path typed, Return. Records the panel's
    // title.
    static void answerPrintPanel(const QString &path, QString *title)
    {
        QTimer::singleShot(100, [path, title] {
            auto *panel = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!panel) {
                answerPrintPanel(path, title);
                return;
            }
            *title = panel->windowTitle();
            auto *printers = panel->findChild<QComboBox *>(QStringLiteral("printers"));
            if (printers) {
                printers->setFocus();
                // The file printer is the list's last entry.
                QTest::keyClick(printers, Qt::Key_End);
            }
            auto *name = panel->findChild<QLineEdit *>(QStringLiteral("filename"));
            if (name && name->isEnabled()) {
                name->setFocus();
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, path);
            }
            QTest::keyClick(name ? static_cast<QWidget *>(name) : panel, Qt::Key_Return);
        });
    }

    // An xdg-email stand-in on PATH that writes its arguments one a line
    // to the file returned.
    QString installMailStub()
    {
        const QString record = _stub.filePath(QStringLiteral("args.txt"));
        QFile script(_stub.filePath(QStringLiteral("xdg-email")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(record).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        _path = qgetenv("PATH");
        qputenv("PATH", _stub.path().toUtf8() + ":" + _path);
        return record;
    }

    // A folder that stands where a file is to be written: nothing, root
    // included, can put a file there, and what it holds must stay.
    QString blockedPath(const QString &name)
    {
        const QString path = _dir.filePath(name);
        QDir().mkpath(path);
        QFile keep(QDir(path).filePath(QStringLiteral("keep")));
        EXPECT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("kept");
        return path;
    }

    static QString python()
    {
        return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                     : QStringLiteral("python3");
    }

    void TearDown() override
    {
        if (!_path.isNull()) {
            qputenv("PATH", _path);
        }
        ProjectExport::TearDownBase();
    }
    void TearDownBase()
    {
        qd::platform::setAlertPresenter(
            [](const qd::platform::AlertPresentation &) { return qd::platform::AlertAnswer(); });
        uitest::ProjectWindowFixture::TearDown();
    }

    QTemporaryDir _stub;
    QByteArray _path;

    QString _root;
    QStringList _alerts;
};

TEST_F(ProjectExport, ShareEntriesFollowTheModeAndTheKeyboardExportsAZip)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        auto entries = shareEntriesForMode(mode);
        ASSERT_EQ(entries.size(), mode == 0 ? 6u : 7u);
        EXPECT_EQ(entries[0].title, QStringLiteral("Show PDF in File Manager..."));
        if (mode == 1) {
            EXPECT_EQ(entries.back().action, "exportProjectAsZipIncludingIntermediate:");
        } else if (mode == 2) {
            EXPECT_EQ(entries.back().action, "exportTeXTranslation:");
        }
        QDOSXShareActionsView popover(mode, nullptr);
        EXPECT_EQ(popover.height(), 24 * static_cast<int>(entries.size()) + 35);
    }

    QDOSXProjectWindowController *controller = openProject(QStringLiteral("zipped"));
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    QDOSXProjectWindowToolbar *bar = window->projectToolbar();
    // LaTeX typeset live: mode 1; on request: mode 0.
    auto params = controller->workspaceController()->projectWorkspace()->typesetSettings()->params();
    params->setBehaviour(2);
    EXPECT_EQ(window->shareButtonTypesetType(), 1);
    params->setBehaviour(0);
    EXPECT_EQ(window->shareButtonTypesetType(), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^main \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.zip$"))
                    .match(controller->zipName())
                    .hasMatch())
        << controller->zipName().toStdString();
    // The overflow form holds the same entries.
    bar->shareMenu()->aboutToShow();
    ASSERT_EQ(bar->shareMenu()->actions().size(), 6);
    EXPECT_EQ(bar->shareMenu()->actions()[4]->text(), QStringLiteral("Export project as Zip..."));

    // Share button, Down four times, Return: the zip panel; a name typed,
    // Return: the archive.
    QDOSXShareActionsView *popover = bar->showSharePopover();
    ASSERT_NE(popover, nullptr);
    // It takes the keyboard as its window is activated (which the window
    // system does in its own time).
    ASSERT_TRUE(uitest::spinUntil([&] { return QApplication::focusWidget() == popover->list(); }, 5000));
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(popover->list(), Qt::Key_Down);
    }
    EXPECT_EQ(popover->list()->currentRow(), 4);
    const QString zip = _dir.filePath(QStringLiteral("out/project.zip"));
    QDir().mkpath(_dir.filePath(QStringLiteral("out")));
    bool answered = false;
    answerPanel(zip, &answered);
    QTest::keyClick(popover->list(), Qt::Key_Return);
    ASSERT_TRUE(uitest::spinUntil([&] { return answered; }, 10000));
    ASSERT_TRUE(uitest::spinUntil([&] { return QFile::exists(zip) && !window->isShowingBlockingMessage(); }, 20000));
    EXPECT_TRUE(_alerts.isEmpty()) << _alerts.join('|').toStdString();

    auto listing = uitest::runOracle(
        QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import zipfile,sys\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"), zip});
    ZK_ORACLE_OR_SKIP(listing, "python3");
    EXPECT_TRUE(QString::fromUtf8(*listing).contains(QStringLiteral("main.tex"))) << listing->toStdString();

    // A panel cancelled with Escape writes nothing.
    const int before = QDir(_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size();
    answered = false;
    answerPanel(QString(), &answered);
    controller->performAction("exportProjectAsZip:", nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(QDir(_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), before);
}

TEST_F(ProjectExport, FolderExportRecompilesAndRefusesTheProjectItself)
{
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("folder"));
    ASSERT_NE(controller, nullptr);
    // Into the project's folder or one inside it: refused, nothing copied.
    QDir().mkpath(_dir.filePath(QStringLiteral("folder/inside")));
    controller->exportFolderTo(_dir.filePath(QStringLiteral("folder")), false);
    controller->exportFolderTo(_dir.filePath(QStringLiteral("folder/inside")), false);
    EXPECT_TRUE(uitest::spinUntil([&] { return _alerts.count(QStringLiteral("Choose another folder")) == 2; }, 5000));
    EXPECT_TRUE(_alerts.contains(QStringLiteral("Choose another folder")))
        << _alerts.join('|').toStdString() << " exported " << controller->lastExportedRoot().toStdString();
    EXPECT_FALSE(QFileInfo::exists(_dir.filePath(QStringLiteral("folder/inside/main"))));

    // A folder outside: the copy goes into a new folder named after the
    // root file.
    QDir().mkpath(_dir.filePath(QStringLiteral("copies")));
    controller->exportFolderTo(_dir.filePath(QStringLiteral("copies")), false);
    ASSERT_TRUE(uitest::spinUntil([&] { return !controller->lastExportedRoot().isEmpty(); }, 20000));
    const QString copied = controller->lastExportedRoot();
    EXPECT_TRUE(copied.startsWith(_dir.filePath(QStringLiteral("copies/main")))) << copied.toStdString();
    ASSERT_TRUE(QFile::exists(copied));

    // pdflatex turns the copy into the text the original gives.
    const QString pdflatex = QStandardPaths::findExecutable(QStringLiteral("pdflatex"));
    ZK_ORACLE_OR_SKIP(pdflatex.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "pdflatex");
    auto compile = [&](const QString &tex) {
        QProcess run;
        run.setWorkingDirectory(QFileInfo(tex).absolutePath());
        run.start(pdflatex, {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("-halt-on-error"),
                             QFileInfo(tex).fileName()});
        run.waitForFinished(120000);
        return QFileInfo(tex).absolutePath() + QLatin1Char('/') + QFileInfo(tex).completeBaseName() +
               QStringLiteral(".pdf");
    };
    QTemporaryDir original;
    QFile::copy(_root, original.filePath(QStringLiteral("main.tex")));
    const QStringList expected = pagesText(compile(original.filePath(QStringLiteral("main.tex"))));
    ZK_ORACLE_OR_SKIP(expected.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "pdftotext");
    EXPECT_EQ(pagesText(compile(copied)), expected);
}

TEST_F(ProjectExport, PrintingToAFileKeepsThePagesAndTheSourceLines)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("print"));
    ASSERT_NE(controller, nullptr);
    const QString pdf = typeset(controller);
    ASSERT_TRUE(QFile::exists(pdf));
    const QStringList original = pagesText(pdf);
    ZK_ORACLE_OR_SKIP(original.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "pdftotext");

    QTemporaryDir out;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(200);
        printer.setOutputFileName(out.filePath(QStringLiteral("printed.pdf")));
        ASSERT_TRUE(controller->printPDFFile(pdf, &printer));
    }
    EXPECT_EQ(pagesText(out.filePath(QStringLiteral("printed.pdf"))), original);
    // A PDF that cannot be read prints nothing and says so.
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("nothing.pdf")));
        EXPECT_FALSE(controller->printPDFFile(_root, &printer));
    }

    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("source.pdf")));
        ASSERT_TRUE(controller->printSourceText(&printer));
        QPageLayout layout = printer.pageLayout();
        EXPECT_EQ(layout.margins(QPageLayout::Point), QMarginsF(72, 72, 72, 90));
    }
    const QString source = pagesText(out.filePath(QStringLiteral("source.pdf"))).join(QLatin1Char(' '));
    for (const char *line : {"\\documentclass{article}", "Alpha beta gamma.", "\\end{document}"}) {
        EXPECT_TRUE(source.contains(QLatin1String(line))) << line << "\n" << source.toStdString();
    }
}

TEST_F(ProjectExport, MailedPdfWaitsInThePrivateCacheAndTheBuildScriptOpensHere)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("mail"));
    ASSERT_NE(controller, nullptr);
    QTemporaryDir stub;
    const QString record = stub.filePath(QStringLiteral("args.txt"));
    QFile script(stub.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(record).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", stub.path().toUtf8() + ":" + path);
    ASSERT_TRUE(QFile::exists(typeset(controller)));
    controller->performAction("emailProjectOutputPDF:", nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return QFile::exists(record) && QFileInfo(record).size() > 0; }, 20000));
    qputenv("PATH", path);
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("--attach"));
    const QString attached = lines[1];
    EXPECT_TRUE(QFile::exists(attached));
    // Not in the temporary folder (emptied when the application ends) but
    // in the user's own cache, readable by the user alone.
    EXPECT_TRUE(attached.startsWith(qEnvironmentVariable("XDG_CACHE_HOME"))) << attached.toStdString();
    EXPECT_EQ(QFileInfo(QFileInfo(attached).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());

    // The build script is made beside the root and opened in a window of
    // this application: never run.
    const QString buildScript = QFileInfo(_root).absolutePath() + QStringLiteral("/main.qdbuild");
    EXPECT_EQ(controller->localBuildScriptPath(), buildScript);
    controller->performAction("openLocalBuildScript:", nullptr);
    EXPECT_TRUE(QFile::exists(buildScript));
    EXPECT_FALSE(QFileInfo(buildScript).isExecutable());
    EXPECT_TRUE(uitest::spinUntil(
        [&] {
            for (const auto &open : qd::AppController::shared()->openWorkspaceControllers()) {
                auto *window = QDOSXProjectWindowController::forWorkspaceController(open);
                if (window && window->qdWindow()->accessibleDescription() == buildScript) {
                    return true;
                }
            }
            return false;
        },
        10000));

    // A LaTeX root has no translation to export: refused, no panel.
    _alerts.clear();
    controller->performAction("exportTeXTranslation:", nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return !_alerts.isEmpty(); }, 5000));
    EXPECT_EQ(_alerts, QStringList{QStringLiteral("Nothing to translate")});
}

TEST_F(ProjectExport, ThePdfExportsThroughItsPanelAndAFailedExportIsSaid)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("exportpdf"));
    ASSERT_NE(controller, nullptr);
    const QString pdf = typeset(controller);
    ASSERT_TRUE(QFile::exists(pdf));
    const QStringList original = pagesText(pdf);
    ZK_ORACLE_OR_SKIP(original.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "pdftotext");

    QStringList written;
    controller->setExportFinishedHandler([&](QString path) { written << path; });
    // By the keyboard: the command, a name typed into its panel, Return.
    QDir().mkpath(_dir.filePath(QStringLiteral("out")));
    const QString copy = _dir.filePath(QStringLiteral("out/copy.pdf"));
    bool answered = false;
    QString suggested;
    answerPanel(copy, &answered, &suggested);
    EXPECT_TRUE(controller->performAction("exportPDF:", nullptr));
    EXPECT_TRUE(answered);
    EXPECT_EQ(suggested, QStringLiteral("Unsaved.pdf"));
    ASSERT_TRUE(uitest::spinUntil([&] { return !written.isEmpty(); }, 60000));
    EXPECT_EQ(written, QStringList{copy});
    EXPECT_EQ(pagesText(copy), original);
    EXPECT_TRUE(_alerts.isEmpty()) << _alerts.join('|').toStdString();

    // Where nothing can be written, the PDF and the zip say so; what stood
    // there stays.
    struct Case {
        const char *name;
        bool zip;
        const char *alert;
    };
    for (const Case &c : {Case{"blocked.pdf", false, "The PDF was not exported"},
                          Case{"blocked.zip", true, "The project was not exported"}}) {
        SCOPED_TRACE(c.name);
        const QString blocked = blockedPath(QLatin1String(c.name));
        written.clear();
        _alerts.clear();
        if (c.zip) {
            controller->exportZipTo(blocked, false);
        } else {
            controller->exportPDFTo(blocked);
        }
        // The alert is posted to the main queue as the export reports back.
        ASSERT_TRUE(uitest::spinUntil([&] { return !written.isEmpty() && !_alerts.isEmpty(); }, 60000));
        uitest::processEvents();
        EXPECT_EQ(written, QStringList{QString()});
        EXPECT_EQ(_alerts, QStringList{QLatin1String(c.alert)});
        QFile keep(QDir(blocked).filePath(QStringLiteral("keep")));
        ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
        EXPECT_EQ(keep.readAll(), QByteArray("kept"));
        EXPECT_FALSE(controller->qdWindow()->isShowingBlockingMessage());
    }
    controller->setExportFinishedHandler(nullptr);
}

TEST_F(ProjectExport, PrintCommandsGoThroughThePrintPanelByKeyboard)
{
    PROJECTVIEWER_NEED_ENGINE();
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("printpanel"));
    ASSERT_NE(controller, nullptr);
    const QString pdf = typeset(controller);
    ASSERT_TRUE(QFile::exists(pdf));
    const QStringList original = pagesText(pdf);
    ZK_ORACLE_OR_SKIP(original.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "pdftotext");
    QDOSXProjectWindow *window = controller->qdWindow();
    window->show();
    QApplication::setActiveWindow(window);
    window->editorPane()->focus();
    uitest::processEvents();

    // Ctrl+P from the editor: the PDF's pages, printed to a file.
    const QString printed = _dir.filePath(QStringLiteral("printed.pdf"));
    QString title;
    answerPrintPanel(printed, &title);
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(keys, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(uitest::spinUntil([&] { return !title.isEmpty() && QFileInfo(printed).size() > 0; }, 30000))
        << title.toStdString();
    EXPECT_EQ(title, QStringLiteral("Print PDF"));
    EXPECT_EQ(pagesText(printed), original);

    // The source's command: its lines on paper.
    const QString source = _dir.filePath(QStringLiteral("source.pdf"));
    title.clear();
    answerPrintPanel(source, &title);
    EXPECT_TRUE(controller->performAction("printLatex:", nullptr));
    ASSERT_TRUE(uitest::spinUntil([&] { return QFileInfo(source).size() > 0; }, 30000));
    EXPECT_EQ(title, QStringLiteral("Print Source"));
    const QString text = pagesText(source).join(QLatin1Char(' '));
    EXPECT_TRUE(text.contains(QStringLiteral("Delta epsilon zeta."))) << text.toStdString();
    EXPECT_TRUE(_alerts.isEmpty()) << _alerts.join('|').toStdString();
}

TEST_F(ProjectExport, AMailedZipWaitsInThePrivateCacheWithTheProject)
{
    const QString record = installMailStub();
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("mailzip"));
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->performAction("emailProjectAsZip:", nullptr));
    ASSERT_TRUE(uitest::spinUntil([&] { return QFileInfo(record).size() > 0; }, 20000))
        << _alerts.join('|').toStdString();
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("--attach"));
    const QString zip = lines[1];
    EXPECT_TRUE(zip.startsWith(qEnvironmentVariable("XDG_CACHE_HOME"))) << zip.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/main \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d( \\d+)?\\.zip$"))
                    .match(zip)
                    .hasMatch())
        << zip.toStdString();
    auto listing = uitest::runOracle(
        python(),
        {QStringLiteral("-c"),
         QStringLiteral("import zipfile,sys\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))"), zip});
    ZK_ORACLE_OR_SKIP(listing, "python3");
    // The project's files sit in a folder named after the root.
    EXPECT_TRUE(QString::fromUtf8(*listing).split(QLatin1Char('\n')).contains(QStringLiteral("main/main.tex")))
        << listing->toStdString();
    EXPECT_TRUE(_alerts.isEmpty()) << _alerts.join('|').toStdString();
}

TEST_F(ProjectExport, AMarkdownRootExportsItsLaTeXTranslation)
{
    QDir().mkpath(_dir.filePath(QStringLiteral("markdown")));
    const QString root = _dir.filePath(QStringLiteral("markdown/notes.md"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Field notes\n\nSome *emphasised* words and a list:\n\n- first\n- second\n");
    file.close();
    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    auto model = controller->workspaceController()->rootDocumentModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->sourceKind(), 1);
    const QString expected = zkc::qStringFromString(model->typesettableSource());
    ASSERT_FALSE(expected.isEmpty());

    const QString out = _dir.filePath(QStringLiteral("translation.tex"));
    bool answered = false;
    QString suggested;
    answerPanel(out, &answered, &suggested);
    EXPECT_TRUE(controller->performAction("exportTeXTranslation:", nullptr));
    EXPECT_TRUE(answered);
    EXPECT_EQ(suggested, QStringLiteral("notes.tex"));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(text.contains(QStringLiteral("Field notes")));
    EXPECT_TRUE(_alerts.isEmpty()) << _alerts.join('|').toStdString();
}

TEST_F(ProjectExport, SyncKeysMoveThePdfToTheEditorAndTheEditorToThePdf)
{
    PROJECTVIEWER_NEED_ENGINE();
    // A first page of 60 source lines, a second of one: the editor scrolls.
    QByteArray source("\\documentclass{article}\n\\begin{document}\n");
    for (int line = 1; line <= 60; ++line) {
        source += QStringLiteral("Alpha line %1.\n").arg(line).toUtf8();
    }
    source += "\\newpage\nDelta epsilon zeta.\n\\end{document}\n";
    QDOSXProjectWindowController *controller = openProject(QStringLiteral("sync"), source.constData());
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    window->resize(1000, 500);
    const QString pdf = typeset(controller);
    ASSERT_TRUE(QFile::exists(pdf));
    // The built-in engine writes no SyncTeX data yet: pdflatex -synctex=1
    // writes the PDF and its data over the project's, which the window is
    // then told of as of a finished typeset.
    const QString pdflatex = QStandardPaths::findExecutable(QStringLiteral("pdflatex"));
    ZK_ORACLE_OR_SKIP(pdflatex.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("y")),
                      "pdflatex");
    QProcess run;
    run.setWorkingDirectory(QFileInfo(_root).absolutePath());
    run.start(pdflatex, {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("-synctex=1"),
                         QStringLiteral("-output-directory=") + QFileInfo(pdf).absolutePath(), _root});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_TRUE(QFile::exists(QFileInfo(pdf).absolutePath() + QStringLiteral("/main.synctex.gz")));
    controller->workspaceController()->typesetOutputDidChange(zkc::stringFromQString(pdf));
    qd::DocumentViewer *viewer = projectviewer::paneViewer(controller);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(uitest::spinUntil([&] { return viewer->displayingDocument() && viewer->numberOfPages() == 2; }, 20000));
    auto editor = controller->workspaceController()->editorController();
    ASSERT_NE(editor, nullptr);
    const QString text = QString::fromUtf8(source);

    window->show();
    QApplication::setActiveWindow(window);
    window->editorPane()->focus();
    uitest::processEvents();
    auto press = [&](Qt::KeyboardModifiers modifiers) {
        QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(keys, Qt::Key_D, modifiers);
        uitest::processEvents();
    };
    // Ctrl+D: the PDF goes to the page of the editor's selection.
    editor->setSelectedRange(zkc::Range(text.indexOf(QStringLiteral("Delta")), 5));
    press(Qt::ControlModifier);
    EXPECT_TRUE(uitest::spinUntil([&] { return viewer->currentPageEstimationPosition().page == 1; }, 5000))
        << viewer->currentPageEstimationPosition().page;
    // At once back: the next jump is not lost to anything the first left
    // running.
    editor->setSelectedRange(zkc::Range(text.indexOf(QStringLiteral("Alpha line 3.")), 5));
    press(Qt::ControlModifier);
    EXPECT_TRUE(uitest::spinUntil([&] { return viewer->currentPageEstimationPosition().page == 0; }, 5000))
        << viewer->currentPageEstimationPosition().page;
    // A typeset's output arriving (as one may between two jumps) has its
    // SyncTeX data read on a worker thread: a jump asked for before that
    // read ends is made once it ends, not dropped. Nothing runs the event
    // loop between the new output and the key, so the read is still on.
    controller->workspaceController()->typesetOutputDidChange(zkc::stringFromQString(pdf));
    editor->setSelectedRange(zkc::Range(text.indexOf(QStringLiteral("Delta")), 5));
    press(Qt::ControlModifier);
    EXPECT_TRUE(uitest::spinUntil([&] { return viewer->currentPageEstimationPosition().page == 1; }, 10000))
        << viewer->currentPageEstimationPosition().page;
    // Two jumps while it reads: the later one is made.
    controller->workspaceController()->typesetOutputDidChange(zkc::stringFromQString(pdf));
    editor->setSelectedRange(zkc::Range(text.indexOf(QStringLiteral("Delta")), 5));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_D, Qt::ControlModifier);
    editor->setSelectedRange(zkc::Range(text.indexOf(QStringLiteral("Alpha line 3.")), 5));
    press(Qt::ControlModifier);
    EXPECT_TRUE(uitest::spinUntil([&] { return viewer->currentPageEstimationPosition().page == 0; }, 10000))
        << viewer->currentPageEstimationPosition().page;

    // Ctrl+Shift+D: the editor goes to the PDF's page: the second page's
    // source lies past the first page's 60 lines.
    editor->setSelectedRange(zkc::Range(text.indexOf(QStringLiteral("Delta")), 5));
    press(Qt::ControlModifier);
    ASSERT_TRUE(uitest::spinUntil([&] { return viewer->currentPageEstimationPosition().page == 1; }, 5000));
    window->editorPane()->setInterpolatedLineAtTopOfEditor(0);
    window->editorPane()->focus();
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(uitest::spinUntil([&] { return window->editorPane()->interpolatedLineAtTopOfEditor() > 30; }, 5000))
        << window->editorPane()->interpolatedLineAtTopOfEditor();
}

} // namespace
