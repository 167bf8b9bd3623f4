#include "app/core/Lookup.h"

#include "core/base/Log.h"

#include <map>

#include <sqlite3.h>

namespace qd {

std::shared_ptr<Lookup> Lookup::sharedLookupForPath(const zkc::String &path)
{
    static std::mutex mutex;
    // Never destroyed: lookups may still run while the process ends.
    static auto *cache = new std::map<zkc::String, std::shared_ptr<Lookup>>();
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache->find(path);
    if (found != cache->end()) {
        return found->second;
    }
    auto lookup = create(path);
    (*cache)[path] = lookup;
    return lookup;
}

std::shared_ptr<Lookup> Lookup::create(const zkc::String &path)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->safeInit(path);
    return lookup;
}

Lookup::~Lookup()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_statement) {
        sqlite3_finalize(_statement);
    }
    if (_database) {
        sqlite3_close(_database);
    }
}

void Lookup::safeInit(const zkc::String &path)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Read-only: opening must never make an empty database at a missing path.
    sqlite3 *database = nullptr;
    int status =
        sqlite3_open_v2(path.stdString().c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_close(database);
        zkc::error("Lookup::safeInit: failure to open database at path ", path);
        return;
    }
    _database = database;
    static const char query[] = "SELECT value FROM 'dictionary' WHERE key=?";
    if (sqlite3_prepare_v2(_database, query, sizeof query - 1, &_statement, nullptr) != SQLITE_OK) {
        zkc::error("Lookup::safeInit: failed to compile statement ", zkc::String(sqlite3_errmsg(_database)));
        _statement = nullptr;
    }
}

std::pair<zkc::String, bool> Lookup::lookupKey(const zkc::String &key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_database || !_statement) {
        return {zkc::String(), false};
    }
    sqlite3_reset(_statement);
    std::string text = key.stdString();
    // SQLite copies the key: it outlives this call inside the statement.
    if (sqlite3_bind_text(_statement, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        zkc::error("Lookup::lookupKey: lookup for key ", key, " failed : ", zkc::String(sqlite3_errmsg(_database)));
        return {zkc::String(), false};
    }
    if (sqlite3_step(_statement) == SQLITE_ROW && sqlite3_column_type(_statement, 0) != SQLITE_NULL) {
        const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(_statement, 0));
        int length = sqlite3_column_bytes(_statement, 0);
        return {zkc::String(value, static_cast<size_t>(length)), true};
    }
    return {zkc::String(), false};
}

} // namespace qd
