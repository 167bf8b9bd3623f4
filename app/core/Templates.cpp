#include "app/core/Templates.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"

namespace qd {

std::shared_ptr<TemplateManager> TemplateManager::shared() {
    static std::once_flag once;
    static std::shared_ptr<TemplateManager> *manager = nullptr;
    std::call_once(once, [] {
        manager = new std::shared_ptr<TemplateManager>(createWithDirectory(templatesDirectory()));
    });
    return *manager;
}

std::shared_ptr<TemplateManager> TemplateManager::createWithDirectory(const zkc::String &folder) {
    auto manager = std::make_shared<TemplateManager>();
    manager->_folder = folder;
    manager->reload();
    return manager;
}

zkc::String TemplateManager::templatesDirectory() {
    return ensureUserFolder(applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("Templates")),
                            zkc::String("templates"));
}

std::shared_ptr<Template> TemplateManager::blankLatexTemplate() {
    return std::make_shared<Template>(zkc::String("Blank LaTeX Document"), zkc::String(), zkc::String("tex"));
}

void TemplateManager::reload() {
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

std::vector<std::shared_ptr<Template>> TemplateManager::templates() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _templates;
}

std::shared_ptr<Template> TemplateManager::templateNamed(const zkc::String &name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &candidate : _templates) {
        if (candidate->name() == name) {
            return candidate;
        }
    }
    return nullptr;
}

zkc::String BuildScriptManager::buildScriptsDirectory() {
    return ensureUserFolder(applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("BuildScripts")));
}

} // namespace qd
