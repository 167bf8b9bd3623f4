#include "app/workspace/Workspace.h"

#include "app/core/UserDefaults.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/UserFiles.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/typeset/TypesetDigests.h"
#include "core/base/Data.h"
#include "core/base/Digest.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"
#include "core/base/platform/PosixFiles.h"
#include "core/json/JSONFile.h"
#include "core/observe/SafeShared.h"
#include "core/text/PathString.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qd {

namespace {

const char *const kWorkspaceAutogenPrefix = "Workspace::autogenInitWithJSONRepresentation: ";
const char *const kWorkspaceReaderPrefix = "Workspace::initWithJSONRepresentation: ";

zkc::String autogenMessage(const char *text)
{
    return zkc::String(kWorkspaceAutogenPrefix) + text;
}
zkc::String readerMessage(const char *text)
{
    return zkc::String(kWorkspaceReaderPrefix) + text;
}

bool isFiniteRect(const zkc::Rect &rect)
{
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height);
}

// Numbers for the temporary typeset folders of this run. The folders stay on
// disk after their workspace has gone, so a number is never used twice.
std::atomic<unsigned long long> temporaryFolderCounter{0};

int64_t gradingTypeFromNumber(int64_t value)
{
    return value == 1 || value == 2 ? value : 0;
}
int32_t paneLayoutFromNumber(int64_t value)
{
    return value >= 0 && value <= 2 ? static_cast<int32_t>(value) : 1;
}

} // namespace

// ---------------------------------------------------------------------------
// The state file

zkc::String Workspace::workspacesStorageDirectory()
{
    zkc::String support = applicationSupportDirectory();
    if (support.isEmpty()) {
        zkc::error("Workspace::workspacesStorageDirectory(): failed to create folder");
        return zkc::String();
    }
    zkc::String folder = zkc::stringByAppendingPathComponent(support, "Workspaces");
    if (zkc::isDirectoryAtPath(folder)) {
        return folder;
    }
    if (zkc::fileExistsAtPath(folder)) {
        zkc::error("Workspace::workspacesStorageDirectory(): found a file in place of the workspace storage folder");
        return zkc::String();
    }
    if (zkc::ensureFolderExists(folder)) {
        zkc::error("Workspace::workspacesStorageDirectory(): failed to create folder");
        return zkc::String();
    }
    return folder;
}

zkc::String Workspace::workspaceFileNameForItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return zkc::String();
    }
    auto bytes = item->path.utf8Data();
    if (!bytes) {
        bytes = std::make_shared<zkc::Data>();
    }
    auto [digest, error] = zkc::sha512HexOfData(bytes);
    if (error || digest.isEmpty()) {
        return zkc::String();
    }
    return zkc::String::format("marqel.workspace.g3.%@.%@.json", item->fileSystem, digest);
}

zkc::String Workspace::workspacePathForItem(const std::shared_ptr<FileSystemItem> &item)
{
    zkc::String name = workspaceFileNameForItem(item);
    if (name.isEmpty()) {
        return zkc::String();
    }
    zkc::String folder = workspacesStorageDirectory();
    if (folder.isEmpty()) {
        // Never the bare name: that would read and write in whatever folder
        // the process happens to run in.
        return zkc::String();
    }
    return zkc::stringByAppendingPathComponent(folder, name);
}

zkc::String Workspace::workspaceFilePath() const
{
    if (!_item) {
        return zkc::String();
    }
    return workspacePathForItem(_item);
}

std::shared_ptr<Workspace> Workspace::loadForRootItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (!item) {
        return nullptr;
    }
    zkc::String path = workspacePathForItem(item);
    if (path.isEmpty()) {
        return nullptr;
    }
    // The read runs on the file's queue after the writes already asked
    // for (a project just made and closed may not be on disk yet); what
    // is on the path is looked at only then.
    auto [root, readError] = zkc::parseJsonFromPath(path, kStateFileLimit);
    auto status = zkc::platform::statusOfPath(path.stdString(), true);
    if (status.kind == zkc::platform::EntryKind::Missing &&
        zkc::platform::statusOfPath(path.stdString(), false).kind == zkc::platform::EntryKind::Missing) {
        return nullptr;
    }
    // A file that cannot be used (garbage, another type, unreadable, too
    // large, or a folder in its place) is set aside, so that the project's
    // state is written anew in a plain file of the user's usual mode.
    std::shared_ptr<Workspace> workspace;
    zkc::String problem;
    if (status.kind == zkc::platform::EntryKind::File && !(status.mode & 0400)) {
        // Not readable by its owner (whoever reads it now): a rewrite would
        // keep that mode, and the file would stay unreadable.
        problem = zkc::String("not readable by its owner");
    } else if (readError) {
        problem = readError->message;
    } else {
        workspace = std::make_shared<Workspace>();
        if (auto initError = workspace->initWithJSONRepresentation(root)) {
            problem = initError->message;
            workspace = nullptr;
        }
    }
    if (!workspace) {
        setStateFileAside(path, problem, "Workspace");
        return nullptr;
    }
    auto read = workspace->rootItem();
    if (!read || read->fileSystem != item->fileSystem || read->path != item->path) {
        return nullptr;
    }
    return workspace;
}

