#include "engine/files/TexMFProxyProvider.h"

#include "core/base/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <dirent.h>
#include <sys/stat.h>

namespace zkt {

namespace {

bool isFolder(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegular(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string withoutTrailingSlashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// The table a scan builds, with the storage its names and folders point into.
struct TableBuilder {
    TexMFCacheState::Table table;
    // Names and folders of walked folders (databases hold their own).
    std::shared_ptr<std::deque<std::string>> owned = std::make_shared<std::deque<std::string>>();

    // The first folder to have a name keeps it.
    void add(std::string_view name, const std::string *folder) { table.names.try_emplace(name, folder); }
    const std::string *own(std::string text) { return &owned->emplace_back(std::move(text)); }
};

// Walks one folder in name order: its files, then (when recursive) each
// subfolder's files. Names already in the table stay as they are.
void addFilesInFolderToMap(TableBuilder &builder, const std::string &folder, bool recursive, int depth = 0)
{
    if (depth > 64)
        return;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        zkc::error("addFilesInFolderToMap(): error in iteration: ", std::strerror(errno));
        return;
    }
    std::vector<std::string> files, folders;
    while (dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string full = folder + "/" + name;
        struct stat st;
        if (::stat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode))
            files.push_back(name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    const std::string *owner = files.empty() ? nullptr : builder.own(folder);
    for (auto &name : files)
        if (!builder.table.names.count(name))
            builder.add(*builder.own(std::move(name)), owner);
    if (recursive)
        for (const auto &name : folders)
            addFilesInFolderToMap(builder, folder + "/" + name, true, depth + 1);
}

// A file-name database of a tree ("ls-R" at its root): each folder of the
// tree with the names listed in it, in the database's order. Folder names are
// listed among the names too; they are told apart by being folders of the
// database themselves.
struct FileNameDatabase {
    std::string root;
    // The database's bytes: the names point into them.
    std::string text;
    struct Folder {
        // Absolute, without a trailing slash.
        std::string path;
        std::vector<std::string_view> names;
    };
    // In the database's order.
    std::vector<Folder> folders;
};

bool readWholeFile(const std::string &path, std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes.clear();
    struct stat st;
    if (::fstat(fileno(file), &st) == 0 && st.st_size > 0)
        bytes.reserve(size_t(st.st_size));
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

std::shared_ptr<FileNameDatabase> readDatabase(const std::string &root)
{
    auto database = std::make_shared<FileNameDatabase>();
    if (!readWholeFile(root + "/ls-R", database->text))
        return nullptr;
    database->root = root;
    std::string_view bytes = database->text;
    auto &folders = database->folders;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t end = bytes.find('\n', i);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(i, end - i);
        i = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '%')
            continue;
        if (line.back() == ':' && (line[0] == '/' || line[0] == '.')) {
            std::string folder(line.substr(0, line.size() - 1));
            if (folder.compare(0, 2, "./") == 0)
                folder = root + "/" + folder.substr(2);
            else if (folder == ".")
                folder = root;
            folders.push_back({withoutTrailingSlashes(std::move(folder)), {}});
            continue;
        }
        if (!folders.empty())
            folders.back().names.push_back(line);
    }
    // Names that are folders of the database are no files: each folder's
    // last component is taken out of its parent's names.
    std::unordered_map<std::string_view, uint32_t> indexOfPath;
    indexOfPath.reserve(folders.size());
    for (uint32_t k = 0; k < folders.size(); k++)
        indexOfPath.try_emplace(folders[k].path, k);
    std::vector<std::vector<std::string_view>> subfolders(folders.size());
    for (const auto &folder : folders) {
        std::string_view path = folder.path;
        size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            continue;
        auto parent = indexOfPath.find(path.substr(0, slash == 0 ? 1 : slash));
        if (parent != indexOfPath.end())
            subfolders[parent->second].push_back(path.substr(slash + 1));
    }
    for (auto &below : subfolders)
        std::sort(below.begin(), below.end());
    for (uint32_t k = 0; k < folders.size(); k++) {
        // (A folder listed twice has its subfolders noted under its first
        // listing.)
        const auto &below = subfolders[indexOfPath.find(folders[k].path)->second];
        if (below.empty())
            continue;
        auto &names = folders[k].names;
        names.erase(
            std::remove_if(names.begin(), names.end(),
                           [&](std::string_view name) { return std::binary_search(below.begin(), below.end(), name); }),
            names.end());
    }
    return database;
}

// The databases of the trees, read once per process and kept.
std::shared_ptr<FileNameDatabase> databaseForFolder(const std::string &folder)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FileNameDatabase>> databases;
    std::lock_guard<std::mutex> lock(mutex);
    // The database of the nearest folder above (or at) this one that has one.
    std::string root = folder;
    for (;;) {
        auto found = databases.find(root);
        if (found != databases.end() && found->second)
            return found->second;
        if (found == databases.end()) {
            auto database = isRegular(root + "/ls-R") ? readDatabase(root) : nullptr;
            databases[root] = database;
            if (database)
                return database;
        }
        size_t slash = root.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return nullptr;
        root.erase(slash);
    }
}

void addDatabaseFilesToMap(TableBuilder &builder, const std::string &folder, bool recursive)
{
    auto database = databaseForFolder(folder);
    if (!database)
        return;
    bool used = false;
    for (const auto &entry : database->folders) {
        const std::string &dir = entry.path;
        bool inside = dir.size() == folder.size()
                          ? dir == folder
                          : recursive && dir.size() > folder.size() && dir[folder.size()] == '/' &&
                                dir.compare(0, folder.size(), folder) == 0;
        if (!inside)
            continue;
        for (std::string_view name : entry.names)
            builder.add(name, &dir);
        used = true;
    }
    if (used)
        builder.table.storage.push_back(database);
}

} // namespace

std::pair<zkc::Path, bool> TexMFCacheState::pathForFile(const zkc::Path &path) const
{
    if (path.isAbsolute())
        return {zkc::Path(), false};
    const auto &components = path.components();
    size_t first = !components.empty() && components[0] == zkc::String(".") ? 1 : 0;
    if (components.size() != first + 1)
        return {zkc::Path(), false};
    const std::string name = components[first].stdString();
    auto found = _table.names.find(std::string_view(name));
    if (found == _table.names.end())
        return {zkc::Path(), false};
    std::string full;
    full.reserve(found->second->size() + 1 + name.size());
    full.append(*found->second).append("/").append(name);
    return {zkc::Path::fromString(zkc::String(full)), true};
}

std::vector<std::pair<std::string, std::string>> TexMFCacheState::entries() const
{
    std::vector<std::pair<std::string, std::string>> result;
    result.reserve(_table.names.size());
    for (const auto &[name, folder] : _table.names)
        result.emplace_back(std::string(name), *folder + "/" + std::string(name));
    std::sort(result.begin(), result.end());
    return result;
}

std::shared_ptr<const TexMFCacheState> TexMFCacheStateSet::state() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _state;
}

