#pragma once

#include "core/text/String.h"

#include <map>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace qd {

// The usage priorities of completions, kept across runs in the SQLite file
// "priority.db" of the support folder: one table 'dictionary' of (priority
// INT, key TEXT primary key). A file that cannot be opened or prepared leaves
// the lookup unusable for the run: reads give nothing, writes store nothing,
// and completion goes on with the priorities of the definition files.
class AutocompleteLookup : public std::enable_shared_from_this<AutocompleteLookup> {
public:
    AutocompleteLookup() = default;
    AutocompleteLookup(const AutocompleteLookup &) = delete;
    AutocompleteLookup &operator=(const AutocompleteLookup &) = delete;
    ~AutocompleteLookup();

    // The lookup of "priority.db" in the application support folder.
    static std::shared_ptr<AutocompleteLookup> shared();
    // The one lookup of the process for a path, opened on first use.
    static std::shared_ptr<AutocompleteLookup> lookupForPath(const zkc::String &path);

    void initWithPath(const zkc::String &path);
    bool isGood() const { return _isGood; }

    // Replaces out with every stored key and value; true when the whole
    // table was read.
    bool lookupKeys(std::map<zkc::String, int> &out);
    // Stores value under key (an empty key stores nothing).
    void setIntegerForKey(int value, const zkc::String &key);

private:
    sqlite3 *_database = nullptr;
    sqlite3_stmt *_selectStatement = nullptr;
    sqlite3_stmt *_replaceStatement = nullptr;
    sqlite3_stmt *_deleteStatement = nullptr;
    bool _isGood = false;
    std::mutex _mutex;
};

} // namespace qd
