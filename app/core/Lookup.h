#pragma once

#include "core/text/String.h"

#include <memory>
#include <mutex>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace qd {

// Answers which value belongs to a key from a read-only SQLite file holding
// the table dictionary(key, value); one instance per path for the process.
// A file that cannot be opened or holds no such table is logged once and
// answers every key with not found.
class Lookup : public std::enable_shared_from_this<Lookup> {
public:
    static std::shared_ptr<Lookup> sharedLookupForPath(const zkc::String &path);
    static std::shared_ptr<Lookup> create(const zkc::String &path);
    ~Lookup();

    void safeInit(const zkc::String &path);

    // (value, found): the value of the first row with the key; (empty, false)
    // without a row or when its value is null.
    std::pair<zkc::String, bool> lookupKey(const zkc::String &key);

private:
    std::mutex _mutex;
    sqlite3 *_database = nullptr;
    sqlite3_stmt *_statement = nullptr;
};

} // namespace qd
