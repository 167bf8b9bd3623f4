#pragma once

#include "core/text/String.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

// A document template: a name, the text of a new document and its file
// extension (kept lower-cased).
class Template {
public:
    Template(const zkc::String &name, const zkc::String &text, const zkc::String &extension)
        : _name(name), _text(text), _extension(extension.lowercaseString())
    {}

    const zkc::String &name() const { return _name; }
    const zkc::String &text() const { return _text; }
    const zkc::String &extension() const { return _extension; }

private:
    zkc::String _name;
    zkc::String _text;
    zkc::String _extension;
};

// The templates of the folder "Templates" in the support folder: a file
// named by the template's name and its document's extension ("Letter.tex"),
// holding the document's text. The blank LaTeX document comes first, then
// the files in name order; files that are not UTF-8 text are logged and
// skipped.
class TemplateManager {
public:
    static std::shared_ptr<TemplateManager> shared();
    static std::shared_ptr<TemplateManager> createWithDirectory(const zkc::String &folder);
    // "<support folder>/Templates", made when missing (and then given the
    // templates the application ships).
    static zkc::String templatesDirectory();
    // "Blank LaTeX Document": no text, extension "tex".
    static std::shared_ptr<Template> blankLatexTemplate();

    std::vector<std::shared_ptr<Template>> templates() const;
    // The first template of that name, or empty.
    std::shared_ptr<Template> templateNamed(const zkc::String &name) const;
    void reload();

private:
    zkc::String _folder;
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Template>> _templates;
};

// One build script: a file "<name>.qdbuild" that bash runs in place of the
// TeX tools.
class BuildScript {
public:
    static std::shared_ptr<BuildScript> make(const zkc::String &path);
    const zkc::String &path() const { return _path; }
    // The file name without its last extension: "My.Script" for My.Script.qdbuild.
    const zkc::String &name() const { return _name; }

private:
    zkc::String _path;
    zkc::String _name;
};

// The user's build scripts: the ".qdbuild" files of the BuildScripts folder,
// listed once at start, after the preloaded scripts have been installed into
// an empty folder and earlier shipped copies the user left unchanged have
// been upgraded.
class BuildScriptManager {
public:
    static std::shared_ptr<BuildScriptManager> shared();
    // A manager of another folder with another table of earlier digests
    // (file name to the SHA-512 of copies shipped before).
    static std::shared_ptr<BuildScriptManager>
    createWithDirectory(const zkc::String &folder,
                        const std::map<zkc::String, std::vector<zkc::String>> &earlierDigests);

    // "<support folder>/BuildScripts", made when missing.
    static zkc::String buildScriptsDirectory();
    // The scripts shipped now, in string order.
    static const std::vector<zkc::String> &preloadedScriptNames();
    // The digests of every earlier shipped copy, by file name.
    static const std::map<zkc::String, std::vector<zkc::String>> &preloadedScriptDigests();

    std::vector<std::shared_ptr<BuildScript>> buildScripts() const { return _scripts; }
    void reloadBuildScripts();
    void upgradePreloadedScripts();
    void populateMissingPreloadedScripts();
    void populatePreloadedScript(const zkc::String &fileName);

private:
    zkc::String _folder;
    std::map<zkc::String, std::vector<zkc::String>> _earlierDigests;
    std::vector<std::shared_ptr<BuildScript>> _scripts;
};

} // namespace qd
