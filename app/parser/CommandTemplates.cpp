#include "app/parser/CommandTemplates.h"

#include "app/parser/IncludeKinds.h"
#include "app/parser/Markers.h"
#include "app/parser/TemplateActions.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserCommand.h"
#include "core/text/CharacterSet.h"
#include "core/text/Regex.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace qd {

namespace A = templateactions;
using ArgTemplate = ParserCommandArgumentTemplate;
using ArgList = std::vector<std::shared_ptr<ArgTemplate>>;

#define QD_SHARED_ARGUMENT(accessor, kind, optional)                                                                   \
    std::shared_ptr<ArgTemplate> ArgTemplate::accessor()                                                               \
    {                                                                                                                  \
        static const auto *shared = new std::shared_ptr<ArgTemplate>(std::make_shared<ArgTemplate>(kind, optional));   \
        return *shared;                                                                                                \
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
{}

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

std::shared_ptr<ArgTemplate> opt()
{
    return ArgTemplate::optionalBracketArgument();
}
std::shared_ptr<ArgTemplate> bracket()
{
    return ArgTemplate::bracketArgument();
}
std::shared_ptr<ArgTemplate> brace()
{
    return ArgTemplate::braceArgument();
}
std::shared_ptr<ArgTemplate> list()
{
    return ArgTemplate::listArgument();
}

std::set<zkc::String> operator+(std::set<zkc::String> a, const std::set<zkc::String> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

std::shared_ptr<ParserCommandTemplate> plain(std::set<zkc::String> commandNames, ArgList arguments, bool star)
{
    return std::make_shared<ParserCommandTemplate>(std::move(commandNames), std::move(arguments), nullptr, nullptr,
                                                   nullptr, nullptr, star);
}

std::shared_ptr<ParserCommandTemplate> traitsOnly(std::set<zkc::String> commandNames, ArgList arguments,
                                                  A::Traits action, bool star)
{
    return std::make_shared<ParserCommandTemplate>(std::move(commandNames), std::move(arguments), nullptr, nullptr,
                                                   std::move(action), nullptr, star);
}

std::shared_ptr<ParserCommandTemplate> completing(std::set<zkc::String> commandNames, ArgList arguments,
                                                  A::Autocomplete action, bool star)
{
    return std::make_shared<ParserCommandTemplate>(std::move(commandNames), std::move(arguments), std::move(action),
                                                   nullptr, nullptr, nullptr, star);
}

// Include-file templates accept a star.
std::shared_ptr<ParserCommandTemplate> including(std::set<zkc::String> commandNames, ArgList arguments,
                                                 A::IncludeFile action)
{
    return std::make_shared<ParserCommandTemplate>(std::move(commandNames), std::move(arguments), nullptr, nullptr,
                                                   nullptr, std::move(action), true);
}

} // namespace

// Each template is made once and never destroyed: a parse on a worker
// thread may make its first templates while the process exits, and a static
// made then would be destroyed at once by the exiting thread under the
// parse's hands.
#define QD_TEMPLATE(accessor, ...)                                                                                     \
    std::shared_ptr<ParserCommandTemplate> ParserCommandTemplate::accessor()                                           \
    {                                                                                                                  \
        static const auto *shared = new std::shared_ptr<ParserCommandTemplate>(__VA_ARGS__);                           \
        return *shared;                                                                                                \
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
QD_TEMPLATE(graphicsPathCommand, traitsOnly(nameSet({"graphicspath"}), {brace()}, A::graphicsPathTraits(), false))
QD_TEMPLATE(istFilenameCommand, traitsOnly(nameSet({"istfilename"}), {brace()}, A::istFilenameTraits(), false))
QD_TEMPLATE(newGlossaryCommand,
            traitsOnly(nameSet({"newglossary"}), {opt(), brace(), brace(), brace()}, A::newGlossaryTraits(), false))
QD_TEMPLATE(sectioningCommand, plain(nameSet({"part", "chapter", "section", "subsection", "subsubsection", "paragraph",
                                              "addpart", "addchap", "addsec"}),
                                     {opt(), brace()}, true))
QD_TEMPLATE(contextSmokingGun, traitsOnly(nameSet({"starttext", "startdocument", "startcomponent", "startproduct",
                                                   "startenvironment", "startproject"}),
                                          {}, A::setsTrait(EQDScopeTraitContextDocument), false))
QD_TEMPLATE(write18Command, traitsOnly(nameSet({"write"}), {}, A::setsTrait(EQDScopeTraitRequiresShellEscape), false))
QD_TEMPLATE(splitIndexSensitiveMakeindexCommands,
            traitsOnly(nameSet({"index", "sindex"}), {opt()}, A::indexTraits(), false))
QD_TEMPLATE(printIndexCommand, traitsOnly(nameSet({"printindex"}), {opt()}, A::printIndexTraits(), false))
QD_TEMPLATE(basicMakeindexCommands, traitsOnly(nameSet({"makeindex"}), {opt()}, A::makeIndexTraits(), false))
QD_TEMPLATE(newindexCommand, traitsOnly(nameSet({"newindex"}), {opt(), brace()}, A::newIndexTraits(), false))
QD_TEMPLATE(basicGlossariesCommands,
            traitsOnly(nameSet({"makeglossaries", "printglossaries"}), {}, A::glossariesTraits(), false))
QD_TEMPLATE(multibibCommands, traitsOnly(nameSet({"newcites"}), {brace(), brace()}, A::newCitesTraits(), false))
QD_TEMPLATE(noidxCommands, traitsOnly(nameSet({"makenoidxglossaries"}), {}, A::noIndexGlossariesTraits(), false))
QD_TEMPLATE(tikzExternalizeCommand,
            traitsOnly(nameSet({"tikzexternalize"}), {}, A::setsTrait(EQDScopeTraitRequiresShellEscape), false))
QD_TEMPLATE(useTikzLibraryCommand, traitsOnly(nameSet({"usetikzlibrary"}), {brace()}, A::useTikzLibraryTraits(), false))
QD_TEMPLATE(pdfTeXOnlyCommands, traitsOnly(nameSet({"pdfinfo", "pdftexversion", "pdfliteral"}), {},
                                           A::setsTrait(EQDScopeTraitRequiresPdfTeX), false))
QD_TEMPLATE(xeTeXOnlyCommands, traitsOnly(nameSet({"XeTeXlinebreaklocale", "XeTeXlinebreakskip"}), {},
                                          A::setsTrait(EQDScopeTraitRequiresXeTeX), false))
QD_TEMPLATE(pdfTeXFamilyOnlyCommands, traitsOnly(nameSet({"pdfdeclareimage", "pdfuseimage", "pdfminorversion",
                                                          "pdfobjcompresslevel", "pdfcompresslevel"}),
                                                 {}, A::setsTrait(EQDScopeTraitRequiresPdfTeXFamily), false))
QD_TEMPLATE(luaTeXOnlyCommands, traitsOnly(nameSet({"latelua", "luaescapestring", "luafunction", "directlua"}), {},
                                           A::setsTrait(EQDScopeTraitRequiresLuaTeX), false))
QD_TEMPLATE(nonMarqelTeXCommands,
            traitsOnly(nameSet({"pdfadjustspacing"}), {}, A::setsTrait(EQDScopeTraitNonMarqelTeX), false))
QD_TEMPLATE(tcbUseLibraryCommand,
            traitsOnly(nameSet({"tcbuselibrary"}), {opt(), list()}, A::tcbUseLibraryTraits(), false))
QD_TEMPLATE(subfileCommand,
            std::make_shared<ParserCommandTemplate>(subfileCommandNames(), ArgList{opt(), list()}, nullptr, nullptr,
                                                    A::packageAndClassTraits(), A::subfileIncludes(), true))
QD_TEMPLATE(inputCommand, including(nameSet({"input"}), {list()}, A::inputIncludes()))
QD_TEMPLATE(cvSection, including(nameSet({"cvsection"}), {opt(), list()}, A::cvSectionIncludes()))
QD_TEMPLATE(photoCommand, including(nameSet({"photo"}), {bracket(), bracket(), brace()}, A::photoIncludes()))
QD_TEMPLATE(importCommand,
            including(nameSet({"import", "inputfrom", "includefrom", "subimport", "subinputfrom", "subincludefrom"}),
                      {brace(), brace()}, A::importIncludes()))
QD_TEMPLATE(nomenclatureCommands, traitsOnly(nameSet({"makenomenclature", "nomenclature", "printnomenclature"}), {},
                                             A::nomenclatureTraits(), false))
QD_TEMPLATE(loadProblemCommandsA,
            including(nameSet({"loadselectedproblems", "loadexceptproblems", "loadrandomproblems", "loadrandomexcept"}),
                      {opt(), brace(), brace()}, A::loadProblemIncludes(2)))
QD_TEMPLATE(loadProblemCommandsB, including(nameSet({"loadallproblems"}), {opt(), brace()}, A::loadProblemIncludes(1)))
QD_TEMPLATE(sweaveCommands, traitsOnly(nameSet({"SweaveOpts"}), {}, A::sweaveTraits(), true))
QD_TEMPLATE(titleCommand, traitsOnly(nameSet({"title"}), {brace()}, A::titleTraits(), false))
QD_TEMPLATE(labelCommand,
            std::make_shared<ParserCommandTemplate>(nameSet({"label", "thlabel"}), ArgList{brace()},
                                                    A::labelCompletion(), A::labelMarker(), nullptr, nullptr, false))
QD_TEMPLATE(abstractCommand, std::make_shared<ParserCommandTemplate>(nameSet({"abstract"}), ArgList{}, nullptr,
                                                                     A::abstractMarker(), nullptr, nullptr, false))
QD_TEMPLATE(bibitemCommand, std::make_shared<ParserCommandTemplate>(nameSet({"bibitem"}), ArgList{opt(), brace()},
                                                                    A::bibitemCompletion(), A::bibitemMarker(), nullptr,
                                                                    nullptr, false))
QD_TEMPLATE(defletCommand, completing(nameSet({"def", "let"}), {list()}, A::defLetCompletion(), false))
QD_TEMPLATE(declaremathoperatorCommand,
            completing(nameSet({"DeclareMathOperator"}), {brace(), brace()}, A::mathOperatorCompletion(), false))
QD_TEMPLATE(newcommandCommand, completing(nameSet({"newcommand", "renewcommand"}), {list(), opt(), opt(), brace()},
                                          A::newCommandCompletion(), false))
QD_TEMPLATE(newEnvironmentCommand, completing(nameSet({"newenvironment", "renewenvironment", "newtheorem"}), {brace()},
                                              A::newEnvironmentCompletion(), true))
QD_TEMPLATE(detokenizeCommand, plain(nameSet({"detokenize"}), {}, false))
QD_TEMPLATE(bibliographyCommand,
            std::make_shared<ParserCommandTemplate>(nameSet({"bibliography", "nobibliography"}) +
                                                        nameSet({"bibliographystyle"}),
                                                    ArgList{opt(), list()}, nullptr, A::bibliographyMarker(),
                                                    A::bibliographyTraits(), A::bibliographyIncludes(), true))
#undef QD_TEMPLATE

const std::set<zkc::String> &subfileCommandNames()
{
    static const std::set<zkc::String> set = [] {
        std::set<zkc::String> names = allIncludeCommandNames();
        for (const auto &name : ParserCommandTemplate::inputCommand()->names()) {
            names.erase(name);
        }
        for (const auto &name : ParserCommandTemplate::bibliographyCommand()->names()) {
            names.erase(name);
        }
        return names;
    }();
    return set;
}

namespace {

bool isBlankOrNewline(char32_t c)
{
    // Plain ASCII letters, digits and punctuation are the usual case.
    if (c > ' ' && c < 0x7F) {
        return false;
    }
    return zkc::CharacterSet::whitespaceAndNewlines().contains(c);
}

// The code points [from, to) as a string, without an intermediate copy.
zkc::String piece(const std::u32string &text, size_t from, size_t to)
{
    zkc::String out;
    out.loadDataToUTF32Storage(text.data() + from, to - from);
    return out;
}

// The code points [from, to) trimmed of blanks and newlines.
zkc::String trimmedPiece(const std::u32string &text, size_t from, size_t to)
{
    while (from < to && isBlankOrNewline(text[from])) {
        ++from;
    }
    while (to > from && isBlankOrNewline(text[to - 1])) {
        --to;
    }
    return piece(text, from, to);
}

} // namespace

// Every splitter reads the text once: lists of a hundred thousand pieces
// split in linear time.
std::vector<zkc::String> splitBracedGroups(const zkc::String &text)
{
    std::u32string all = text.codepoints();
    size_t begin = 0, end = all.size();
    while (begin < end && isBlankOrNewline(all[begin])) {
        ++begin;
    }
    while (end > begin && isBlankOrNewline(all[end - 1])) {
        --end;
    }
    std::vector<zkc::String> groups;
    size_t position = begin;
    while (position < end) {
        size_t open = position;
        while (open < end && all[open] != '{') {
            ++open;
        }
        if (open >= end) {
            break;
        }
        size_t close = open + 1;
        while (close < end && all[close] != '}') {
            ++close;
        }
        if (close >= end) {
            break;
        }
        zkc::String group = trimmedPiece(all, open + 1, close);
        if (!group.isEmpty()) {
            groups.push_back(group);
        }
        position = close + 1;
    }
    if (groups.empty() && end > begin) {
        groups.push_back(zkc::String::fromCodepoints(all.substr(begin, end - begin)));
    }
    return groups;
}

std::vector<zkc::String> splitCommaList(const zkc::String &text)
{
    std::u32string all = text.codepoints();
    std::vector<zkc::String> pieces;
    size_t start = 0;
    for (size_t at = 0; at <= all.size(); ++at) {
        if (at == all.size() || all[at] == ',') {
            zkc::String piece = trimmedPiece(all, start, at);
            if (!piece.isEmpty()) {
                pieces.push_back(piece);
            }
            start = at + 1;
        }
    }
    return pieces;
}

std::vector<zkc::String> splitAtCommasTrimmingBlanks(const zkc::String &text)
{
    std::u32string all = text.codepoints();
    std::vector<zkc::String> pieces;
    size_t start = 0;
    for (size_t at = 0; at <= all.size(); ++at) {
        if (at == all.size() || all[at] == ',') {
            size_t from = start, to = at;
            while (from < to && (all[from] == ' ' || all[from] == '\t')) {
                ++from;
            }
            while (to > from && (all[to - 1] == ' ' || all[to - 1] == '\t')) {
                --to;
            }
            pieces.push_back(piece(all, from, to));
            start = at + 1;
        }
    }
    return pieces;
}

namespace {

// The names of a file name list written without quotes: the runs between
// blanks and newlines, and between commas too when `atCommas`.
std::vector<zkc::String> splitPlainNames(const std::u32string &all, size_t begin, size_t end, bool atCommas)
{
    std::vector<zkc::String> names;
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
        if (i == end || isBlankOrNewline(all[i]) || (atCommas && all[i] == ',')) {
            if (i > start) {
                names.push_back(piece(all, start, i));
            }
            start = i + 1;
        }
    }
    return names;
}

std::vector<zkc::String> splitFileNames(const zkc::String &text, bool atCommas)
{
    std::u32string all = text.codepoints();
    size_t begin = 0, end = all.size();
    // Blanks and one enclosing pair of braces at a time, while that shortens it.
    while (true) {
        size_t before = end - begin;
        while (begin < end && isBlankOrNewline(all[begin])) {
            ++begin;
        }
        while (end > begin && isBlankOrNewline(all[end - 1])) {
            --end;
        }
        if (end - begin >= 2 && all[begin] == '{' && all[end - 1] == '}') {
            ++begin;
            --end;
        }
        if (end - begin == before) {
            break;
        }
    }
    // Double-quoted names first, in order; what lies outside them is joined
    // and split at blanks and newlines. A quote without a partner stays text.
    if (std::find(all.begin() + (long)begin, all.begin() + (long)end, U'"') == all.begin() + (long)end) {
        // No quotes (the usual case): one pass over the runs.
        return splitPlainNames(all, begin, end, atCommas);
    }
    std::vector<zkc::String> names;
    std::u32string rest;
    size_t at = begin;
    while (at < end) {
        if (all[at] == '"') {
            size_t close = at + 1;
            while (close < end && all[close] != '"') {
                ++close;
            }
            if (close < end) {
                zkc::String inside = trimmedPiece(all, at + 1, close);
                if (!inside.isEmpty()) {
                    names.push_back(inside);
                }
                at = close + 1;
                continue;
            }
            rest.append(all, at, end - at);
            break;
        }
        rest.push_back(all[at++]);
    }
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isBlankOrNewline(rest[i])) {
            if (i > start) {
                names.push_back(piece(rest, start, i));
            }
            start = i + 1;
        }
    }
    if (!atCommas) {
        return names;
    }
    std::vector<zkc::String> pieces;
    for (const zkc::String &name : names) {
        for (const zkc::String &cut : splitCommaList(name)) {
            pieces.push_back(cut);
        }
    }
    return pieces;
}

} // namespace