std::pair<std::shared_ptr<Workspace>, std::shared_ptr<zkc::BaseError<>>>
Workspace::deserialiseFromPath(const zkc::String &path)
{
    return zkc::deserialiseFromPath<Workspace>(path);
}

void Workspace::notifyAndSave()
{
    if (_observable) {
        _observable->notifyObservers();
    }
    zkc::String path = workspaceFilePath();
    if (!path.isEmpty()) {
        serialiseToPathInBackground(path);
    }
}

// ---------------------------------------------------------------------------
// Life cycle

void Workspace::commonInit()
{
    _typesetSettings = std::make_shared<TypesetSettings>();
    _typesetSettings->init();
    _observable = zkc::makeSafeShared<zkc::BaseObservable<>>();
    _fileHashes.clear();
    catchTypesetSettingsNotifications();
}

void Workspace::initForRootItem(const std::shared_ptr<FileSystemItem> &item)
{
    commonInit();
    _item = item;
    auto tab = std::make_shared<WorkspaceTabState>();
    tab->reset();
    _tabStates = {tab};
    _currentTabState = tab;
    const Settings &settings = Settings::shared();
    _osxOutlineWidth = settings.hideOutlineOnDocumentOpen() ? 0.0 : 200.0;
    _paneLayout = 1;
    _darkModeImageGradingType = settings.defaultDarkModeImageGradingType();
    _showSubSectionsInOutline = settings.showSubSectionsInOutlineOfNewProjects();
    _showSubSubSectionsInOutline = settings.showSubSubSectionsInOutlineOfNewProjects();
    _showParagraphsInOutline = settings.showParagraphsInOutlineOfNewProjects();
    catchTabStateNotifications();
    notifyAndSave();
}

void Workspace::catchTypesetSettingsNotifications()
{
    std::weak_ptr<Workspace> weak = shared_from_this();
    _typesetSettingsObservation = _typesetSettings->observable()->addObserverBlock([weak] {
        if (auto workspace = weak.lock()) {
            workspace->notifyAndSave();
        }
    });
}

void Workspace::catchTabStateNotifications()
{
    std::weak_ptr<Workspace> weak = shared_from_this();
    auto previous = std::move(_tabStateObservations);
    _tabStateObservations.clear();
    for (const auto &tab : _tabStates) {
        _tabStateObservations.push_back(tab->observable()->addObserverBlock([weak] {
            if (auto workspace = weak.lock()) {
                workspace->notifyAndSave();
            }
        }));
    }
    previous.clear();
}

void Workspace::runChangeCallback()
{
    if (_changeCallback) {
        _changeCallback();
    }
}

// ---------------------------------------------------------------------------
// Root item and title

void Workspace::setRootItem(const std::shared_ptr<FileSystemItem> &item)
{
    if (item == _item) {
        return;
    }
    _item = item;
    if (item) {
        if (auto manager = FileSystemManager::shared()) {
            if (auto fileSystem = manager->fileSystemForIdentifier(item->fileSystem)) {
                fileSystem->removeRootPrefix(item);
            }
        }
    }
    _fileHashes.clear();
    notifyAndSave();
    runChangeCallback();
    notifyAndSave();
}

zkc::String Workspace::displayTitle() const
{
    if (!_title.isEmpty()) {
        return _title;
    }
    if (_item) {
        zkc::String name = _item->path.lastPathComponent();
        if (!name.isEmpty()) {
            return name;
        }
    }
    return "Unsaved";
}

void Workspace::setTitle(const zkc::String &title)
{
    if (_title != title) {
        _title = title;
        notifyAndSave();
    }
}

