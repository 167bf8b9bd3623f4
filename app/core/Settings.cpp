#include "app/core/Settings.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/LocalisationManager.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/queue/Queue.h"
#include "core/text/Encoding.h"

#include <cmath>
#include <condition_variable>
#include <sys/stat.h>

namespace qd {

namespace {

using Value = Settings::Value;

// One row of the table: the key, its default and the check a stored or
// given value passes (the default replaces a value that fails it).
struct KeySpec {
    const char *key;
    std::function<Value()> defaultValue;
    std::function<bool(const Value &)> accepts;
};

bool anyValue(const Value &)
{
    return true;
}

std::function<bool(const Value &)> oneOf(std::vector<int64_t> allowed)
{
    return [allowed](const Value &value) {
        const int64_t *number = std::get_if<int64_t>(&value);
        if (!number) {
            return false;
        }
        for (int64_t candidate : allowed) {
            if (candidate == *number) {
                return true;
            }
        }
        return false;
    };
}

std::function<bool(const Value &)> between(int64_t low, int64_t high)
{
    return [low, high](const Value &value) {
        const int64_t *number = std::get_if<int64_t>(&value);
        return number && *number >= low && *number <= high;
    };
}

// An encoding number the application can read and write.
bool knownEncoding(const Value &value)
{
    const int64_t *number = std::get_if<int64_t>(&value);
    return number && *number >= 0 && *number <= 0xFFFFFFFFLL &&
           zkc::encodingForCFStringEncoding(static_cast<uint32_t>(*number)).has_value();
}

std::function<Value()> constant(Value value)
{
    return [value] { return value; };
}

const char *const kBundleChoices = "bundle_choices";
const char *const kExtendedEncoding = "extended_encoding";
const char *const kIgnoredExtensions = "ignored_extensions";
const uint32_t kUTF8Encoding = 0x08000100;

const std::vector<KeySpec> &table()
{
    static const std::vector<KeySpec> *rows = new std::vector<KeySpec>{
        // Booleans.
        {"suppress_localisation", constant(false), anyValue},
        {"hide_intermediate_typeset_files", constant(true), anyValue},
        {"hide_outline_on_document_open", constant(false), anyValue},
        {"show_sub_sections_in_outline_of_new_projects", constant(true), anyValue},
        {"show_sub_sub_sections_in_outline_of_new_projects", constant(true), anyValue},
        {"show_paragraphs_in_outline_of_new_projects", constant(false), anyValue},
        {"auto_indent", constant(true), anyValue},
        {"auto_match_begin_with_end", constant(true), anyValue},
        {"auto_complete", constant(true), anyValue},
        {"auto_close_brackets", constant(true), anyValue},
        {"animate_typeset_controls_while_auto_typesetting", constant(true), anyValue},
        {"live_typeset_on_battery_power", constant(false), anyValue},
        {"osx_show_organiser_on_launch", constant(true), anyValue},
        {"continuous_spell_check", constant(false), anyValue},
        {"last_editor_p_d_f_scroll_lock_on", constant(false), anyValue},
        {"osx_hide_single_workspace_tab", constant(true), anyValue},
        {"osx_post_o_s_notification_when_typeset_completes", constant(false), anyValue},
        {"osx_use_single_click_to_sync_p_d_f_to_editor", constant(false), anyValue},
        {"show_any_errors_post_typeset", constant(true), anyValue},
        {"show_line_numbers_in_editor", constant(true), anyValue},
        {"always_auto_typeset", constant(false), anyValue},
        {"marqel_te_x_switched_off_for_new_projects", constant(false), anyValue},
        // Integers.
        {"typeset_issue_level", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"index_ordering", constant(int64_t(1)), oneOf({1, 2, 3})},
        {"power_save_policy", constant(int64_t(0)), anyValue},
        {"editor_theme_type", constant(int64_t(0)), between(0, 7)},
        {"editor_wrap_mode", constant(int64_t(2)), oneOf({1, 2, 3})},
        {"hanging_indent_size", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"font_point_size", constant(int64_t(12)), between(6, 144)},
        {"editor_indent_size", constant(int64_t(0)), oneOf({0, 1, 2, 4})},
        {"post_typeset_pane_behaviour", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"default_dark_mode_image_grading_type", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"osx_snippets_base_hotkey", constant(int64_t(1)), oneOf({0, 1, 2})},
        {"toolbar_mode", constant(int64_t(0)), oneOf({0, 1})},
        {"project_outline_display_scale", constant(int64_t(1)), oneOf({0, 1, 2})},
        {"shell_escape_auto_sense_security_policy", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"local_build_script_auto_sense_security_policy", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"cloud_typeset_server_usage_policy", constant(int64_t(0)), oneOf({0, 1, 2})},
        {"marqeltex_download_policy", constant(int64_t(0)), oneOf({0, 1, 2})},
        {kExtendedEncoding, constant(int64_t(kUTF8Encoding)), knownEncoding},
        // Texts.
        {"environment_source_shell", constant(zkc::String()), anyValue},
        {"texinputs_path", constant(zkc::String()), anyValue},
        {"bibinputs_path", constant(zkc::String()), anyValue},
        {"bstinputs_path", constant(zkc::String()), anyValue},
        {"font_name", constant(zkc::String("Source Code Pro")), anyValue},
        {"current_document_template_name", constant(zkc::String()), anyValue},
        {"bundle_server_url", [] { return Value(defaultBundleServerURL()); }, anyValue},
        // Lists.
        {kIgnoredExtensions, constant(std::vector<zkc::String>()), anyValue},
    };
    return *rows;
}

const KeySpec *specForKey(const std::string &key)
{
    static const std::map<std::string, const KeySpec *> *index = [] {
        auto *map = new std::map<std::string, const KeySpec *>();
        for (const KeySpec &spec : table()) {
            (*map)[spec.key] = &spec;
        }
        return map;
    }();
    auto it = index->find(key);
    return it == index->end() ? nullptr : it->second;
}

// The value checked against its row: the default when it fails.
Value checked(const KeySpec &spec, const Value &value)
{
    if (value.index() != spec.defaultValue().index() || !spec.accepts(value)) {
        return spec.defaultValue();
    }
    return value;
}

std::vector<zkc::String> cleanedExtensions(const std::vector<zkc::String> &extensions)
{
    std::vector<zkc::String> cleaned;
    for (zkc::String extension : extensions) {
        extension.trimWhitespaceAndNewlines();
        if (extension != zkc::String("tex")) {
            cleaned.push_back(extension);
        }
    }
    return cleaned;
}

std::shared_ptr<zkc::JSONObject> jsonForValue(const Value &value)
{
    if (const bool *flag = std::get_if<bool>(&value)) {
        return std::make_shared<zkc::JSONBoolean>(*flag);
    }
    if (const int64_t *number = std::get_if<int64_t>(&value)) {
        return std::make_shared<zkc::JSONNumber>(*number);
    }
    if (const zkc::String *text = std::get_if<zkc::String>(&value)) {
        return std::make_shared<zkc::JSONString>(*text);
    }
    auto array = std::make_shared<zkc::JSONArray>();
    for (const zkc::String &entry : std::get<std::vector<zkc::String>>(value)) {
        array->array.push_back(std::make_shared<zkc::JSONString>(entry));
    }
    return array;
}

// The JSON value read as the kind of `like`; empty when it is of another
// kind (a whole-valued number reads as an integer).
std::optional<Value> valueForJSON(const std::shared_ptr<zkc::JSONObject> &json, const Value &like)
{
    if (!json) {
        return std::nullopt;
    }
    switch (like.index()) {
    case 0:
        if (auto flag = std::dynamic_pointer_cast<zkc::JSONBoolean>(json)) {
            return Value(flag->value);
        }
        return std::nullopt;
    case 1:
        if (auto number = std::dynamic_pointer_cast<zkc::JSONNumber>(json)) {
            if (number->isInteger()) {
                return Value(number->integerValue);
            }
            double d = number->doubleValue;
            if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15) {
                return Value(static_cast<int64_t>(d));
            }
        }
        return std::nullopt;
    case 2:
        if (auto text = std::dynamic_pointer_cast<zkc::JSONString>(json)) {
            return Value(text->string);
        }
        return std::nullopt;
    default: {
        auto array = std::dynamic_pointer_cast<zkc::JSONArray>(json);
        if (!array) {
            return std::nullopt;
        }
        std::vector<zkc::String> entries;
        for (const auto &element : array->array) {
            auto text = std::dynamic_pointer_cast<zkc::JSONString>(element);
            if (!text) {
                return std::nullopt;
            }
            entries.push_back(text->string);
        }
        return Value(entries);
    }
    }
}

const char *kindName(const Value &value)
{
    switch (value.index()) {
    case 0: return "a Boolean";
    case 1: return "an integer";
    case 2: return "a string";
    default: return "a list of strings";
    }
}

struct ThemeFactory {
    std::mutex mutex;
    Settings::EditorThemeFactory factory;
    std::function<bool()> isDark;
};

ThemeFactory &themeFactory()
{
    static ThemeFactory *factory = new ThemeFactory();
    return *factory;
}

Settings *sharedSettings = nullptr;

} // namespace

