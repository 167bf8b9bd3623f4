// The shared file system against python3 and gio on a tree that python
// makes: nested linked folders, hidden files, a link out, a link loop and a
// folder nobody may read. Listings equal os.scandir, metadata os.stat; writes
// through ".." and links out leave the outside as python saw it; removal
// lands in the Trash that gio lists; a file python writes reaches a watcher.

#include "app/filesystem/FileSystemTestSupport.h"
#include "app/filesystem/LocalSharedFileSystem.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "tests/support/MissingOracle.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <set>

namespace qd {
namespace {

using namespace qd::testing;
using Cache = LocalSharedFileSystemCache;

const char *kTreeScript = R"PY(
import os, sys
root = sys.argv[1]
a = os.path.join(root, "A")
os.makedirs(os.path.join(a, "B", "deep"))
os.makedirs(os.path.join(root, "outside"))
open(os.path.join(root, "outside", "secret.tex"), "w").write("secret")
for name, text in [("main.tex", "0123456789"), (".hidden", "h"), ("Th\u00e8se.tex", "t" * 300),
                   ("B/b.tex", "bb"), ("B/.dot", ""), ("B/deep/d.tex", "d")]:
    path = os.path.join(a, name)
    open(path, "w").write(text)
os.utime(os.path.join(a, "main.tex"), (1000, 1234567890.9))
os.symlink("../outside", os.path.join(a, "out"))
os.symlink("../outside/secret.tex", os.path.join(a, "B", "outfile"))
os.symlink("loop2", os.path.join(a, "loop1"))
os.symlink("loop1", os.path.join(a, "loop2"))
os.symlink("B", os.path.join(a, "inlink"))
os.mkdir(os.path.join(a, "locked"))
open(os.path.join(a, "locked", "x.tex"), "w").write("x")
os.chmod(os.path.join(a, "locked"), 0)
print("ok")
)PY";

// Each folder's entries with what os.stat (links followed) says, and
// whether the entry's real place lies inside the location.
const char *kScanScript = R"PY(
import json, os, sys
location = os.path.realpath(sys.argv[1])
out = {}
for folder in sys.argv[2:]:
    entries = {}
    try:
        listed = list(os.scandir(folder))
    except OSError:
        listed = None
    for entry in listed or []:
        facts = {}
        try:
            st = os.stat(entry.path)
            real = os.path.realpath(entry.path)
            facts = {"exists": True, "dir": os.path.isdir(entry.path), "mtime": int(st.st_mtime),
                     "size": st.st_size, "inside": real == location or real.startswith(location + "/")}
        except OSError:
            facts = {"exists": False}
        entries[entry.name] = facts
    out[folder] = None if listed is None else entries
json.dump(out, sys.stdout)
)PY";

// Every file and folder below a folder, with a digest of each file.
const char *kDigestScript = R"PY(
import hashlib, os, sys
for base, folders, files in sorted(os.walk(sys.argv[1])):
    for name in sorted(folders):
        print("D", os.path.join(base, name))
    for name in sorted(files):
        path = os.path.join(base, name)
        print("F", path, hashlib.sha256(open(path, "rb").read()).hexdigest())
)PY";

class SharedFileSystemOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("python3")) {
            ZK_MISSING_ORACLE() << "python3 is not installed";
        }
        dataHome = std::make_unique<ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        root = scratch / "tree";
        int status = 0;
        ASSERT_EQ(runPython(kTreeScript, {root}, &status), "ok\n");
        a = root + "/A";
        auto [made, error] = Cache::create(zkc::String(scratch / "LocalSharedFileSystemCache.json"));
        ASSERT_FALSE(error);
        cache = made;
        // Nested locations: the outer one answers for both.
        ASSERT_FALSE(cache->registerURL(zkc::String(a)).second);
        ASSERT_FALSE(cache->registerURL(zkc::String(a + "/B")).second);
        fs = std::make_shared<LocalSharedFileSystem>();
        ASSERT_FALSE(fs->init(zkc::String("shared"), zkc::String("Shared"), zkc::String(), zkc::String("/"),
                              {zkc::String("/")}, nullptr));
        fs->setCache(cache);
    }
    void TearDown() override
    {
        chmod((a + "/locked").c_str(), 0755);
        dataHome.reset();
    }
    FileSystem::Item item(const std::string &path)
    {
        return std::make_shared<FileSystemItem>(zkc::String(path.substr(1)), zkc::String("shared"));
    }
    int64_t counts() { return cache->accessCount(zkc::String(a)) + cache->accessCount(zkc::String(a + "/B")); }

    ScratchFolder scratch;
    std::unique_ptr<ScopedVariable> dataHome;
    std::string root, a;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<LocalSharedFileSystem> fs;
};

