#include "engine/files/TexMFProxyProvider.h"

#include "core/base/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unordered_set>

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

// Walks one folder in name order: its files, then (when recursive) each
// subfolder's files. Names already in the table stay as they are.
void addFilesInFolderToMap(std::unordered_map<std::string, std::string> &table, const std::string &folder,
                           bool recursive, int depth = 0)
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
    for (const auto &name : files)
        table.emplace(name, folder + "/" + name);
    if (recursive)
        for (const auto &name : folders)
            addFilesInFolderToMap(table, folder + "/" + name, true, depth + 1);
}

// A file-name database of a tree ("ls-R" at its root): each folder of the
// tree with the names listed in it, in the database's order. Folder names are
// listed among the names too; they are told apart by being folders of the
// database themselves.
struct FileNameDatabase {
    std::string root;
    // Absolute folder paths in order, and for each the names of its files.
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
};

std::shared_ptr<FileNameDatabase> readDatabase(const std::string &root)
{
    std::ifstream in(root + "/ls-R", std::ios::binary);
    if (!in)
        return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    auto database = std::make_shared<FileNameDatabase>();
    database->root = root;
    std::vector<std::pair<std::string, std::vector<std::string>>> raw;
    std::unordered_set<std::string> folderSet;
    size_t i = 0;
    std::vector<std::string> *current = nullptr;
    while (i < bytes.size()) {
        size_t end = bytes.find('\n', i);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(i, end - i);
        i = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '%')
            continue;
        if (line.back() == ':' && (line[0] == '/' || line[0] == '.')) {
            std::string folder = line.substr(0, line.size() - 1);
            if (folder.compare(0, 2, "./") == 0)
                folder = root + "/" + folder.substr(2);
            else if (folder == ".")
                folder = root;
            folder = withoutTrailingSlashes(folder);
            raw.emplace_back(folder, std::vector<std::string>{});
            folderSet.insert(folder);
            current = &raw.back().second;
            continue;
        }
        if (current)
            current->push_back(line);
    }
    for (auto &[folder, names] : raw) {
        std::vector<std::string> files;
        for (auto &name : names)
            if (!folderSet.count(folder + "/" + name))
                files.push_back(std::move(name));
        database->folders.emplace_back(folder, std::move(files));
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

void addDatabaseFilesToMap(std::unordered_map<std::string, std::string> &table, const std::string &folder,
                           bool recursive)
{
    auto database = databaseForFolder(folder);
    if (!database)
        return;
    for (const auto &[dir, names] : database->folders) {
        bool inside = dir == folder
                      || (recursive && dir.size() > folder.size() && dir.compare(0, folder.size(), folder) == 0
                          && dir[folder.size()] == '/');
        if (!inside)
            continue;
        for (const auto &name : names)
            table.emplace(name, dir + "/" + name);
    }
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
    auto found = _table.find(components[first].stdString());
    if (found == _table.end())
        return {zkc::Path(), false};
    return {zkc::Path::fromString(zkc::String(found->second)), true};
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
    std::unordered_map<std::string, std::string> table;
    for (const auto &entry : _folders) {
        std::string folder = entry.folder.isEmpty() ? std::string() : entry.folder.representation().stdString();
        if (!entry.folder.isAbsolute() || !isFolder(folder))
            continue;
        if (entry.databaseOnly)
            addDatabaseFilesToMap(table, folder, entry.recursive);
        else
            addFilesInFolderToMap(table, folder, entry.recursive);
    }
    if (!_stateSet)
        _stateSet = std::make_shared<TexMFCacheStateSet>();
    _stateSet->setState(std::make_shared<TexMFCacheState>(std::move(table)));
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

std::shared_ptr<ProxyWriteFile> TexMFProxyProvider::openFileForWriting(const zkc::Path &, bool) { return nullptr; }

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

zkc::String systemTexTreeSearchPaths()
{
    const char *home = std::getenv("HOME");
    std::string homeTree = home && *home ? std::string(home) + "/texmf" : std::string();
    // The trees in the order the distribution searches them; "!!" marks those
    // known only through their file-name database.
    std::vector<std::string> trees;
    if (!homeTree.empty())
        trees.push_back(homeTree);
    trees.push_back("!!/usr/local/share/texmf");
    trees.push_back("/etc/texmf");
    trees.push_back("!!/var/lib/texmf");
    trees.push_back("!!/usr/share/texmf");
    trees.push_back("!!/usr/share/texlive/texmf-dist");
    const char *const kinds[] = {"tex/kpsewhich//", "tex/generic//", "tex/latex//", "tex///",
                                 "bibtex/bib//",    "bibtex/bst//",  "bibtex/csf//", "fonts/tfm//",
                                 "fonts/vf//",      "fonts/opentype//", "fonts/truetype//"};
    std::string paths;
    for (const char *kind : kinds)
        for (const auto &tree : trees) {
            if (!paths.empty())
                paths += ":";
            paths += tree + "/" + kind;
        }
    return zkc::String(paths);
}

} // namespace zkt