// ---------------------------------------------------------------------------
// Typesetting

zkc::String Workspace::temporaryTypesetPath()
{
    if (!_temporaryTypesetPath.isEmpty()) {
        return _temporaryTypesetPath;
    }
    unsigned long long number = ++temporaryFolderCounter;
    _temporaryTypesetPath = zkc::stringByAppendingPathComponent(
        zkc::temporaryDirectory(), zkc::String::format("workspace_temporary_path_%llu", number));
    if (auto error = zkc::ensureFolderExists(_temporaryTypesetPath)) {
        zkc::error(zkc::String("Failed to create a temporary typeset path '") + _temporaryTypesetPath +
                   "' (Error: " + error->message + ").");
    }
    return _temporaryTypesetPath;
}

void Workspace::setFileHashes(const std::map<zkc::String, zkc::String> &hashes, bool save)
{
    if (&hashes != &_fileHashes) {
        _fileHashes = hashes;
    }
    if (save) {
        notifyAndSave();
    }
}

bool Workspace::fileHashesAreCurrent() const
{
    for (const auto &[path, digest] : _fileHashes) {
        if (fileDigest(path) != digest) {
            return false;
        }
    }
    return true;
}

void Workspace::updateThumbnailFromPDF(const zkc::String &) {}

// ---------------------------------------------------------------------------
// Plain values

void Workspace::setShowSubSectionsInOutline(bool value)
{
    if (_showSubSectionsInOutline != value) {
        _showSubSectionsInOutline = value;
        notifyAndSave();
    }
}

void Workspace::setShowSubSubSectionsInOutline(bool value)
{
    if (_showSubSubSectionsInOutline != value) {
        _showSubSubSectionsInOutline = value;
        notifyAndSave();
    }
}

void Workspace::setShowParagraphsInOutline(bool value)
{
    if (_showParagraphsInOutline != value) {
        _showParagraphsInOutline = value;
        notifyAndSave();
    }
}

void Workspace::setDarkModeImageGradingType(int64_t value)
{
    if (_darkModeImageGradingType != value) {
        _darkModeImageGradingType = value;
        notifyAndSave();
    }
}

void Workspace::setOsxOutlineWidth(double value)
{
    if (!std::isfinite(value)) {
        zkc::error("Workspace::setOsxOutlineWidth: ignored a width that is not a finite number");
        return;
    }
    if (value != _osxOutlineWidth) {
        _osxOutlineWidth = value;
        notifyAndSave();
    }
}

void Workspace::setOsxWindowRect(const zkc::Rect &value)
{
    if (!isFiniteRect(value)) {
        zkc::error("Workspace::setOsxWindowRect: ignored a frame that is not made of finite numbers");
        return;
    }
    if (value != _osxWindowRect) {
        _osxWindowRect = value;
        notifyAndSave();
    }
}

void Workspace::setPaneLayout(int32_t value)
{
    if (_paneLayout != value) {
        _paneLayout = value;
        notifyAndSave();
    }
}

// Values kept in the user's defaults beside the state file, whose form is
// fixed (in the workspace itself while it has no file): the key names the
// value and the file; a value outside [1, top] reads as 0.
void Workspace::storeBesideStateFile(const char *key, int64_t top, int64_t value, int64_t &held)
{
    held = value >= 1 && value <= top ? value : 0;
    const zkc::String file = workspaceFilePath();
    if (!file.isEmpty()) {
        UserDefaults::shared().setInteger(zkc::String(key) + zkc::String(" ") + file, held);
    }
}

int64_t Workspace::readBesideStateFile(const char *key, int64_t top, int64_t held) const
{
    const zkc::String file = workspaceFilePath();
    const int64_t value =
        file.isEmpty() ? held : UserDefaults::shared().integerForKey(zkc::String(key) + zkc::String(" ") + file, 0);
    return value >= 1 && value <= top ? value : 0;
}

void Workspace::setSidebarPane(int32_t value)
{
    storeBesideStateFile("sidebar_pane", 6, value, _sidebarPane);
}

int32_t Workspace::sidebarPane() const
{
    return static_cast<int32_t>(readBesideStateFile("sidebar_pane", 6, _sidebarPane));
}

void Workspace::setShellEscapePolicy(int64_t value)
{
    storeBesideStateFile("shell_escape_policy", 2, value, _shellEscapePolicy);
}

int64_t Workspace::shellEscapePolicy() const
{
    return readBesideStateFile("shell_escape_policy", 2, _shellEscapePolicy);
}

