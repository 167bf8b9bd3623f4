// The Typesetting pane against this machine's TeX Live, python3 and small
// fake programs: the health check against python3's shutil.which; a custom
// folder without pdflatex (python3 reads "texbin" back); Biber's cache with
// Debian's biber and fakes that name other folders; shared TeX folders found
// by kpsewhich and used by pdflatex through the TeX Live road; letter
// ordering against makeindex -l; the issue level against a real log.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "app/typeset/oracle/TexliveOracleSupport.h"
#include "support/MissingOracle.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationsTab.h"
#include "ui/preferences/QDOSXDirectoryPathTokenField.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"
#include "ui/preferences/QDOSXPreferencesTypesettingGeneralPrefsTab.h"
#include "ui/preferences/TypesettingPrefsSupport.h"
#include "ui/support/PreferencesSupport.h"

namespace {

using namespace typesetprefstest;
namespace fs = std::filesystem;

QString python()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// python3's answers, one line each.
QStringList pythonLines(const QString &program, const QStringList &arguments = {})
{
    QProcess process;
    process.start(python(), QStringList{QStringLiteral("-c"), program} + arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList toolNames()
{
    QStringList names;
    for (const char *name : QDOSXPreferencesTypesetDistributionToolMatrix::toolNames()) {
        names << QString::fromLatin1(name);
    }
    return names;
}

// What the grid shows, as "name:1" or "name:0".
QStringList gridOf(QDOSXPreferencesExternalTypesetterTab *tab)
{
    QStringList shown;
    for (auto *view : tab->healthCheckMatrix()->statusViews()) {
        shown << view->title() + (view->isValid() ? QStringLiteral(":1") : QStringLiteral(":0"));
    }
    return shown;
}

// shutil.which of each name in the folder, the same way.
QStringList whichOf(const QString &folder)
{
    return pythonLines(QStringLiteral("import shutil,sys\nfor n in sys.argv[2:]:\n"
                                      "    print(n + (':1' if shutil.which(n, path=sys.argv[1]) else ':0'))"),
                       QStringList{folder} + toolNames());
}

using TypesettingOracle = FreshTypesettingSettings;

TEST_F(TypesettingOracle, TheHealthCheckIsWhatShutilWhichFinds)
{
    if (python().isEmpty())
        ZK_MISSING_ORACLE() << "python3 is not installed";
    QString system = systemTexFolder();
    if (system.isEmpty())
        ZK_MISSING_ORACLE() << "pdflatex is not installed";

    // The machine's own distribution, found as the application finds it.
    QTemporaryDir root;
    auto manager = managerBelow(root.path());
    QDOSXPreferencesExternalTypesetterTab tab(1, manager);
    tab.updateTexBaseDirectory(system);
    EXPECT_EQ(tab.activeDistributionLabel()->text(), system);
    EXPECT_EQ(gridOf(&tab), whichOf(system));

    // A folder python3 makes of links to every tool but biber.
    QTemporaryDir made;
    pythonLines(QStringLiteral("import os,shutil,sys\nfor n in sys.argv[3:] + ['kpsewhich']:\n"
                               "    p = shutil.which(n, path=sys.argv[1])\n"
                               "    if p and n != 'biber': os.symlink(p, os.path.join(sys.argv[2], n))"),
                QStringList{system, made.path()} + toolNames());
    tab.updateTexBaseDirectory(made.path());
    EXPECT_EQ(tab.activeDistributionLabel()->text(), made.path());
    QStringList expected = whichOf(system);
    expected.replace(toolNames().indexOf(QStringLiteral("biber")), QStringLiteral("biber:0"));
    EXPECT_EQ(gridOf(&tab), expected);
    EXPECT_EQ(gridOf(&tab), whichOf(made.path()));
    EXPECT_FALSE(tab.healthCheckMatrix()->allToolsPresent());
    EXPECT_TRUE(tab.healthCheckIconImageView()->pixmap().isNull());
    EXPECT_EQ(tab.healthCheckMatrix()
                  ->statusView(QStringLiteral("biber"))
                  ->titleLabel()
                  ->palette()
                  .color(QPalette::WindowText),
              QColor(0xd7, 0x26, 0x1e));
    // Set by hand and not among the detected ones: last in the pop-up,
    // after a separator, and selected.
    QComboBox *popup = tab.distributionListPopup();
    EXPECT_EQ(popup->currentText(), made.path());
    EXPECT_EQ(popup->currentIndex(), popup->count() - 1);

    // A custom folder without pdflatex: "texbin" removed, the manager falls
    // back (here to nothing it detected).
    QTemporaryDir empty;
    tab.updateTexBaseDirectory(empty.path());
    auto texbin = prefstest::pythonValue(prefstest::userDefaultsFile(), QStringLiteral("texbin"));
    PREFS_NEED_PYTHON(texbin);
    EXPECT_EQ(*texbin, "ABSENT");
    EXPECT_EQ(tab.activeDistributionLabel()->text(), QStringLiteral("None"));
    EXPECT_EQ(manager->removedTexbin().stdString(), empty.path().toStdString());

    // With the system folder detected, the same falls back to it and
    // "texbin" names it.
    auto detecting = [&] {
        qd::TexliveDiscovery discovery;
        discovery.environment = {{zkc::String("PATH"), zkc::stringFromQString(system)}};
        return qd::TexliveDistributionManager::create(discovery);
    }();
    QDOSXPreferencesExternalTypesetterTab detected(1, detecting);
    detected.updateTexBaseDirectory(empty.path());
    EXPECT_EQ(detected.activeDistributionLabel()->text(), system);
    EXPECT_EQ(prefstest::pythonValue(prefstest::userDefaultsFile(), QStringLiteral("texbin")).value_or(""),
              "\"" + system.toStdString() + "\"");
    EXPECT_EQ(detected.distributionListPopup()->currentText(), system);
}

// ----- Biber's cache

struct BiberCase {
    const char *name;
    // What the fake biber prints for --cache ("SYSTEM": Debian's own biber).
    QString answer;
    long button;  // the answer to the question: 0 delete, 1 cancel
    bool asked;   // whether the question comes
    bool deleted; // whether the cache folder is gone afterwards
};

class BiberCache : public TypesettingOracle {
protected:
    void SetUp() override
    {
        TypesettingOracle::SetUp();
        _oldTmp = qgetenv("TMPDIR");
        // Biber's folders live in a temporary folder of the test's own.
        qputenv("TMPDIR", _tmp.path().toUtf8());
    }
    void TearDown() override
    {
        if (_oldTmp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", _oldTmp);
        }
        TypesettingOracle::TearDown();
    }
    // A TeX folder with pdflatex and the given biber.
    QString texFolder(const QString &name, const QByteArray &biber)
    {
        QString folder = _folders.filePath(name);
        QDir().mkpath(folder);
        QFile::link(systemTexFolder() + QStringLiteral("/pdflatex"), folder + QStringLiteral("/pdflatex"));
        if (biber == "SYSTEM") {
            QFile::link(systemTexFolder() + QStringLiteral("/biber"), folder + QStringLiteral("/biber"));
        } else {
            writeScript(folder + QStringLiteral("/biber"), biber);
        }
        return folder;
    }
    // Presses the button and waits for the outcome's alert.
    QString press(QDOSXPreferencesExternalTypesetterTab &tab, prefstest::AlertRecorder &alerts)
    {
        size_t before = alerts.shown.size();
        tab.deleteBiberCacheButton()->click();
        // Over when the outcome is told, or when the question was declined.
        uitest::spinUntil(
            [&] {
                for (size_t i = before; i < alerts.shown.size(); ++i) {
                    bool declined = alerts.answer != 0 && alerts.shown[i].title == zkc::String("Delete Biber's cache?");
                    if (alerts.shown[i].title.hasPrefix("Biber's cache was") || declined) {
                        return !tab.biberCacheWorkRunning();
                    }
                }
                return false;
            },
            20000);
        QStringList titles;
        for (size_t i = before; i < alerts.shown.size(); ++i) {
            titles << zkc::qStringFromString(alerts.shown[i].title);
        }
        return titles.join(QStringLiteral(" | "));
    }

    QByteArray _oldTmp;
    QTemporaryDir _tmp;
    QTemporaryDir _folders;
};

QByteArray fakeBiber(const QString &answer, int sleepSeconds = 0)
{
    QByteArray script = "case \"$1\" in\n--version) echo 'biber version: 2.19'; exit 0;;\n--cache)";
    if (sleepSeconds) {
        script += " sleep " + QByteArray::number(sleepSeconds) + ";";
    }
    script += " printf '%s\\n' '" + answer.toUtf8() + "'; exit 0;;\nesac\nexit 0\n";
    return script;
}

TEST_F(BiberCache, OnlyBibersOwnCacheFolderIsDeletedAfterTheUserAgrees)
{
    if (python().isEmpty())
        ZK_MISSING_ORACLE() << "python3 is not installed";
    if (systemTexFolder().isEmpty())
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    prefstest::AlertRecorder alerts;
    QTemporaryDir root;
    QDOSXPreferencesExternalTypesetterTab tab(1, managerBelow(root.path()));

    // python3 makes biber's folders: par-x/cache-y, a linked cache, a cache
    // holding a link to a folder outside.
    QString outside = _folders.filePath(QStringLiteral("outside"));
    pythonLines(QStringLiteral("import os,sys\nt, o = sys.argv[1], sys.argv[2]\n"
                               "os.makedirs(os.path.join(t, 'par-x', 'cache-y', 'inc'))\n"
                               "os.makedirs(os.path.join(t, 'par-l'))\n"
                               "os.makedirs(o)\nopen(os.path.join(o, 'keep.txt'), 'w').write('kept')\n"
                               "os.symlink(o, os.path.join(t, 'par-l', 'cache-linked'))\n"
                               "os.makedirs(os.path.join(t, 'par-i', 'cache-i'))\n"
                               "os.symlink(o, os.path.join(t, 'par-i', 'cache-i', 'lib'))\n"),
                {_tmp.path(), outside});
    QString cache = _tmp.filePath(QStringLiteral("par-x/cache-y"));
    QString linked = _tmp.filePath(QStringLiteral("par-l/cache-linked"));
    QString holding = _tmp.filePath(QStringLiteral("par-i/cache-i"));

    const std::vector<BiberCase> cases = {
        {"Debian's biber", QStringLiteral("SYSTEM"), 0, false, false},
        {"the home folder", _home.path(), 0, false, false},
        {"a sentence", QStringLiteral("No cache - you are not running the PAR::Packer executable"), 0, false, false},
        {"nothing", QString(), 0, false, false},
        {"a linked cache", linked, 0, false, false},
        {"declined", cache, 1, true, false},
        {"its cache", cache, 0, true, true},
        {"a cache holding a link", holding, 0, true, true},
    };
    int index = 0;
    for (const BiberCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer == QStringLiteral("SYSTEM") && !QFileInfo::exists(systemTexFolder() + QStringLiteral("/biber"))) {
            continue;
        }
        QString folder = texFolder(QStringLiteral("tex%1").arg(index++),
                                   c.answer == QStringLiteral("SYSTEM") ? QByteArray("SYSTEM") : fakeBiber(c.answer));
        tab.updateTexBaseDirectory(folder);
        ASSERT_EQ(tab.activeDistributionLabel()->text(), folder);
        alerts.answer = c.button;
        QString titles = press(tab, alerts);
        EXPECT_EQ(titles.contains(QStringLiteral("Delete Biber's cache?")), c.asked) << titles.toStdString();
        EXPECT_EQ(titles.endsWith(QStringLiteral("Biber's cache was deleted")), c.deleted) << titles.toStdString();
        if (!c.asked) {
            EXPECT_TRUE(titles.endsWith(QStringLiteral("Biber's cache was not deleted"))) << titles.toStdString();
        }
        // The home folder, the link's target and the outside file survive.
        EXPECT_TRUE(QFileInfo::exists(_home.path(QStringLiteral("Documents"))));
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
        EXPECT_TRUE(tab.deleteBiberCacheButton()->isEnabled());
    }
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(_tmp.filePath(QStringLiteral("par-x"))));
    EXPECT_FALSE(QFileInfo::exists(holding));
}

TEST_F(BiberCache, TheWindowAnswersWhileBiberTakesItsTime)
{
    if (systemTexFolder().isEmpty())
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    prefstest::AlertRecorder alerts;
    QTemporaryDir root;
    QDOSXPreferencesExternalTypesetterTab tab(1, managerBelow(root.path()));
    tab.view()->show();
    QString folder = texFolder(QStringLiteral("slow"), fakeBiber(_home.path(), 3));
    tab.updateTexBaseDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    tab.deleteBiberCacheButton()->click();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(tab.biberCacheWorkRunning());
    EXPECT_FALSE(tab.deleteBiberCacheButton()->isEnabled());
    // Keys typed meanwhile are taken at once.
    tab.environmentSourceShellTextField()->setFocus();
    QTest::keyClicks(tab.environmentSourceShellTextField(), QStringLiteral("/bin/sh"));
    uitest::processEvents();
    EXPECT_EQ(qd::Settings::shared().environmentSourceShell().stdString(), "/bin/sh");
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_TRUE(tab.biberCacheWorkRunning());
    EXPECT_TRUE(uitest::spinUntil([&] { return !tab.biberCacheWorkRunning() && !alerts.shown.empty(); }, 20000));
    EXPECT_TRUE(tab.deleteBiberCacheButton()->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(_home.path(QStringLiteral("Documents"))));
}

// ----- the TeX Live road

bool haveTools(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return false;
        }
    }
    return true;
}

