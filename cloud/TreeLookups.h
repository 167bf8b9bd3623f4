#pragma once

// Lookups by published id into the trees of many projects, as the replay of
// the mutation queue makes them: every mutation naming a firm id asks every
// project. With tables on, each project gets, on first use, a table of the ids
// of its folders and files holding the first item of each id in the order the
// tree searches visit them, so every answer equals the tree search's. A
// project's table is dropped as soon as a change may have touched it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cloud/Project.h"

namespace qdw {

class TreeLookups {
public:
    // tables false: every lookup searches the tree.
    explicit TreeLookups(bool tables) : tablesOn(tables) {}

    // An id prepared once for lookups in many projects.
    class Key {
    public:
        explicit Key(const zkc::String &id);
        Key(const Key &) = delete;
        Key &operator=(const Key &) = delete;
        const zkc::String &id;

    private:
        friend class TreeLookups;
        std::string owned;
        std::string_view bytes;
        size_t hash = 0;
        bool usable = false; // false: the id cannot be put in a table
    };

    // The answers of the project's searches of the same names (nothing where
    // they fail).
    std::shared_ptr<Folder> folderWithPubId(const Project &project, const Key &key);
    std::shared_ptr<Folder> parentOfFolderWithPubId(const Project &project, const Key &key);
    std::shared_ptr<File> fileWithPubId(const Project &project, const Key &key);
    std::shared_ptr<Folder> parentOfFileWithPubId(const Project &project, const Key &key);

    // Starts the lookups for one change: forgets which projects answered.
    void beginChange();
    // After a change was made to `project` and to items found since
    // beginChange: drops the tables of the projects concerned. A change that
    // reaches into two projects may leave them sharing items, so tables stop
    // for the rest of the run.
    void changed(const Project *project);

private:
    struct Entry {
        std::string_view key;
        size_t hash;
        Model *item;
        Folder *holder; // the parent folder; nothing for the root folder
    };
    // Entries in search order; slots hold the position + 1 of the first entry
    // of each id (0 for a free slot), probed linearly.
    struct IdTable {
        std::vector<Entry> entries;
        std::vector<uint32_t> slots;
        void build();
        const Entry *find(const Key &key) const;
    };
    // Built apart on first use: most lookups ask for folders only.
    struct IdTables {
        bool built = false;
        bool usable = true; // false: an id cannot be put in a table
        IdTable table;
        std::deque<std::string> ownedKeys; // keys of ids not held as shortest UTF-8
    };
    struct Tables {
        IdTables folders;
        IdTables files;
    };

    const IdTable *folderTable(const Project &project, const Key &key);
    const IdTable *fileTable(const Project &project, const Key &key);
    Tables *tablesFor(const Project &project, const Key &key);
    static bool collectFolders(Folder &folder, IdTables &tables);
    static bool collectFiles(Folder &folder, IdTables &tables);
    static bool addEntry(IdTables &tables, const zkc::String &id, Model *item, Folder *holder);
    static void startBuilding(IdTables &tables);

    bool tablesOn;
    std::unordered_map<const Project *, std::unique_ptr<Tables>> tables;
    std::unordered_set<const Project *> answered;
};

} // namespace qdw