void Workspace::setShellEscapeRootDigest(const zkc::String &digest)
{
    _shellEscapeRootDigest = digest;
    const zkc::String file = workspaceFilePath();
    if (file.isEmpty()) {
        return;
    }
    const zkc::String key = zkc::String("shell_escape_root_digest ") + file;
    if (digest.isEmpty()) {
        UserDefaults::shared().removeKey(key);
    } else {
        UserDefaults::shared().setString(key, digest);
    }
}

zkc::String Workspace::shellEscapeRootDigest() const
{
    const zkc::String file = workspaceFilePath();
    return file.isEmpty() ? _shellEscapeRootDigest
                          : UserDefaults::shared().stringForKey(zkc::String("shell_escape_root_digest ") + file);
}

// ---------------------------------------------------------------------------
// Tabs

void Workspace::setCurrentTabState(const std::shared_ptr<WorkspaceTabState> &tab)
{
    _currentTabState = tab;
    notifyAndSave();
}

std::shared_ptr<WorkspaceTabState> Workspace::nextTabState() const
{
    auto found = std::find(_tabStates.begin(), _tabStates.end(), _currentTabState);
    if (!_currentTabState || found == _tabStates.end()) {
        return nullptr;
    }
    ++found;
    return found == _tabStates.end() ? _tabStates.front() : *found;
}

std::shared_ptr<WorkspaceTabState> Workspace::previousTabState() const
{
    auto found = std::find(_tabStates.begin(), _tabStates.end(), _currentTabState);
    if (!_currentTabState || found == _tabStates.end()) {
        return nullptr;
    }
    return found == _tabStates.begin() ? _tabStates.back() : *(found - 1);
}

void Workspace::createTab(const std::shared_ptr<DocumentModelLocation> &location,
                          const std::function<void(std::shared_ptr<WorkspaceTabState>)> &completion)
{
    auto tab = std::make_shared<WorkspaceTabState>();
    tab->reset();
    tab->setCurrentEditorState(EditorState(0.5, location));
    _tabStates.push_back(tab);
    catchTabStateNotifications();
    if (completion) {
        completion(tab);
    }
    notifyAndSave();
}

void Workspace::duplicateTab(const std::shared_ptr<WorkspaceTabState> &tab,
                             const std::function<void(std::shared_ptr<WorkspaceTabState>)> &completion)
{
    std::shared_ptr<WorkspaceTabState> copy;
    if (tab && std::find(_tabStates.begin(), _tabStates.end(), tab) != _tabStates.end()) {
        copy = tab->duplicate();
        _tabStates.push_back(copy);
    }
    catchTabStateNotifications();
    if (completion) {
        completion(copy);
    }
    notifyAndSave();
}

void Workspace::closeTab(const std::shared_ptr<WorkspaceTabState> &tab, const std::function<void(bool)> &completion)
{
    bool closed = false;
    auto found = std::find(_tabStates.begin(), _tabStates.end(), tab);
    if (_tabStates.size() >= 2 && tab && found != _tabStates.end()) {
        size_t index = static_cast<size_t>(found - _tabStates.begin());
        bool wasCurrent = tab == _currentTabState;
        _tabStates.erase(found);
        if (wasCurrent) {
            _currentTabState = _tabStates[std::min(index, _tabStates.size() - 1)];
        }
        catchTabStateNotifications();
        closed = true;
    }
    if (completion) {
        completion(closed);
    }
    notifyAndSave();
}

void Workspace::moveTab(int64_t from, int64_t to, const std::function<void(bool)> &completion)
{
    if (from == to) {
        if (completion) {
            completion(true);
        }
        return;
    }
    const auto count = static_cast<int64_t>(_tabStates.size());
    if (from < 0 || to < 0 || from >= count || to >= count) {
        if (completion) {
            completion(false);
        }
        return;
    }
    auto tab = _tabStates[static_cast<size_t>(from)];
    _tabStates.erase(_tabStates.begin() + from);
    _tabStates.insert(_tabStates.begin() + to, tab);
    _currentTabState = tab;
    notifyAndSave();
    if (completion) {
        completion(true);
    }
}

int64_t Workspace::currentTabStateIndex() const
{
    if (!_currentTabState) {
        return -1;
    }
    auto found = std::find(_tabStates.begin(), _tabStates.end(), _currentTabState);
    return found == _tabStates.end() ? -1 : static_cast<int64_t>(found - _tabStates.begin());
}

