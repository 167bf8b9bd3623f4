#include "app/core/AppState.h"

#include "app/core/ApplicationSupport.h"
#include "app/filesystem/FileSystemItem.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "app/core/UserFiles.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"

#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>

namespace qd {

namespace {

const char *const kRecentItems = "recent_items";
const char *const kQueriedCreatePaths = "queried_create_paths";

} // namespace

std::shared_ptr<AppState> AppState::createWithPath(const zkc::String &path)
{
    auto state = std::make_shared<AppState>();
    state->_path = path;
    state->load();
    return state;
}

std::shared_ptr<AppState> AppState::shared()
{
    static std::once_flag once;
    static std::shared_ptr<AppState> *state = nullptr;
    std::call_once(once, [] {
        state = new std::shared_ptr<AppState>(
            createWithPath(applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("appstate.json"))));
    });
    return *state;
}

void AppState::load()
{
    _unknownMembers = std::make_shared<zkc::JSONDictionary>();
    if (!zkc::fileExistsAtPath(_path)) {
        return;
    }
    auto [root, error] = zkc::parseJsonFromPath(_path, kStateFileLimit);
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(root);
    if (error || !dictionary) {
        setStateFileAside(_path, error ? error->message : zkc::String("not an object"), "AppState");
        return;
    }
    for (const auto &[key, value] : dictionary->dictionary) {
        if (key == kRecentItems) {
            auto array = std::dynamic_pointer_cast<zkc::JSONArray>(value);
            if (!array) {
                zkc::error("AppState: '", key, "' is not a list; ignored");
                continue;
            }
            for (const auto &element : array->array) {
                auto item = std::make_shared<FileSystemItem>();
                if (!element || item->initWithJSONRepresentation(element) || item->path.isEmpty()) {
                    zkc::error("AppState: a recent item that cannot be read is skipped");
                    continue;
                }
                bool duplicate = false;
                for (const auto &known : _recentItems) {
                    duplicate = duplicate || known->description() == item->description();
                }
                if (!duplicate) {
                    _recentItems.push_back(item);
                }
            }
        } else if (key == kQueriedCreatePaths) {
            auto array = std::dynamic_pointer_cast<zkc::JSONArray>(value);
            if (!array) {
                zkc::error("AppState: '", key, "' is not a list; ignored");
                continue;
            }
            for (const auto &element : array->array) {
                auto text = std::dynamic_pointer_cast<zkc::JSONString>(element);
                if (text) {
                    _queriedCreatePaths.insert(text->string.lowercaseString());
                }
            }
        } else {
            _unknownMembers->dictionary[key] = value;
        }
    }
}

void AppState::changed()
{
    {
        std::lock_guard<std::mutex> fileLock(_fileMutex);
        auto tree = std::make_shared<zkc::JSONDictionary>();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            tree->dictionary = _unknownMembers->dictionary;
            auto items = std::make_shared<zkc::JSONArray>();
            for (const auto &item : _recentItems) {
                items->array.push_back(item->serialise());
            }
            tree->dictionary[zkc::String(kRecentItems)] = items;
            auto queried = std::make_shared<zkc::JSONArray>();
            for (const auto &key : _queriedCreatePaths) {
                queried->array.push_back(std::make_shared<zkc::JSONString>(key));
            }
            tree->dictionary[zkc::String(kQueriedCreatePaths)] = queried;
        }
        auto [text, error] = zkc::serialiseJSONObjectToString(tree);
        if (!error) {
            zkc::String folder = _path.stringByDeletingLastPathComponent();
            if (!folder.isEmpty()) {
                zkc::ensureFolderExists(folder);
            }
            error = zkc::writeStringAtomically(text, _path);
        }
        if (error) {
            zkc::error("AppState: failed to save '", _path, "': ", error->message);
        } else {
            ::chmod(_path.stdString().c_str(), 0600);
        }
    }
    _observable->notifyObservers();
}

void AppState::addRecentItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        zkc::String description = item->description();
        for (auto it = _recentItems.begin(); it != _recentItems.end(); ++it) {
            if ((*it)->description() == description) {
                _recentItems.erase(it);
                break;
            }
        }
        _recentItems.insert(_recentItems.begin(), std::make_shared<FileSystemItem>(*item));
    }
    changed();
}

