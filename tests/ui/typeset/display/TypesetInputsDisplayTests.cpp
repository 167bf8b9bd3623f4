// What a project window's typesets read, changed from the windows a user
// has: a BibTeX folder set in the Preferences window's Shared Files tab is
// read by the next typeset of the project already open, and one put in its
// place is read by the typeset after (pdftotext of each PDF).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTest>

#include "app/core/Settings.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"
#include "app/workspace/Workspace.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationsTab.h"
#include "ui/preferences/QDOSXDirectoryPathTokenField.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"
#include "ui/support/AlertRecorder.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/UiEnvironment.h"
#include "ui/viewer/ProjectViewerSupport.h"

namespace {

const bool kTypesetInputsDisplayFolders = uitest::isolateApplicationFolders();

// pdftotext's words of the PDF, one space between them.
QString pdfWords(const QString &pdf)
{
    auto text = uitest::runOracle(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    return text ? QString::fromUtf8(*text).simplified() : QString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class TypesetInputsDisplay : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        _alerts.answer = 1;
    }
    void TearDown() override
    {
        qd::Settings::shared().setBibinputsPath(_bibinputs);
        if (auto *preferences = QDOSXPreferences::sharedPreferences()) {
            preferences->preferencesWindow()->hide();
        }
        uitest::ProjectWindowFixture::TearDown();
    }
    // The Preferences window, opened as its menu item opens it, on the
    // Typesetting pane's Shared Files tab; its list of BibTeX folders.
    QDOSXDirectoryPathTokenField *openBibFolders()
    {
        QDOSXPreferences *preferences = QDOSXPreferences::sharedPreferences();
        preferences->showWindow();
        preferences->openTexDistributionPane();
        EXPECT_TRUE(uitest::spinUntil([&] { return preferences->preferencesWindow()->isVisible(); }, 10000));
        QDOSXPreferencesTypesettingPane *pane = preferences->typesettingPane();
        if (!pane || !pane->locationsTab()) {
            ADD_FAILURE() << "no Shared Files tab";
            return nullptr;
        }
        pane->tabView()->setCurrentWidget(pane->locationsTab()->view());
        uitest::processEvents();
        auto *view = pane->locationsTab()->inputView(1);
        return view ? view->field() : nullptr;
    }
    void closePreferences()
    {
        QDOSXPreferences *preferences = QDOSXPreferences::sharedPreferences();
        preferences->preferencesWindow()->close();
        EXPECT_TRUE(uitest::spinUntil([&] { return !preferences->preferencesWindow()->isVisible(); }, 10000));
    }
    zkc::String _bibinputs = qd::Settings::shared().bibinputsPath();
    // The offer to create the missing database in the project's folder
    // (made when the project's parse finds the \bibliography) is declined,
    // as by a user whose database is elsewhere: an empty one there would be
    // read before any folder's.
    uitest::AlertRecorder _alerts;
};

// On the built-in engine's road and on pdflatex's (BibTeX run again for
// the new folder although no source changed).
TEST_F(TypesetInputsDisplay, ABibFolderSetInThePreferencesWindowIsReadByTheNextTypeset)
{
    ZK_NEED_DISPLAY();
    PROJECTVIEWER_NEED_ENGINE();
    for (const char *program : {"pdftotext", "pdflatex", "bibtex"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            ZK_MISSING_ORACLE() << program << " is needed";
        }
    }
    for (const char *shelf : {"alpha", "beta"}) {
        QString title = QString::fromLatin1(shelf) == QStringLiteral("alpha") ? QStringLiteral("Alphatreatise")
                                                                              : QStringLiteral("Betatreatise");
        writeFile(_dir.filePath(QStringLiteral("%1/zkshelf.bib").arg(QString::fromLatin1(shelf))),
                  QStringLiteral("@book{knuth, author={Donald Knuth}, title={%1}, publisher={Addison-Wesley}, "
                                 "year={1984}}\n")
                      .arg(title)
                      .toUtf8());
    }
    struct Road {
        const char *name;
        int64_t engine;
    } roads[] = {{"built-in engine", 1}, {"pdflatex", 2}};
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        qd::Settings::shared().setBibinputsPath(zkc::String());
        const QString root = _dir.filePath(QStringLiteral("paper-%1/main.tex").arg(road.engine));
        writeFile(root, "\\documentclass{article}\n\\begin{document}\nThe wombat cites \\cite{knuth}.\n"
                        "\\bibliographystyle{plain}\n\\bibliography{zkshelf}\n\\end{document}\n");
        QDOSXProjectWindowController *controller = openInWindow(root);
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->qdWindow()));
        auto settings = controller->workspaceController()->projectWorkspace()->typesetSettings();
        settings->setAutosenseRequirementsOn(false);
        settings->params()->setBehaviour(0);
        settings->params()->setTypesetEngine(road.engine);
        settings->params()->setFormat(1);
        settings->params()->setBibliographyEngine(road.engine == 1 ? 1 : 2);
        // The run the project's parse finds for the document (named here:
        // the parse is not waited for).
        settings->params()->setBibliographyRuns({qd::BibliographyRun::make(zkc::String("main"))});
        controller->workspaceController()->updateTypesetConfiguration();
        uitest::processEvents();

        // No folder holds the database: the citation stays unresolved.
        QString pdf = projectviewer::typesetThroughMenu(controller);
        ASSERT_FALSE(pdf.isEmpty());
        QString words = pdfWords(pdf);
        ASSERT_TRUE(words.contains(QStringLiteral("The wombat cites"))) << words.toStdString();
        ASSERT_FALSE(words.contains(QStringLiteral("treatise"))) << words.toStdString();

        // The folder typed into the BibTeX list of the Preferences window.
        QDOSXDirectoryPathTokenField *field = openBibFolders();
        ASSERT_NE(field, nullptr);
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), _dir.filePath(QStringLiteral("alpha")));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        ASSERT_EQ(field->paths(), QStringList{_dir.filePath(QStringLiteral("alpha"))});
        ASSERT_EQ(zkc::qStringFromString(qd::Settings::shared().bibinputsPath()),
                  _dir.filePath(QStringLiteral("alpha")));
        closePreferences();
        pdf = projectviewer::typesetThroughMenu(controller);
        words = pdfWords(pdf);
        EXPECT_TRUE(words.contains(QStringLiteral("Alphatreatise"))) << words.toStdString();

        // Another folder in its place: Delete on the listed one, the other
        // typed.
        field = openBibFolders();
        ASSERT_NE(field, nullptr);
        field->tokenList()->setFocus();
        field->tokenList()->setCurrentRow(0);
        QTest::keyClick(field->tokenList(), Qt::Key_Delete);
        ASSERT_TRUE(field->paths().isEmpty());
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), _dir.filePath(QStringLiteral("beta")));
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        closePreferences();
        pdf = projectviewer::typesetThroughMenu(controller);
        words = pdfWords(pdf);
        EXPECT_TRUE(words.contains(QStringLiteral("Betatreatise"))) << words.toStdString();
        EXPECT_FALSE(words.contains(QStringLiteral("Alphatreatise"))) << words.toStdString();
        controller->qdWindow()->close();
    }
}

} // namespace
