#include "app/parser/TemplateActions.h"

#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteItem.h"
#include "app/parser/IncludeKinds.h"
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserCommand.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "core/text/CharacterSet.h"

#include <mutex>
#include <set>
#include <unordered_map>

namespace qd {

namespace {

using CommandPtr = std::shared_ptr<ParserCommand>;
using TraitsPtr = std::shared_ptr<ScopeTraits>;

bool argumentPresent(const CommandPtr &command, size_t index)
{
    const auto &arguments = command->arguments();
    return index < arguments.size() && arguments[index] && arguments[index]->isPresent();
}

// The text of the argument without its brackets; empty when absent.
zkc::String argumentText(const CommandPtr &command, size_t index)
{
    const auto &arguments = command->arguments();
    if (index >= arguments.size() || !arguments[index]) {
        return zkc::String();
    }
    return arguments[index]->textWithoutBrackets();
}

std::set<zkc::String> names(std::initializer_list<const char *> list)
{
    std::set<zkc::String> set;
    for (const char *name : list) {
        set.insert(zkc::String(name));
    }
    return set;
}

bool contains(const zkc::String &text, const zkc::String &needle)
{
    return text.indexOfString(needle) != (unsigned long long)-1;
}

bool contains(const zkc::String &text, const char *needle)
{
    return contains(text, zkc::String(needle));
}

void addIndexRun(const TraitsPtr &traits, const zkc::String &identifier)
{
    traits->addOperation(IndexerRun::indexRun(identifier));
}

// A marker of the kind at the command's place, in the command's document.
void addItemMarker(const CommandPtr &command, const std::shared_ptr<ParseResults> &results, long long kind,
                   const zkc::String &text, const zkc::String &label)
{
    auto location = command->location();
    if (!location) {
        return;
    }
    auto marker = std::make_shared<ItemMarker>();
    marker->initWithModelPath(location->modelIdentifier(), kind, location->range(), text, label);
    results->addMarker(marker);
}

// --- the package and class tables --------------------------------------------------------

struct PackageTables {
    std::set<zkc::String> unicodeFonts =
        names({"lilyglyphs", "fontspec",     "devanagari", "harvardkyoto",  "itrans",      "tibetan",
               "tibetian",   "zhspacing",    "arabxetex",  "babyloniannum", "facture",     "fixlatvian",
               "fontbook",   "fontwrap",     "imsproc",    "mathspec",      "polyglossia", "ptext",
               "resumecls",  "ucharclasses", "unisugar",   "unicode-math"});
    std::set<zkc::String> xetex =
        names({"xeCJK",          "xecolor",  "xecolour",      "xecyr",       "xeindex",      "xepersian",
               "xespotcolor",    "xgreek",   "xltxtra",       "xesearch",    "xetexko",      "xevlna",
               "xunicode",       "bidi",     "bidi-atbegshi", "bidicontour", "bidipagegrid", "bidipresentation",
               "bidishadowtext", "thaispec", "thuthesis"});
    std::set<zkc::String> notBuiltIn =
        names({"pictex", "contour", "pict2e", "mtpro2", "chemfig", "realscripts", "media9", "unicode-math",
               "feynmp-auto", "breakurl", "mol2chemfig", "diagbox"});
    std::set<zkc::String> shellEscape =
        names({"minted", "gnuplottex", "epstopdf", "python", "svg", "svg-extract", "latexgit", "markdown"});
    std::set<zkc::String> noHiddenOutput = names({"gnuplottex", "python", "markdown"});
    std::set<zkc::String> outputFolderChecked = names({"minted"});
    std::set<zkc::String> postScript = names({"psfrag", "gastex"});
    std::vector<zkc::String> postScriptPrefixes = {zkc::String("pst-"), zkc::String("pstricks")};
    std::set<zkc::String> luatex =
        names({"lua-check-hyphen", "luabibentry",      "luabidi",     "luacode",      "luaindex",   "luainputenc",
               "lualatex-math",    "luasseq",          "luatextra",   "luatodonotes", "odsfile",    "pgfmolbio",
               "placeat",          "selnolig",         "showhyphens", "simurgh",      "chickenize", "enigma",
               "interpreter",      "lua-visual-debug", "lualibs",     "luamplib",     "luaotfload", "luatexbase",
               "luatexja",         "luatexko",         "luaxml",      "spelling",     "dad",        "luatex",
               "luatex*",          "lyluatex",         "gregoriotex"});
    std::set<zkc::String> graphicsDrivers = names({"hyperref", "graphicx", "graphics"});
    std::vector<const char *> dviDriverOptions = {"dvipdfm", "dvipdfmx"};
    std::set<zkc::String> glossaries =
        names({"glossaries", "glossaries-extra", "glossaries-prefix", "glossaries-babel", "glossaries-compatible-207",
               "glossaries-compatible-307", "glossaries-polyglossia", "glossaries-accsupp"});
    std::set<zkc::String> chineseClasses = names({"ctexart", "ctexrep", "ctexbook"});
    std::set<zkc::String> xetexClasses = names({"thuthesis"});
    std::set<zkc::String> luatexJapaneseClasses =
        names({"ltjarticle", "ltjbook", "ltjltxdoc", "ltjreport", "ltjsarticle", "ltjsbook", "ltjskiyou", "ltjspf",
               "ltjtarticle", "ltjtbook", "ltjtreport"});

