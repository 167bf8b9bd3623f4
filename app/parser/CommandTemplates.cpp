#include "app/parser/CommandTemplates.h"

#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserCommand.h"
#include "core/text/CharacterSet.h"
#include "core/text/Regex.h"

#include <mutex>

namespace qd {

using ArgTemplate = ParserCommandArgumentTemplate;
using ArgList = std::vector<std::shared_ptr<ArgTemplate>>;

#define QD_SHARED_ARGUMENT(accessor, kind, optional)                                                                   \
    std::shared_ptr<ArgTemplate> ArgTemplate::accessor()                                                               \
    {                                                                                                                  \
        static const std::shared_ptr<ArgTemplate> shared = std::make_shared<ArgTemplate>(kind, optional);              \
        return shared;                                                                                                 \
    }
QD_SHARED_ARGUMENT(optionalBracketArgument, 0, true)
QD_SHARED_ARGUMENT(bracketArgument, 0, false)
QD_SHARED_ARGUMENT(braceArgument, 1, false)
QD_SHARED_ARGUMENT(listArgument, 2, false)
#undef QD_SHARED_ARGUMENT

ParserCommandTemplate::ParserCommandTemplate(std::set<zkc::String> names, ArgList argumentTemplates,
                                             AutocompleteAction autocompleteAction, ResultsAction resultsAction,
                                             TraitsAction traitsAction, IncludeFileAction includeFileAction,
                                             bool acceptsStar)
    : _names(std::move(names)), _arguments(std::move(argumentTemplates)), _traitsAction(std::move(traitsAction)),
      _autocompleteAction(std::move(autocompleteAction)), _resultsAction(std::move(resultsAction)),
      _includeFileAction(std::move(includeFileAction)), _acceptsStar(acceptsStar)
{
}

void ParserCommandTemplate::applyScopeTraitsAction(const std::shared_ptr<ParserCommand> &command,
                                                   const std::shared_ptr<ScopeTraits> &traits) const
{
    if (_traitsAction) {
        _traitsAction(command, traits);
    }
}

void ParserCommandTemplate::applyAutocompleteAction(const std::shared_ptr<ParserCommand> &command,
                                                    const std::shared_ptr<AutocompleteItemContainer> &container) const
{
    if (_autocompleteAction) {
        _autocompleteAction(command, container);
    }
}

void ParserCommandTemplate::applyParseResultsAction(const std::shared_ptr<ParserCommand> &command,
                                                    const std::shared_ptr<ParseResults> &results) const
{
    if (_resultsAction) {
        _resultsAction(command, results);
    }
}

bool ParserCommandTemplate::applyIncludeFileAction(const std::shared_ptr<ParserCommand> &command,
                                                   std::vector<zkc::String> &fileNames, zkc::String *folder,
                                                   EQDDocumentIncludeFileType *fileType,
                                                   bool *relativeToCurrentFile) const
{
    if (!_includeFileAction || !folder) {
        return false;
    }
    _includeFileAction(command, fileNames, folder, fileType, relativeToCurrentFile);
    return true;
}

namespace {

std::set<zkc::String> nameSet(std::initializer_list<const char *> list)
{
    std::set<zkc::String> set;
    for (const char *name : list) {
        set.insert(zkc::String(name));
    }
    return set;
}

std::shared_ptr<ArgTemplate> opt() { return ArgTemplate::optionalBracketArgument(); }
std::shared_ptr<ArgTemplate> bracket() { return ArgTemplate::bracketArgument(); }
std::shared_ptr<ArgTemplate> brace() { return ArgTemplate::braceArgument(); }
std::shared_ptr<ArgTemplate> list() { return ArgTemplate::listArgument(); }

// The slot through which the included-files rules report the files an
// include command names; until they are attached it reports none.
const ParserCommandTemplate::IncludeFileAction &includeSlot()
{
    static const ParserCommandTemplate::IncludeFileAction action =
        [](std::shared_ptr<ParserCommand>, std::vector<zkc::String> &, zkc::String *, EQDDocumentIncludeFileType *,
           bool *) {};
    return action;
}

std::shared_ptr<ParserCommandTemplate> plain(std::set<zkc::String> commandNames, ArgList arguments, bool star,
                                             bool include = false)
{
    return std::make_shared<ParserCommandTemplate>(std::move(commandNames), std::move(arguments), nullptr, nullptr,
                                                   nullptr, include ? includeSlot() : nullptr, star);
}

} // namespace

#define QD_TEMPLATE(accessor, ...)                                                                                     \
    std::shared_ptr<ParserCommandTemplate> ParserCommandTemplate::accessor()                                           \
    {                                                                                                                  \
        static const std::shared_ptr<ParserCommandTemplate> shared = __VA_ARGS__;                                      \
        return shared;                                                                                                 \
    }

QD_TEMPLATE(todoCommand, std::make_shared<ParserCommandTemplate>(
                             nameSet({"todo", "missingfigure"}), ArgList{opt(), brace()}, nullptr,
                             [](std::shared_ptr<ParserCommand> command, std::shared_ptr<ParseResults> results) {
                                 const auto &arguments = command->arguments();
                                 if (arguments.size() < 2 || !arguments[1]->isPresent()) {
                                     return;
                                 }
                                 auto marker = std::make_shared<TODOMarker>();
                                 marker->initWithScope(command, arguments[1]->textWithoutBrackets());
                                 results->addMarker(marker);
                             },
                             nullptr, nullptr, false))
QD_TEMPLATE(beginCommand, plain(nameSet({"begin"}), {brace()}, false))
QD_TEMPLATE(endCommand, plain(nameSet({"end"}), {brace()}, false))
QD_TEMPLATE(captionCommand, plain(nameSet({"caption"}), {opt(), brace()}, false))
QD_TEMPLATE(graphicsPathCommand, plain(nameSet({"graphicspath"}), {brace()}, false))
QD_TEMPLATE(istFilenameCommand, plain(nameSet({"istfilename"}), {brace()}, false))
QD_TEMPLATE(newGlossaryCommand, plain(nameSet({"newglossary"}), {opt(), brace(), brace(), brace()}, false))
QD_TEMPLATE(sectioningCommand, plain(nameSet({"part", "chapter", "section", "subsection", "subsubsection",
                                            "paragraph", "addpart", "addchap", "addsec"}),
                                     {opt(), brace()}, true))
QD_TEMPLATE(contextSmokingGun, plain(nameSet({"starttext", "startdocument", "startcomponent", "startproduct",
                                            "startenvironment", "startproject"}),
                                     {}, false))
QD_TEMPLATE(write18Command, plain(nameSet({"write"}), {}, false))
QD_TEMPLATE(splitIndexSensitiveMakeindexCommands, plain(nameSet({"index", "sindex"}), {opt()}, false))
QD_TEMPLATE(printIndexCommand, plain(nameSet({"printindex"}), {opt()}, false))
QD_TEMPLATE(basicMakeindexCommands, plain(nameSet({"makeindex"}), {opt()}, false))
QD_TEMPLATE(newindexCommand, plain(nameSet({"newindex"}), {opt(), brace()}, false))
QD_TEMPLATE(basicGlossariesCommands, plain(nameSet({"makeglossaries", "printglossaries"}), {}, false))
QD_TEMPLATE(multibibCommands, plain(nameSet({"newcites"}), {brace(), brace()}, false))
QD_TEMPLATE(noidxCommands, plain(nameSet({"makenoidxglossaries"}), {}, false))
QD_TEMPLATE(tikzExternalizeCommand, plain(nameSet({"tikzexternalize"}), {}, false))
QD_TEMPLATE(useTikzLibraryCommand, plain(nameSet({"usetikzlibrary"}), {brace()}, false))
QD_TEMPLATE(pdfTeXOnlyCommands, plain(nameSet({"pdfinfo", "pdftexversion", "pdfliteral"}), {}, false))
QD_TEMPLATE(xeTeXOnlyCommands, plain(nameSet({"XeTeXlinebreaklocale", "XeTeXlinebreakskip"}), {}, false))
QD_TEMPLATE(pdfTeXFamilyOnlyCommands, plain(nameSet({"pdfdeclareimage", "pdfuseimage", "pdfminorversion",
                                                   "pdfobjcompresslevel", "pdfcompresslevel"}),
                                            {}, false))
QD_TEMPLATE(luaTeXOnlyCommands,
            plain(nameSet({"latelua", "luaescapestring", "luafunction", "directlua"}), {}, false))
QD_TEMPLATE(nonMarqelTeXCommands, plain(nameSet({"pdfadjustspacing"}), {}, false))
QD_TEMPLATE(tcbUseLibraryCommand, plain(nameSet({"tcbuselibrary"}), {opt(), list()}, false))
QD_TEMPLATE(subfileCommand, plain(subfileCommandNames(), {opt(), list()}, true, true))
QD_TEMPLATE(inputCommand, plain(nameSet({"input"}), {list()}, true, true))
QD_TEMPLATE(cvSection, plain(nameSet({"cvsection"}), {opt(), list()}, true, true))
QD_TEMPLATE(photoCommand, plain(nameSet({"photo"}), {bracket(), bracket(), brace()}, true, true))
QD_TEMPLATE(importCommand, plain(nameSet({"import", "inputfrom", "includefrom", "subimport", "subinputfrom",
                                        "subincludefrom"}),
                                 {brace(), brace()}, true, true))
QD_TEMPLATE(nomenclatureCommands,
            plain(nameSet({"makenomenclature", "nomenclature", "printnomenclature"}), {}, false))
QD_TEMPLATE(loadProblemCommandsA, plain(nameSet({"loadselectedproblems", "loadexceptproblems", "loadrandomproblems",
                                               "loadrandomexcept"}),
                                        {opt(), brace(), brace()}, true, true))
QD_TEMPLATE(loadProblemCommandsB, plain(nameSet({"loadallproblems"}), {opt(), brace()}, true, true))
QD_TEMPLATE(sweaveCommands, plain(nameSet({"SweaveOpts"}), {}, true))
QD_TEMPLATE(titleCommand, plain(nameSet({"title"}), {brace()}, false))
QD_TEMPLATE(labelCommand, plain(nameSet({"label", "thlabel"}), {brace()}, false))
QD_TEMPLATE(abstractCommand, plain(nameSet({"abstract"}), {}, false))
QD_TEMPLATE(bibitemCommand, plain(nameSet({"bibitem"}), {opt(), brace()}, false))
QD_TEMPLATE(defletCommand, plain(nameSet({"def", "let"}), {list()}, false))
QD_TEMPLATE(declaremathoperatorCommand, plain(nameSet({"DeclareMathOperator"}), {brace(), brace()}, false))
QD_TEMPLATE(newcommandCommand, plain(nameSet({"newcommand", "renewcommand"}), {list(), opt(), opt(), brace()}, false))
QD_TEMPLATE(newEnvironmentCommand,
            plain(nameSet({"newenvironment", "renewenvironment", "newtheorem"}), {brace()}, true))
QD_TEMPLATE(detokenizeCommand, plain(nameSet({"detokenize"}), {}, false))
QD_TEMPLATE(bibliographyCommand,
            plain(nameSet({"bibliography", "nobibliography", "bibliographystyle"}), {opt(), list()}, true, true))
#undef QD_TEMPLATE

const std::set<zkc::String> &subfileCommandNames()
{
    static const std::set<zkc::String> set =
        nameSet({"include", "usepackage", "documentclass", "LoadLetterOption", "loadglsentries", "includegraphics"});
    return set;
}

namespace {
zkc::String trimmed(const zkc::String &text)
{
    return text.stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines());
}
} // namespace

