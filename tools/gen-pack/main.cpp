// gen-pack: writes the pack of TeX inputs that the engine reads in place of
// an installed TeX tree: "packinindex.db" (table files: path, hash) and
// "packinblob.db" (the contents, one blob per distinct file, keyed by the
// upper-case SHA-1 of its bytes, each with a CRC-32 of its row; compressed
// unless deflating hardly shrinks it).
//
//   gen-pack --out DIR [--texmf-paths PATHS] [--k2u DIR] [--add DIR]
//
// The files are those the engine finds by name in the TeX trees of the
// search-path string (by default the trees of Debian's TeX Live), the first
// folder of the string winning for a name as in the tree provider. Below the
// virtual root they are laid out as:
//   tex/NAME          TeX inputs, BibTeX databases and styles
//   fonts/NAME        TFM and VF files, surrogate maps (from --k2u)
//   fonts/ttf/NAME    OpenType and TrueType files
//   fonts/type1/...   the Type 1 files the surrogate maps name, each map's
//                     first line rewritten to the file's path in the pack
//   PATH              every file of the folder given with --add (the engine's
//                     own inputs), at its path relative to that folder
// Both databases are written beside their final names and renamed over them
// when complete. Exit status 0 on success, 1 when a database cannot be written.

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/blob/BlobDB.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/files/TexMFProxyProvider.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: gen-pack --out DIR [--texmf-paths PATHS] [--k2u DIR] [--add DIR]\n");
    return 2;
}