    // Which of the package tables above hold a name, one bit each: one
    // lookup for most packages, which are in none.
    enum : unsigned {
        UnicodeFonts = 1,
        Xetex = 2,
        NotBuiltIn = 4,
        ShellEscape = 8,
        NoHiddenOutput = 16,
        OutputFolderChecked = 32,
        PostScript = 64,
        Luatex = 128,
        GraphicsDrivers = 256,
        // Packages with rules of their own below.
        Tcolorbox = 512,
        Microtype = 1024,
        Epstopdf = 2048,
        Standalone = 4096,
        Babel = 8192,
        Nomencl = 16384,
        Makeidx = 32768,
    };
    std::unordered_map<zkc::String, unsigned> packageFlags = [this] {
        std::unordered_map<zkc::String, unsigned> flags;
        // clang-format off
        const std::pair<const std::set<zkc::String> *, unsigned> tables[] = {
            {&unicodeFonts, UnicodeFonts},     {&xetex, Xetex},           {&notBuiltIn, NotBuiltIn},
            {&shellEscape, ShellEscape},       {&noHiddenOutput, NoHiddenOutput},
            {&outputFolderChecked, OutputFolderChecked}, {&postScript, PostScript}, {&luatex, Luatex},
            {&graphicsDrivers, GraphicsDrivers}};
        // clang-format on
        for (const auto &[table, bit] : tables) {
            for (const zkc::String &name : *table) {
                flags[name] |= bit;
            }
        }
        const std::pair<const char *, unsigned> own[] = {
            {"tcolorbox", Tcolorbox}, {"microtype", Microtype}, {"epstopdf", Epstopdf}, {"standalone", Standalone},
            {"babel", Babel},         {"nomencl", Nomencl},     {"makeidx", Makeidx}};
        for (const auto &[name, bit] : own) {
            flags[zkc::String(name)] |= bit;
        }
        return flags;
    }();

    unsigned flagsOf(const zkc::String &package) const
    {
        auto found = packageFlags.find(package);
        return found == packageFlags.end() ? 0 : found->second;
    }

    // The rules that read the lowercased name: one lookup for them all.
    enum : unsigned { Sweave = 1, Glossaries = 2 };
    std::unordered_map<zkc::String, unsigned> loweredFlags = [this] {
        std::unordered_map<zkc::String, unsigned> flags;
        for (const zkc::String &name : glossaries) {
            flags[name] |= Glossaries;
        }
        flags[zkc::String("sweave")] |= Sweave;
        return flags;
    }();