// A one-document project typeset through the TeX Live road.
struct RoadProject {
    qd::testing::ScratchFolder dir;
    qd::testing::TexliveOracleDistribution distribution{dir / "defaults"};
    qd::testing::TexliveOracleProject project;

    explicit RoadProject(const std::string &source, bool index = false)
    {
        fs::create_directories(dir / "doc");
        qd::testing::writeFile(dir / "doc/main.tex", source);
        project.files->docs = {std::make_shared<qd::testing::FakeDocument>(dir / "doc/main.tex")};
        project.files->space->temporaryFolder = dir / "tmp";
        project.config = qd::testing::makeConfig(
            [&](qd::TypesetParams &p) {
                p.setFormat(1);
                p.setTypesetEngine(2);
                p.setIndexingEngine(2);
                // The intermediate files beside the sources.
                p.setHiddenDirectory(false);
                if (index)
                    p.setIndexerRuns({qd::IndexerRun::indexRun(zkc::String())});
            },
            false);
    }
    std::string path(const std::string &name) { return dir / ("doc/" + name); }
};

TEST_F(TypesettingOracle, ASharedTexFolderReachesKpsewhichAndPdflatex)
{
    if (!haveTools({"pdflatex", "kpsewhich", "pdftotext"}))
        ZK_MISSING_ORACLE() << "pdflatex, kpsewhich and pdftotext are needed";
    QTemporaryDir root;
    QDOSXPreferencesSharedLocationsTab tab(4, false);
    QTemporaryDir shared;
    QDir(shared.path()).mkpath(QStringLiteral("tex"));
    QString sty = shared.filePath(QStringLiteral("tex/zksharedpkg.sty"));
    QFile file(sty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\ProvidesPackage{zksharedpkg}\n\\newcommand\\zkshared{Shared macro works}\n");
    file.close();

    // Typed into the list with an unrelated folder first.
    QDOSXDirectoryPathTokenField *field = tab.inputView(0)->field();
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), root.path() + QStringLiteral(":") + shared.filePath(QStringLiteral("tex")));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QString setting = zkc::qStringFromString(qd::Settings::shared().texinputsPath());
    ASSERT_EQ(setting, root.path() + QStringLiteral(":") + shared.filePath(QStringLiteral("tex")));

    // kpsewhich finds the package with TEXINPUTS built from the setting.
    QProcess kpsewhich;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEXINPUTS"), setting + QStringLiteral(":"));
    kpsewhich.setProcessEnvironment(environment);
    kpsewhich.start(QStringLiteral("kpsewhich"), {QStringLiteral("zksharedpkg.sty")});
    kpsewhich.waitForFinished(30000);
    EXPECT_EQ(QString::fromUtf8(kpsewhich.readAllStandardOutput()).trimmed(), sty);

    // pdflatex, through the TeX Live road, uses it; without the setting the
    // same document fails.
    const std::string source = "\\documentclass{article}\n\\usepackage{zksharedpkg}\n\\begin{document}\n"
                               "\\zkshared\n\\end{document}\n";
    RoadProject with(source);
    auto job = with.project.typeset();
    EXPECT_NE(qd::testing::pdfText(with.path("main.pdf")).find("Shared macro works"), std::string::npos);
    qd::Settings::shared().setTexinputsPath(zkc::String());
    RoadProject without(source);
    without.project.typeset();
    EXPECT_EQ(qd::testing::pdfText(without.path("main.pdf")).find("Shared macro works"), std::string::npos);
}

