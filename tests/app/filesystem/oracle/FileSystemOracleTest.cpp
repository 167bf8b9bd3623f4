// The local file system against python3's os module, diff, cp and gio.
#include "app/filesystem/FileSystemTestSupport.h"
#include "core/json/JSONText.h"
#include "tests/support/MissingOracle.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace qd {
namespace {

using namespace qd::testing;

class FileSystemOracle : public LocalFixture {};

// Each folder's entries in the system's order, with what os.stat (links
// followed) says of them, and the names sorted as the listing promises: by
// the bytes of the name with ASCII capitals folded, stable.
const char *kScanScript = R"PY(
import json, os, sys
out = {}
for folder in sys.argv[1:]:
    entries = []
    for entry in os.scandir(folder):
        try:
            st = os.stat(entry.path)
            facts = {"exists": True, "dir": os.path.isdir(entry.path),
                     "mtime": st.st_mtime_ns // 1000000000, "size": st.st_size}
        except OSError:
            facts = {"exists": False}
        facts["name"] = entry.name
        entries.append(facts)
    fold = lambda name: bytes(b + 32 if 65 <= b <= 90 else b for b in name.encode())
    out[folder] = {"entries": entries, "sorted": sorted((e["name"] for e in entries), key=fold)}
json.dump(out, sys.stdout)
)PY";

TEST_F(FileSystemOracle, ListingsAndMetadataMatchPython)
{
    QD_REQUIRE_ORACLE("python3");
    makeFolder(at("tree/sub/deeper"));
    makeFolder(at("tree/.git"));
    writeFile(at("tree/main.tex"), "\\documentclass{article}");
    writeFile(at("tree/Zeta.tex"), "z");
    writeFile(at("tree/alpha.bib"), std::string(5000, 'a'));
    writeFile(at("tree/.latexmkrc"), "$pdf_mode = 1;");
    writeFile(at("tree/caf\xc3\xa9.tex"), "c");
    writeFile(at("tree/B.tex"), "");
    writeFile(at("tree/b.tex"), "bb");
    writeFile(at("tree/sub/part.tex"), "p");
    ASSERT_EQ(symlink("sub", at("tree/linked").c_str()), 0);
    ASSERT_EQ(symlink("..", at("tree/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", at("tree/dangling").c_str()), 0);
    std::vector<std::string> folders = {at("tree"),        at("tree/sub"),  at("tree/linked"),
                                        at("tree/sub/up"), at("tree/.git"), at("tree/sub/deeper")};
    int status = 0;
    std::string output = runPython(kScanScript, folders, &status);
    ASSERT_EQ(status, 0) << output;
    auto python = nlohmann::json::parse(output);
    ASSERT_EQ(python.size(), folders.size());

    for (const auto &folder : folders) {
        auto [folderItem, itemError] = fs->itemForPath(zkc::String(folder));
        ASSERT_TRUE(folderItem);
        auto [items, error] = fs->contentsOfDirectory(folderItem);
        EXPECT_FALSE(error);
        const auto &theirs = python[folder]["entries"];
        ASSERT_EQ(items.size(), theirs.size()) << folder;
        for (size_t n = 0; n < items.size(); n++) {
            const auto &entry = theirs[n];
            EXPECT_EQ(fs->nameOfItem(items[n]).stdString(), entry["name"].get<std::string>()) << folder;
            EXPECT_EQ(items[n]->path.stdString(), folder.substr(1) + "/" + entry["name"].get<std::string>());
            auto [exists, isDirectory] = fs->itemExists(items[n]);
            EXPECT_EQ(exists, entry["exists"].get<bool>()) << items[n]->path.stdString();
            auto [metadata, metadataError] = fs->metadataForItem(items[n]);
            ASSERT_EQ(bool(metadata), exists) << items[n]->path.stdString();
            if (!exists) {
                continue;
            }
            EXPECT_EQ(isDirectory, entry["dir"].get<bool>()) << items[n]->path.stdString();
            EXPECT_EQ(metadata->isDirectory, entry["dir"].get<bool>());
            EXPECT_EQ(metadata->modificationTime, entry["mtime"].get<int64_t>()) << items[n]->path.stdString();
            EXPECT_EQ(metadata->size, entry["size"].get<int64_t>()) << items[n]->path.stdString();
        }
        auto [sorted, sortError] = fs->itemsInFolder(folderItem);
        std::vector<std::string> ours;
        for (const auto &i : sorted) {
            ours.push_back(fs->nameOfItem(i).stdString());
        }
        EXPECT_EQ(ours, python[folder]["sorted"].get<std::vector<std::string>>()) << folder;
    }
}

TEST(FileSystemItemOracle, JsonRoundTripsThroughPython)
{
    QD_REQUIRE_ORACLE("python3");
    const std::pair<const char *, const char *> items[] = {
        {"", "local"},
        {"Users/ann/paper.tex", "local"},
        {"quote\"and\\backslash/tab\there.tex", "shared"},
        {"caf\xc3\xa9/\xe4\xb8\x96\xe7\x95\x8c/\xf0\x9f\x93\x84.tex", "user_abc"},
        {"line\nbreak", "connect"},
    };
    zkc::testing::ScratchFolder scratch;
    const char *script = R"PY(
import json, sys
item = json.load(open(sys.argv[1], encoding="utf-8"))
assert sorted(item.keys()) == ["file_system", "path"], item
assert item["path"] == sys.argv[2] and item["file_system"] == sys.argv[3], item
json.dump(item, sys.stdout, ensure_ascii=True)
)PY";
    for (const auto &[path, fileSystem] : items) {
        FileSystemItem item{zkc::String(path), zkc::String(fileSystem)};
        writeFile(scratch / "item.json", item.jsonString().stdString());
        int status = 0;
        std::string output = runPython(script, {scratch / "item.json", path, fileSystem}, &status);
        ASSERT_EQ(status, 0) << path << ": " << output;
        auto tree = zkc::parseJSONObjectFromString(zkc::String(output));
        ASSERT_TRUE(tree) << output;
        FileSystemItem back;
        EXPECT_FALSE(back.initWithJSONRepresentation(tree));
        EXPECT_TRUE(back == item) << output;
    }
}

TEST_F(FileSystemOracle, CopyOfTeXLivesBibtexTreeHasNoDifference)
{
    QD_REQUIRE_ORACLE("diff");
    const std::string tree = "/usr/share/texlive/texmf-dist/bibtex";
    if (!zkc::isDirectoryAtPath(zkc::String(tree))) {
        ZK_MISSING_ORACLE() << tree << " is not installed";
    }
    int calls = 0;
    fs->copyItem(itemAt(tree), fs, zkc::String(rel("bibtex")), [&](FileSystem::Item item, FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(error) << messageOf(error);
        EXPECT_TRUE(item);
    });
    EXPECT_EQ(calls, 1);
    auto [output, status] = runCommand("diff -r '" + tree + "' '" + at("bibtex") + "' 2>&1");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    auto [count, countStatus] = runCommand("find '" + at("bibtex") + "' -type f | wc -l");
    EXPECT_GT(std::stoi(count), 100) << count;
}

TEST_F(FileSystemOracle, MovedFoldersAreInTheTrashAsGioSeesIt)
{
    QD_REQUIRE_ORACLE("gio");
    QD_REQUIRE_ORACLE("dbus-run-session");
    if (access("/usr/libexec/gvfsd", X_OK) != 0) {
        ZK_MISSING_ORACLE() << "gvfs is not installed";
    }
    makeFolder(at("work/project/figures"));
    writeFile(at("work/project/main.tex"), "m");
    writeFile(at("work/project/figures/a.png"), "png");
    int calls = 0;
    fs->moveItem(itemAt(at("work/project")), fs, zkc::String(rel("moved")), [&](FileSystem::Error error) {
        calls++;
        EXPECT_FALSE(error) << messageOf(error);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(existsOnDisk(at("work/project")));
    EXPECT_EQ(readFile(at("moved/figures/a.png")), "png");

    // gio reads the Trash through gvfs's daemon, on a D-Bus session of its own.
    makeFolder(at("run"));
    makeFolder(at("home/.cache"));
    chmod(at("run").c_str(), 0700);
    std::string script = "/usr/libexec/gvfsd --replace >/dev/null 2>&1 & "
                         "for i in $(seq 50); do gio list -a trash::orig-path trash:// 2>/dev/null && break; "
                         "sleep 0.1; done; kill $! 2>/dev/null";
    std::string command = "cd '" + scratch.path() + "' && timeout 60 dbus-run-session -- env XDG_DATA_HOME='" +
                          at("data") + "' HOME='" + at("home") + "' XDG_RUNTIME_DIR='" + at("run") + "' sh -c '" +
                          script + "' 2>/dev/null";
    auto [output, status] = runCommand(command);
    EXPECT_NE(output.find("project\t"), std::string::npos) << output;
    EXPECT_NE(output.find("trash::orig-path=" + at("work/project")), std::string::npos) << output;
}

TEST_F(FileSystemOracle, CachedFolderSeesAFileThatPythonAdds)
{
    QD_REQUIRE_ORACLE("python3");
    makeFolder(at("watched"));
    writeFile(at("watched/main.tex"), "");
    auto [folder, error] = fs->cachedFolderForPath(zkc::String(at("watched")));
    ASSERT_TRUE(folder) << messageOf(error);
    ASSERT_EQ(folder->files().size(), 1u);
    int status = 0;
    runPython("import sys\nopen(sys.argv[1], 'w').write('x')\n", {at("watched/added.tex")}, &status);
    ASSERT_EQ(status, 0);
    // Nothing changes until the main loop has run the watcher's report.
    EXPECT_EQ(folder->files().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return folder->files().size() == 2; }));
    EXPECT_EQ(folder->files()[0]->path.stdString(), rel("watched/added.tex"));
}

} // namespace
} // namespace qd