    unsigned loweredFlagsOf(const zkc::String &lowered) const
    {
        auto found = loweredFlags.find(lowered);
        return found == loweredFlags.end() ? 0 : found->second;
    }

    const zkc::String luatexja{"luatexja"};
    const zkc::String biblatex{"biblatex"};
};

const PackageTables &packageTables()
{
    static const PackageTables *tables = new PackageTables();
    return *tables;
}

void applyPackageRules(const zkc::String &package, const zkc::String &options, const TraitsPtr &traits)
{
    const PackageTables &t = packageTables();
    const unsigned flags = t.flagsOf(package);
    if (flags & PackageTables::UnicodeFonts) {
        traits->setTrait(EQDScopeTraitRequiresUnicodeFonts);
    }
    if (flags & PackageTables::Xetex) {
        traits->setTrait(EQDScopeTraitRequiresXeTeX);
    }
    if (flags & PackageTables::NotBuiltIn) {
        traits->setTrait(EQDScopeTraitNonMarqelTeX);
    }
    if (flags & PackageTables::ShellEscape) {
        traits->setTrait(EQDScopeTraitRequiresShellEscape);
    }
    if (flags & PackageTables::NoHiddenOutput) {
        traits->clearTrait(EQDScopeTraitAllowsHiddenOutputDirectory);
    }
    if ((flags & PackageTables::Tcolorbox) && !options.isEmpty() && contains(options, "most")) {
        traits->setTrait(EQDScopeTraitNonMarqelTeX);
    }
    if (flags & PackageTables::OutputFolderChecked) {
        if (options.lowercaseString().firstRegexMatchLocation(zkc::String("outputdir\\s*=\\s*\\.marqeltmp")) < 0) {
            traits->clearTrait(EQDScopeTraitAllowsHiddenOutputDirectory);
        }
    }
    if (flags & PackageTables::PostScript) {
        traits->setTrait(EQDScopeTraitRequiresPostScript);
    } else {
        for (const auto &prefix : t.postScriptPrefixes) {
            if (package.hasPrefix(prefix)) {
                traits->setTrait(EQDScopeTraitRequiresPostScript);
                break;
            }
        }
    }
    if (flags & PackageTables::Luatex) {
        traits->setTrait(EQDScopeTraitRequiresLuaTeX);
    }
    if (contains(package, t.luatexja)) {
        traits->setTrait(EQDScopeTraitRequiresLuaTeX);
    }
    const unsigned loweredFlags = t.loweredFlagsOf(package.lowercaseString());
    if ((flags & PackageTables::Microtype)) {
        traits->setTrait(EQDScopeTraitRequiresDirectPdfOutput);
        zkc::String lowerOptions = options.lowercaseString();
        if (contains(lowerOptions, "kerning") || contains(lowerOptions, "expansion")) {
            traits->setTrait(EQDScopeTraitRequiresPdfTeXFamily);
        }
    } else if (loweredFlags & PackageTables::Sweave) {
        traits->setTrait(EQDScopeTraitUsesSweave);
        traits->setTrait(EQDScopeTraitContainsWovenR);
    } else if ((flags & PackageTables::Epstopdf)) {
        traits->setTrait(EQDScopeTraitConvertsEps);
    } else if ((flags & PackageTables::Standalone)) {
        if (contains(options, "convert")) {
            traits->setTrait(EQDScopeTraitRequiresShellEscape);
        }
    } else if ((flags & PackageTables::Babel)) {
        zkc::String packed = options.filteredByCharacterSet(zkc::CharacterSet::whitespaceAndNewlines().invertedSet());
        if (contains(packed, "bidi=basic-r")) {
            traits->setTrait(EQDScopeTraitRequiresLuaTeX);
        }
    }
    if (flags & PackageTables::GraphicsDrivers) {
        for (const char *driver : t.dviDriverOptions) {
            if (contains(options, driver)) {
                traits->setTrait(EQDScopeTraitRequiresDvipdfm);
            }
        }
        if (contains(options, "pdftex")) {
            traits->setTrait(EQDScopeTraitRequiresPdfTeXFamily);
        }
    }
    if (package.hasPrefix(t.biblatex)) {
        traits->addBibliographyRun(BibliographyRun::defaultRun());
        if (options.isEmpty()) {
            traits->setTrait(EQDScopeTraitUsesBiber);
        } else {
            zkc::String lowerOptions = options.lowercaseString();
            if (lowerOptions.firstRegexMatchLocation(zkc::String("backend\\s*=\\s*bibtex8")) >= 0) {
                traits->setTrait(EQDScopeTraitUsesBibTeX8);
            } else if (lowerOptions.firstRegexMatchLocation(zkc::String("backend\\s*=\\s*bibtex")) >= 0) {
                traits->setTrait(EQDScopeTraitUsesBibTeX);
            } else {
                traits->setTrait(EQDScopeTraitUsesBiber);
            }
        }
    }
    if (loweredFlags & PackageTables::Glossaries) {
        traits->addOperation(IndexerRun::glossariesRun());
        if (!options.isEmpty()) {
            if (contains(options, "acronym")) {
                traits->addOperation(IndexerRun::acronymsRun());
            }
            if (contains(options, "numbers")) {
                traits->addOperation(IndexerRun::numbersRun());
            }
            if (contains(options, "symbols")) {
                traits->addOperation(IndexerRun::symbolsRun());
            }
            if (contains(options, "index")) {
                traits->addOperation(IndexerRun::glossaryIndexRun());
            }
            if (contains(options, "xindy")) {
                traits->setTrait(EQDScopeTraitUsesXindy);
            }
            if (contains(options, "abbreviations")) {
                traits->addOperation(IndexerRun::abbreviationsRun());
            }
        }
    }
    if ((flags & PackageTables::Nomencl)) {
        traits->addOperation(IndexerRun::nomenclatureRun());
    }
    if ((flags & PackageTables::Makeidx)) {
        addIndexRun(traits, zkc::String());
    }
}

void applyClassRules(const CommandPtr &command, const TraitsPtr &traits)
{
    const PackageTables &t = packageTables();
    traits->setTrait(EQDScopeTraitLatexDocument);
    zkc::String name =
        argumentText(command, 1).stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines());
    if (t.chineseClasses.count(name)) {
        traits->setTrait(EQDScopeTraitRequiresUnicodeFonts);
    }
    if (t.xetexClasses.count(name)) {
        traits->setTrait(EQDScopeTraitRequiresXeTeX);
    }
    if (t.luatexJapaneseClasses.count(name)) {
        traits->setTrait(EQDScopeTraitRequiresLuaTeX);
        traits->setTrait(EQDScopeTraitLuaTeXJapanese);
    }
    if (argumentPresent(command, 0) && contains(argumentText(command, 0), "pdftex")) {
        traits->setTrait(EQDScopeTraitRequiresPdfTeXFamily);
    }
}

zkc::String fileNameOfModel(const std::shared_ptr<DocumentModel> &model)
{
    auto document = model ? model->documentCommon() : nullptr;
    if (!document || document->path().isEmpty()) {
        return zkc::String();
    }
    return document->fileName();
}

// The shared generator that completes an environment name into its block.
const AutocompleteItem::Generator &environmentGenerator()
{
    static const AutocompleteItem::Generator generator = AutocompleteItem::closingEndGenerator();
    return generator;
}

// "\name" with its leading backslash and at least one more character: the
// name without the backslash; else empty.
zkc::String definedCommandKey(const zkc::String &name)
{
    if (name.length() < 2 || name.codepointAtIndex(0) != '\\') {
        return zkc::String();
    }
    return name.substring(1, name.length() - 1);
}

std::vector<AutocompletePart> expansionParts(const CommandPtr &command, const zkc::String &expansion)
{
    std::vector<AutocompletePart> parts;
    appendCompletionPart(
        parts, definedInNote(command) + LocalisationManager::shared().expandsTo() + zkc::String(":\n") + expansion, 1);
    return parts;
}

// The declared argument count of \newcommand: leading blanks skipped, the
// decimal digits that follow, a leading minus sign negative, 0 without digits.
long long declaredArgumentCount(const zkc::String &text)
{
    unsigned long long length = text.length();
    unsigned long long at = 0;
    while (at < length && (text.codepointAtIndex(at) == ' ' || text.codepointAtIndex(at) == '\t' ||
                           text.codepointAtIndex(at) == '\n' || text.codepointAtIndex(at) == '\r')) {
        ++at;
    }
    bool negative = false;
    if (at < length && (text.codepointAtIndex(at) == '-' || text.codepointAtIndex(at) == '+')) {
        negative = text.codepointAtIndex(at) == '-';
        ++at;
    }
    long long count = 0;
    while (at < length && text.codepointAtIndex(at) >= '0' && text.codepointAtIndex(at) <= '9') {
        // Past LaTeX's limit the exact value no longer matters.
        if (count <= maximumDefinitionArguments) {
            count = count * 10 + (text.codepointAtIndex(at) - '0');
        }
        ++at;
    }
    return negative ? -count : count;
}

} // namespace

