#pragma once

#include "app/document/DocumentModel.h"
#include "app/parser/CommandTemplates.h"
#include "app/parser/LatexParser.h"
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserCommand.h"
#include "app/parser/ParserScope.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qd::testing {

// One parse of a text, as a document model drives it.
struct Parsed {
    std::shared_ptr<DocumentModel> model;
    std::shared_ptr<LatexParser> parser;
    std::shared_ptr<ParserScope> root;
    bool complete = false;

    std::shared_ptr<ParseResults> results()
    {
        auto made = std::make_shared<ParseResults>();
        made->init();
        parser->updateScopeTraits(made);
        return made;
    }
};

struct ParseOptions {
    bool flatBraces = false;
    bool memoise = true;
    bool wovenR = false;
    const char *fileName = "main.tex";
};

inline Parsed parseLatex(const zkc::String &text, ParseOptions options = {})
{
    Parsed parsed;
    parsed.model =
        DocumentModel::make(text, options.wovenR ? EQDDocumentModelKind::WovenLatex : EQDDocumentModelKind::Latex);
    parsed.model->setFileNameOverride(zkc::String(options.fileName));
    parsed.parser = std::make_shared<LatexParser>();
    parsed.parser->initWithDocumentModel(parsed.model, options.wovenR);
    parsed.parser->setMemoiseFailures(options.memoise);
    if (options.flatBraces) {
        parsed.parser->setFlatBraces(true);
    }
    parsed.root = parsed.parser->rootScope();
    parsed.complete = parsed.parser->isComplete();
    return parsed;
}

inline std::string utf8(const zkc::String &text)
{
    return text.stdString();
}

// A scope's kind as a short tag: root, scope, env:name, cmd:name, sec4 ...
inline std::string scopeTag(const std::shared_ptr<ParserScope> &scope)
{
    if (auto *environment = dynamic_cast<LatexParserEnvironment *>(scope.get())) {
        return "env:" + utf8(environment->name()) + (environment->isStarred() ? "*" : "");
    }
    if (auto *command = dynamic_cast<ParserCommand *>(scope.get())) {
        return std::string(command->commandTemplate() ? "cmd:" : "bare:") + utf8(command->name());
    }
    if (auto *structure = dynamic_cast<ParserStructureScope *>(scope.get())) {
        return "sec" + std::to_string(structure->level());
    }
    if (dynamic_cast<MarkerScope *>(scope.get())) {
        return "marker";
    }
    return "scope";
}

// The tree below a scope as nested tags: "env:itemize(cmd:begin bare:item cmd:end)".
// With ranges, every tag is followed by @location+length. Walks without recursion.
inline std::string dumpChildren(const std::shared_ptr<ParserScope> &top, bool withRanges = false)
{
    std::ostringstream out;
    struct Frame {
        std::shared_ptr<ParserScope> scope;
        size_t next;
    };
    std::vector<Frame> stack{{top, 0}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const auto &children = frame.scope->childrenRef();
        if (frame.next == children.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                out << ")";
            }
            continue;
        }
        auto child = children[frame.next++];
        if (frame.next > 1) {
            out << " ";
        }
        out << scopeTag(child);
        if (withRanges && child->location()) {
            out << "@" << child->location()->range().location << "+" << child->location()->range().length;
        }
        out << "(";
        stack.push_back({child, 0});
    }
    std::string text = out.str();
    // Drop the empty parentheses of leaves.
    std::string cleaned;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(' && i + 1 < text.size() && text[i + 1] == ')') {
            ++i;
            continue;
        }
        cleaned.push_back(text[i]);
    }
    return cleaned;
}

// Markers as "kind:title" lines in results order.
inline std::vector<std::string> markerSummary(const std::shared_ptr<ParseResults> &results)
{
    std::vector<std::string> lines;
    for (const auto &marker : results->markers()) {
        std::string kind;
        if (auto *item = dynamic_cast<ItemMarker *>(marker.get())) {
            kind = "item" + std::to_string(item->kind());
        } else if (dynamic_cast<TODOMarker *>(marker.get())) {
            kind = "todo";
        } else if (auto *structure = dynamic_cast<ScopeStructureMarker *>(marker.get())) {
            kind = "sec" + std::to_string(structure->level());
        } else {
            kind = "marker";
        }
        lines.push_back(kind + ":" + utf8(marker->title()));
    }
    return lines;
}

} // namespace qd::testing