std::vector<zkc::String> splitBracedGroups(const zkc::String &text)
{
    zkc::String whole = trimmed(text);
    std::vector<zkc::String> groups;
    unsigned long long length = whole.length();
    unsigned long long position = 0;
    while (position < length) {
        unsigned long long open = position;
        while (open < length && whole.codepointAtIndex(open) != '{') {
            ++open;
        }
        if (open >= length) {
            break;
        }
        unsigned long long close = open + 1;
        while (close < length && whole.codepointAtIndex(close) != '}') {
            ++close;
        }
        if (close >= length) {
            break;
        }
        zkc::String group = trimmed(whole.substring(open + 1, close - open - 1));
        if (!group.isEmpty()) {
            groups.push_back(group);
        }
        position = close + 1;
    }
    if (groups.empty() && !whole.isEmpty()) {
        groups.push_back(whole);
    }
    return groups;
}

std::vector<zkc::String> splitCommaList(const zkc::String &text)
{
    std::vector<zkc::String> pieces;
    for (const zkc::String &piece : text.componentsSeparatedByString(zkc::String(","))) {
        zkc::String cut = trimmed(piece);
        if (!cut.isEmpty()) {
            pieces.push_back(cut);
        }
    }
    return pieces;
}

std::vector<zkc::String> splitFileNameList(const zkc::String &text)
{
    zkc::String rest = text;
    while (true) {
        unsigned long long before = rest.length();
        rest = trimmed(rest);
        if (rest.length() >= 2 && rest.codepointAtIndex(0) == '{' && rest.codepointAtIndex(rest.length() - 1) == '}') {
            rest = rest.substring(1, rest.length() - 2);
        }
        if (rest.length() == before) {
            break;
        }
    }
    std::vector<zkc::String> names;
    while (true) {
        zkc::Range quoted = zkc::firstRegexMatchRange(rest, zkc::String("\"[^\"]*\""));
        if (quoted.location < 0) {
            break;
        }
        zkc::String inside = trimmed(rest.substring(quoted.location + 1, quoted.length - 2));
        if (!inside.isEmpty()) {
            names.push_back(inside);
        }
        rest = rest.substring(0, quoted.location) + rest.substring(quoted.max(), rest.length() - quoted.max());
    }
    for (const zkc::String &piece : rest.componentsSeparatedByCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines())) {
        if (!piece.isEmpty()) {
            names.push_back(piece);
        }
    }
    return names;
}

} // namespace qd