Settings::Settings() : _observable(std::make_shared<zkc::BaseObservable<>>())
{
    for (const KeySpec &spec : table()) {
        _values[spec.key] = spec.defaultValue();
    }
}

Settings::~Settings()
{
    waitForPendingWrites();
}

Settings &Settings::shared()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Settings *settings = new Settings();
        settings->_path = applicationSupportDirectory().stringByAppendingPathComponent(settingsFileName());
        sharedSettings = settings;
        settings->load();
        settings->applyLocalisationSuppression();
        InterfaceStyle::shared()->setSizeScale(
            InterfaceStyle::sizeScaleFromInteger(settings->projectOutlineDisplayScale()));
    });
    return *sharedSettings;
}

std::shared_ptr<Settings> Settings::createWithPath(const zkc::String &path)
{
    std::shared_ptr<Settings> settings(new Settings());
    settings->_path = path;
    settings->load();
    return settings;
}

std::vector<zkc::String> Settings::allKeys()
{
    std::vector<zkc::String> keys;
    for (const KeySpec &spec : table()) {
        keys.push_back(zkc::String(spec.key));
    }
    keys.push_back(zkc::String(kBundleChoices));
    return keys;
}

void Settings::load()
{
    if (_path.isEmpty() || !zkc::fileExistsAtPath(_path)) {
        return;
    }
    auto [root, error] = zkc::parseJsonFromPath(_path, kStateFileLimit);
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(root);
    if (error || !dictionary) {
        // Kept beside, so that the next change does not replace it unseen.
        setStateFileAside(_path, error ? error->message : zkc::String("not an object"), "Settings");
        return;
    }
    // An older file, written with camelCase keys, is read in today's keys.
    if (zkc::JSONSerialisable::hasNonSnakeCaseKeys(dictionary)) {
        if (auto renamed =
                std::dynamic_pointer_cast<zkc::JSONDictionary>(zkc::JSONSerialisable::snakeCaseTheKeys(dictionary))) {
            dictionary = renamed;
        }
    }
    _suppressNotifications++;
    updateFromObjectIgnoringAbsentees(dictionary);
    _suppressNotifications--;
}

