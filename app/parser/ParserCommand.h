#pragma once

#include "app/parser/ParserScope.h"
#include "app/parser/ScopePool.h"

#include <map>

namespace qd {

class ParserCommandArgumentTemplate;
class ParserCommandTemplate;

// One argument of a parsed command: the scope read for it, or none when an
// optional argument was not written.
class ParserCommandArgument : public std::enable_shared_from_this<ParserCommandArgument> {
public:
    void init(const std::shared_ptr<ParserCommandArgumentTemplate> &argumentTemplate,
              const std::shared_ptr<ParserScope> &scope);
    std::shared_ptr<ParserScope> scope() const { return _scope; }
    std::shared_ptr<ParserCommandArgumentTemplate> argumentTemplate() const { return _argumentTemplate; }
    bool isPresent() const { return (bool)_scope; }
    // The text, less one enclosing pair of braces or brackets.
    zkc::String textWithoutBrackets() const;
    // key=value pieces of the comma-separated text (not trimmed).
    std::map<zkc::String, zkc::String> keyValuePairs() const;

private:
    std::shared_ptr<ParserCommandArgumentTemplate> _argumentTemplate;
    std::shared_ptr<ParserScope> _scope;
};

// A control sequence as the parser read it, with the template it matched.
class ParserCommand : public ParserScope {
public:
    static std::shared_ptr<ParserCommand> make() { return makePooled<ParserCommand>(); }
    ~ParserCommand() override;

    void init(const zkc::String &name, const std::shared_ptr<ParserCommandTemplate> &commandTemplate,
              const std::vector<std::shared_ptr<ParserCommandArgument>> &arguments,
              const std::shared_ptr<DocumentModelLocation> &location);
    void init(const zkc::String &name, const std::shared_ptr<ParserCommandTemplate> &commandTemplate,
              std::vector<std::shared_ptr<ParserCommandArgument>> &&arguments,
              const std::shared_ptr<DocumentModelLocation> &location);
    void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) override;

    virtual std::shared_ptr<ParserCommandTemplate> commandTemplate() const { return _template; }
    virtual zkc::String name() const { return _name; }
    std::vector<std::shared_ptr<ParserCommandArgument>> &arguments() { return _arguments; }
    const std::vector<std::shared_ptr<ParserCommandArgument>> &arguments() const { return _arguments; }

private:
    std::vector<std::shared_ptr<ParserCommandArgument>> _arguments;
    std::shared_ptr<ParserCommandTemplate> _template;
    zkc::String _name;
};

} // namespace qd
