#pragma once

#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zkc {
class JSONObject;
class JSONDictionary;
} // namespace zkc

namespace qd {

class EditorTheme;
class Font;

// The Boolean settings: getter, setter, key. Every key is the getter's name
// in snake case (a capital letter becomes "_" and its lower case).
#define QD_BOOL_SETTINGS(X)                                                                                            \
    X(suppressLocalisation, setSuppressLocalisation, "suppress_localisation")                                          \
    X(hideIntermediateTypesetFiles, setHideIntermediateTypesetFiles, "hide_intermediate_typeset_files")                \
    X(hideOutlineOnDocumentOpen, setHideOutlineOnDocumentOpen, "hide_outline_on_document_open")                        \
    X(showSubSectionsInOutlineOfNewProjects, setShowSubSectionsInOutlineOfNewProjects,                                 \
      "show_sub_sections_in_outline_of_new_projects")                                                                  \
    X(showSubSubSectionsInOutlineOfNewProjects, setShowSubSubSectionsInOutlineOfNewProjects,                           \
      "show_sub_sub_sections_in_outline_of_new_projects")                                                              \
    X(showParagraphsInOutlineOfNewProjects, setShowParagraphsInOutlineOfNewProjects,                                   \
      "show_paragraphs_in_outline_of_new_projects")                                                                    \
    X(autoIndent, setAutoIndent, "auto_indent")                                                                        \
    X(autoMatchBeginWithEnd, setAutoMatchBeginWithEnd, "auto_match_begin_with_end")                                    \
    X(autoComplete, setAutoComplete, "auto_complete")                                                                  \
    X(autoCloseBrackets, setAutoCloseBrackets, "auto_close_brackets")                                                  \
    X(animateTypesetControlsWhileAutoTypesetting, setAnimateTypesetControlsWhileAutoTypesetting,                       \
      "animate_typeset_controls_while_auto_typesetting")                                                               \
    X(liveTypesetOnBatteryPower, setLiveTypesetOnBatteryPower, "live_typeset_on_battery_power")                        \
    X(osxShowOrganiserOnLaunch, setOsxShowOrganiserOnLaunch, "osx_show_organiser_on_launch")                           \
    X(continuousSpellCheck, setContinuousSpellCheck, "continuous_spell_check")                                         \
    X(lastEditorPDFScrollLockOn, setLastEditorPDFScrollLockOn, "last_editor_p_d_f_scroll_lock_on")                     \
    X(osxHideSingleWorkspaceTab, setOsxHideSingleWorkspaceTab, "osx_hide_single_workspace_tab")                        \
    X(osxPostOSNotificationWhenTypesetCompletes, setOsxPostOSNotificationWhenTypesetCompletes,                         \
      "osx_post_o_s_notification_when_typeset_completes")                                                              \
    X(osxUseSingleClickToSyncPDFToEditor, setOsxUseSingleClickToSyncPDFToEditor,                                       \
      "osx_use_single_click_to_sync_p_d_f_to_editor")                                                                  \
    X(showAnyErrorsPostTypeset, setShowAnyErrorsPostTypeset, "show_any_errors_post_typeset")                           \
    X(showLineNumbersInEditor, setShowLineNumbersInEditor, "show_line_numbers_in_editor")                              \
    X(alwaysAutoTypeset, setAlwaysAutoTypeset, "always_auto_typeset")                                                  \
    X(marqelTeXSwitchedOffForNewProjects, setMarqelTeXSwitchedOffForNewProjects,                                       \
      "marqel_te_x_switched_off_for_new_projects")

// The integer settings (64-bit; the reader keeps a stored value only when it
// passes the key's check, see Settings.cpp).
#define QD_INTEGER_SETTINGS(X)                                                                                         \
    X(typesetIssueLevel, setTypesetIssueLevel, "typeset_issue_level")                                                  \
    X(indexOrdering, setIndexOrdering, "index_ordering")                                                               \
    X(powerSavePolicy, setPowerSavePolicy, "power_save_policy")                                                        \
    X(editorThemeType, setEditorThemeType, "editor_theme_type")                                                        \
    X(editorWrapMode, setEditorWrapMode, "editor_wrap_mode")                                                           \
    X(hangingIndentSize, setHangingIndentSize, "hanging_indent_size")                                                  \
    X(fontPointSize, setFontPointSize, "font_point_size")                                                              \
    X(editorIndentSize, setEditorIndentSize, "editor_indent_size")                                                     \
    X(postTypesetPaneBehaviour, setPostTypesetPaneBehaviour, "post_typeset_pane_behaviour")                            \
    X(defaultDarkModeImageGradingType, setDefaultDarkModeImageGradingType, "default_dark_mode_image_grading_type")     \
    X(osxSnippetsBaseHotkey, setOsxSnippetsBaseHotkey, "osx_snippets_base_hotkey")                                     \
    X(toolbarMode, setToolbarMode, "toolbar_mode")                                                                     \
    X(projectOutlineDisplayScale, setProjectOutlineDisplayScale, "project_outline_display_scale")                      \
    X(shellEscapeAutoSenseSecurityPolicy, setShellEscapeAutoSenseSecurityPolicy,                                       \
      "shell_escape_auto_sense_security_policy")                                                                       \
    X(localBuildScriptAutoSenseSecurityPolicy, setLocalBuildScriptAutoSenseSecurityPolicy,                             \
      "local_build_script_auto_sense_security_policy")                                                                 \
    X(cloudTypesetServerUsagePolicy, setCloudTypesetServerUsagePolicy, "cloud_typeset_server_usage_policy")            \
    X(marqeltexDownloadPolicy, setMarqeltexDownloadPolicy, "marqeltex_download_policy")

// The text settings.
#define QD_TEXT_SETTINGS(X)                                                                                            \
    X(environmentSourceShell, setEnvironmentSourceShell, "environment_source_shell")                                   \
    X(texinputsPath, setTexinputsPath, "texinputs_path")                                                               \
    X(bibinputsPath, setBibinputsPath, "bibinputs_path")                                                               \
    X(bstinputsPath, setBstinputsPath, "bstinputs_path")                                                               \
    X(fontName, setFontName, "font_name")                                                                              \
    X(currentDocumentTemplateName, setCurrentDocumentTemplateName, "current_document_template_name")                   \
    X(bundleServerUrl, setBundleServerUrl, "bundle_server_url")

// The process-wide user settings, kept in ".marqel.settings.json" of the
// support folder: one JSON object with snake_case keys. One table gives every
// key its kind, default and check; the getters and setters below go through
// it. Values may be read and written from any thread. A setter stores only a
// different value and then runs the change step: observers are told on the
// changing thread (never under the settings' lock), and the file is written
// whole, atomically and private to the user (0600), on its path's queue.
// Members of the file this version does not know survive every rewrite.
class Settings {
public:
    // The settings of the support folder's file: defaults first, then the
    // file read over them (made at the first call).
    static Settings &shared();
    // Settings kept in another file (for tools and tests): the same reading.
    static std::shared_ptr<Settings> createWithPath(const zkc::String &path);
    static zkc::String settingsFileName() { return zkc::String(".marqel.settings.json"); }

    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    const zkc::String &path() const { return _path; }

#define QD_DECLARE_BOOL(getter, setter, key)                                                                           \
    bool getter() const;                                                                                               \
    void setter(bool value);
#define QD_DECLARE_INTEGER(getter, setter, key)                                                                        \
    int64_t getter() const;                                                                                            \
    void setter(int64_t value);
#define QD_DECLARE_TEXT(getter, setter, key)                                                                           \
    zkc::String getter() const;                                                                                        \
    void setter(const zkc::String &value);
    QD_BOOL_SETTINGS(QD_DECLARE_BOOL)
    QD_INTEGER_SETTINGS(QD_DECLARE_INTEGER)
    QD_TEXT_SETTINGS(QD_DECLARE_TEXT)
#undef QD_DECLARE_BOOL
#undef QD_DECLARE_INTEGER
#undef QD_DECLARE_TEXT

