// Included files that a parse did not find: the offer to create a missing TeX
// or bibliography file beside the root file, and, in the sandbox, the issue
// and folder-access request for a root folder out of reach.

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/EditorController.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/GrantedPaths.h"
#include "app/parser/ParseResults.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Error.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"

#include <climits>
#include <cstdlib>
#include <string>

namespace qd {

namespace {

std::shared_ptr<FileSystem> missingFilesFileSystemOf(const std::shared_ptr<FileSystemItem> &item)
{
    auto manager = FileSystemManager::shared();
    return manager && item ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
}

// Whether a name written in the source climbs out of the folder it is
// resolved from, or names an absolute place.
bool nameLeavesFolder(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '~') {
        return true;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string component = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component == "..") {
            return true;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

// The real path of an existing folder; "" when it cannot be resolved.
std::string realFolder(const std::string &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        return std::string();
    }
    return resolved;
}

bool pathIsInside(const std::string &path, const std::string &folder)
{
    if (folder.empty()) {
        return false;
    }
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path == folder || path.rfind(prefix, 0) == 0;
}

const char *const kSubfileNotAccessible =
    "Subfile not accessible: A file in your project was determined to be residing in a disk folder that Marqel does "
    "not have permissions to access. In order to load this file and typeset the project, you must allow Marqel "
    "permission to access it or its parent folder.";
const char *const kPDFNotAccessible =
    "PDF not accessible: As the parent folder of the project root file is inaccessible to Marqel, we are unable to "
    "write the PDF to disk. In order to write typeset PDFs, you must allow Marqel permission to access the parent "
    "folder.";

} // namespace

bool WorkspaceController::_sandboxed()
{
    return _sandboxedOverride >= 0 ? _sandboxedOverride != 0 : isSandboxed();
}

std::map<zkc::String, std::vector<std::shared_ptr<MarqelTypesetIssue>>> WorkspaceController::workspaceIssues()
{
    std::lock_guard<std::mutex> lock(_workspaceIssuesMutex);
    return _workspaceIssues;
}

void WorkspaceController::refreshDisplayedIssues()
{
    auto editor = _editorController;
    auto editorDisplay = editor ? editor->editorDisplay() : nullptr;
    auto shown = display();
    if (!_lastTypesetLog) {
        // The project's own issues are shown only once a typeset has a log.
        if (editorDisplay) {
            editorDisplay->pushErrors({});
        }
        if (shown) {
            shown->displayTypesetLog(TypesetLog::make(), _lastBibtexLog);
        }
        return;
    }
    auto log = _lastTypesetLog->copy();
    for (const auto &[path, issues] : workspaceIssues()) {
        log->addIssue(issues);
    }
    auto current = currentDocumentCommon();
    bool keepAll = !_workspace || !_workspace->rootItem() || !current;
    zkc::String currentName = current ? current->path().lastPathComponent() : zkc::String();
    std::vector<std::shared_ptr<MarqelTypesetIssue>> kept;
    for (const auto &issue : log->allIssues()) {
        if (keepAll || issue->file().lastPathComponent() == currentName) {
            kept.push_back(issue);
        }
    }
    if (editorDisplay) {
        editorDisplay->pushErrors(kept);
    }
    if (shown) {
        shown->displayTypesetLog(log, _lastBibtexLog);
    }
}

void WorkspaceController::_handleMissingFilesOfParse(const std::shared_ptr<DocumentModel> &model)
{
    auto results = model ? model->parseResults() : nullptr;
    auto document = model ? model->documentCommon() : nullptr;
    if (!results || !document || document->path().isEmpty()) {
        return;
    }
    std::vector<std::shared_ptr<MarqelTypesetIssue>> issues;
    for (const auto &missing : results->missingSubfiles()) {
        handleMissingParserFile(missing, issues);
    }
    if (document == rootDocument()) {
        reportInaccessiblePDFFolder(issues);
    }
    std::lock_guard<std::mutex> lock(_workspaceIssuesMutex);
    _workspaceIssues[document->path()] = std::move(issues);
}

namespace {

// The folder that holds the root file on disk. An out-of-reach folder is
// no item of the file system, so its path comes from the root file's.
zkc::String rootFolderOnDisk(const std::shared_ptr<FileSystem> &fileSystem, const std::shared_ptr<FileSystemItem> &root)
{
    auto parent = root->parentItem();
    zkc::String folder = parent ? fileSystem->pathOnDiskForItem(parent) : zkc::String();
    if (folder.isEmpty()) {
        folder = fileSystem->pathOnDiskForItem(root).stringByDeletingLastPathComponent();
    }
    return folder;
}

} // namespace

bool WorkspaceController::rootFolderIsInaccessible()
{
    auto space = projectWorkspace();
    if (!space || space->lacksRootItem()) {
        return false;
    }
    auto root = space->rootItem();
    auto fileSystem = missingFilesFileSystemOf(root);
    if (!fileSystem) {
        zkc::error("WorkspaceController::handleMissingParserFile(): File system nil for ", root->description());
        return false;
    }
    auto parent = root->parentItem();
    return !parent || !fileSystem->containsItem(parent);
}

void WorkspaceController::handleMissingParserFile(const MissingSubfile &missing,
                                                  std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues)
{
    auto space = projectWorkspace();
    if (!space || space->lacksRootItem()) {
        return;
    }
    auto root = space->rootItem();
    auto fileSystem = missingFilesFileSystemOf(root);
    if (!fileSystem) {
        zkc::error("WorkspaceController::handleMissingParserFile(): File system nil for ", root->description());
        return;
    }
    bool inaccessible = rootFolderIsInaccessible();
    zkc::String folder = rootFolderOnDisk(fileSystem, root);
    if (_sandboxed() && !inaccessible) {
        // An include outside the project's folder ("/elsewhere/x.tex",
        // "../x.tex") that no grant covers: the engine is refused it, and
        // the user is asked for the folder that holds it.
        zkc::String written = missing.path;
        zkc::String disk = written.isAbsolutePath() ? written : folder.stringByAppendingPathComponent(written);
        disk = zkc::stringByStandardizingPath(disk);
        if (!disk.isEmpty() && !GrantedPaths(nullptr, true).isGranted(disk)) {
            inaccessible = true;
            folder = disk.stringByDeletingLastPathComponent();
        }
    }
    if (!_sandboxed() || !inaccessible) {
        if (!inaccessible) {
            handleAutocreateMissingParserFile(missing);
        }
        return;
    }
    pushSSBDialogue(folder);
    auto issue = MarqelTypesetIssue::make(kTypesetIssueInaccessibleFile, zkc::String(kSubfileNotAccessible), -1, -1,
                                          missing.path);
    issue->setAccessPath(folder);
    issues.push_back(issue);
}

void WorkspaceController::reportInaccessiblePDFFolder(std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues)
{
    if (!_sandboxed() || !rootFolderIsInaccessible()) {
        return;
    }
    auto pdf = associatedPDFItem();
    zkc::String pdfName = pdf ? pdf->path.lastPathComponent() : zkc::String();
    auto root = projectWorkspace()->rootItem();
    auto fileSystem = missingFilesFileSystemOf(root);
    zkc::String folder = fileSystem ? rootFolderOnDisk(fileSystem, root) : zkc::String();
    auto issue =
        MarqelTypesetIssue::make(kTypesetIssueInaccessibleFile, zkc::String(kPDFNotAccessible), -1, -1, pdfName);
    issue->setAccessPath(folder);
    issues.push_back(issue);
    pushSSBDialogue(folder);
}

void WorkspaceController::pushSSBDialogue(const zkc::String &folder)
{
    if (closeState() != kQDWorkspaceControllerStateOpen || !_ssbRequestAllowed.load() || !display()) {
        return;
    }
    _ssbRequestAllowed = false;
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self, folder] {
        auto shown = self->display();
        if (!shown) {
            return;
        }
        std::weak_ptr<WorkspaceController> weak = self;
        shown->suggestSolicitationOfSSBOnPath(
            folder, SSBSolicitationPurpose::SubfileInclusion, [weak](SSBSolicitationUserChoice choice) {
                if (auto held = weak.lock()) {
                    held->_ssbRequestAllowed = choice != SSBSolicitationUserChoice::Decline;
                }
            });
    });
}

