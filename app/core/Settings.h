#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zkc {
class JSONObject;
} // namespace zkc

namespace qd {

// The user's settings that the source parsers consult.
class Settings {
public:
    static Settings &shared();

    // The setting "ignored_extensions": extensions (without the dot) whose
    // files are never reported as missing.
    void setIgnoredExtensions(const std::vector<zkc::String> &extensions);
    std::vector<zkc::String> ignoredExtensions() const;
    // True when the extension equals one of them without regard to case.
    bool isIgnoredExtension(const zkc::String &extension) const;

    // "typeset_issue_level": 0 errors only, 1 errors and warnings, 2 split
    // hairs; any other value reads as 0.
    int64_t typesetIssueLevel() const;
    void setTypesetIssueLevel(int64_t level);
    // "hide_intermediate_typeset_files" (default true).
    bool hideIntermediateTypesetFiles() const;
    void setHideIntermediateTypesetFiles(bool hide);
    // "index_ordering": 1 word, 2 letter, 3 German; other values read as 1.
    int64_t indexOrdering() const;
    void setIndexOrdering(int64_t ordering);
    // "extended_encoding": the string-encoding number of the texts rewritten
    // in .aux files (default UTF-8).
    uint32_t extendedEncoding() const;
    void setExtendedEncoding(uint32_t encoding);
    // "environment_source_shell": a shell whose login environment the TeX
    // tools run with, or empty.
    zkc::String environmentSourceShell() const;
    void setEnvironmentSourceShell(const zkc::String &path);
    // "texinputs_path", "bibinputs_path", "bstinputs_path".
    zkc::String texinputsPath() const;
    zkc::String bibinputsPath() const;
    zkc::String bstinputsPath() const;
    void setTexinputsPath(const zkc::String &path);
    void setBibinputsPath(const zkc::String &path);
    void setBstinputsPath(const zkc::String &path);
    // "power_save_policy": 0 saves power on battery, any other value runs at
    // full capacity.
    int64_t powerSavePolicy() const;
    void setPowerSavePolicy(int64_t policy);
    // "live_typeset_on_battery_power".
    bool liveTypesetOnBatteryPower() const;
    void setLiveTypesetOnBatteryPower(bool on);
    // "shell_escape_auto_sense_security_policy" and the other stored policy
    // states (0 prompt, 1 allowed, 2 forbidden), by key.
    int64_t policyStateForKey(const zkc::String &key) const;
    void setPolicyStateForKey(const zkc::String &key, int64_t state);
    // "bundle_server_url" (default qd::defaultBundleServerURL()) and
    // "bundle_choices": the chosen bundles' JSON form, null when none.
    zkc::String bundleServerUrl() const;
    void setBundleServerUrl(const zkc::String &url);
    std::shared_ptr<zkc::JSONObject> bundleChoicesJSON() const;
    void setBundleChoicesJSON(const std::shared_ptr<zkc::JSONObject> &choices);

private:
    Settings() = default;
    mutable std::mutex _mutex;
    std::vector<zkc::String> _ignoredExtensions;
    int64_t _typesetIssueLevel = 0;
    bool _hideIntermediateTypesetFiles = true;
    int64_t _indexOrdering = 1;
    uint32_t _extendedEncoding = 0x08000100;
    zkc::String _environmentSourceShell;
    zkc::String _texinputsPath;
    zkc::String _bibinputsPath;
    zkc::String _bstinputsPath;
    int64_t _powerSavePolicy = 0;
    bool _liveTypesetOnBatteryPower = false;
    std::map<zkc::String, int64_t> _policyStates;
    zkc::String _bundleServerUrl;
    std::shared_ptr<zkc::JSONObject> _bundleChoices;
};

// The object replacement character that stands for placeholders in the text.
constexpr char32_t placeholderCodepoint() { return 0xFFFC; }

} // namespace qd