bool Settings::updateFromObjectIgnoringAbsentees(const std::shared_ptr<zkc::JSONDictionary> &object)
{
    std::vector<std::string> problems;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto &[name, json] : object->dictionary) {
            std::string key = name.stdString();
            if (key == kBundleChoices) {
                _bundleChoices = json;
                continue;
            }
            const KeySpec *spec = specForKey(key);
            if (!spec) {
                _unknown[name] = json;
                continue;
            }
            Value like = spec->defaultValue();
            std::optional<Value> value = valueForJSON(json, like);
            if (!value) {
                problems.push_back("'" + key + "' is not " + kindName(like) + "; the value is kept as it was");
                continue;
            }
            if (key == kIgnoredExtensions) {
                value = Value(cleanedExtensions(std::get<std::vector<zkc::String>>(*value)));
            }
            if (!spec->accepts(*value)) {
                problems.push_back("'" + key + "' is out of range; the default is used");
                value = like;
            }
            _values[key] = *value;
            if (key == "editor_theme_type" || key == "font_name" || key == "font_point_size") {
                _editorTheme.reset();
            }
        }
    }
    for (const std::string &problem : problems) {
        zkc::error("Settings: ", problem);
    }
    return true;
}

bool Settings::restoreFromJSONString(const zkc::String &text)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(zkc::parseJSONObjectFromString(text));
    if (!dictionary) {
        zkc::error("Settings::restoreFromJSONString: not a JSON object; nothing changed");
        return false;
    }
    updateFromObjectIgnoringAbsentees(dictionary);
    settingsDidChange();
    return true;
}