void WorkspaceController::handleAutocreateMissingParserFile(const MissingSubfile &missing)
{
    if (missing.type > EQDDocumentIncludeFileTypeBibliographyAlternate || missing.type < 0) {
        return;
    }
    std::string name = missing.path.stdString();
    std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    size_t dot = last.rfind('.');
    zkc::String extension =
        dot == std::string::npos ? zkc::String() : zkc::String(last.substr(dot + 1)).lowercaseString();
    if (!extension.isEmpty()) {
        if (extension != zkc::String("tex") && extension != zkc::String("bib")) {
            return;
        }
        if (Settings::shared().isIgnoredExtension(extension)) {
            return;
        }
    }
    if (name.find_first_of("@\\#$") != std::string::npos) {
        return;
    }
    while (name.rfind("./", 0) == 0) {
        name = name.substr(2);
    }
    // Only names inside the root file's folder are offered: an absolute name
    // or one that climbs out with ".." would create files anywhere.
    if (nameLeavesFolder(name)) {
        return;
    }
    auto space = projectWorkspace();
    auto root = space ? space->rootItem() : nullptr;
    if (!root) {
        return;
    }
    auto parent = root->parentItem();
    if (!parent) {
        zkc::error("WorkspaceController::handleAutocreateMissingParserFile: null root parent");
        return;
    }
    std::string folder = parent->path.stdString();
    std::string path = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    if (zkc::String(path).pathExtension().isEmpty()) {
        path += missing.type == EQDDocumentIncludeFileTypeTeX ? ".tex" : ".bib";
    }
    auto item = std::make_shared<FileSystemItem>(zkc::String(path), parent->fileSystem);
    if (_ignoreMissingFileCreation) {
        return;
    }
    auto app = _appController;
    auto state = app ? app->appState() : nullptr;
    zkc::String key = item->description().lowercaseString();
    if (!state || !state->hasNotQueriedCreatePath(key)) {
        return;
    }
    state->addQueriedCreatePath(key);

    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    auto create = Action::create(localised("create", "Create"), zkc::String(), [weak, item] {
        if (auto self = weak.lock()) {
            (void)self->createMissingIncludedFile(item);
        }
    });
    auto no = Action::create(localised("no", "No"), zkc::String(), nullptr);
    auto ignoreAll = Action::create(localised("ignoreAll", "Ignore All"), zkc::String(), [weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->_ignoreMissingFileCreation = true;
        for (long id : self->_missingFileAlertIds) {
            dismissAlert(id);
        }
    });
    zkc::String message = localised("includedFileDoesNotExistDetailWithName",
                                    "The file '%@' does not exist. Would you like Marqel to create it?");
    zkc::String shownName(name);
    std::string text = message.stdString();
    size_t at = text.find("%@");
    if (at != std::string::npos) {
        text.replace(at, 2, shownName.stdString());
    }
    long id = presentAlertWithThreeActions(localised("includedFileDoesNotExist", "Included file does not exist!"),
                                           zkc::String(text), create, no, ignoreAll);
    _missingFileAlertIds.insert(id);
}