// ---------------------------------------------------------------------------
// JSON

std::shared_ptr<zkc::JSONDictionary> Workspace::autogenJSONRepresentation() const
{
    auto json = std::make_shared<zkc::JSONDictionary>();
    auto &d = json->dictionary;
    d["show_sub_sections_in_outline"] = std::make_shared<zkc::JSONBoolean>(_showSubSectionsInOutline);
    d["show_sub_sub_sections_in_outline"] = std::make_shared<zkc::JSONBoolean>(_showSubSubSectionsInOutline);
    d["show_paragraphs_in_outline"] = std::make_shared<zkc::JSONBoolean>(_showParagraphsInOutline);
    auto tabs = std::make_shared<zkc::JSONArray>();
    tabs->array.reserve(_tabStates.size());
    for (const auto &tab : _tabStates) {
        tabs->array.push_back(tab->jsonRepresentation());
    }
    d["tab_states"] = tabs;
    d["typeset_settings"] = _typesetSettings
                                ? _typesetSettings->jsonRepresentation()
                                : std::static_pointer_cast<zkc::JSONObject>(std::make_shared<zkc::JSONNull>());
    d["dark_mode_image_grading_type"] = std::make_shared<zkc::JSONNumber>(_darkModeImageGradingType);
    // Only finite values are ever stored; the guard keeps a file writable
    // whatever a caller did.
    d["osx_outline_width"] =
        std::make_shared<zkc::JSONNumber>(std::isfinite(_osxOutlineWidth) ? _osxOutlineWidth : 0.0);
    d["osx_window_rect"] = (isFiniteRect(_osxWindowRect) ? _osxWindowRect : zkc::Rect()).jsonRepresentation();
    return json;
}

std::shared_ptr<zkc::JSONObject> Workspace::jsonRepresentation() const
{
    auto json = autogenJSONRepresentation();
    auto &d = json->dictionary;
    d["title"] = std::make_shared<zkc::JSONString>(_title);
    d["current_tab_state_index"] = std::make_shared<zkc::JSONNumber>(currentTabStateIndex());
    auto hashes = std::make_shared<zkc::JSONDictionary>();
    for (const auto &[path, digest] : _fileHashes) {
        hashes->dictionary[path] = std::make_shared<zkc::JSONString>(digest);
    }
    d["file_hashes"] = hashes;
    d["pane_layout"] = std::make_shared<zkc::JSONNumber>(static_cast<int64_t>(_paneLayout));
    // The platform gives no encoded bytes of an image: always null.
    d["thumbnail_data"] = std::make_shared<zkc::JSONNull>();
    d["item"] =
        _item ? _item->serialise() : std::static_pointer_cast<zkc::JSONObject>(std::make_shared<zkc::JSONNull>());
    return json;
}

