#include "cloud/platform/UserFolders.h"
#include "collab/storage/DocumentStorage.h"
#include "core/text/PathString.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace qdw::platform {

namespace fs = std::filesystem;

namespace {

// The components of a path without empty and "." ones; false when one is "..".
bool cleanComponents(const std::string &path, std::vector<std::string> &components)
{
    components.clear();
    std::string part;
    std::istringstream stream(path);
    while (std::getline(stream, part, '/')) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            return false;
        }
        components.push_back(part);
    }
    return true;
}

bool folderHasEntries(const fs::path &folder)
{
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        return false;
    }
    fs::directory_iterator it(folder, code);
    return !code && it != fs::directory_iterator();
}

bool folderHasEntryWithPrefix(const fs::path &folder, const std::string &prefix, const std::string &suffix)
{
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        return false;
    }
    for (const auto &entry : fs::directory_iterator(folder, code)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

bool isDecimal(const std::string &name)
{
    if (name.empty() || name.size() >= 20) {
        return false;
    }
    for (char c : name) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

bool isPlainComponent(const zkc::String &name)
{
    return zkc::isPlainPathComponent(name);
}

bool isStrictlyBelow(const zkc::String &path, const zkc::String &folder)
{
    std::string pathText = path.stdString();
    std::string folderText = folder.stdString();
    if (pathText.empty() || folderText.empty() || pathText[0] != folderText[0]) {
        return false; // one relative and one absolute, or nothing to compare
    }
    std::vector<std::string> inner;
    std::vector<std::string> outer;
    if (!cleanComponents(pathText, inner) || !cleanComponents(folderText, outer)) {
        return false;
    }
    if (inner.size() <= outer.size()) {
        return false;
    }
    for (size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) {
            return false;
        }
    }
    return true;
}

bool ensurePrivateFolder(const zkc::String &path, std::string &failure)
{
    std::error_code code;
    fs::path folder(path.stdString());
    fs::create_directories(folder, code);
    if (code) {
        failure = code.message();
        return false;
    }
    if (!fs::is_directory(folder, code)) {
        failure = "Not a folder: " + folder.string();
        return false;
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        failure = std::strerror(errno);
        return false;
    }
    return true;
}

bool removeTree(const zkc::String &path, std::string &failure)
{
    std::error_code code;
    fs::path target(path.stdString());
    fs::remove_all(target, code); // removes links, never what they point to
    if (code) {
        failure = code.message();
        return false;
    }
    return !fs::exists(fs::symlink_status(target, code));
}

bool cacheFileHoldsChanges(const zkc::String &path)
{
    std::error_code code;
    fs::path file(path.stdString());
    if (!fs::exists(fs::symlink_status(file, code))) {
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return true;
    }
    std::stringstream buffer;
    buffer << stream.rdbuf();
    std::string bytes = buffer.str();
    if (bytes.empty()) {
        return false; // a cache file is never empty once written; nothing in it
    }
    auto tree = nlohmann::json::parse(bytes, nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) {
        return true;
    }
    auto found = tree.find("mutations");
    if (found == tree.end()) {
        return false;
    }
    if (!found->is_array()) {
        return true;
    }
    return !found->empty();
}

bool projectsFolderHoldsUnsentWork(const zkc::String &projectsFolder)
{
    fs::path root(projectsFolder.stdString());
    std::error_code code;
    if (cacheFileHoldsChanges(zkc::String((root / "index.json").string()))) {
        return true;
    }
    if (folderHasEntryWithPrefix(root, "index.json", ".unreadable") ||
        folderHasEntryWithPrefix(root, "index.json.unreadable", "")) {
        return true;
    }
    if (folderHasEntries(root / "assets" / "_unsynced")) {
        return true;
    }
    fs::path sync = root / "sync";
    if (fs::exists(sync / "pending-firm-ids.json", code)) {
        std::ifstream stream(sync / "pending-firm-ids.json");
        std::stringstream buffer;
        buffer << stream.rdbuf();
        auto tree = nlohmann::json::parse(buffer.str(), nullptr, false);
        // {"pending": [...]}; a file is only there while moves wait.
        if (tree.is_discarded() || !tree.is_object() || !tree.contains("pending") || !tree["pending"].is_array() ||
            !tree["pending"].empty()) {
            return true;
        }
    }
    if (fs::is_directory(sync, code)) {
        // Typed edits reach their folder on the storage queue: what it holds
        // now is written before the folder is read.
        qdc::DocumentStorage::waitForBackgroundWork();
        for (const auto &entry : fs::directory_iterator(sync, code)) {
            std::string name = entry.path().filename().string();
            if (isDecimal(name) && (folderHasEntryWithPrefix(entry.path() / "unsynced", "commit-", ".json") ||
                                    folderHasEntryWithPrefix(entry.path() / "unsynced", "batch-", ".json"))) {
                return true;
            }
        }
    }
    return false;
}

bool userFolderHoldsUnsentWork(const zkc::String &userFolder)
{
    fs::path root(userFolder.stdString());
    if (cacheFileHoldsChanges(zkc::String((root / "account.json").string())) ||
        folderHasEntryWithPrefix(root, "account.json.unreadable", "")) {
        return true;
    }
    return projectsFolderHoldsUnsentWork(zkc::String((root / "projects").string()));
}

bool readPendingFirmIds(const std::string &text, std::vector<PendingFirmIdRecord> &records)
{
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("pending") || !json["pending"].is_array()) {
        return false;
    }
    for (const auto &item : json["pending"]) {
        if (!item.is_object() || !item.contains("original_id") || !item.contains("firm_id") ||
            !item["original_id"].is_number_integer() || !item["firm_id"].is_number_integer()) {
            continue;
        }
        PendingFirmIdRecord record;
        record.originalId = item["original_id"].get<int64_t>();
        record.firmId = item["firm_id"].get<int64_t>();
        auto text = [&item](const char *key) {
            return item.contains(key) && item[key].is_string() ? item[key].get<std::string>() : std::string();
        };
        record.project = text("project");
        record.accessKey = text("access_key");
        record.path = text("path");
        records.push_back(std::move(record));
    }
    return true;
}

std::string pendingFirmIdsText(const std::vector<PendingFirmIdRecord> &records)
{
    nlohmann::json list = nlohmann::json::array();
    for (const PendingFirmIdRecord &record : records) {
        list.push_back({{"project", record.project},
                        {"original_id", record.originalId},
                        {"firm_id", record.firmId},
                        {"access_key", record.accessKey},
                        {"path", record.path}});
    }
    nlohmann::json json = {{"pending", list}};
    return json.dump(1);
}

} // namespace qdw::platform