zkc::String definedInNote(const std::shared_ptr<ParserCommand> &command)
{
    auto location = command ? command->location() : nullptr;
    auto model = location ? location->documentModel() : nullptr;
    zkc::String fileName = fileNameOfModel(model);
    if (fileName.isEmpty()) {
        return zkc::String();
    }
    return LocalisationManager::shared().definedIn() + zkc::String(": ") + fileName + zkc::String("\n\n");
}

namespace templateactions {

Traits setsTrait(long long code)
{
    return [code](CommandPtr, TraitsPtr traits) { traits->setTrait(code); };
}

Traits graphicsPathTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        for (const zkc::String &folder : splitBracedGroups(argumentText(command, 0))) {
            traits->addGraphicsPath(folder);
        }
    };
}

Traits istFilenameTraits()
{
    return [](CommandPtr command, TraitsPtr traits) { traits->setIndexStyleFile(argumentText(command, 0)); };
}

Traits newGlossaryTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        zkc::String log("glg");
        if (argumentPresent(command, 0)) {
            log = argumentText(command, 0);
        }
        auto run = std::make_shared<IndexerRun>();
        run->assign(argumentText(command, 1), log, argumentText(command, 3), argumentText(command, 2),
                    zkc::String(IndexerRun::localStylesheetMarker()), zkc::String());
        traits->addOperation(run);
    };
}