void Settings::setDefaults()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const KeySpec &spec : table()) {
            _values[spec.key] = spec.defaultValue();
        }
        _bundleChoices.reset();
        _editorTheme.reset();
    }
    settingsDidChange();
}

void Settings::applyLocalisationSuppression()
{
    // Only the process's own settings drive the process-wide switches.
    if (this != sharedSettings) {
        return;
    }
    bool suppress = suppressLocalisation();
    LocalisationManager::shared().setShouldSuppressLocalisation(suppress);
    QDLocalisationManager::defaultManager().updateLocalisationSuppression(suppress);
}

void Settings::settingsDidChange()
{
    applyLocalisationSuppression();
    if (_suppressNotifications.load() > 0) {
        return;
    }
    _observable->notifyObservers();
    scheduleWrite();
}

void Settings::scheduleWrite()
{
    if (_path.isEmpty()) {
        return;
    }
    // One write waits at a time; it takes the values as they are when it
    // runs, so the file always ends with the last change.
    if (_writePending.exchange(true)) {
        return;
    }
    zkc::queueForPath(_path)->async([this] {
        _writePending.store(false);
        writeNow();
    });
}

void Settings::writeNow()
{
    std::lock_guard<std::mutex> writeLock(_writeMutex);
    auto [text, error] = zkc::serialiseJSONObjectToString(serialise());
    if (error) {
        zkc::error("Settings: failed to save '", _path, "': ", error->message);
        return;
    }
    writePrivateTextFile(text, _path, "Settings");
}

void Settings::waitForPendingWrites()
{
    if (_path.isEmpty()) {
        return;
    }
    waitForPathQueue(_path);
}

std::shared_ptr<zkc::JSONDictionary> Settings::serialise() const
{
    auto tree = std::make_shared<zkc::JSONDictionary>();
    std::lock_guard<std::mutex> lock(_mutex);
    tree->dictionary = _unknown;
    for (const auto &[key, value] : _values) {
        tree->dictionary[zkc::String(key)] = jsonForValue(value);
    }
    if (_bundleChoices) {
        tree->dictionary[zkc::String(kBundleChoices)] = _bundleChoices;
    }
    return tree;
}

zkc::String Settings::jsonString() const
{
    auto [text, error] = zkc::serialiseJSONObjectToString(serialise());
    return error ? zkc::String() : text;
}

Value Settings::value(const char *key) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _values.find(key);
    return it->second;
}

void Settings::setValue(const char *key, const Value &given, bool dropTheme)
{
    const KeySpec *spec = specForKey(key);
    Value value = checked(*spec, given);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Value &stored = _values[key];
        if (stored == value) {
            return;
        }
        stored = value;
        if (dropTheme) {
            _editorTheme.reset();
        }
    }
    settingsDidChange();
}

#define QD_DEFINE_BOOL(getter, setter, key)                                                                            \
    bool Settings::getter() const                                                                                      \
    {                                                                                                                  \
        return std::get<bool>(value(key));                                                                             \
    }                                                                                                                  \
    void Settings::setter(bool newValue)                                                                               \
    {                                                                                                                  \
        setValue(key, Value(newValue));                                                                                \
    }
#define QD_DEFINE_INTEGER(getter, setter, key)                                                                         \
    int64_t Settings::getter() const                                                                                   \
    {                                                                                                                  \
        return std::get<int64_t>(value(key));                                                                          \
    }                                                                                                                  \
    void Settings::setter(int64_t newValue)                                                                            \
    {                                                                                                                  \
        setValue(key, Value(newValue), std::string(key) == "font_point_size");                                         \
    }
#define QD_DEFINE_TEXT(getter, setter, key)                                                                            \
    zkc::String Settings::getter() const                                                                               \
    {                                                                                                                  \
        return std::get<zkc::String>(value(key));                                                                      \
    }                                                                                                                  \
    void Settings::setter(const zkc::String &newValue)                                                                 \
    {                                                                                                                  \
        setValue(key, Value(newValue), std::string(key) == "font_name");                                               \
    }

QD_BOOL_SETTINGS(QD_DEFINE_BOOL)
QD_TEXT_SETTINGS(QD_DEFINE_TEXT)
#define QD_INTEGER_EXCEPT_SPECIAL(getter, setter, key)                                                                 \
    int64_t Settings::getter() const                                                                                   \
    {                                                                                                                  \
        return std::get<int64_t>(value(key));                                                                          \
    }
