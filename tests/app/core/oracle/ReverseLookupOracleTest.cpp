// The resource database built from the installed TeX Live packages, read
// through Lookup, against dpkg -S and python3's sqlite3.
#include "app/core/Lookup.h"

#include "app/AppTestSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using zkc::String;

// Writes "name<TAB>package" for 200 files whose name one package alone
// holds, the package as dpkg -S names the owner of the file's path; then
// "#" and "key<TAB>value" for 200 keys (any) as python3's sqlite3 answers.
const char *const kScript = R"PY(
import os, random, sqlite3, subprocess, sys
database, out = sys.argv[1], sys.argv[2]
db = sqlite3.connect("file:" + database + "?mode=ro", uri=True)
counts = dict(db.execute("SELECT key, COUNT(*) FROM dictionary GROUP BY key"))
assert counts, "empty database"
packages = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${db:Status-Abbrev}\\n", "texlive*", "tex-common"],
                          capture_output=True, text=True).stdout
paths = []
for line in packages.splitlines():
    name, *status = line.split()
    if status != ["ii"]:
        continue
    for p in subprocess.run(["dpkg", "-L", name], capture_output=True, text=True).stdout.splitlines():
        if os.path.isfile(p) and not os.path.islink(p) and counts.get(os.path.basename(p)) == 1:
            paths.append(p)
rng = random.Random(48)
sample = rng.sample(sorted(set(paths)), 200)
owners = {}
for line in subprocess.run(["dpkg", "-S"] + sample, capture_output=True, text=True).stdout.splitlines():
    if line.startswith("diversion"):
        continue
    package, _, path = line.partition(": ")
    owners[path] = package
with open(out, "w") as f:
    for p in sample:
        f.write(os.path.basename(p) + "\t" + owners[p] + "\n")
    f.write("#\n")
    keys = rng.sample(sorted(counts), 200)
    for k in keys:
        row = db.execute("SELECT value FROM 'dictionary' WHERE key=?", (k,)).fetchone()
        f.write(k + "\t" + row[0] + "\n")
)PY";

TEST(ReverseLookupOracle, AnswersAsDpkgAndPythonSqlite)
{
    QD_REQUIRE_PROGRAM("python3");
    QD_REQUIRE_PROGRAM("dpkg");
    auto [installed, status] = qd::testing::runCommand(
        "dpkg-query -W -f='${db:Status-Abbrev}\\n' 'texlive*' tex-common 2>/dev/null | grep -c '^ii'");
    if (std::atoi(installed.c_str()) == 0) {
        ZK_MISSING_ORACLE() << "no TeX Live package installed";
    }
    std::string database = ZK_BINARY_DIR "/share/marqel/reverselookup.db";
    ASSERT_TRUE(std::ifstream(database).good()) << database;
    qd::testing::ScratchFolder scratch;
    std::ofstream(scratch / "oracle.py") << kScript;
    auto [output, exitStatus] = qd::testing::runCommand("python3 '" + (scratch / "oracle.py") + "' '" + database +
                                                        "' '" + (scratch / "answers.txt") + "' 2>&1");
    ASSERT_EQ(exitStatus, 0) << output;

    auto lookup = qd::Lookup::sharedLookupForPath(String(database));
    std::ifstream in(scratch / "answers.txt");
    size_t dpkgAnswers = 0, sqliteAnswers = 0;
    bool keys = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "#") {
            keys = true;
            continue;
        }
        auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string key = line.substr(0, tab), expected = line.substr(tab + 1);
        auto [value, found] = lookup->lookupKey(String(key));
        EXPECT_TRUE(found) << key;
        EXPECT_EQ(value.stdString(), expected) << key;
        ++(keys ? sqliteAnswers : dpkgAnswers);
    }
    EXPECT_EQ(dpkgAnswers, 200u);
    EXPECT_EQ(sqliteAnswers, 200u);
}

} // namespace
