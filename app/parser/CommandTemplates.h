#pragma once

#include "app/parser/FileKinds.h"
#include "core/text/String.h"

#include <functional>
#include <map>
#include <string>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class AutocompleteItemContainer;
class ParseResults;
class ParserCommand;
class ScopeTraits;

// The shape of one argument: 0 [..], 1 {..}, 2 {..} or bare text.
class ParserCommandArgumentTemplate : public std::enable_shared_from_this<ParserCommandArgumentTemplate> {
public:
    ParserCommandArgumentTemplate(long long kind, bool optional) : _kind(kind), _optional(optional) {}
    long long kind() const { return _kind; }
    bool isOptional() const { return _optional; }

    static std::shared_ptr<ParserCommandArgumentTemplate> optionalBracketArgument();
    static std::shared_ptr<ParserCommandArgumentTemplate> bracketArgument();
    static std::shared_ptr<ParserCommandArgumentTemplate> braceArgument();
    static std::shared_ptr<ParserCommandArgumentTemplate> listArgument();

private:
    long long _kind;
    bool _optional;
};

// One family of commands read alike, with the actions that give them meaning.
class ParserCommandTemplate : public std::enable_shared_from_this<ParserCommandTemplate> {
public:
    using TraitsAction = std::function<void(std::shared_ptr<ParserCommand>, std::shared_ptr<ScopeTraits>)>;
    using AutocompleteAction =
        std::function<void(std::shared_ptr<ParserCommand>, std::shared_ptr<AutocompleteItemContainer>)>;
    using ResultsAction = std::function<void(std::shared_ptr<ParserCommand>, std::shared_ptr<ParseResults>)>;
    using IncludeFileAction = std::function<void(std::shared_ptr<ParserCommand>, std::vector<zkc::String> &,
                                                 zkc::String *, EQDDocumentIncludeFileType *, bool *)>;

    ParserCommandTemplate(std::set<zkc::String> names,
                          std::vector<std::shared_ptr<ParserCommandArgumentTemplate>> argumentTemplates,
                          AutocompleteAction autocompleteAction, ResultsAction resultsAction, TraitsAction traitsAction,
                          IncludeFileAction includeFileAction, bool acceptsStar);

    std::set<zkc::String> commandNames() const { return _names; }
    const std::set<zkc::String> &names() const { return _names; }
    bool hasName(const zkc::String &name) const { return _names.count(name) > 0; }
    std::vector<std::shared_ptr<ParserCommandArgumentTemplate>> argumentTemplates() const { return _arguments; }
    const std::vector<std::shared_ptr<ParserCommandArgumentTemplate>> &argumentTemplatesRef() const
    {
        return _arguments;
    }
    bool acceptsStar() const { return _acceptsStar; }
    bool hasIncludeFileAction() const { return (bool)_includeFileAction; }

    void applyScopeTraitsAction(const std::shared_ptr<ParserCommand> &command,
                                const std::shared_ptr<ScopeTraits> &traits) const;
    void applyAutocompleteAction(const std::shared_ptr<ParserCommand> &command,
                                 const std::shared_ptr<AutocompleteItemContainer> &container) const;
    void applyParseResultsAction(const std::shared_ptr<ParserCommand> &command,
                                 const std::shared_ptr<ParseResults> &results) const;
    bool applyIncludeFileAction(const std::shared_ptr<ParserCommand> &command, std::vector<zkc::String> &fileNames,
                                zkc::String *folder, EQDDocumentIncludeFileType *fileType,
                                bool *relativeToCurrentFile) const;