Traits useTikzLibraryTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        if (argumentText(command, 0) == "graphdrawing") {
            traits->setTrait(EQDScopeTraitRequiresLuaTeX);
        }
    };
}

Traits indexTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        zkc::String identifier = argumentPresent(command, 0) ? argumentText(command, 0) : zkc::String();
        addIndexRun(traits, identifier);
    };
}

Traits printIndexTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        zkc::String text = argumentText(command, 0);
        if (!argumentPresent(command, 0) || text.isEmpty()) {
            addIndexRun(traits, zkc::String());
            return;
        }
        bool mainNeeded = true;
        for (const auto &[key, value] : parseIndexOptions(text.stdString())) {
            if (value.empty()) {
                addIndexRun(traits, zkc::String(key));
                mainNeeded = false;
            } else if (key == "style") {
                traits->setIndexStyleFile(zkc::String(value));
            }
        }
        if (mainNeeded) {
            addIndexRun(traits, zkc::String());
        }
    };
}

Traits makeIndexTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        addIndexRun(traits, zkc::String());
        if (!argumentPresent(command, 0)) {
            return;
        }
        auto pairs = command->arguments()[0]->keyValuePairs();
        auto name = pairs.find(zkc::String("name"));
        if (name != pairs.end()) {
            addIndexRun(traits, name->second);
        }
    };
}

