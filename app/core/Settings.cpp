#include "app/core/Settings.h"

#include "app/core/ApplicationSupport.h"

namespace qd {

Settings &Settings::shared()
{
    static Settings *settings = new Settings();
    return *settings;
}

void Settings::setIgnoredExtensions(const std::vector<zkc::String> &extensions)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _ignoredExtensions = extensions;
}

std::vector<zkc::String> Settings::ignoredExtensions() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _ignoredExtensions;
}

bool Settings::isIgnoredExtension(const zkc::String &extension) const
{
    zkc::String lowered = extension.lowercaseString();
    std::lock_guard<std::mutex> lock(_mutex);
    for (const zkc::String &ignored : _ignoredExtensions) {
        if (ignored.lowercaseString() == lowered) {
            return true;
        }
    }
    return false;
}

#define QD_SETTING(type, getter, setter, field)                                                                        \
    type Settings::getter() const                                                                                      \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(_mutex);                                                                      \
        return field;                                                                                                  \
    }                                                                                                                  \
    void Settings::setter(type value)                                                                                  \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(_mutex);                                                                      \
        field = value;                                                                                                 \
    }

QD_SETTING(bool, hideIntermediateTypesetFiles, setHideIntermediateTypesetFiles, _hideIntermediateTypesetFiles)
QD_SETTING(uint32_t, extendedEncoding, setExtendedEncoding, _extendedEncoding)
QD_SETTING(int64_t, powerSavePolicy, setPowerSavePolicy, _powerSavePolicy)
QD_SETTING(bool, liveTypesetOnBatteryPower, setLiveTypesetOnBatteryPower, _liveTypesetOnBatteryPower)
#undef QD_SETTING

#define QD_TEXT_SETTING(getter, setter, field)                                                                         \
    zkc::String Settings::getter() const                                                                               \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(_mutex);                                                                      \
        return field;                                                                                                  \
    }                                                                                                                  \
    void Settings::setter(const zkc::String &value)                                                                    \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(_mutex);                                                                      \
        field = value;                                                                                                 \
    }

QD_TEXT_SETTING(environmentSourceShell, setEnvironmentSourceShell, _environmentSourceShell)
QD_TEXT_SETTING(texinputsPath, setTexinputsPath, _texinputsPath)
QD_TEXT_SETTING(bibinputsPath, setBibinputsPath, _bibinputsPath)
QD_TEXT_SETTING(bstinputsPath, setBstinputsPath, _bstinputsPath)
#undef QD_TEXT_SETTING

zkc::String Settings::bundleServerUrl() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bundleServerUrl.isEmpty() ? defaultBundleServerURL() : _bundleServerUrl;
}

void Settings::setBundleServerUrl(const zkc::String &url)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _bundleServerUrl = url;
}

std::shared_ptr<zkc::JSONObject> Settings::bundleChoicesJSON() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bundleChoices;
}

void Settings::setBundleChoicesJSON(const std::shared_ptr<zkc::JSONObject> &choices)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _bundleChoices = choices;
}

int64_t Settings::typesetIssueLevel() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _typesetIssueLevel;
}

void Settings::setTypesetIssueLevel(int64_t level)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _typesetIssueLevel = (level == 1 || level == 2) ? level : 0;
}

int64_t Settings::indexOrdering() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _indexOrdering;
}

void Settings::setIndexOrdering(int64_t ordering)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _indexOrdering = (ordering == 2 || ordering == 3) ? ordering : 1;
}

int64_t Settings::policyStateForKey(const zkc::String &key) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _policyStates.find(key);
    return it == _policyStates.end() ? 0 : it->second;
}

void Settings::setPolicyStateForKey(const zkc::String &key, int64_t state)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _policyStates[key] = (state == 1 || state == 2) ? state : 0;
}

} // namespace qd
