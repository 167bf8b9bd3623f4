#include "app/core/Templates.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"
#include "core/base/Digest.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"

#include <algorithm>

namespace qd {

std::shared_ptr<TemplateManager> TemplateManager::shared()
{
    static std::once_flag once;
    static std::shared_ptr<TemplateManager> *manager = nullptr;
    std::call_once(once,
                   [] { manager = new std::shared_ptr<TemplateManager>(createWithDirectory(templatesDirectory())); });
    return *manager;
}

std::shared_ptr<TemplateManager> TemplateManager::createWithDirectory(const zkc::String &folder)
{
    auto manager = std::make_shared<TemplateManager>();
    manager->_folder = folder;
    manager->reload();
    return manager;
}

zkc::String TemplateManager::templatesDirectory()
{
    return ensureUserFolder(applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("Templates")),
                            zkc::String("templates"));
}

std::shared_ptr<Template> TemplateManager::blankLatexTemplate()
{
    return std::make_shared<Template>(zkc::String("Blank LaTeX Document"), zkc::String(), zkc::String("tex"));
}

void TemplateManager::reload()
{
    std::vector<std::shared_ptr<Template>> loaded{blankLatexTemplate()};
    for (const zkc::String &file : visibleFilesInFolder(_folder)) {
        auto text = readUTF8File(file, "template");
        if (!text) {
            continue;
        }
        zkc::String fileName = file.lastPathComponent();
        loaded.push_back(std::make_shared<Template>(fileName.stringByDeletingPathExtension(), zkc::String(*text),
                                                    fileName.pathExtension()));
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _templates = std::move(loaded);
}

std::vector<std::shared_ptr<Template>> TemplateManager::templates() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _templates;
}

std::shared_ptr<Template> TemplateManager::templateNamed(const zkc::String &name) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &candidate : _templates) {
        if (candidate->name() == name) {
            return candidate;
        }
    }
    return nullptr;
}

zkc::String BuildScriptManager::buildScriptsDirectory()
{
    return ensureUserFolder(applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("BuildScripts")));
}

std::shared_ptr<BuildScript> BuildScript::make(const zkc::String &path)
{
    auto script = std::make_shared<BuildScript>();
    script->_path = path;
    script->_name = path.lastPathComponent().stringByDeletingPathExtension();
    return script;
}

const std::vector<zkc::String> &BuildScriptManager::preloadedScriptNames()
{
    static const std::vector<zkc::String> names{zkc::String("ePub.qdbuild"), zkc::String("latexmk.qdbuild"),
                                                zkc::String("Microsoft Word Document.qdbuild")};
    return names;
}

const std::map<zkc::String, std::vector<zkc::String>> &BuildScriptManager::preloadedScriptDigests()
{
    // No earlier release has shipped build scripts yet: each name lists the
    // digests of the copies that releases before the current one installed.
    static const std::map<zkc::String, std::vector<zkc::String>> digests{{zkc::String("ConTeXt.qdbuild"), {}},
                                                                         {zkc::String("Plain TeX.qdbuild"), {}},
                                                                         {zkc::String("Sweave.qdbuild"), {}},
                                                                         {zkc::String("ePub.qdbuild"), {}},
                                                                         {zkc::String("latexmk.qdbuild"), {}}};
    return digests;
}

std::shared_ptr<BuildScriptManager> BuildScriptManager::shared()
{
    static std::once_flag once;
    static std::shared_ptr<BuildScriptManager> *manager = nullptr;
    std::call_once(once, [] {
        manager = new std::shared_ptr<BuildScriptManager>(
            createWithDirectory(buildScriptsDirectory(), preloadedScriptDigests()));
    });
    return *manager;
}

std::shared_ptr<BuildScriptManager>
BuildScriptManager::createWithDirectory(const zkc::String &folder,
                                        const std::map<zkc::String, std::vector<zkc::String>> &earlierDigests)
{
    auto manager = std::make_shared<BuildScriptManager>();
    manager->_folder = folder;
    manager->_earlierDigests = earlierDigests;
    manager->upgradePreloadedScripts();
    manager->reloadBuildScripts();
    if (manager->_scripts.empty()) {
        manager->populateMissingPreloadedScripts();
        manager->reloadBuildScripts();
    }
    return manager;
}

void BuildScriptManager::upgradePreloadedScripts()
{
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(_folder);
    if (error)
        return;
    const auto &current = preloadedScriptNames();
    for (const auto &entry : entries) {
        zkc::String name = entry.lastPathComponent();
        auto listed = _earlierDigests.find(name);
        if (listed == _earlierDigests.end() || listed->second.empty())
            continue;
        zkc::String path = _folder.stringByAppendingPathComponent(name);
        auto [digest, failure] = zkc::sha512HexOfFile(path);
        if (failure)
            continue;
        for (const auto &expected : listed->second) {
            if (digest.lowercaseString() != expected)
                continue;
            zkc::removeItemAtPath(path);
            if (std::find(current.begin(), current.end(), name) != current.end())
                populatePreloadedScript(name);
            break;
        }
    }
}

void BuildScriptManager::reloadBuildScripts()
{
    std::map<zkc::String, std::shared_ptr<BuildScript>> found;
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(_folder);
    if (!error) {
        for (const auto &entry : entries) {
            zkc::String path = _folder.stringByAppendingPathComponent(entry.lastPathComponent());
            if (path.pathExtension().lowercaseString() != "qdbuild" || !zkc::isFileAtPath(path) || found.count(path))
                continue;
            found[path] = BuildScript::make(path);
        }
    }
    // Shorter paths first, then code point by code point.
    std::vector<std::shared_ptr<BuildScript>> scripts;
    for (const auto &[path, script] : found)
        scripts.push_back(script);
    std::stable_sort(scripts.begin(), scripts.end(), [](const auto &a, const auto &b) {
        if (a->path().length() != b->path().length())
            return a->path().length() < b->path().length();
        return a->path().stdString() < b->path().stdString();
    });
    _scripts = scripts;
}

void BuildScriptManager::populateMissingPreloadedScripts()
{
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(_folder);
    if (error) {
        zkc::error(zkc::String::format("Failed to read global build scripts directory '%@': %@", _folder,
                                       error->description()));
        return;
    }
    for (const auto &name : preloadedScriptNames()) {
        bool present = false;
        for (const auto &entry : entries)
            present = present || entry.lastPathComponent() == name;
        if (!present)
            populatePreloadedScript(name);
    }
}

void BuildScriptManager::populatePreloadedScript(const zkc::String &fileName)
{
    zkc::String resource = zkc::pathForResourceFile(zkc::String("BuildScripts/") + fileName);
    if (resource.isEmpty()) {
        zkc::error("BuildScriptManager::populatePreloadedScript: unable to find preloaded script: ", fileName);
        return;
    }
    zkc::copyPath(resource, _folder.stringByAppendingPathComponent(fileName));
}

} // namespace qd