Traits newIndexTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        addIndexRun(traits, zkc::String());
        if (argumentPresent(command, 1)) {
            addIndexRun(traits, argumentText(command, 1));
        }
    };
}

Traits glossariesTraits()
{
    return [](CommandPtr, TraitsPtr traits) { traits->addOperation(IndexerRun::glossariesRun()); };
}

Traits newCitesTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        zkc::String name = argumentText(command, 0);
        if (!name.isEmpty()) {
            traits->addBibliographyRun(BibliographyRun::make(name));
        }
    };
}

Traits noIndexGlossariesTraits()
{
    return setsTrait(EQDScopeTraitNoIndexerRuns);
}

Traits packageAndClassTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        zkc::String name = command->name();
        if (name == "usepackage" || name == "RequirePackage") {
            zkc::String options = argumentPresent(command, 0) ? argumentText(command, 0) : zkc::String();
            for (const zkc::String &package : splitAtCommasTrimmingBlanks(argumentText(command, 1))) {
                applyPackageRules(package, options, traits);
            }
        } else if (name == "documentclass" || name == "documentstyle") {
            applyClassRules(command, traits);
        }
    };
}

Traits tcbUseLibraryTraits()
{
    return [](CommandPtr command, TraitsPtr traits) {
        for (const zkc::String &library : splitAtCommasTrimmingBlanks(argumentText(command, 1))) {
            if (library == "minted") {
                traits->clearTrait(EQDScopeTraitAllowsHiddenOutputDirectory);
                traits->setTrait(EQDScopeTraitRequiresShellEscape);
                return;
            }
        }
    };
}

Traits nomenclatureTraits()
{
    return [](CommandPtr, TraitsPtr traits) { traits->addOperation(IndexerRun::nomenclatureRun()); };
}

Traits sweaveTraits()
{
    return [](CommandPtr, TraitsPtr traits) {
        traits->setTrait(EQDScopeTraitUsesSweave);
        traits->setTrait(EQDScopeTraitContainsWovenR);
    };
}

IncludeFile subfileIncludes()
{
    return [](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
              EQDDocumentIncludeFileType *fileType, bool *relative) {
        EQDDocumentIncludeFileType kind = includeFileTypeForCommand(command->name());
        auto found = kind == EQDDocumentIncludeFileTypePackage ? splitPackageNameList(argumentText(command, 1))
                                                               : splitFileNameList(argumentText(command, 1));
        fileNames.insert(fileNames.end(), found.begin(), found.end());
        *folder = zkc::String();
        *fileType = kind;
        *relative = false;
    };
}

IncludeFile inputIncludes()
{
    return [](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
              EQDDocumentIncludeFileType *fileType, bool *relative) {
        zkc::String text = argumentText(command, 0);
        unsigned long long length = text.length();
        if (length >= 3 && text.codepointAtIndex(0) == '"' && text.codepointAtIndex(length - 1) == '"') {
            text = text.substring(1, length - 2);
        }
        if (!text.isEmpty()) {
            fileNames.push_back(text);
        }
        *folder = zkc::String();
        *fileType = EQDDocumentIncludeFileTypeTeX;
        *relative = false;
    };
}

IncludeFile cvSectionIncludes()
{
    return [](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
              EQDDocumentIncludeFileType *fileType, bool *relative) {
        if (!argumentPresent(command, 0)) {
            return;
        }
        fileNames.push_back(argumentText(command, 0));
        *folder = zkc::String();
        *fileType = EQDDocumentIncludeFileTypeTeX;
        *relative = false;
    };
}

IncludeFile photoIncludes()
{
    return [](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
              EQDDocumentIncludeFileType *fileType, bool *relative) {
        auto found = splitFileNameList(argumentText(command, 2));
        fileNames.insert(fileNames.end(), found.begin(), found.end());
        *folder = zkc::String();
        *fileType = EQDDocumentIncludeFileTypeImage;
        *relative = false;
    };
}