QD_INTEGER_SETTINGS(QD_INTEGER_EXCEPT_SPECIAL)
#undef QD_INTEGER_EXCEPT_SPECIAL
#undef QD_DEFINE_BOOL
#undef QD_DEFINE_INTEGER
#undef QD_DEFINE_TEXT

// Integer setters; the theme's and the outline scale's have more to do.
#define QD_PLAIN_INTEGER_SETTER(setter, key)                                                                           \
    void Settings::setter(int64_t newValue)                                                                            \
    {                                                                                                                  \
        setValue(key, Value(newValue));                                                                                \
    }
QD_PLAIN_INTEGER_SETTER(setTypesetIssueLevel, "typeset_issue_level")
QD_PLAIN_INTEGER_SETTER(setIndexOrdering, "index_ordering")
QD_PLAIN_INTEGER_SETTER(setPowerSavePolicy, "power_save_policy")
QD_PLAIN_INTEGER_SETTER(setEditorWrapMode, "editor_wrap_mode")
QD_PLAIN_INTEGER_SETTER(setHangingIndentSize, "hanging_indent_size")
QD_PLAIN_INTEGER_SETTER(setEditorIndentSize, "editor_indent_size")
QD_PLAIN_INTEGER_SETTER(setPostTypesetPaneBehaviour, "post_typeset_pane_behaviour")
QD_PLAIN_INTEGER_SETTER(setDefaultDarkModeImageGradingType, "default_dark_mode_image_grading_type")
QD_PLAIN_INTEGER_SETTER(setOsxSnippetsBaseHotkey, "osx_snippets_base_hotkey")
QD_PLAIN_INTEGER_SETTER(setToolbarMode, "toolbar_mode")
QD_PLAIN_INTEGER_SETTER(setShellEscapeAutoSenseSecurityPolicy, "shell_escape_auto_sense_security_policy")
QD_PLAIN_INTEGER_SETTER(setLocalBuildScriptAutoSenseSecurityPolicy, "local_build_script_auto_sense_security_policy")
QD_PLAIN_INTEGER_SETTER(setCloudTypesetServerUsagePolicy, "cloud_typeset_server_usage_policy")
QD_PLAIN_INTEGER_SETTER(setMarqeltexDownloadPolicy, "marqeltex_download_policy")
#undef QD_PLAIN_INTEGER_SETTER

void Settings::setEditorThemeType(int64_t type)
{
    setValue("editor_theme_type", Value(type), true);
}

void Settings::setFontPointSize(int64_t size)
{
    setValue("font_point_size", Value(size), true);
}

void Settings::setProjectOutlineDisplayScale(int64_t scale)
{
    const char *key = "project_outline_display_scale";
    Value value = checked(*specForKey(key), Value(scale));
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_values[key] == value) {
            return;
        }
        _values[key] = value;
    }
    if (this == sharedSettings) {
        InterfaceStyle::shared()->setSizeScale(InterfaceStyle::sizeScaleFromInteger(std::get<int64_t>(value)));
    }
    settingsDidChange();
}

uint32_t Settings::extendedEncoding() const
{
    return static_cast<uint32_t>(std::get<int64_t>(value(kExtendedEncoding)));
}

void Settings::setExtendedEncoding(uint32_t encoding)
{
    setValue(kExtendedEncoding, Value(static_cast<int64_t>(encoding)));
}

std::vector<zkc::String> Settings::ignoredExtensions() const
{
    return std::get<std::vector<zkc::String>>(value(kIgnoredExtensions));
}

void Settings::setIgnoredExtensions(const std::vector<zkc::String> &extensions)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Value &stored = _values[kIgnoredExtensions];
        const auto &current = std::get<std::vector<zkc::String>>(stored);
        if (current == extensions) {
            return;
        }
        std::vector<zkc::String> cleaned = cleanedExtensions(extensions);
        if (current == cleaned) {
            return;
        }
        stored = Value(std::move(cleaned));
    }
    settingsDidChange();
}