void TexMFCacheStateSet::setState(std::shared_ptr<const TexMFCacheState> state)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _state = std::move(state);
}

void TexMFCacheManager::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _stateSet = std::make_shared<TexMFCacheStateSet>();
}

std::vector<TexMFCacheManager::Folder> TexMFCacheManager::parseSearchPaths(const zkc::String &paths)
{
    std::vector<Folder> folders;
    std::string text = paths.stdString();
    size_t i = 0;
    for (;;) {
        size_t end = text.find(':', i);
        std::string element = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        std::string working = element;
        size_t bangs = 0;
        while (bangs < working.size() && working[bangs] == '!')
            bangs++;
        working.erase(0, bangs);
        size_t slashes = 0;
        while (!working.empty() && working.back() == '/') {
            working.pop_back();
            slashes++;
        }
        if (element != ".") {
            Folder folder;
            folder.folder = zkc::Path::fromString(zkc::String(working));
            folder.recursive = slashes >= 2;
            folder.databaseOnly = bangs >= 2;
            folders.push_back(folder);
        }
        if (end == std::string::npos)
            break;
        i = end + 1;
    }
    return folders;
}

void TexMFCacheManager::setSearchPaths(const zkc::String &paths)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _folders = parseSearchPaths(paths);
    _scan();
}

void TexMFCacheManager::_scan()
{
    TableBuilder builder;
    builder.table.names.reserve(1 << 15);
    for (const auto &entry : _folders) {
        std::string folder = entry.folder.isEmpty() ? std::string() : entry.folder.representation().stdString();
        if (!entry.folder.isAbsolute() || !isFolder(folder))
            continue;
        if (entry.databaseOnly)
            addDatabaseFilesToMap(builder, folder, entry.recursive);
        else
            addFilesInFolderToMap(builder, folder, entry.recursive);
    }
    builder.table.storage.push_back(std::move(builder.owned));
    if (!_stateSet)
        _stateSet = std::make_shared<TexMFCacheStateSet>();
    _stateSet->setState(std::make_shared<TexMFCacheState>(std::move(builder.table)));
}

