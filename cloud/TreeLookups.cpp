#include "cloud/TreeLookups.h"

#include "core/text/StringBytes.h"

#include <functional>

namespace qdw {

namespace {

// The bytes of a text as shortest-form UTF-8, which are equal exactly when the
// codepoints are: the storage's own bytes where it holds them so, else the
// text written out into `owned`. False for a text holding a surrogate or a
// value beyond Unicode's range (it has no such form).
bool idKeyBytes(const zkc::String &text, std::string &owned, std::string_view &bytes)
{
    if (!text.storage) {
        bytes = std::string_view();
        return true;
    }
    if (const zkc::UTF8StringStorage *utf8 = zkc::heldUTF8Storage(text); utf8 && utf8->isShortestForm()) {
        bytes = std::string_view(utf8->bytes(), utf8->byteLength());
        return true;
    }
    owned.clear();
    bool inRange = true;
    text.iterateOverCodepoints(zkc::Range(0, text.length()), [&](unsigned long long, char32_t c) {
        unsigned char buffer[4];
        size_t count = 0;
        if (zkc::encodeUTF8Codepoint(buffer, c, count) != 0) {
            inRange = false;
            return false;
        }
        owned.append(reinterpret_cast<const char *>(buffer), count);
        return true;
    });
    bytes = owned;
    return inRange;
}

template <typename T>
std::shared_ptr<T> sharedItem(Model *item)
{
    return item ? std::static_pointer_cast<T>(item->shared_from_this()) : nullptr;
}

} // namespace

TreeLookups::Key::Key(const zkc::String &id) : id(id)
{
    usable = idKeyBytes(id, owned, bytes);
    hash = std::hash<std::string_view>()(bytes);
}

void TreeLookups::IdTable::build()
{
    size_t capacity = 16;
    while (capacity < entries.size() * 2) {
        capacity *= 2;
    }
    slots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t index = 0; index < entries.size(); ++index) {
        const Entry &entry = entries[index];
        size_t position = entry.hash & mask;
        bool taken = false;
        while (slots[position] != 0) {
            const Entry &other = entries[slots[position] - 1];
            if (other.hash == entry.hash && other.key == entry.key) {
                taken = true; // an earlier item of the same id answers
                break;
            }
            position = (position + 1) & mask;
        }
        if (!taken) {
            slots[position] = static_cast<uint32_t>(index + 1);
        }
    }
}

const TreeLookups::Entry *TreeLookups::IdTable::find(const Key &key) const
{
    const size_t mask = slots.size() - 1;
    for (size_t position = key.hash & mask; slots[position] != 0; position = (position + 1) & mask) {
        const Entry &entry = entries[slots[position] - 1];
        if (entry.hash == key.hash && entry.key == key.bytes) {
            return &entry;
        }
    }
    return nullptr;
}

bool TreeLookups::addEntry(IdTables &tables, const zkc::String &id, Model *item, Folder *holder)
{
    std::string owned;
    std::string_view bytes;
    if (!idKeyBytes(id, owned, bytes)) {
        return false;
    }
    if (!owned.empty() && bytes.data() == owned.data()) {
        tables.ownedKeys.push_back(std::move(owned));
        bytes = tables.ownedKeys.back();
    }
    tables.table.entries.push_back({bytes, std::hash<std::string_view>()(bytes), item, holder});
    return true;
}

void TreeLookups::startBuilding(IdTables &tables)
{
    tables.table.entries.clear();
    tables.ownedKeys.clear();
    tables.built = true;
}

// Folders in the order of the folder search: a folder's subfolders, then each
// subfolder's tree in turn.
bool TreeLookups::collectFolders(Folder &folder, IdTables &tables)
{
    bool usable = true;
    for (const auto &child : folder.folders) {
        usable = addEntry(tables, child->pubId, child.get(), &folder) && usable;
    }
    for (const auto &child : folder.folders) {
        usable = collectFolders(*child, tables) && usable;
    }
    return usable;
}