std::shared_ptr<zkc::BaseError<>>
Workspace::autogenInitWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError(autogenMessage("required dictionary"));
    }
    const auto &members = dictionary->dictionary;
    std::shared_ptr<zkc::BaseError<>> error;

    bool flag = zkc::jsonBoolForKey(json, "show_sub_sections_in_outline", error);
    if (error) {
        return zkc::makeError(autogenMessage("failed to deserialise showSubSectionsInOutline"), error);
    }
    _showSubSectionsInOutline = flag;
    flag = zkc::jsonBoolForKey(json, "show_sub_sub_sections_in_outline", error);
    if (error) {
        return zkc::makeError(autogenMessage("failed to deserialise showSubSubSectionsInOutline"), error);
    }
    _showSubSubSectionsInOutline = flag;
    flag = zkc::jsonBoolForKey(json, "show_paragraphs_in_outline", error);
    if (error) {
        return zkc::makeError(autogenMessage("failed to deserialise showParagraphsInOutline"), error);
    }
    _showParagraphsInOutline = flag;

    auto found = members.find("tab_states");
    if (found == members.end()) {
        return zkc::makeError(autogenMessage("did not find field when deserialising tabStates"));
    }
    auto tabs = std::dynamic_pointer_cast<zkc::JSONArray>(found->second);
    if (!tabs) {
        return zkc::makeError(autogenMessage("did not find array for tabStates"));
    }
    _tabStates.clear();
    for (const auto &element : tabs->array) {
        auto tab = std::make_shared<WorkspaceTabState>();
        if (auto tabError = tab->initWithJSONRepresentation(element)) {
            return zkc::makeError(autogenMessage("failed to deserialise array instance tabStates"), tabError);
        }
        _tabStates.push_back(tab);
    }

    found = members.find("typeset_settings");
    if (found == members.end()) {
        return zkc::makeError(autogenMessage("did not find field when deserialising typesetSettings"));
    }
    _typesetSettings = std::make_shared<TypesetSettings>();
    if (auto settingsError = _typesetSettings->initWithJSONRepresentation(found->second)) {
        return zkc::makeError(autogenMessage("failed to deserialise typesetSettings"), settingsError);
    }

    int64_t grading = zkc::jsonIntegerForKey(json, "dark_mode_image_grading_type", error);
    if (!error) {
        _darkModeImageGradingType = gradingTypeFromNumber(grading);
    }

    double width = zkc::jsonDoubleForKey(json, "osx_outline_width", error);
    if (error) {
        return zkc::makeError(autogenMessage("failed to deserialise osxOutlineWidth"), error);
    }
    // A number too large for a double reads as an infinity, which could
    // never be written again.
    if (std::isfinite(width)) {
        _osxOutlineWidth = width;
    }

    found = members.find("osx_window_rect");
    if (found == members.end()) {
        return zkc::makeError(autogenMessage("did not find field when deserialising osxWindowRect"));
    }
    zkc::Rect frame;
    if (auto rectError = frame.initWithJSONRepresentation(found->second)) {
        return zkc::makeError(autogenMessage("failed to deserialise osxWindowRect"), rectError);
    }
    if (isFiniteRect(frame)) {
        _osxWindowRect = frame;
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> Workspace::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    commonInit();
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError(readerMessage("Did not get passed a dictionary"));
    }
    if (auto error = autogenInitWithJSONRepresentation(json)) {
        return zkc::makeError(readerMessage("failed to deserialise auto data"), error);
    }
    const auto &members = dictionary->dictionary;
    std::shared_ptr<zkc::BaseError<>> error;

    zkc::String title = zkc::jsonStringForKey(json, "title", error);
    if (error) {
        return zkc::makeError(readerMessage("failed to deserialise title"), error);
    }
    _title = title;

    int64_t index = zkc::jsonIntegerForKey(json, "current_tab_state_index", error);
    if (error) {
        return zkc::makeError(readerMessage("failed to deserialise current tab state index"), error);
    }
    _currentTabState.reset();
    if (index >= 0 && index < static_cast<int64_t>(_tabStates.size())) {
        _currentTabState = _tabStates[static_cast<size_t>(index)];
    }

    _fileHashes.clear();
    auto found = members.find("file_hashes");
    if (found == members.end()) {
        return zkc::makeError(readerMessage("failed to find file_hashes table"));
    }
    auto hashes = std::dynamic_pointer_cast<zkc::JSONDictionary>(found->second);
    if (!hashes) {
        return zkc::makeError(readerMessage("file_hashes table is of wrong type"));
    }
    for (const auto &[path, value] : hashes->dictionary) {
        auto digest = std::dynamic_pointer_cast<zkc::JSONString>(value);
        if (!digest) {
            return zkc::makeError(readerMessage("file_hashes hash string is of wrong type"));
        }
        _fileHashes[path] = digest->string;
    }

    found = members.find("item");
    if (found == members.end()) {
        return zkc::makeError(autogenMessage("did not find field when deserialising item"));
    }
    if (!found->second || found->second->type() == zkc::JSONTypeNull) {
        _item.reset();
    } else {
        _item = std::make_shared<FileSystemItem>();
        if (auto itemError = _item->initWithJSONRepresentation(found->second)) {
            return zkc::makeError(autogenMessage("failed to deserialise item"), itemError);
        }
    }

    int64_t layout = zkc::jsonIntegerForKey(json, "pane_layout", error);
    if (error) {
        return zkc::makeError(readerMessage("failed to deserialise pane layout"), error);
    }
    _paneLayout = paneLayoutFromNumber(layout);

    zkc::String thumbnailText = zkc::jsonStringForKey(json, "thumbnail_data", error);
    if (!error) {
        auto bytes = zkc::Data::dataFromBase64String(thumbnailText);
        if (bytes) {
            if (auto image = Image::createFromData(bytes)) {
                _thumbnail = image;
            }
        }
    }

    catchTypesetSettingsNotifications();
    catchTabStateNotifications();
    return nullptr;
}

} // namespace qd
