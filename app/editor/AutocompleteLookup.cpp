#include "app/editor/AutocompleteLookup.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"

#include <sqlite3.h>

namespace qd {

namespace {

zkc::String lastMessage(sqlite3 *database)
{
    return zkc::String(database ? sqlite3_errmsg(database) : "out of memory");
}

} // namespace

std::shared_ptr<AutocompleteLookup> AutocompleteLookup::shared()
{
    static std::once_flag once;
    static std::shared_ptr<AutocompleteLookup> lookup;
    std::call_once(once, [] {
        // Without a support folder the priorities live in a private
        // temporary database for the run (SQLite's empty file name).
        zkc::String folder = applicationSupportDirectory();
        lookup = lookupForPath(folder.isEmpty() ? zkc::String()
                                                : folder.stringByAppendingPathComponent(zkc::String("priority.db")));
    });
    return lookup;
}

std::shared_ptr<AutocompleteLookup> AutocompleteLookup::lookupForPath(const zkc::String &path)
{
    static std::mutex mutex;
    // Never destroyed: a use may still run while the process ends.
    static auto *registry = new std::map<zkc::String, std::shared_ptr<AutocompleteLookup>>();
    std::lock_guard<std::mutex> lock(mutex);
    auto found = registry->find(path);
    if (found != registry->end()) {
        return found->second;
    }
    auto lookup = std::make_shared<AutocompleteLookup>();
    lookup->initWithPath(path);
    (*registry)[path] = lookup;
    return lookup;
}

AutocompleteLookup::~AutocompleteLookup()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (sqlite3_stmt **statement : {&_selectStatement, &_replaceStatement, &_deleteStatement}) {
        if (*statement) {
            sqlite3_finalize(*statement);
            *statement = nullptr;
        }
    }
    if (_database) {
        sqlite3_close(_database);
        _database = nullptr;
    }
}

void AutocompleteLookup::initWithPath(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _isGood = false;
    // A database grown past any list of commands is set aside with its log
    // files, and a new one begun.
    auto status = zkc::platform::statusOfPath(path.stdString(), true);
    if (status.kind == zkc::platform::EntryKind::File && (uint64_t)status.size > kPriorityDatabaseLimit) {
        setStateFileAside(path,
                          zkc::String("larger than ") + zkc::String(static_cast<long long>(kPriorityDatabaseLimit)) +
                              zkc::String(" bytes, the most read"),
                          "AutocompleteLookup");
        for (const char *suffix : {"-wal", "-shm"}) {
            zkc::removeItemAtPath(path + zkc::String(suffix));
        }
    }
    if (sqlite3_open(path.stdString().c_str(), &_database) != SQLITE_OK) {
        zkc::error("[QDAutocompleteLookup initWithPath:]: failure to open database ", path);
        return;
    }
    // A use is recorded at every accepted completion: the write-ahead log
    // commits without waiting for the disk each time (a crash may lose the
    // last counts, never the file).
    sqlite3_exec(_database, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(_database, "CREATE TABLE IF NOT EXISTS 'dictionary' (priority INT, key TEXT, PRIMARY KEY (key));",
                 nullptr, nullptr, nullptr);
    struct Statement {
        const char *sql;
        sqlite3_stmt **target;
        const char *failure;
    };
    const Statement statements[] = {
        {"SELECT key, priority FROM 'dictionary';", &_selectStatement,
         "[QDAutocompleteLookup initWithPath:]: failed to compile select statement: "},
        {"replace into 'dictionary' (key, priority) values (?, ?);", &_replaceStatement,
         "[QDAutocompleteLookup initWithPath:]: failed to compile replace statement: "},
        {"DELETE FROM 'dictionary';", &_deleteStatement,
         "[QDAutocompleteLookup initWithPath:]: failed to compile reset statement: "},
    };
    for (const auto &statement : statements) {
        if (sqlite3_prepare_v2(_database, statement.sql, -1, statement.target, nullptr) != SQLITE_OK) {
            *statement.target = nullptr;
            zkc::error(statement.failure, lastMessage(_database));
            return;
        }
    }
    _isGood = true;
}

bool AutocompleteLookup::lookupKeys(std::map<zkc::String, int> &out)
{
    std::lock_guard<std::mutex> lock(_mutex);
    out.clear();
    if (!_isGood) {
        zkc::error("AutocompleteLookup::lookupKey: db is bad");
        return false;
    }
    sqlite3_reset(_selectStatement);
    int status;
    while ((status = sqlite3_step(_selectStatement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(_selectStatement, 0));
        int bytes = sqlite3_column_bytes(_selectStatement, 0);
        zkc::String key = text ? zkc::String(text, (size_t)bytes) : zkc::String();
        out[key] = sqlite3_column_int(_selectStatement, 1);
    }
    sqlite3_reset(_selectStatement);
    if (status == SQLITE_DONE) {
        return true;
    }
    zkc::error("qd::AutocompleteLookup::lookupKeys(): lookup failed : ", lastMessage(_database));
    return false;
}

void AutocompleteLookup::setIntegerForKey(int value, const zkc::String &key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_isGood) {
        zkc::error("AutocompleteLookup::setIntegerForKey: db is bad");
        return;
    }
    if (key.isEmpty()) {
        return;
    }
    sqlite3_reset(_replaceStatement);
    const std::string text = key.stdString();
    const char *prefix = "[QDAutocompleteLookup setInteger:forKey:]: lookup for key ";
    if (sqlite3_bind_text(_replaceStatement, 1, text.data(), (int)text.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
        zkc::error(prefix, key, " failed when binding string: ", lastMessage(_database));
        return;
    }
    if (sqlite3_bind_int(_replaceStatement, 2, value) != SQLITE_OK) {
        zkc::error(prefix, key, " failed when binding int: ", lastMessage(_database));
        return;
    }
    if (sqlite3_step(_replaceStatement) != SQLITE_DONE) {
        zkc::error(prefix, key, " failed when running step: ", lastMessage(_database));
    }
    sqlite3_reset(_replaceStatement);
}

} // namespace qd