std::vector<zkc::String> splitFileNameList(const zkc::String &text)
{
    return splitFileNames(text, false);
}

std::vector<zkc::String> splitPackageNameList(const zkc::String &text)
{
    return splitFileNames(text, true);
}

std::map<std::string, std::string> parseIndexOptions(const std::string &text)
{
    auto isKey = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-' || c == ',';
    };
    auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::map<std::string, std::string> result;
    size_t n = text.size();
    size_t at = 0;
    while (at < n) {
        while (at < n && !isKey((unsigned char)text[at])) {
            ++at;
        }
        if (at >= n) {
            break;
        }
        size_t keyStart = at;
        while (at < n && isKey((unsigned char)text[at])) {
            ++at;
        }
        std::string key = text.substr(keyStart, at - keyStart);
        if (at < n && text[at] == '"') {
            ++at;
        }
        // "=" with at most one blank on either side, then a bare value or a
        // quoted one.
        size_t equals = std::string::npos;
        if (at + 1 < n && isSpace((unsigned char)text[at]) && text[at + 1] == '=') {
            equals = at + 1;
        } else if (at < n && text[at] == '=') {
            equals = at;
        }
        bool valued = false;
        if (equals != std::string::npos) {
            size_t value = equals + 1;
            if (value < n && isSpace((unsigned char)text[value])) {
                ++value;
            }
            size_t valueEnd = value;
            while (valueEnd < n && text[valueEnd] != '"' && text[valueEnd] != '=' &&
                   !isSpace((unsigned char)text[valueEnd])) {
                ++valueEnd;
            }
            if (valueEnd > value) {
                result[key] = text.substr(value, valueEnd - value);
                at = valueEnd;
                valued = true;
            } else if (value < n && text[value] == '"') {
                size_t close = text.find('"', value + 1);
                if (close != std::string::npos && close > value + 1) {
                    result[key] = text.substr(value + 1, close - value - 1);
                    at = close + 1;
                    valued = true;
                }
            }
        }
        if (!valued) {
            bool letters = true;
            for (unsigned char c : key) {
                letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
            }
            if (letters) {
                result[key] = std::string();
            }
        }
    }
    return result;
}

} // namespace qd