IncludeFile importIncludes()
{
    return [](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
              EQDDocumentIncludeFileType *fileType, bool *relative) {
        *folder = argumentText(command, 0);
        auto found = splitFileNameList(argumentText(command, 1));
        fileNames.insert(fileNames.end(), found.begin(), found.end());
        *relative = command->name().hasPrefix(zkc::String("sub"));
        *fileType = EQDDocumentIncludeFileTypeTeX;
    };
}

IncludeFile loadProblemIncludes(size_t fileArgument)
{
    return [fileArgument](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
                          EQDDocumentIncludeFileType *fileType, bool *relative) {
        auto found = splitFileNameList(argumentText(command, fileArgument));
        fileNames.insert(fileNames.end(), found.begin(), found.end());
        *folder = zkc::String();
        *fileType = EQDDocumentIncludeFileTypeTeX;
        *relative = false;
    };
}

Traits titleTraits()
{
    return [](CommandPtr command, TraitsPtr traits) { traits->setTitle(argumentText(command, 0)); };
}

Autocomplete labelCompletion()
{
    return [](CommandPtr command, std::shared_ptr<AutocompleteItemContainer> container) {
        zkc::String label = argumentText(command, 0);
        if (containsPlaceholderCharacter(label)) {
            return;
        }
        auto item = AutocompleteItem::make();
        item->setLocation(command->location());
        item->setSortKey(label);
        item->setKind(AutocompleteItem::Label);
        std::vector<AutocompletePart> parts;
        appendCompletionPart(parts, zkc::String("Label: ") + label, 1);
        appendCompletionPart(parts, command->outlinePath(), 1);
        item->setParts(parts);
        container->addItem(item);
    };
}

Results labelMarker()
{
    return [](CommandPtr command, std::shared_ptr<ParseResults> results) {
        zkc::String label = argumentText(command, 0);
        addItemMarker(command, results, EQDItemMarkerKindLabel, label, label);
    };
}

Results abstractMarker()
{
    return [](CommandPtr command, std::shared_ptr<ParseResults> results) {
        addItemMarker(command, results, EQDItemMarkerKindAbstract, zkc::String("\\abstract"), zkc::String());
    };
}

Autocomplete bibitemCompletion()
{
    return [](CommandPtr command, std::shared_ptr<AutocompleteItemContainer> container) {
        auto item = AutocompleteItem::make();
        item->setLocation(command->location());
        item->setSortKey(argumentText(command, 1));
        item->setKind(AutocompleteItem::Citation);
        auto location = command->location();
        auto model = location ? location->documentModel() : nullptr;
        auto document = model ? model->documentCommon() : nullptr;
        if (document && !document->path().isEmpty()) {
            std::vector<AutocompletePart> parts;
            appendCompletionPart(
                parts,
                LocalisationManager::shared().definedInLatexFile().stringByReplacingOccurrencesOfString(
                    zkc::String("%@"), model->fileName()),
                1);
            item->setParts(parts);
        }
        container->addItem(item);
    };
}

Results bibitemMarker()
{
    return [](CommandPtr command, std::shared_ptr<ParseResults> results) {
        zkc::String key = argumentText(command, 1);
        addItemMarker(command, results, EQDItemMarkerKindCitation, key, key);
    };
}

Autocomplete defLetCompletion()
{
    return [](CommandPtr command, std::shared_ptr<AutocompleteItemContainer> container) {
        zkc::String name = argumentText(command, 0);
        zkc::String key = definedCommandKey(name);
        if (key.isEmpty()) {
            return;
        }
        auto item = AutocompleteItem::make();
        item->setLocation(command->location());
        item->setSortKey(key);
        item->setDisplayText(name);
        item->setKind(AutocompleteItem::Command);
        zkc::String note = definedInNote(command);
        if (!note.isEmpty()) {
            std::vector<AutocompletePart> parts;
            appendCompletionPart(parts, note, 1);
            item->setParts(parts);
        }
        container->addItem(item);
    };
}

