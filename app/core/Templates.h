#pragma once

#include "core/text/String.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qd {

// A document template: a name, the text of a new document and its file
// extension (kept lower-cased).
class Template {
public:
    Template(const zkc::String &name, const zkc::String &text, const zkc::String &extension)
        : _name(name), _text(text), _extension(extension.lowercaseString()) {}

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

// The folder of the user's build scripts.
class BuildScriptManager {
public:
    // "<support folder>/BuildScripts", made when missing.
    static zkc::String buildScriptsDirectory();
};

} // namespace qd
