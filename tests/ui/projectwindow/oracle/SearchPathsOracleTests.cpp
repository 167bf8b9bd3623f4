// Where a project window's project looks for the files its sources name:
// the TeX distribution's folders as kpsewhich reports them (those of the
// local tree TEXMFLOCAL that kpsewhich names, under their kinds; the
// distribution's own trees its programs read themselves), and the user's
// folders of the preferences each under the kinds of file it holds.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/core/Settings.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/parser/FileKinds.h"
#include "app/workspace/SearchPaths.h"
#include "app/workspace/WorkspaceController.h"
#include "core/platform/qt/QtBridge.h"
#include "support/MissingOracle.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "ui/support/UiEnvironment.h"

namespace {

const bool kSearchPathFolders = uitest::isolateApplicationFolders();

// A variable of kpsewhich's; empty when it has none.
QString kpsewhichVariable(const QString &name)
{
    QProcess process;
    process.start(QStringLiteral("kpsewhich"), {QStringLiteral("-var-value=") + name});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return QString();
    }
    return QDir::cleanPath(QString::fromUtf8(process.readAllStandardOutput()).trimmed());
}

QStringList folders(const std::shared_ptr<qd::SearchPaths> &paths, long long kind)
{
    QStringList list;
    auto manager = qd::FileSystemManager::shared();
    for (const auto &item : paths->pathsForKind(kind)) {
        auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
        if (fileSystem) {
            list << QDir::cleanPath(zkc::qStringFromString(fileSystem->pathOnDiskForItem(item)));
        }
    }
    return list;
}

class SearchPathsOracle : public uitest::ProjectWindowFixture {};

TEST_F(SearchPathsOracle, TheDistributionsAndTheUsersFoldersStandUnderTheirKinds)
{
    const QString local = kpsewhichVariable(QStringLiteral("TEXMFLOCAL"));
    if (local.isEmpty() || local == QStringLiteral(".")) {
        ZK_MISSING_ORACLE() << "kpsewhich names no TEXMFLOCAL (TeX Live)";
    }
    const QString bibFolder = local + QStringLiteral("/bibtex/bib");
    const QString bstFolder = local + QStringLiteral("/bibtex/bst");
    const QString texFolder = local + QStringLiteral("/tex");
    QDir scratch(_dir.path());
    for (const char *name : {"tex", "bib", "bst", "project"}) {
        ASSERT_TRUE(scratch.mkpath(QString::fromLatin1(name)));
    }
    const QString tex = QDir::cleanPath(scratch.filePath(QStringLiteral("tex")));
    const QString bib = QDir::cleanPath(scratch.filePath(QStringLiteral("bib")));
    const QString bst = QDir::cleanPath(scratch.filePath(QStringLiteral("bst")));
    auto &settings = qd::Settings::shared();
    const zkc::String oldTex = settings.texinputsPath(), oldBib = settings.bibinputsPath(),
                      oldBst = settings.bstinputsPath();
    settings.setTexinputsPath(zkc::stringFromQString(tex));
    settings.setBibinputsPath(zkc::stringFromQString(bib));
    settings.setBstinputsPath(zkc::stringFromQString(bst));
    const QString root = scratch.filePath(QStringLiteral("project/main.tex"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\\documentclass{article}\\begin{document}\\cite{x}\\bibliography{xampl}\\end{document}\n");
    file.close();

    QDOSXProjectWindowController *window = openInWindow(root);
    auto paths = window ? window->workspaceController()->texSearchPaths() : nullptr;
    settings.setTexinputsPath(oldTex);
    settings.setBibinputsPath(oldBib);
    settings.setBstinputsPath(oldBst);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(paths);

    const QStringList tex0 = folders(paths, qd::EQDDocumentIncludeFileTypeTeX);
    const QStringList bib1 = folders(paths, qd::EQDDocumentIncludeFileTypeBibliography);
    const QStringList bib2 = folders(paths, qd::EQDDocumentIncludeFileTypeBibliographyAlternate);
    const QStringList bst5 = folders(paths, qd::EQDDocumentIncludeFileTypeBibliographyStyle);
    // The distribution's.
    EXPECT_TRUE(bib1.contains(bibFolder)) << bib1.join(' ').toStdString();
    EXPECT_TRUE(bib2.contains(bibFolder));
    EXPECT_TRUE(bst5.contains(bstFolder)) << bst5.join(' ').toStdString();
    EXPECT_TRUE(tex0.contains(texFolder)) << tex0.join(' ').toStdString();
    EXPECT_FALSE(tex0.contains(bibFolder));
    EXPECT_FALSE(tex0.contains(bstFolder));
    EXPECT_FALSE(bib1.contains(texFolder));
    // The user's, each under its own kinds only.
    EXPECT_TRUE(tex0.contains(tex));
    EXPECT_FALSE(bib1.contains(tex));
    EXPECT_FALSE(bst5.contains(tex));
    EXPECT_TRUE(bib1.contains(bib));
    EXPECT_TRUE(bib2.contains(bib));
    EXPECT_FALSE(tex0.contains(bib));
    EXPECT_FALSE(bst5.contains(bib));
    EXPECT_TRUE(bst5.contains(bst));
    EXPECT_FALSE(tex0.contains(bst));
    EXPECT_FALSE(bib1.contains(bst));
    // The project's own folder comes first for each kind.
    const QString project = QDir::cleanPath(scratch.filePath(QStringLiteral("project")));
    ASSERT_FALSE(tex0.isEmpty());
    EXPECT_EQ(tex0.front(), project);
}

} // namespace