TEST_F(SharedFileSystemOracle, ListingsAndMetadataMatchPython)
{
    std::vector<std::string> folders = {a, a + "/B", a + "/B/deep", a + "/inlink", a + "/locked"};
    std::vector<std::string> arguments = {a};
    arguments.insert(arguments.end(), folders.begin(), folders.end());
    auto scan = nlohmann::json::parse(runPython(kScanScript, arguments));
    LogCapture log;
    bool rootUser = geteuid() == 0;
    for (const auto &folder : folders) {
        SCOPED_TRACE(folder);
        auto [children, error] = fs->contentsOfDirectory(item(folder));
        EXPECT_FALSE(error) << messageOf(error);
        const auto &theirs = scan[folder];
        if (theirs.is_null()) {
            // A folder that cannot be read lists as empty.
            EXPECT_TRUE(children.empty());
            continue;
        }
        std::set<std::string> ours, expected;
        for (const auto &child : children) {
            ours.insert(child->path.stdString().substr(folder.size() - 1)); // "/name"
        }
        for (const auto &[name, facts] : theirs.items()) {
            expected.insert("/" + name);
            auto [meta, metaError] = fs->metadataForItem(item(folder + "/" + name));
            ASSERT_TRUE(meta);
            EXPECT_FALSE(metaError);
            auto exists = fs->itemExists(item(folder + "/" + name));
            if (!facts["exists"].get<bool>() || !facts["inside"].get<bool>()) {
                // Gone, a loop, or a place outside the location: missing.
                EXPECT_EQ(exists, std::make_pair(false, false)) << name;
                EXPECT_EQ(meta->size, 0) << name;
                continue;
            }
            bool folderEntry = facts["dir"].get<bool>();
            EXPECT_EQ(exists, std::make_pair(true, folderEntry)) << name;
            EXPECT_EQ(meta->isDirectory, folderEntry) << name;
            EXPECT_EQ(meta->modificationTime, folderEntry ? 0 : facts["mtime"].get<int64_t>()) << name;
            EXPECT_EQ(meta->size, folderEntry ? 0 : facts["size"].get<int64_t>()) << name;
        }
        EXPECT_EQ(ours, expected);
    }
    if (!rootUser) {
        EXPECT_TRUE(scan[a + "/locked"].is_null());
    }
    EXPECT_EQ(counts(), 0);
}

TEST_F(SharedFileSystemOracle, WritesThroughDotsAndLinksLeaveTheOutsideAsItWas)
{
    std::string before = runPython(kDigestScript, {root + "/outside"});
    ASSERT_NE(before.find("secret.tex"), std::string::npos);
    LogCapture log;
    std::vector<std::string> writes = {
        a + "/B/../../outside/secret.tex",
        a + "/out/secret.tex",
        a + "/out/new.tex",
        a + "/B/outfile",
        a + "/B/deep/../../../outside/new.tex",
        a + "/inlink/../../outside/new.tex",
        a + "/loop1",
        a + "/loop1/x",
    };
    for (const auto &target : writes) {
        SCOPED_TRACE(target);
        int calls = 0;
        fs->writeData(dataOf("changed"), zkc::String(target.substr(1)), true, [&](FileSystem::Error error) {
            calls++;
            EXPECT_TRUE(error);
        });
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(fs->createFileAtPath(zkc::String(target.substr(1))));
    }
    for (const auto &target :
         {a + "/B/../../outside/made", a + "/out/made", a + "/inlink/../../outside/made", a + "/out/made/deeper"}) {
        EXPECT_TRUE(fs->createDirectoryAtPath(zkc::String(target.substr(1)))) << target;
    }
    for (const auto &target : {a + "/out/secret.tex", a + "/B/../../outside/secret.tex", a + "/out",
                               a + "/inlink/../../outside/secret.tex"}) {
        auto error = fs->removeItem(item(target));
        if (target == a + "/out") {
            EXPECT_FALSE(error) << messageOf(error); // the link itself goes
        } else {
            EXPECT_TRUE(error) << target;
        }
    }
    EXPECT_FALSE(existsOnDisk(a + "/out"));
    EXPECT_EQ(runPython(kDigestScript, {root + "/outside"}), before);
    EXPECT_EQ(counts(), 0);
}