TEST_F(TypesettingOracle, LetterOrderingGivesWhatMakeindexDashLGives)
{
    if (!haveTools({"pdflatex", "makeindex"}))
        ZK_MISSING_ORACLE() << "pdflatex and makeindex are needed";
    QTemporaryDir root;
    QDOSXPreferencesTypesettingGeneralPrefsTab tab(3, false);
    // "Letter Ordering", chosen by keyboard.
    tab.view()->show();
    ASSERT_TRUE(prefstest::tabTo(tab.view(), tab.indexOrderingPopup()));
    prefstest::press({Qt::Key_Down});
    ASSERT_EQ(qd::Settings::shared().indexOrdering(), 2);

    RoadProject project("\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n\\begin{document}\n"
                        "Animals\\index{seal}\\index{sea lion}\\index{sea horse}\\index{seahorse}.\n"
                        "\\printindex\n\\end{document}\n",
                        true);
    project.project.typeset();
    std::string ours = qd::testing::readFile(project.path("main.ind"));
    ASSERT_FALSE(ours.empty());
    // makeindex -l on the same entries.
    fs::copy_file(project.path("main.idx"), project.dir / "peer.idx");
    auto [output, status] = qd::testing::runCommand("cd '" + project.dir.path() + "' && makeindex -q -l peer.idx");
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(ours, qd::testing::readFile(project.dir / "peer.ind"));
    auto [plain, plainStatus] =
        qd::testing::runCommand("cd '" + project.dir.path() + "' && makeindex -q -o plain.ind peer.idx");
    ASSERT_EQ(plainStatus, 0) << plain;
    EXPECT_NE(ours, qd::testing::readFile(project.dir / "plain.ind"));
}

TEST_F(TypesettingOracle, SplitHairsReportsARealLogsOverfullBoxes)
{
    if (!haveTools({"pdflatex"}))
        ZK_MISSING_ORACLE() << "pdflatex is not installed";
    QDOSXPreferencesTypesettingGeneralPrefsTab tab(3, false);
    const std::string source = "\\documentclass{article}\n\\begin{document}\n"
                               "\\hbox to 2cm{This line is much too long for its box}\n\\end{document}\n";
    auto overfull = [](const std::shared_ptr<qd::TypesetJob> &job) {
        int count = 0;
        for (const auto &issue : job->result()->log()->allIssues()) {
            if (issue->message().stdString().find("Overfull") != std::string::npos) {
                ++count;
            }
        }
        return count;
    };
    RoadProject errorsOnly(source);
    EXPECT_EQ(overfull(errorsOnly.project.typeset()), 0);
    tab.typesetIssueLevelPopup()->activated(2);
    ASSERT_EQ(qd::Settings::shared().typesetIssueLevel(), 2);
    RoadProject splitHairs(source);
    EXPECT_GT(overfull(splitHairs.project.typeset()), 0);
}

} // namespace