// Files in the order of the file search: a folder's own files, then each
// subfolder's tree in turn.
bool TreeLookups::collectFiles(Folder &folder, IdTables &tables)
{
    bool usable = true;
    for (const auto &file : folder.files) {
        usable = addEntry(tables, file->pubId, file.get(), &folder) && usable;
    }
    for (const auto &child : folder.folders) {
        usable = collectFiles(*child, tables) && usable;
    }
    return usable;
}

TreeLookups::Tables *TreeLookups::tablesFor(const Project &project, const Key &key)
{
    if (!tablesOn || !key.usable || !project.rootFolder) {
        return nullptr;
    }
    auto &slot = tables[&project];
    if (!slot) {
        slot = std::make_unique<Tables>();
    }
    return slot.get();
}

const TreeLookups::IdTable *TreeLookups::folderTable(const Project &project, const Key &key)
{
    Tables *found = tablesFor(project, key);
    if (!found) {
        return nullptr;
    }
    IdTables &folders = found->folders;
    if (!folders.built) {
        startBuilding(folders);
        // The root folder comes first in the folder search.
        folders.usable = addEntry(folders, project.rootFolder->pubId, project.rootFolder.get(), nullptr);
        folders.usable = collectFolders(*project.rootFolder, folders) && folders.usable;
        folders.table.build();
    }
    return folders.usable ? &folders.table : nullptr;
}

const TreeLookups::IdTable *TreeLookups::fileTable(const Project &project, const Key &key)
{
    Tables *found = tablesFor(project, key);
    if (!found) {
        return nullptr;
    }
    IdTables &files = found->files;
    if (!files.built) {
        startBuilding(files);
        files.usable = collectFiles(*project.rootFolder, files);
        files.table.build();
    }
    return files.usable ? &files.table : nullptr;
}

std::shared_ptr<Folder> TreeLookups::folderWithPubId(const Project &project, const Key &key)
{
    if (key.id.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<Folder> folder;
    if (const IdTable *table = folderTable(project, key)) {
        if (const Entry *entry = table->find(key)) {
            folder = sharedItem<Folder>(entry->item);
        }
    } else {
        folder = project.folderWithPubId(key.id).first;
    }
    if (folder) {
        answered.insert(&project);
    }
    return folder;
}

std::shared_ptr<Folder> TreeLookups::parentOfFolderWithPubId(const Project &project, const Key &key)
{
    if (key.id.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<Folder> parent;
    if (const IdTable *table = folderTable(project, key)) {
        if (const Entry *entry = table->find(key)) {
            parent = sharedItem<Folder>(entry->holder);
        }
    } else {
        parent = project.parentOfFolderWithPubId(key.id).first;
    }
    if (parent) {
        answered.insert(&project);
    }
    return parent;
}

std::shared_ptr<File> TreeLookups::fileWithPubId(const Project &project, const Key &key)
{
    if (key.id.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<File> file;
    if (const IdTable *table = fileTable(project, key)) {
        if (const Entry *entry = table->find(key)) {
            file = sharedItem<File>(entry->item);
        }
    } else {
        file = project.fileWithPubId(key.id).first;
    }
    if (file) {
        answered.insert(&project);
    }
    return file;
}

std::shared_ptr<Folder> TreeLookups::parentOfFileWithPubId(const Project &project, const Key &key)
{
    if (key.id.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<Folder> parent;
    if (const IdTable *table = fileTable(project, key)) {
        if (const Entry *entry = table->find(key)) {
            parent = sharedItem<Folder>(entry->holder);
        }
    } else {
        parent = project.parentOfFileWithPubId(key.id).first;
    }
    if (parent) {
        answered.insert(&project);
    }
    return parent;
}

void TreeLookups::beginChange()
{
    answered.clear();
}

void TreeLookups::changed(const Project *project)
{
    if (project) {
        answered.insert(project);
    }
    if (tablesOn && answered.size() > 1) {
        tablesOn = false;
        tables.clear();
    } else if (tablesOn) {
        for (const Project *touched : answered) {
            if (auto found = tables.find(touched); found != tables.end()) {
                found->second->folders.built = false;
                found->second->files.built = false;
            }
        }
    }
    answered.clear();
}

} // namespace qdw
