// The purge of timed copies over an archive that python3 writes with its own
// "%f" names; python3 lists what is left.
#include "app/core/BackupManager.h"

#include "app/AppTestSupport.h"
#include "app/core/BackupTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using zkc::String;

const char *const kMakeArchive = R"PY(
import os, sys
root, r = sys.argv[1], 1800000000
h, d = 3600, 86400
copies = {
    "home/u/thesis/main": [r - 600.25, r - 1800, r - 2 * h - 600, r - 2 * h - 2400, r - 3 * d - 2 * h,
                           r - 3 * d - 20 * h, r - 30 * d, r - 3 * d, r + 500],
    "home/u/thesis/intro": [r - 9600, r - 9000],
    "home/u/v1.2/a": [r - 5 * h - 10, r - 5 * h - 20],
}
for doc, stamps in copies.items():
    for t in stamps:
        path = os.path.join(root, "%s.%f.tex" % (doc, t))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").write(doc)
# A mirrored project folder whose name looks like an old copy, with files.
os.makedirs(os.path.join(root, "home/u/paper.2020.1.final/sub"), exist_ok=True)
open(os.path.join(root, "home/u/paper.2020.1.final/sub/x.tex"), "w").write("keep")
# One whose name is exactly that of an expired copy (six decimals).
os.makedirs(os.path.join(root, "home/u/scans.1500000000.000000.old"), exist_ok=True)
open(os.path.join(root, "home/u/scans.1500000000.000000.old/page.txt"), "w").write("keep")
# Names the purge never rebuilds: one decimal, no extension.
open(os.path.join(root, "home/u/thesis/main.1000.5.tex"), "w").write("odd")
open(os.path.join(root, "home/u/thesis/notes.1000.500000."), "w").write("no extension")
)PY";

const char *const kList = R"PY(
import os, sys
root = sys.argv[1]
for folder, dirs, files in os.walk(root):
    for f in files:
        print(os.path.relpath(os.path.join(folder, f), root))
)PY";

std::vector<std::string> listing(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(BackupPurgeOracle, KeepsTheNewestOfEachSpanAndNeverAFolder)
{
    QD_REQUIRE_PROGRAM("python3");
    qd::testing::ScratchFolder scratch;
    std::string archive = scratch / "Editor-Archive";
    std::ofstream(scratch / "make.py") << kMakeArchive;
    std::ofstream(scratch / "list.py") << kList;
    auto [made, status] = qd::testing::runCommand("python3 '" + (scratch / "make.py") + "' '" + archive + "' 2>&1");
    ASSERT_EQ(status, 0) << made;
    auto before = listing(qd::testing::runCommand("python3 '" + (scratch / "list.py") + "' '" + archive + "'").first);
    ASSERT_EQ(before.size(), 17u);

    auto manager = std::make_shared<qd::BackupManager>(String(archive), nullptr);
    manager->setClock([] { return 1800000000.75; });
    manager->purgeBackups();
    manager.reset(); // the queued purge keeps it alive
    qd::testing::flushBackupQueue();

    auto after = listing(qd::testing::runCommand("python3 '" + (scratch / "list.py") + "' '" + archive + "'").first);
    // clang-format off
    std::vector<std::string> expected = {
        "home/u/paper.2020.1.final/sub/x.tex",
        "home/u/scans.1500000000.000000.old/page.txt",
        "home/u/thesis/intro.1799991000.000000.tex",
        "home/u/thesis/main.1000.5.tex",
        "home/u/thesis/main.1799733600.000000.tex",   // R - 3 d 2 h: newest of [R-4d, R-3d)
        "home/u/thesis/main.1799740800.000000.tex",   // exactly R - 3 d: its own span
        "home/u/thesis/main.1799992200.000000.tex",   // R - 2 h 10 min
        "home/u/thesis/main.1799998200.000000.tex",   // R - 30 min
        "home/u/thesis/main.1799999399.750000.tex",   // R - 10 min 0.25 s
        "home/u/thesis/main.1800000500.000000.tex",   // in the future: recent
        "home/u/thesis/notes.1000.500000.",
        "home/u/v1.2/a.1799981990.000000.tex",
    };
    // clang-format on
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

} // namespace