std::shared_ptr<TexMFCacheStateSet> TexMFCacheManager::currentStateSet()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_stateSet)
        _stateSet = std::make_shared<TexMFCacheStateSet>();
    return _stateSet;
}

std::vector<TexMFCacheManager::Folder> TexMFCacheManager::folders()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _folders;
}

std::shared_ptr<TexMFProxyProvider> TexMFProxyProvider::make(std::shared_ptr<IFileSystemProxyProvider> underlying,
                                                             std::shared_ptr<TexMFCacheStateSet> stateSet)
{
    auto provider = std::make_shared<TexMFProxyProvider>();
    provider->init(std::move(underlying), std::move(stateSet));
    return provider;
}

void TexMFProxyProvider::init(std::shared_ptr<IFileSystemProxyProvider> underlying,
                              std::shared_ptr<TexMFCacheStateSet> stateSet)
{
    _underlying = std::move(underlying);
    _stateSet = std::move(stateSet);
}

std::pair<zkc::Path, bool> TexMFProxyProvider::mappedPath(const zkc::Path &path) const
{
    auto state = _stateSet ? _stateSet->state() : nullptr;
    if (!state || !_underlying)
        return {zkc::Path(), false};
    return state->pathForFile(path);
}

ProxyReadFileResult TexMFProxyProvider::openFileForReading(const zkc::Path &path)
{
    auto [mapped, found] = mappedPath(path);
    if (!found)
        return {};
    return _underlying->openFileForReading(mapped);
}

std::shared_ptr<ProxyWriteFile> TexMFProxyProvider::openFileForWriting(const zkc::Path &, bool)
{
    return nullptr;
}

std::shared_ptr<FSProxyMetadata> TexMFProxyProvider::metadataForPath(const zkc::Path &path)
{
    auto [mapped, found] = mappedPath(path);
    if (!found)
        return nullptr;
    return _underlying->metadataForPath(mapped);
}

std::shared_ptr<ProxyCallbackFileProvider>
TexMFProxyProvider::providerForRestorationId(const ProxyCallbackFileRestorationId &id)
{
    auto [mapped, found] = mappedPath(zkc::Path::fromString(id.path));
    if (!found)
        return nullptr;
    ProxyCallbackFileRestorationId copy = id;
    copy.path = mapped.representation();
    return _underlying->providerForRestorationId(copy);
}

std::shared_ptr<zkc::BaseObservable<>> TexMFProxyProvider::pathUpdateObservable(const zkc::Path &path)
{
    return _underlying ? _underlying->pathUpdateObservable(path) : nullptr;
}

std::string texmfHomeTree()
{
    const char *home = std::getenv("HOME");
    std::string homeFolder = home && *home ? std::string(home) : std::string();
    if (const char *given = std::getenv("TEXMFHOME"); given && *given) {
        std::string tree(given);
        if (tree.compare(0, 2, "~/") == 0 && !homeFolder.empty())
            tree = homeFolder + tree.substr(1);
        // Only a plain folder: kpathsea's braces and variables are not read.
        if (!tree.empty() && tree[0] == '/' && tree.find_first_of("{}$") == std::string::npos)
            return tree;
    }
    return homeFolder.empty() ? std::string() : homeFolder + "/texmf";
}

std::vector<std::string> distributionTexTrees()
{
    // The trees in the order the distribution searches them; "!!" marks those
    // known only through their file-name database.
    return {"!!/usr/local/share/texmf", "/etc/texmf", "!!/var/lib/texmf", "!!/usr/share/texmf",
            "!!/usr/share/texlive/texmf-dist"};
}

zkc::String texTreeSearchPaths(const std::vector<std::string> &trees)
{
    const char *const kinds[] = {"tex/kpsewhich//", "tex/generic//",    "tex/latex//",     "tex///",
                                 "bibtex/bib//",    "bibtex/bst//",     "bibtex/csf//",    "fonts/tfm//",
                                 "fonts/vf//",      "fonts/opentype//", "fonts/truetype//"};
    std::string paths;
    for (const char *kind : kinds)
        for (const auto &tree : trees) {
            if (tree.empty())
                continue;
            if (!paths.empty())
                paths += ":";
            paths += tree + "/" + kind;
        }
    return zkc::String(paths);
}

zkc::String systemTexTreeSearchPaths()
{
    std::vector<std::string> trees;
    if (std::string home = texmfHomeTree(); !home.empty())
        trees.push_back(home);
    for (auto &tree : distributionTexTrees())
        trees.push_back(std::move(tree));
    return texTreeSearchPaths(trees);
}

} // namespace zkt