TEST_F(SharedFileSystemOracle, RemovalGoesToTheTrashThatPythonAndGioRead)
{
    ASSERT_FALSE(fs->removeItem(item(a + "/B/b.tex")));
    ASSERT_FALSE(fs->removeItem(item(a + "/B/outfile")));
    EXPECT_EQ(counts(), 0);
    // The Trash's info files as the freedesktop.org Trash layout has them.
    const char *script = R"PY(
import configparser, os, sys, urllib.parse
trash = sys.argv[1]
for name in sorted(os.listdir(os.path.join(trash, "info"))):
    info = configparser.ConfigParser(interpolation=None)
    info.read(os.path.join(trash, "info", name))
    path = urllib.parse.unquote(info["Trash Info"]["Path"])
    stored = os.path.join(trash, "files", name[:-len(".trashinfo")])
    kind = "link" if os.path.islink(stored) else "file"
    print(kind, path, info["Trash Info"]["DeletionDate"][:2])
)PY";
    std::string real = std::filesystem::canonical(a + "/B").string();
    EXPECT_EQ(runPython(script, {scratch / "data/Trash"}),
              "file " + real + "/b.tex 20\nlink " + real + "/outfile 20\n");
    EXPECT_EQ(readFile(root + "/outside/secret.tex"), "secret");

    if (!haveProgram("gio") || !haveProgram("dbus-run-session") || access("/usr/libexec/gvfsd", X_OK) != 0) {
        ZK_MISSING_ORACLE() << "gio with gvfs is not installed";
    }
    makeFolder(scratch / "run");
    makeFolder(scratch / "home/.cache");
    chmod((scratch / "run").c_str(), 0700);
    std::string gio = "/usr/libexec/gvfsd --replace >/dev/null 2>&1 & "
                      "for i in $(seq 50); do gio list -a trash::orig-path trash:// 2>/dev/null && break; "
                      "sleep 0.1; done; kill $! 2>/dev/null";
    std::string command = "cd '" + scratch.path() + "' && timeout 60 dbus-run-session -- env XDG_DATA_HOME='" +
                          (scratch / "data") + "' HOME='" + (scratch / "home") + "' XDG_RUNTIME_DIR='" +
                          (scratch / "run") + "' sh -c '" + gio + "' 2>/dev/null";
    auto [output, status] = runCommand(command);
    EXPECT_NE(output.find("trash::orig-path=" + real + "/b.tex"), std::string::npos) << output;
    EXPECT_NE(output.find("trash::orig-path=" + real + "/outfile"), std::string::npos) << output;
}

TEST_F(SharedFileSystemOracle, AFilePythonWritesReachesTheWatcher)
{
    auto [watcher, error] = fs->createWatcher(zkc::String(a + "/B/deep"));
    ASSERT_TRUE(watcher) << messageOf(error);
    std::atomic<int> calls{0};
    auto token = watcher->observable()->addObserverBlock([&] { calls++; });
    int status = 0;
    runPython("import sys\nopen(sys.argv[1], 'w').write('x')\n", {a + "/B/deep/added.tex"}, &status);
    ASSERT_EQ(status, 0);
    // Reports come on the main loop only.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    // The outer location serves the nested one: its access is the one held.
    EXPECT_EQ(cache->accessCount(zkc::String(a)), 1);
    watcher.reset();
    EXPECT_EQ(counts(), 0);
}

} // namespace
} // namespace qd