bool Settings::isIgnoredExtension(const zkc::String &extension) const
{
    zkc::String lowered = extension.lowercaseString();
    for (const zkc::String &ignored : ignoredExtensions()) {
        if (ignored.lowercaseString() == lowered) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<zkc::JSONObject> Settings::bundleChoicesJSON() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bundleChoices;
}

void Settings::setBundleChoicesJSON(const std::shared_ptr<zkc::JSONObject> &choices)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _bundleChoices = choices;
    }
    settingsDidChange();
}

int64_t Settings::policyStateForKey(const zkc::String &key) const
{
    std::string name = key.stdString();
    if (!specForKey(name)) {
        return 0;
    }
    return std::get<int64_t>(value(name.c_str()));
}

void Settings::setPolicyStateForKey(const zkc::String &key, int64_t state)
{
    std::string name = key.stdString();
    const KeySpec *spec = specForKey(name);
    if (!spec || spec->defaultValue().index() != 1) {
        zkc::error("Settings: no policy is stored under '", key, "'");
        return;
    }
    setValue(spec->key, Value(state));
}

zkc::String Settings::indentString() const
{
    if (!autoIndent()) {
        return zkc::String();
    }
    int64_t size = editorIndentSize();
    if (size <= 0) {
        return zkc::String("\t");
    }
    return zkc::String(std::string(static_cast<size_t>(size), ' '));
}

std::shared_ptr<Font> Settings::editorFont() const
{
    return Font::create(fontName(), static_cast<double>(fontPointSize()));
}

void Settings::setEditorThemeFactory(EditorThemeFactory factory, std::function<bool()> isDarkAppearance)
{
    ThemeFactory &holder = themeFactory();
    std::lock_guard<std::mutex> lock(holder.mutex);
    holder.factory = std::move(factory);
    holder.isDark = std::move(isDarkAppearance);
}

std::shared_ptr<EditorTheme> Settings::editorTheme()
{
    EditorThemeFactory factory;
    bool dark = false;
    {
        ThemeFactory &holder = themeFactory();
        std::lock_guard<std::mutex> lock(holder.mutex);
        factory = holder.factory;
        dark = holder.isDark ? holder.isDark() : false;
    }
    if (!factory) {
        return nullptr;
    }
    int64_t type = 0;
    zkc::String name;
    int64_t size = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_editorTheme && _editorThemeDark == dark) {
            return _editorTheme;
        }
        type = std::get<int64_t>(_values["editor_theme_type"]);
        name = std::get<zkc::String>(_values["font_name"]);
        size = std::get<int64_t>(_values["font_point_size"]);
    }
    auto theme = factory(resolveEditorThemeType(type, dark), name, static_cast<double>(size));
    std::lock_guard<std::mutex> lock(_mutex);
    _editorTheme = theme;
    _editorThemeDark = dark;
    return theme;
}

void Settings::invalidateEditorTheme()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _editorTheme.reset();
    }
    settingsDidChange();
}

namespace {

// The encodings the application reads, by the core's numbers, with their names.
const std::vector<std::pair<int, const char *>> &encodingNames()
{
    static const std::vector<std::pair<int, const char *>> names = {
        {zkc::kEncodingUTF8, "UTF8 - Recommended for most LaTeX documents"},
        {zkc::kEncodingISOLatin1, "Western (ISO Latin 1)"},
        {zkc::kEncodingISOLatin9, "Western (ISO Latin 9)"},
        {zkc::kEncodingWindows1252, "Western (Windows Latin 1)"},
        {zkc::kEncodingMacRoman, "Western (Mac OS Roman)"},
        {zkc::kEncodingISOLatin2, "Central European (ISO Latin 2)"},
        {zkc::kEncodingWindows1250, "Central European (Windows Latin 2)"},
        {zkc::kEncodingUTF16LE, "Unicode (UTF-16LE)"},
        {zkc::kEncodingUTF16BE, "Unicode (UTF-16BE)"},
        {zkc::kEncodingUTF32LE, "Unicode (UTF-32LE)"},
        {zkc::kEncodingUTF32BE, "Unicode (UTF-32BE)"},
        {zkc::kEncodingASCII, "Western (ASCII)"},
        {zkc::kEncodingMacCentralEuropean, "Central European (Mac OS)"},
        {zkc::kEncodingNextStep, "Western (NextStep)"},
        {zkc::kEncodingISOLatin3, "Western (ISO Latin 3)"},
        {zkc::kEncodingISOLatin4, "Central European (ISO Latin 4)"},
        {zkc::kEncodingISOLatin5, "Turkish (ISO Latin 5)"},
        {zkc::kEncodingISOLatin10, "Central European (ISO Latin 10)"},
        {zkc::kEncodingWindows1257, "Baltic (Windows)"},
        {zkc::kEncodingDOS437, "Latin-US (DOS)"},
        {zkc::kEncodingDOS737, "Greek (DOS)"},
        {zkc::kEncodingDOS850, "Western (DOS Latin 1)"},
        {zkc::kEncodingDOS852, "Central European (DOS Latin 2)"},
        {zkc::kEncodingDOS865, "Nordic (DOS)"},
    };
    return names;
}

const size_t kCommonEncodingCount = 7; // UTF-8 and the six after it

} // namespace

