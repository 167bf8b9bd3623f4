#include "app/core/UserDefaults.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/queue/Queue.h"

#include <condition_variable>
#include <sys/stat.h>

namespace qd {

namespace {
const char *const kDialoguesNotToShow = "dialogues_not_to_show";
}

UserDefaults &UserDefaults::shared()
{
    static std::once_flag once;
    static UserDefaults *defaults = nullptr;
    std::call_once(once, [] {
        defaults = new UserDefaults();
        defaults->_path = applicationSupportDirectory().stringByAppendingPathComponent(defaultsFileName());
        defaults->load();
    });
    return *defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::createWithPath(const zkc::String &path)
{
    auto defaults = std::make_shared<UserDefaults>();
    defaults->_path = path;
    defaults->load();
    return defaults;
}

UserDefaults::~UserDefaults()
{
    waitForPendingWrites();
}

void UserDefaults::load()
{
    _values = std::make_shared<zkc::JSONDictionary>();
    if (_path.isEmpty() || !zkc::fileExistsAtPath(_path)) {
        return;
    }
    auto [root, error] = zkc::parseJsonFromPath(_path, kStateFileLimit);
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(root);
    if (error || !dictionary) {
        setStateFileAside(_path, error ? error->message : zkc::String("not an object"), "UserDefaults");
        return;
    }
    _values = dictionary;
}

std::shared_ptr<zkc::JSONObject> UserDefaults::object(const zkc::String &key) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _values->dictionary.find(key);
    return it == _values->dictionary.end() ? nullptr : it->second;
}

zkc::String UserDefaults::stringForKey(const zkc::String &key, const zkc::String &fallback) const
{
    auto text = std::dynamic_pointer_cast<zkc::JSONString>(object(key));
    return text ? text->string : fallback;
}

bool UserDefaults::boolForKey(const zkc::String &key, bool fallback) const
{
    auto flag = std::dynamic_pointer_cast<zkc::JSONBoolean>(object(key));
    return flag ? flag->value : fallback;
}

int64_t UserDefaults::integerForKey(const zkc::String &key, int64_t fallback) const
{
    auto number = std::dynamic_pointer_cast<zkc::JSONNumber>(object(key));
    return number && number->isInteger() ? number->integerValue : fallback;
}

void UserDefaults::setString(const zkc::String &key, const zkc::String &value)
{
    set(key, std::make_shared<zkc::JSONString>(value));
}

void UserDefaults::setBool(const zkc::String &key, bool value)
{
    set(key, std::make_shared<zkc::JSONBoolean>(value));
}

void UserDefaults::setInteger(const zkc::String &key, int64_t value)
{
    set(key, std::make_shared<zkc::JSONNumber>(value));
}

std::vector<zkc::String> UserDefaults::stringArrayForKey(const zkc::String &key) const
{
    std::vector<zkc::String> values;
    if (auto list = std::dynamic_pointer_cast<zkc::JSONArray>(object(key))) {
        for (const auto &element : list->array) {
            if (auto text = std::dynamic_pointer_cast<zkc::JSONString>(element)) {
                values.push_back(text->string);
            }
        }
    }
    return values;
}

void UserDefaults::setStringArray(const zkc::String &key, const std::vector<zkc::String> &values)
{
    auto list = std::make_shared<zkc::JSONArray>();
    for (const auto &value : values) {
        list->array.push_back(std::make_shared<zkc::JSONString>(value));
    }
    set(key, list);
}

void UserDefaults::removeKey(const zkc::String &key)
{
    set(key, nullptr);
}

bool UserDefaults::shouldShowDialogue(const zkc::String &name) const
{
    auto list = std::dynamic_pointer_cast<zkc::JSONArray>(object(zkc::String(kDialoguesNotToShow)));
    if (!list) {
        return true;
    }
    for (const auto &element : list->array) {
        auto text = std::dynamic_pointer_cast<zkc::JSONString>(element);
        if (text && text->string == name) {
            return false;
        }
    }
    return true;
}

void UserDefaults::setShouldShowDialogue(const zkc::String &name, bool show)
{
    if (shouldShowDialogue(name) == show) {
        return;
    }
    auto updated = std::make_shared<zkc::JSONArray>();
    auto list = std::dynamic_pointer_cast<zkc::JSONArray>(object(zkc::String(kDialoguesNotToShow)));
    if (list) {
        for (const auto &element : list->array) {
            auto text = std::dynamic_pointer_cast<zkc::JSONString>(element);
            if (!text || text->string != name) {
                updated->array.push_back(element);
            }
        }
    }
    if (!show) {
        updated->array.push_back(std::make_shared<zkc::JSONString>(name));
    }
    set(zkc::String(kDialoguesNotToShow), updated);
}

void UserDefaults::set(const zkc::String &key, const std::shared_ptr<zkc::JSONObject> &value)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A new dictionary each time: a write in progress keeps the old one.
        auto copy = std::make_shared<zkc::JSONDictionary>(_values->dictionary);
        if (value) {
            copy->dictionary[key] = value;
        } else if (!copy->dictionary.erase(key)) {
            return;
        }
        _values = copy;
    }
    _observable->notifyObservers();
    if (!_path.isEmpty()) {
        zkc::queueForPath(_path)->async([this] { write(); });
    }
}

void UserDefaults::write()
{
    std::lock_guard<std::mutex> writeLock(_writeMutex);
    std::shared_ptr<zkc::JSONDictionary> snapshot;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        snapshot = _values;
    }
    auto [text, error] = zkc::serialiseJSONObjectToString(snapshot);
    if (error) {
        zkc::error("UserDefaults: failed to save '", _path, "': ", error->message);
        return;
    }
    writePrivateTextFile(text, _path, "UserDefaults");
}

void UserDefaults::waitForPendingWrites()
{
    if (_path.isEmpty()) {
        return;
    }
    waitForPathQueue(_path);
}

} // namespace qd
