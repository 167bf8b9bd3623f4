// The shared-location file against python3's json module: what the registry
// writes python reads (sorted keys, two-space indentation, Base64 of the
// bookmark data), and files python writes, good and bad, start the registry.

#include "app/AppTestSupport.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace qd {
namespace {

using namespace qd::testing;
using Cache = LocalSharedFileSystemCache;

class SharedLocationsOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        QD_REQUIRE_PROGRAM("python3");
        root = scratch / "tree";
        file = scratch / "db/LocalSharedFileSystemCache.json";
        std::filesystem::create_directories(scratch / "db");
        // nested folders, hidden files, a file name with a quote and a
        // non-ASCII letter
        std::string script = "import os\n"
                             "r = '" +
                             root +
                             "'\n"
                             "os.makedirs(r + '/A/B')\n"
                             "os.makedirs(r + '/Th\\u00e8se \"1\"')\n"
                             "open(r + '/A/.hidden', 'w').write('h')\n"
                             "open(r + '/single.tex', 'w').write('s')\n";
        ASSERT_EQ(runPython(script).second, 0);
    }

    std::pair<std::string, int> runPython(const std::string &script)
    {
        writeFile(scratch / "script.py", script);
        return runCommand(python() + " '" + (scratch / "script.py") + "' 2>&1");
    }

    ScratchFolder scratch;
    std::string root;
    std::string file;
};

TEST_F(SharedLocationsOracle, PythonReadsTheWrittenFile)
{
    auto [cache, error] = Cache::create(zkc::String(file));
    ASSERT_FALSE(error);
    for (std::string name : {"/A/B", "/A", "/single.tex", "/Th\xc3\xa8se \"1\""}) {
        ASSERT_FALSE(cache->registerURL(zkc::String(root + name)).second) << name;
    }
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // python checks the shape, the order of records and keys, the layout it
    // would print itself, and decodes the bookmark data.
    std::string script =
        "import json, base64, sys\n"
        "r = '" +
        root +
        "'\n"
        "text = open('" +
        file +
        "', encoding='utf-8').read()\n"
        "doc = json.loads(text)\n"
        "assert list(doc) == ['urls'], doc\n"
        "urls = doc['urls']\n"
        "want = [r + '/A', r + '/A/B', r + '/single.tex', r + '/Th\\u00e8se \"1\"']\n"
        "want.sort(key=lambda p: (len(p), p))\n"
        "assert [u['virtual_path'] for u in urls] == want, [u['virtual_path'] for u in urls]\n"
        "for u in urls:\n"
        "    assert list(u) == sorted(u), list(u)\n"
        "    assert sorted(u) == ['data', 'link_date', 'physical_path', 'provenance', 'virtual_path'], u\n"
        "    assert isinstance(u['link_date'], int) and u['link_date'] > 1600000000, u\n"
        "    assert u['physical_path'] == u['virtual_path'], u\n"
        "    assert u['provenance'] == '', u\n"
        "    assert base64.b64decode(u['data'], validate=True) == ('path:' + u['virtual_path']).encode(), u\n"
        "again = json.dumps(doc, indent=2, sort_keys=True, ensure_ascii=False)\n"
        "assert text.rstrip('\\n') == again, (text, again)\n"
        "print('ok')\n";
    auto [out, status2] = runPython(script);
    EXPECT_EQ(status2, 0) << out;
    EXPECT_EQ(out, "ok\n");

    // The same file starts a second registry with the same records.
    auto [reopened, reopenError] = Cache::create(zkc::String(file));
    ASSERT_FALSE(reopenError);
    auto before = cache->allCachedURLs(), after = reopened->allCachedURLs();
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); k++) {
        EXPECT_EQ(after[k]->virtualPath, before[k]->virtualPath);
        EXPECT_EQ(after[k]->url, before[k]->url);
        EXPECT_EQ(after[k]->linkDate, before[k]->linkDate);
    }
}

TEST_F(SharedLocationsOracle, StartsFromPythonWrittenFilesLosingOnlyBadRecords)
{
    std::string script =
        "import json, base64\n"
        "r = '" +
        root +
        "'\n"
        "def d(p): return base64.b64encode(p).decode()\n"
        "urls = [\n"
        "  {'data': d(b'path:' + r.encode() + b'/A'), 'link_date': 11},\n"
        "  {'data': d(b'path:' + r.encode() + b'/A/'), 'link_date': 12},\n" // duplicate
        "  {'data': d(b'path:' + r.encode() + b'/single.tex'), 'link_date': 13, 'provenance': 'Dropbox'},\n"
        "  {'data': d(b'path:' + r.encode() + b'/A/B')},\n" // no link_date
        "  {'link_date': 14},\n"                            // no data
        "  {'data': '@@not base64@@', 'link_date': 15},\n"
        "  {'data': d(b'path:' + r.encode() + b'/caf\\xe9'), 'link_date': 16},\n" // not UTF-8
        "  {'data': d(b'path:' + r.encode() + b'/A/../../etc'), 'link_date': 17},\n"
        "  {'data': d(b'bookmark'), 'link_date': 18},\n"
        "]\n"
        "json.dump({'urls': urls}, open('" +
        file + "', 'w'), indent=4)\n";
    ASSERT_EQ(runPython(script).second, 0);
    LogCapture log;
    auto [cache, error] = Cache::create(zkc::String(file));
    ASSERT_FALSE(error);
    auto all = cache->allCachedURLs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->url.stdString(), root + "/A");
    EXPECT_EQ(all[0]->linkDate, 11);
    EXPECT_EQ(all[1]->url.stdString(), root + "/single.tex");
    EXPECT_EQ(all[1]->provenance.stdString(), "Dropbox");
}

TEST_F(SharedLocationsOracle, AFileOfTheWrongShapeIsKeptAsideByteForByte)
{
    ASSERT_EQ(runPython("import json\njson.dump({'urls': {'a': 1}}, open('" + file + "', 'w'))\n").second, 0);
    std::string original = readFile(file);
    LogCapture log;
    auto [cache, error] = Cache::create(zkc::String(file));
    ASSERT_FALSE(error);
    EXPECT_TRUE(cache->allCachedURLs().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_FALSE(cache->registerURL(zkc::String(root + "/A")).second);
    auto [out, status] = runPython("import glob, json\n"
                                   "bad = glob.glob('" +
                                   file +
                                   ".bad-*')\n"
                                   "assert len(bad) == 1, bad\n"
                                   "print(json.load(open(bad[0]))['urls']['a'])\n"
                                   "print(len(json.load(open('" +
                                   file + "'))['urls']))\n");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "1\n1\n");
}

} // namespace
} // namespace qd
