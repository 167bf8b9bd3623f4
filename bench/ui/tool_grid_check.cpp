// The preferences' health check of a TeX folder (the distribution made for
// the folder, then the twelve tools of the grid read from it) against
// python3's shutil.which of the same twelve names over the same folder, in
// one run. The folder holds links to this machine's programs (its own
// kpsewhich left out, so that no search-path queries run). Cold: the first
// check in a fresh process (for us it includes biber's version probe, which
// the application asks once per program file); warm: the median of the
// next ones.
//
//     bench_ui_tool_grid_check [repetitions]

#include "bench/Median.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/typeset/TexliveDistribution.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"
#include "../Smoke.h"

namespace {

using zkbench::median;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir folder;
    QStringList names;
    int linked = 0;
    for (const char *name : QDOSXPreferencesTypesetDistributionToolMatrix::toolNames()) {
        names << QString::fromLatin1(name);
        QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty() && QFile::link(program, folder.filePath(QString::fromLatin1(name)))) {
            ++linked;
        }
    }
    std::printf("folder of %d linked tools of 12: %s\n", linked, qPrintable(folder.path()));

    zkc::String path = zkc::stringFromQString(folder.path());
    std::vector<double> ours;
    int found = 0;
    for (int i = 0; i <= repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto distribution = qd::TexliveDistribution::make(path, zkc::String(), {});
        std::vector<bool> present = QDOSXPreferencesTypesetDistributionToolMatrix::toolPresence(distribution);
        ours.push_back(double(timer.nsecsElapsed()) / 1000.0);
        found = int(std::count(present.begin(), present.end(), true));
    }

    // python3: a fresh interpreter; its first round is the cold one.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral("-c"),
                             QStringLiteral("import shutil,sys,time\nfolder=sys.argv[1]\nn=int(sys.argv[2])\n"
                                            "names=sys.argv[3:]\nfor i in range(n+1):\n"
                                            "    t=time.perf_counter_ns()\n"
                                            "    f=sum(1 for x in names if shutil.which(x, path=folder))\n"
                                            "    print((time.perf_counter_ns()-t)/1000.0, f)"),
                             folder.path(), QString::number(repetitions)} +
                     names);
    python.waitForFinished(120000);
    std::vector<double> theirs;
    int theirFound = -1;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2) {
            theirs.push_back(parts[0].toDouble());
            theirFound = parts[1].toInt();
        }
    }
    if (theirs.empty()) {
        std::printf("python3 did not run\n");
        return 1;
    }
    std::printf("tools found: ours %d, python3 %d\n", found, theirFound);
    if (zkbench::smokeRun()) {
        if (found == theirFound) {
            std::printf("smoke: the health check and shutil.which found the same %d tools\n", found);
        }
        return found == theirFound && found > 0 ? 0 : 1;
    }
    double oursWarm = median(std::vector<double>(ours.begin() + 1, ours.end()));
    double theirsWarm = median(std::vector<double>(theirs.begin() + 1, theirs.end()));
    std::printf("cold: ours %.1f us, shutil.which %.1f us, ratio %.2f\n", ours.front(), theirs.front(),
                ours.front() / theirs.front());
    std::printf("warm (median of %d): ours %.1f us, shutil.which %.1f us, ratio %.2f\n", repetitions, oursWarm,
                theirsWarm, oursWarm / theirsWarm);
    return found == theirFound ? 0 : 1;
}
