#include "app/parser/ParserCommand.h"

#include "app/document/DocumentModel.h"
#include "app/parser/CommandTemplates.h"
#include "app/parser/ParseResults.h"

namespace qd {

void ParserCommandArgument::init(const std::shared_ptr<ParserCommandArgumentTemplate> &argumentTemplate,
                                 const std::shared_ptr<ParserScope> &scope)
{
    _argumentTemplate = argumentTemplate;
    _scope = scope;
}

zkc::String ParserCommandArgument::textWithoutBrackets() const
{
    auto location = _scope ? _scope->location() : nullptr;
    auto model = location ? location->documentModel() : nullptr;
    if (!model) {
        return zkc::String();
    }
    // The brackets are looked at in the document's text and only the part
    // wanted is taken from it.
    zkc::Range here = location->range();
    unsigned long long n = model->length();
    if (here.location < 0 || (unsigned long long)here.location > n || here.length > n - here.location) {
        return zkc::String();
    }
    if (here.length >= 2) {
        // (Read a character at a time: the whole text made as one string
        // would be a copy of a huge document for two characters.)
        char32_t first = model->codepointAtIndex((unsigned long long)here.location);
        char32_t last = model->codepointAtIndex((unsigned long long)here.location + here.length - 1);
        if ((first == '{' && last == '}') || (first == '[' && last == ']')) {
            return model->substringInRange(zkc::Range(here.location + 1, here.length - 2));
        }
    }
    return model->substringInRange(here);
}

std::map<zkc::String, zkc::String> ParserCommandArgument::keyValuePairs() const
{
    std::map<zkc::String, zkc::String> pairs;
    if (!_scope) {
        return pairs;
    }
    // One pass: pieces between commas that hold exactly one "=".
    std::u32string text = textWithoutBrackets().codepoints();
    size_t start = 0;
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != ',') {
            continue;
        }
        size_t equals = std::u32string::npos;
        size_t count = 0;
        for (size_t i = start; i < at; ++i) {
            if (text[i] == '=') {
                equals = i;
                ++count;
            }
        }
        if (count == 1) {
            pairs[zkc::String::fromCodepoints(text.substr(start, equals - start))] =
                zkc::String::fromCodepoints(text.substr(equals + 1, at - equals - 1));
        }
        start = at + 1;
    }
    return pairs;
}

ParserCommand::~ParserCommand() = default;

void ParserCommand::init(const zkc::String &name, const std::shared_ptr<ParserCommandTemplate> &commandTemplate,
                         const std::vector<std::shared_ptr<ParserCommandArgument>> &arguments,
                         const std::shared_ptr<DocumentModelLocation> &location)
{
    init(name, commandTemplate, std::vector<std::shared_ptr<ParserCommandArgument>>(arguments), location);
}

void ParserCommand::init(const zkc::String &name, const std::shared_ptr<ParserCommandTemplate> &commandTemplate,
                         std::vector<std::shared_ptr<ParserCommandArgument>> &&arguments,
                         const std::shared_ptr<DocumentModelLocation> &location)
{
    initWithLocation(location);
    _name = name;
    _template = commandTemplate;
    _arguments = std::move(arguments);
    for (const auto &argument : _arguments) {
        if (argument->scope()) {
            addChildren(argument->scope()->childrenRef());
        }
    }
}

void ParserCommand::mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results)
{
    if (!_template) {
        return;
    }
    auto self = std::static_pointer_cast<ParserCommand>(shared_from_this());
    _template->applyScopeTraitsAction(self, results->scopeTraits());
    _template->applyAutocompleteAction(self, results->autocompleteItems());
    _template->applyParseResultsAction(self, results);
}

} // namespace qd
