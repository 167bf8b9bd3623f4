#include "app/parser/IncludeKinds.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace qd {

namespace {

// The five widenable classes, by the kind they serve.
constexpr long long classKinds[] = {0, 1, 3, 4, 8};

struct Definitions {
    std::mutex mutex;
    // Changed under the mutex, read without it.
    std::atomic<uint64_t> version{1};
    std::array<std::set<zkc::String>, 10> classes; // indexed by kind; only classKinds used
};

// Each name of kinds 0 to 8 with the lowest kind that holds it, built once
// per version of the definitions on each thread that asks: asking takes no
// lock while the definitions stay as they are.
struct KindLookup {
    uint64_t version = 0;
    std::unordered_map<zkc::String, EQDDocumentIncludeFileType> lowestKind;
};

// The forms the application's own completion data declares: \subfile is
// read as \include, the package-loading forms and beamer's theme commands as
// \usepackage (a theme is a package named after its kind), \documentstyle as
// \documentclass, and the bibliography commands that name a database as
// \bibliography.
const std::pair<const char *, const char *> builtInForms[] = {
    {"include", "subfile"},
    {"usepackage", "RequirePackage"},
    {"usepackage", "usetheme"},
    {"usepackage", "usefonttheme"},
    {"usepackage", "usecolortheme"},
    {"usepackage", "useinnertheme"},
    {"usepackage", "useoutertheme"},
    {"documentclass", "documentstyle"},
    {"bibliography", "nobibliography"},
    {"bibliography", "addbibresource"},
};

Definitions &definitions()
{
    static Definitions *shared = [] {
        auto *made = new Definitions();
        made->classes[0] = {zkc::String("include")};
        made->classes[1] = {zkc::String("bibliography")};
        made->classes[3] = {zkc::String("usepackage")};
        made->classes[4] = {zkc::String("documentclass")};
        made->classes[8] = {zkc::String("includegraphics")};
        for (const auto &[command, form] : builtInForms) {
            for (long long kind : classKinds) {
                if (made->classes[kind].count(zkc::String(command))) {
                    made->classes[kind].insert(zkc::String(form));
                }
            }
        }
        return made;
    }();
    return *shared;
}

std::set<zkc::String> namesLocked(Definitions &defs, long long kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 8: return defs.classes[kind];
    case 2: return defs.classes[1];
    case 5: return {zkc::String("bibliographystyle")};
    case 6: return {zkc::String("LoadLetterOption")};
    case 7: return {zkc::String("loadglsentries")};
    default: return {};
    }
}

} // namespace

std::set<zkc::String> includeCommandNamesForFileType(long long kind)
{
    Definitions &defs = definitions();
    std::lock_guard<std::mutex> lock(defs.mutex);
    return namesLocked(defs, kind);
}

EQDDocumentIncludeFileType includeFileTypeForCommand(const zkc::String &name)
{
    Definitions &defs = definitions();
    static thread_local KindLookup lookup;
    if (lookup.version != defs.version.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(defs.mutex);
        lookup.lowestKind.clear();
        for (long long kind = 0; kind <= 8; ++kind) {
            for (const zkc::String &known : namesLocked(defs, kind)) {
                lookup.lowestKind.emplace(known, (EQDDocumentIncludeFileType)kind);
            }
        }
        lookup.version = defs.version.load(std::memory_order_relaxed);
    }
    auto found = lookup.lowestKind.find(name);
    return found == lookup.lowestKind.end() ? EQDDocumentIncludeFileTypeNone : found->second;
}

std::set<zkc::String> allIncludeCommandNames()
{
    static std::once_flag once;
    static std::set<zkc::String> *all = nullptr;
    std::call_once(once, [] {
        all = new std::set<zkc::String>();
        for (long long kind = 0; kind < 10; ++kind) {
            auto names = includeCommandNamesForFileType(kind);
            all->insert(names.begin(), names.end());
        }
    });
    return *all;
}

bool declareIncludeCommandForm(const zkc::String &command, const zkc::String &form)
{
    if (form.isEmpty()) {
        return false;
    }
    // The commands that name a folder and then a file keep their own
    // reading: as a plain include their folder would be taken for the file.
    static const std::set<zkc::String> folderThenFile = {zkc::String("import"),       zkc::String("inputfrom"),
                                                         zkc::String("includefrom"),  zkc::String("subimport"),
                                                         zkc::String("subinputfrom"), zkc::String("subincludefrom")};
    if (folderThenFile.count(form)) {
        return false;
    }
    Definitions &defs = definitions();
    std::lock_guard<std::mutex> lock(defs.mutex);
    for (long long kind : classKinds) {
        if (defs.classes[kind].count(command)) {
            if (defs.classes[kind].insert(form).second) {
                defs.version.fetch_add(1, std::memory_order_release);
            }
            return true;
        }
    }
    return false;
}

} // namespace qd