std::shared_ptr<zkc::BaseError<>>
WorkspaceController::createMissingIncludedFile(const std::shared_ptr<FileSystemItem> &item)
{
    auto fail = [&](const zkc::String &detail) {
        auto error = zkc::makeError(detail);
        zkc::error("[QDSubfileCache autoCreateFile:] ", detail);
        std::string text =
            localised("failedToCreateIncludedFileWithName", "Marqel was not able to create the included file '%@'.")
                .stdString();
        size_t at = text.find("%@");
        if (at != std::string::npos) {
            text.replace(at, 2, item ? item->path.stdString() : std::string());
        }
        presentAlert(localised("failedToCreateFile", "Could not create file!"), zkc::String(text));
        return error;
    };
    auto parent = item ? item->parentItem() : nullptr;
    auto fileSystem = missingFilesFileSystemOf(parent);
    if (!fileSystem) {
        return zkc::makeError(zkc::String("No file system for the file to create."));
    }
    auto space = projectWorkspace();
    auto root = space ? space->rootItem() : nullptr;
    auto rootParent = root ? root->parentItem() : nullptr;
    if (!rootParent || rootParent->fileSystem != item->fileSystem) {
        return fail(zkc::String("The file lies outside the project's folder: ") + item->path);
    }
    // The item must lie inside the root file's folder, also once links are
    // followed.
    zkc::String standardised = item->path.stringByStandardizingPath();
    if (standardised != item->path || !pathIsInside(standardised.stdString(), rootParent->path.stdString())) {
        return fail(zkc::String("The file lies outside the project's folder: ") + item->path);
    }
    zkc::String rootFolderOnDisk = fileSystem->pathOnDiskForItem(rootParent);
    zkc::String folderOnDisk = fileSystem->pathOnDiskForItem(parent);
    zkc::String fileOnDisk = fileSystem->pathOnDiskForItem(item);
    (void)fileSystem->createDirectoryAtPath(parent->path);
    std::string realRoot = realFolder(rootFolderOnDisk.stdString());
    std::string realParent = realFolder(folderOnDisk.stdString());
    if (!realRoot.empty() && !pathIsInside(realParent, realRoot)) {
        return fail(zkc::String("The file lies outside the project's folder: ") + item->path);
    }
    // A file that appeared meanwhile is the user's: it is kept as it is.
    if (!zkc::fileExistsAtPath(fileOnDisk)) {
        if (auto error = fileSystem->createFileAtPath(item->path)) {
            return fail(error->message);
        }
    }
    std::weak_ptr<WorkspaceController> weak = shared_from_this();
    zkc::Queue::mainQueue()->asyncAfter(
        [weak] {
            if (auto self = weak.lock()) {
                self->requestReparseOfAllDocuments();
            }
        },
        0.5);
    return nullptr;
}

} // namespace qd