std::vector<std::vector<uint32_t>> Settings::extendedEncodingGroups()
{
    std::vector<std::vector<uint32_t>> groups(3);
    const auto &names = encodingNames();
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t number = zkc::cfStringEncodingForEncoding(names[i].first);
        groups[i == 0 ? 0 : i < kCommonEncodingCount ? 1 : 2].push_back(number);
    }
    return groups;
}

std::map<uint32_t, zkc::String> Settings::extendedEncodingNames()
{
    std::map<uint32_t, zkc::String> map;
    for (const auto &[encoding, name] : encodingNames()) {
        map.emplace(zkc::cfStringEncodingForEncoding(encoding), zkc::String(name));
    }
    return map;
}

zkc::String Settings::displayNameForEncoding(uint32_t encoding)
{
    auto names = extendedEncodingNames();
    auto it = names.find(encoding);
    if (it != names.end()) {
        return it->second;
    }
    zkc::error("Settings: no name for the string encoding ", static_cast<unsigned long long>(encoding));
    return zkc::String("Unknown encoding (") + zkc::String(static_cast<unsigned long long>(encoding)) +
           zkc::String(")");
}

int64_t resolveEditorThemeType(int64_t type, bool darkAppearance)
{
    if (type != 0) {
        return type;
    }
    return darkAppearance ? 2 : 7;
}

int64_t sanitiseEditorThemeType(int64_t value)
{
    return value >= 1 && value <= 7 ? value : 0;
}

int64_t sanitiseEditorWrapMode(int64_t value)
{
    return value == 1 || value == 3 ? value : 2;
}

int64_t sanitiseHangingIndentSize(int64_t value)
{
    return value == 1 || value == 2 ? value : 0;
}

std::vector<int64_t> allPolicyStates()
{
    return {0, 1, 2};
}

zkc::String policyStateName(int64_t state)
{
    switch (state) {
    case 1: return zkc::String("Allowed");
    case 2: return zkc::String("Forbidden");
    default: return zkc::String("Prompt when first needed");
    }
}

std::vector<int64_t> allEditorIndentSizes()
{
    return {0, 1, 2, 4};
}

zkc::String editorIndentSizeDisplayName(int64_t size)
{
    QDLocalisationManager &texts = QDLocalisationManager::defaultManager();
    switch (size) {
    case 0: return texts.tab();
    case 1: return texts.oneSpace();
    case 2:
    case 4:
        return texts.nSpaces().stringByReplacingOccurrencesOfString(zkc::String("%d"),
                                                                    zkc::String(static_cast<long long>(size)));
    default: return zkc::String();
    }
}

std::vector<int64_t> allSnippetsBaseHotkeys()
{
    return {0, 1, 2};
}

zkc::String snippetsBaseHotkeyDisplayName(int64_t hotkey)
{
    switch (hotkey) {
    case 0: return LocalisationManager::shared().none();
    case 1: return zkc::String("Alt");
    case 2: return zkc::String("Alt+Shift");
    default: return zkc::String();
    }
}

std::vector<int64_t> allPostTypesetPaneBehaviours()
{
    return {0, 1, 2};
}

zkc::String postTypesetPaneBehaviourDisplayName(int64_t behaviour)
{
    QDLocalisationManager &texts = QDLocalisationManager::defaultManager();
    switch (behaviour) {
    case 2: return texts.postTypesetPaneBehaviourDoNothing();
    case 1: return texts.postTypesetPaneBehaviourFocusPDF();
    default: return texts.postTypesetPaneBehaviourFocusEditorShowPDF();
    }
}

} // namespace qd