void AppState::removeRecentItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (item) {
        std::lock_guard<std::mutex> lock(_mutex);
        zkc::String description = item->description();
        for (auto it = _recentItems.begin(); it != _recentItems.end(); ++it) {
            if ((*it)->description() == description) {
                _recentItems.erase(it);
                break;
            }
        }
    }
    changed();
}

void AppState::clearRecentItems()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _recentItems.clear();
    }
    changed();
}

std::shared_ptr<FileSystemItem> AppState::recentItemAtIndex(size_t index)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (index >= _recentItems.size()) {
        return nullptr;
    }
    return std::make_shared<FileSystemItem>(*_recentItems[index]);
}

std::vector<std::shared_ptr<FileSystemItem>> AppState::recentItems()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::shared_ptr<FileSystemItem>> items;
    items.reserve(_recentItems.size());
    for (const auto &item : _recentItems) {
        items.push_back(std::make_shared<FileSystemItem>(*item));
    }
    return items;
}

size_t AppState::recentItemCount()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _recentItems.size();
}

bool AppState::hasNotQueriedCreatePath(const zkc::String &key)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queriedCreatePaths.count(key.lowercaseString()) == 0;
}

void AppState::addQueriedCreatePath(const zkc::String &key)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queriedCreatePaths.insert(key.lowercaseString());
    }
    changed();
}

std::vector<std::shared_ptr<RecentFileSystemItem>>
recentFileSystemItemsFromItemList(const std::vector<std::shared_ptr<FileSystemItem>> &items,
                                  const ItemNameLookup &nameOfItem)
{
    std::vector<std::shared_ptr<RecentFileSystemItem>> entries;
    for (const auto &item : items) {
        if (!item || item->path.isEmpty()) {
            zkc::error("recentFileSystemItemsFromItemList(): got item with blank path");
            continue;
        }
        auto entry = std::make_shared<RecentFileSystemItem>();
        entry->item = item;
        std::optional<zkc::String> own = nameOfItem ? nameOfItem(*item) : std::nullopt;
        if (own && *own != item->path.lastPathComponent()) {
            entry->displayName = *own;
            entry->namedByFileSystem = true;
        } else {
            entry->pathComponents = item->path.pathComponents();
            entry->componentCount = 1;
            entry->displayName = entry->pathComponents.empty() ? item->path : entry->pathComponents.back();
        }
        entries.push_back(entry);
    }
    // The names are compared as UTF-8 bytes, each entry's parts converted
    // once: a long list with many clashes takes several passes.
    struct Naming {
        RecentFileSystemItem *entry;
        std::vector<std::string> parts;
        std::string name;
    };
    std::vector<Naming> namings;
    namings.reserve(entries.size());
    for (const auto &entry : entries) {
        if (entry->namedByFileSystem) {
            continue;
        }
        Naming naming{entry.get(), {}, entry->displayName.stdString()};
        naming.parts.reserve(entry->pathComponents.size());
        for (const auto &part : entry->pathComponents) {
            naming.parts.push_back(part.stdString());
        }
        namings.push_back(std::move(naming));
    }
    // Each pass sorts the entries by name: equal names lie side by side.
    std::vector<size_t> order(namings.size());
    std::vector<size_t> lengthen;
    for (bool changedSome = true; changedSome;) {
        changedSome = false;
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(),
                  [&namings](size_t a, size_t b) { return namings[a].name < namings[b].name; });
        lengthen.clear();
        for (size_t start = 0; start < order.size();) {
            size_t end = start + 1;
            while (end < order.size() && namings[order[end]].name == namings[order[start]].name) {
                ++end;
            }
            if (end - start > 1) {
                for (size_t k = start; k < end; ++k) {
                    if (namings[order[k]].entry->componentCount < namings[order[k]].parts.size()) {
                        lengthen.push_back(order[k]);
                    }
                }
            }
            start = end;
        }
        for (size_t i : lengthen) {
            Naming &naming = namings[i];
            size_t count = ++naming.entry->componentCount;
            naming.name = naming.parts[naming.parts.size() - count] + '/' + naming.name;
            changedSome = true;
        }
    }
    for (const auto &naming : namings) {
        if (naming.entry->componentCount > 1) {
            naming.entry->displayName = zkc::String(naming.name);
        }
    }
    return entries;
}

} // namespace qd