    static std::shared_ptr<ParserCommandTemplate> todoCommand();
    static std::shared_ptr<ParserCommandTemplate> beginCommand();
    static std::shared_ptr<ParserCommandTemplate> endCommand();
    static std::shared_ptr<ParserCommandTemplate> captionCommand();
    static std::shared_ptr<ParserCommandTemplate> graphicsPathCommand();
    static std::shared_ptr<ParserCommandTemplate> istFilenameCommand();
    static std::shared_ptr<ParserCommandTemplate> newGlossaryCommand();
    static std::shared_ptr<ParserCommandTemplate> sectioningCommand();
    static std::shared_ptr<ParserCommandTemplate> contextSmokingGun();
    static std::shared_ptr<ParserCommandTemplate> write18Command();
    static std::shared_ptr<ParserCommandTemplate> splitIndexSensitiveMakeindexCommands();
    static std::shared_ptr<ParserCommandTemplate> printIndexCommand();
    static std::shared_ptr<ParserCommandTemplate> basicMakeindexCommands();
    static std::shared_ptr<ParserCommandTemplate> newindexCommand();
    static std::shared_ptr<ParserCommandTemplate> basicGlossariesCommands();
    static std::shared_ptr<ParserCommandTemplate> multibibCommands();
    static std::shared_ptr<ParserCommandTemplate> noidxCommands();
    static std::shared_ptr<ParserCommandTemplate> tikzExternalizeCommand();
    static std::shared_ptr<ParserCommandTemplate> useTikzLibraryCommand();
    static std::shared_ptr<ParserCommandTemplate> pdfTeXOnlyCommands();
    static std::shared_ptr<ParserCommandTemplate> xeTeXOnlyCommands();
    static std::shared_ptr<ParserCommandTemplate> pdfTeXFamilyOnlyCommands();
    static std::shared_ptr<ParserCommandTemplate> luaTeXOnlyCommands();
    static std::shared_ptr<ParserCommandTemplate> nonMarqelTeXCommands();
    static std::shared_ptr<ParserCommandTemplate> tcbUseLibraryCommand();
    static std::shared_ptr<ParserCommandTemplate> subfileCommand();
    static std::shared_ptr<ParserCommandTemplate> inputCommand();
    static std::shared_ptr<ParserCommandTemplate> cvSection();
    static std::shared_ptr<ParserCommandTemplate> photoCommand();
    static std::shared_ptr<ParserCommandTemplate> importCommand();
    static std::shared_ptr<ParserCommandTemplate> nomenclatureCommands();
    static std::shared_ptr<ParserCommandTemplate> loadProblemCommandsA();
    static std::shared_ptr<ParserCommandTemplate> loadProblemCommandsB();
    static std::shared_ptr<ParserCommandTemplate> sweaveCommands();
    static std::shared_ptr<ParserCommandTemplate> titleCommand();
    static std::shared_ptr<ParserCommandTemplate> labelCommand();
    static std::shared_ptr<ParserCommandTemplate> abstractCommand();
    static std::shared_ptr<ParserCommandTemplate> bibitemCommand();
    static std::shared_ptr<ParserCommandTemplate> defletCommand();
    static std::shared_ptr<ParserCommandTemplate> declaremathoperatorCommand();
    static std::shared_ptr<ParserCommandTemplate> newcommandCommand();
    static std::shared_ptr<ParserCommandTemplate> newEnvironmentCommand();
    static std::shared_ptr<ParserCommandTemplate> detokenizeCommand();
    static std::shared_ptr<ParserCommandTemplate> bibliographyCommand();

private:
    std::set<zkc::String> _names;
    std::vector<std::shared_ptr<ParserCommandArgumentTemplate>> _arguments;
    TraitsAction _traitsAction;
    AutocompleteAction _autocompleteAction;
    ResultsAction _resultsAction;
    IncludeFileAction _includeFileAction;
    bool _acceptsStar;
};

// The command names of the include-file kinds that the subfile template
// covers (every kind's names but those of \input and \bibliography).
const std::set<zkc::String> &subfileCommandNames();

std::vector<zkc::String> splitBracedGroups(const zkc::String &text);
std::vector<zkc::String> splitCommaList(const zkc::String &text);
std::vector<zkc::String> splitFileNameList(const zkc::String &text);
// The file names of splitFileNameList, each cut further at commas and
// trimmed, the empty pieces dropped: the packages of a package command.
std::vector<zkc::String> splitPackageNameList(const zkc::String &text);
// Split at every ",", each piece trimmed of spaces and tabs; empty pieces stay.
std::vector<zkc::String> splitAtCommasTrimmingBlanks(const zkc::String &text);
// The key=value options of an index command: keys of ASCII letters, digits
// and "_.-,", a value after "=" (one blank allowed on either side) either
// bare or in double quotes, a key without a value (the empty value) only
// when it is letters alone; a later key replaces an earlier one. Linear in
// the text.
std::map<std::string, std::string> parseIndexOptions(const std::string &text);

} // namespace qd