std::string extensionOf(const std::string &name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string baseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a file of the tree goes below the virtual root.
std::string packPathFor(const std::string &name, const std::string &full)
{
    std::string ext = extensionOf(name);
    if (ext == "otf" || ext == "ttf")
        return "fonts/ttf/" + name;
    if (full.find("/fonts/") != std::string::npos)
        return "fonts/" + name;
    return "tex/" + name;
}

class Writer {
public:
    bool open(const std::string &indexPath, const std::string &blobPath)
    {
        std::remove(indexPath.c_str());
        std::remove(blobPath.c_str());
        if (sqlite3_open(indexPath.c_str(), &_index) != SQLITE_OK)
            return false;
        if (sqlite3_exec(_index, "CREATE TABLE files (path TEXT PRIMARY KEY, hash TEXT NOT NULL); BEGIN;", nullptr,
                         nullptr, nullptr) != SQLITE_OK)
            return false;
        if (sqlite3_prepare_v2(_index, "INSERT INTO files (path, hash) VALUES (?, ?);", -1, &_insert, nullptr) !=
            SQLITE_OK)
            return false;
        // The store's table, with an index of its hashes: a blob is found
        // without reading the others, and listing the hashes reads the index;
        // large pages read most blobs in one piece. Each row has its checksum
        // (the engine checks it instead of hashing the bytes again), and
        // files that hardly compress (font programs) are stored as they are,
        // so that they are read without inflating; the length of each file is
        // kept, so that it is known without reading the file.
        sqlite3 *store = nullptr;
        bool made = sqlite3_open(blobPath.c_str(), &store) == SQLITE_OK &&
                    sqlite3_exec(store,
                                 "PRAGMA page_size = 65536;"
                                 "CREATE TABLE blobs (hash TEXT NOT NULL, contents BLOB NOT NULL, crc INTEGER, "
                                 "raw INTEGER NOT NULL DEFAULT 0, length INTEGER);"
                                 "CREATE UNIQUE INDEX blobs_by_hash ON blobs (hash);",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(store);
        if (!made)
            return false;
        _blobs = std::make_shared<zkc::SqliteBlobDB>();
        if (_blobs->init(blobPath))
            return false;
        _blobs->setStoresIncompressibleBlobsRaw(true);
        return true;
    }

    bool add(const std::string &path, std::shared_ptr<zkc::Data> data)
    {
        std::string hash = zkc::blobHashForData(data);
        sqlite3_bind_text(_insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(_insert, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
        int code = sqlite3_step(_insert);
        sqlite3_reset(_insert);
        if (code != SQLITE_DONE) {
            std::fprintf(stderr, "gen-pack: cannot index %s: %s\n", path.c_str(), sqlite3_errmsg(_index));
            return false;
        }
        _files++;
        if (_stored.insert(hash).second) {
            _bytes += data->length();
            _pending.push_back(std::move(data));
            _pendingBytes += _pending.back()->length();
            if (_pendingBytes > (32u << 20))
                return flush();
        }
        return true;
    }

    bool flush()
    {
        if (_pending.empty())
            return true;
        std::set<zkc::String> inserted;
        size_t count = _pending.size();
        _blobs->insertBlobs(std::move(_pending), inserted);
        _pending.clear();
        _pendingBytes = 0;
        // The empty blob has no row, and may be among them.
        if (inserted.size() != count) {
            std::fprintf(stderr, "gen-pack: %zu of %zu blobs could not be stored\n", count - inserted.size(), count);
            return false;
        }
        return true;
    }

    bool close()
    {
        bool ok = flush();
        if (_insert)
            sqlite3_finalize(_insert);
        ok = ok && sqlite3_exec(_index, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(_index);
        _blobs.reset();
        return ok;
    }

    size_t files() const { return _files; }
    size_t blobs() const { return _stored.size(); }
    uint64_t bytes() const { return _bytes; }

private:
    sqlite3 *_index = nullptr;
    sqlite3_stmt *_insert = nullptr;
    std::shared_ptr<zkc::SqliteBlobDB> _blobs;
    std::set<std::string> _stored;
    std::vector<std::shared_ptr<zkc::Data>> _pending;
    size_t _pendingBytes = 0;
    size_t _files = 0;
    uint64_t _bytes = 0;
};

// The files below a folder, by their paths relative to it, in sorted order.
void filesBelow(const std::string &folder, const std::string &prefix, std::vector<std::string> &found)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
        std::string full = folder + "/" + name;
        if (zkc::isDirectoryAtPath(zkc::String(full)))
            filesBelow(full, prefix + name + "/", found);
        else
            found.push_back(prefix + name);
    }
}

std::vector<std::string> filesIn(const std::string &folder, const std::string &extension)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > extension.size() + 1 && extensionOf(name) == extension)
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

int main(int argc, char **argv)
{
    std::string out, paths, k2u, added;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--out")
            out = argv[++i];
        else if (a == "--texmf-paths")
            paths = argv[++i];
        else if (a == "--k2u")
            k2u = argv[++i];
        else if (a == "--add")
            added = argv[++i];
        else
            return usage();
    }
    if (out.empty())
        return usage();
    zkc::ensureFolderExists(zkc::String(out));
    std::string indexPath = out + "/packinindex.db", blobPath = out + "/packinblob.db";
    std::string indexTemp = indexPath + ".new", blobTemp = blobPath + ".new";
    Writer writer;
    if (!writer.open(indexTemp, blobTemp)) {
        std::fprintf(stderr, "gen-pack: cannot create the databases in %s\n", out.c_str());
        return 1;
    }

    zkt::TexMFCacheManager manager;
    manager.reset();
    manager.setSearchPaths(paths.empty() ? zkt::systemTexTreeSearchPaths() : zkc::String(paths));
    auto state = manager.currentStateSet()->state();
    bool ok = true;
    std::set<std::string> packPaths;
    if (state)
        for (const auto &[name, full] : state->entries()) {
            auto data = zkc::readDataFromPath(zkc::String(full));
            if (!data) {
                std::fprintf(stderr, "gen-pack: cannot read %s\n", full.c_str());
                continue;
            }
            std::string packPath = packPathFor(name, full);
            if (!packPaths.insert(packPath).second)
                continue;
            ok = writer.add(packPath, data) && ok;
        }

    // The engine's own inputs.
    std::vector<std::string> own;
    if (!added.empty())
        filesBelow(added, "", own);
    for (const auto &packPath : own) {
        auto data = zkc::readDataFromPath(zkc::String(added + "/" + packPath));
        if (!data) {
            std::fprintf(stderr, "gen-pack: cannot read %s/%s\n", added.c_str(), packPath.c_str());
            ok = false;
            continue;
        }
        if (packPaths.insert(packPath).second)
            ok = writer.add(packPath, data) && ok;
    }

    // The surrogate maps, and the Type 1 files they name under the pack's root.
    std::map<std::string, std::string> type1Paths;  // file on disk -> path in the pack
    std::map<std::string, std::string> type1Hashes; // path in the pack -> hash
    for (const auto &name : k2u.empty() ? std::vector<std::string>() : filesIn(k2u, "k2u")) {
        auto map = zkc::readDataFromPath(zkc::String(k2u + "/" + name));
        if (!map)
            continue;
        std::string text(reinterpret_cast<const char *>(map->bytes()), map->length());
        size_t end = text.find('\n');
        if (end == std::string::npos)
            continue;
        std::string font = text.substr(0, end);
        auto known = type1Paths.find(font);
        if (known == type1Paths.end()) {
            auto data = zkc::readDataFromPath(zkc::String(font));
            if (!data) {
                std::fprintf(stderr, "gen-pack: cannot read %s (named by %s)\n", font.c_str(), name.c_str());
                continue;
            }
            std::string hash = zkc::blobHashForData(data);
            std::string packPath = "fonts/type1/" + baseName(font);
            // Two different files of one name: the later one goes into a
            // folder named by its hash.
            auto taken = type1Hashes.find(packPath);
            if (taken != type1Hashes.end() && taken->second != hash)
                packPath = "fonts/type1/" + hash.substr(0, 12) + "/" + baseName(font);
            if (!type1Hashes.count(packPath)) {
                type1Hashes[packPath] = hash;
                ok = writer.add(packPath, data) && ok;
            }
            known = type1Paths.emplace(font, packPath).first;
        }
        std::string rewritten =
            zkt::packfileResourcePath().representation().stdString() + "/" + known->second + text.substr(end);
        std::string packPath = "fonts/" + name;
        if (packPaths.insert(packPath).second)
            ok = writer.add(packPath, std::make_shared<zkc::Data>(rewritten.data(), rewritten.size())) && ok;
    }

    ok = writer.close() && ok;
    if (!ok || writer.files() == 0) {
        std::fprintf(stderr, "gen-pack: the pack was not written\n");
        std::remove(indexTemp.c_str());
        std::remove(blobTemp.c_str());
        return 1;
    }
    if (std::rename(blobTemp.c_str(), blobPath.c_str()) != 0 ||
        std::rename(indexTemp.c_str(), indexPath.c_str()) != 0) {
        std::fprintf(stderr, "gen-pack: cannot put the pack in place in %s\n", out.c_str());
        return 1;
    }
    std::printf("gen-pack: %zu files, %zu blobs, %.1f MB of contents in %s\n", writer.files(), writer.blobs(),
                double(writer.bytes()) / 1e6, out.c_str());
    return 0;
}