    // "extended_encoding": the string-encoding number of source files (a
    // Core Foundation number; default UTF-8, 0x08000100).
    uint32_t extendedEncoding() const;
    void setExtendedEncoding(uint32_t encoding);

    // The encodings offered for "extended_encoding", in display order: UTF-8
    // alone, the common ones, then every other one the application reads.
    static std::vector<std::vector<uint32_t>> extendedEncodingGroups();
    // Their display names, UTF-8's "UTF8 - Recommended for most LaTeX
    // documents".
    static std::map<uint32_t, zkc::String> extendedEncodingNames();
    // One encoding's name; a logged fall-back text for an unknown number.
    static zkc::String displayNameForEncoding(uint32_t encoding);

    // "ignored_extensions": extensions (without the dot) whose files are never
    // reported as missing, in stored order.
    std::vector<zkc::String> ignoredExtensions() const;
    // Does nothing for the same list; otherwise stores it with every entry
    // trimmed of white space and line ends and "tex" left out, then runs the
    // change step (unless that leaves the stored list as it was).
    void setIgnoredExtensions(const std::vector<zkc::String> &extensions);
    // True when the extension equals one of them without regard to case.
    bool isIgnoredExtension(const zkc::String &extension) const;

    // "bundle_choices": the JSON form of the chosen bundles, kept as written
    // until the bundle list reads it; empty when none.
    std::shared_ptr<zkc::JSONObject> bundleChoicesJSON() const;
    void setBundleChoicesJSON(const std::shared_ptr<zkc::JSONObject> &choices);