Autocomplete mathOperatorCompletion()
{
    return [](CommandPtr command, std::shared_ptr<AutocompleteItemContainer> container) {
        zkc::String name = argumentText(command, 0);
        zkc::String key = definedCommandKey(name);
        if (key.isEmpty()) {
            return;
        }
        auto item = AutocompleteItem::make();
        item->setLocation(command->location());
        item->setSortKey(key);
        item->setDisplayText(name);
        item->setKind(AutocompleteItem::Command);
        item->setParts(expansionParts(command, argumentText(command, 1)));
        container->addItem(item);
    };
}

Autocomplete newCommandCompletion()
{
    return [](CommandPtr command, std::shared_ptr<AutocompleteItemContainer> container) {
        zkc::String name = argumentText(command, 0);
        zkc::String body = argumentText(command, 3);
        long long count = argumentPresent(command, 1) ? declaredArgumentCount(argumentText(command, 1)) : 0;
        zkc::String key = definedCommandKey(name);
        if (key.isEmpty()) {
            return;
        }
        auto item = AutocompleteItem::make();
        item->setLocation(command->location());
        item->setSortKey(key);
        item->setDisplayText(name);
        item->setKind(AutocompleteItem::Command);
        if (count > 0) {
            zkc::String insertion = name;
            for (long long i = 1; i <= std::min(count, maximumDefinitionArguments); ++i) {
                insertion.append(zkc::String("{arg ") + zkc::String(std::to_string(i)) + zkc::String("}"));
            }
            item->setInsertionText(insertion);
        }
        item->setParts(expansionParts(command, body));
        container->addItem(item);
    };
}

Autocomplete newEnvironmentCompletion()
{
    return [](CommandPtr command, std::shared_ptr<AutocompleteItemContainer> container) {
        zkc::String name = argumentText(command, 0);
        if (name.isEmpty()) {
            return;
        }
        auto item = AutocompleteItem::make();
        item->setLocation(command->location());
        item->setSortKey(name);
        item->setPriorityKey(qualifiedCompletionKey(zkc::String("begin"), name));
        item->setDisplayText(name);
        item->setKind(AutocompleteItem::Command);
        item->setGenerator(environmentGenerator());
        zkc::String note = definedInNote(command);
        if (!note.isEmpty()) {
            std::vector<AutocompletePart> parts;
            appendCompletionPart(parts, note, 1);
            item->setParts(parts);
        }
        container->addItemToGroup(item, zkc::String("begin"));
    };
}

Traits bibliographyTraits()
{
    return [](CommandPtr, TraitsPtr traits) { traits->addBibliographyRun(BibliographyRun::defaultRun()); };
}

IncludeFile bibliographyIncludes()
{
    return [](CommandPtr command, std::vector<zkc::String> &fileNames, zkc::String *folder,
              EQDDocumentIncludeFileType *fileType, bool *relative) {
        auto found = splitCommaList(argumentText(command, 1));
        fileNames.insert(fileNames.end(), found.begin(), found.end());
        *folder = zkc::String();
        *fileType = includeFileTypeForCommand(command->name());
        *relative = false;
    };
}

Results bibliographyMarker()
{
    return [](CommandPtr command, std::shared_ptr<ParseResults> results) {
        zkc::String name = command->name();
        if (name.isEmpty()) {
            return;
        }
        bool database = name == "bibliography" || name == "nobibliography";
        zkc::String title =
            database ? LocalisationManager::shared().bibliography() : LocalisationManager::shared().bibliographyStyle();
        if (command->arguments().size() >= 2) {
            static const zkc::String separator(": ");
            title = title + separator + argumentText(command, 1);
        }
        addItemMarker(command, results, EQDItemMarkerKindBibliography, title, zkc::String());
    };
}

} // namespace templateactions

} // namespace qd
