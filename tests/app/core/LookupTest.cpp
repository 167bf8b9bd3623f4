#include "app/core/Lookup.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <atomic>
#include <fstream>
#include <thread>

namespace {

using qd::Lookup;
using qd::testing::ScratchFolder;
using zkc::String;

void makeDatabase(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(LookupTest, AnswersFromTheDictionaryTable)
{
    ScratchFolder scratch;
    std::string path = scratch / "lookup.db";
    makeDatabase(path, "CREATE TABLE dictionary (key TEXT, value TEXT, extra INTEGER);"
                       "INSERT INTO dictionary VALUES ('a.sty', 'first', 1), ('a.sty', 'second', 2),"
                       "('null.sty', NULL, 3), ('', 'empty key', 4), ('\xc3\xbcni.sty', 'caf\xc3\xa9', 5),"
                       "('quote''s.sty', 'quoted', 6);");
    auto lookup = Lookup::sharedLookupForPath(String(path));
    EXPECT_EQ(Lookup::sharedLookupForPath(String(path)), lookup); // one per path
    struct Case {
        const char *key;
        const char *value;
        bool found;
    };
    const Case cases[] = {
        {"a.sty", "first", true},
        {"null.sty", "", false},
        {"missing.sty", "", false},
        {"", "empty key", true},
        {"\xc3\xbcni.sty", "caf\xc3\xa9", true},
        {"quote's.sty", "quoted", true},
        {"a.sty' OR '1'='1", "", false},
    };
    for (const auto &c : cases) {
        auto [value, found] = lookup->lookupKey(String(c.key));
        EXPECT_EQ(value.stdString(), c.value) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    // A key made for the call and gone after it.
    EXPECT_TRUE(lookup->lookupKey(String("a.") + String("sty")).second);

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto [value, found] = lookup->lookupKey(String(i % 2 ? "a.sty" : "missing"));
                if (found != (i % 2 == 1) || (found && value != "first")) {
                    ++wrong;
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong, 0);
}

TEST(LookupTest, UnusableFilesLogOnceAndFindNothing)
{
    ScratchFolder scratch;
    std::string foreign = scratch / "foreign.db";
    std::ofstream(foreign) << "this is no database\n";
    std::string otherTable = scratch / "other.db";
    makeDatabase(otherTable, "CREATE TABLE words (key TEXT, value TEXT); INSERT INTO words VALUES ('a', 'b');");
    std::string missing = scratch / "missing.db";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {missing, "Lookup::safeInit: failure to open database at path " + missing},
        {foreign, "Lookup::safeInit: failed to compile statement file is not a database"},
        {otherTable, "Lookup::safeInit: failed to compile statement no such table: dictionary"},
    };
    for (const auto &c : cases) {
        zkc::testing::LogCapture log;
        auto lookup = Lookup::sharedLookupForPath(String(c.path));
        EXPECT_EQ(log.messages(), std::vector<std::string>({c.message}));
        for (const char *key : {"a", "", "b"}) {
            auto [value, found] = lookup->lookupKey(String(key));
            EXPECT_FALSE(found);
            EXPECT_TRUE(value.isEmpty());
        }
        EXPECT_EQ(Lookup::sharedLookupForPath(String(c.path)), lookup);
        EXPECT_EQ(log.messages().size(), 1u) << "logged again";
    }
    struct stat status;
    EXPECT_NE(stat(missing.c_str(), &status), 0) << "opening made a file at the missing path";
}

} // namespace