    // The stored policy states (0 prompt, 1 allowed, 2 forbidden), by key.
    int64_t policyStateForKey(const zkc::String &key) const;
    void setPolicyStateForKey(const zkc::String &key, int64_t state);

    // Fixed values of the editor.
    static int64_t tabWidth() { return 4; }
    static int64_t hardWrapColumn() { return 80; }
    // One indentation step: empty when "auto_indent" is off; else
    // "editor_indent_size" spaces, or a tab when that is 0.
    zkc::String indentString() const;
    zkc::String autoIndentUnit() const { return indentString(); }
    // The editor font of "font_name" and "font_point_size".
    std::shared_ptr<Font> editorFont() const;

    // The editor theme, made by the factory the editor registers from the
    // resolved theme type (0 becomes 7 in a light and 2 in a dark
    // appearance), the font name and size; cached until a theme setting or
    // the appearance changes. Empty without a factory.
    using EditorThemeFactory =
        std::function<std::shared_ptr<EditorTheme>(int64_t themeType, const zkc::String &fontName, double pointSize)>;
    static void setEditorThemeFactory(EditorThemeFactory factory, std::function<bool()> isDarkAppearance);
    std::shared_ptr<EditorTheme> editorTheme();
    // Drops the cached theme, then notifies.
    void invalidateEditorTheme();

    // Notified after every change, on the thread that made it.
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }

    // Every setting back to its default, then the change step.
    void setDefaults();
    // Reads a JSON object over the settings: present keys are updated (a
    // value of the wrong type is logged and skipped, a value out of range
    // replaced by the default), absent keys keep their values, unknown keys
    // are kept for the file. Text that is not a JSON object changes nothing
    // and gives false.
    bool restoreFromJSONString(const zkc::String &text);
    // The change step: localisation suppression applied; unless changes are
    // held back, observers notified and the file written.
    void settingsDidChange();
    // Makes both localisation switches follow "suppress_localisation".
    void applyLocalisationSuppression();

    // The settings as the file holds them.
    std::shared_ptr<zkc::JSONDictionary> serialise() const;
    zkc::String jsonString() const;
    // Waits until every write posted so far has reached the file.
    void waitForPendingWrites();

    // Every key the table holds, in table order.
    static std::vector<zkc::String> allKeys();

    using Value = std::variant<bool, int64_t, zkc::String, std::vector<zkc::String>>;

private:
    Settings();
    void load();
    Value value(const char *key) const;
    void setValue(const char *key, const Value &value, bool dropTheme = false);
    bool updateFromObjectIgnoringAbsentees(const std::shared_ptr<zkc::JSONDictionary> &object);
    void scheduleWrite();
    void writeNow();
    void changed(bool dropTheme);

    zkc::String _path;
    mutable std::mutex _mutex;
    std::map<std::string, Value> _values;
    std::shared_ptr<zkc::JSONObject> _bundleChoices;
    std::map<zkc::String, std::shared_ptr<zkc::JSONObject>> _unknown;
    std::shared_ptr<EditorTheme> _editorTheme;
    bool _editorThemeDark = false;
    std::atomic<int> _suppressNotifications{0};
    std::atomic<bool> _writePending{false};
    std::mutex _writeMutex;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
};

// The type a theme setting stands for: the type itself, except 0, which
// follows the appearance (7 light, 2 dark).
int64_t resolveEditorThemeType(int64_t type, bool darkAppearance);
// The checks the reader applies to the editor's settings.
int64_t sanitiseEditorThemeType(int64_t value);   // 1 to 7 kept, else 0
int64_t sanitiseEditorWrapMode(int64_t value);    // 1 and 3 kept, else 2
int64_t sanitiseHangingIndentSize(int64_t value); // 1 and 2 kept, else 0

// The offered values of some settings and their display names.
std::vector<int64_t> allPolicyStates();
zkc::String policyStateName(int64_t state);
std::vector<int64_t> allEditorIndentSizes();
zkc::String editorIndentSizeDisplayName(int64_t size);
std::vector<int64_t> allSnippetsBaseHotkeys();
zkc::String snippetsBaseHotkeyDisplayName(int64_t hotkey);
std::vector<int64_t> allPostTypesetPaneBehaviours();
zkc::String postTypesetPaneBehaviourDisplayName(int64_t behaviour);

// The object replacement character that stands for placeholders in the text.
constexpr char32_t placeholderCodepoint()
{
    return 0xFFFC;
}

} // namespace qd
