#include "app/parser/ParserScope.h"

#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteItem.h"
#include "app/parser/CommandTemplates.h"
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/parser/Parser.h"
#include "app/parser/ScopePool.h"
#include "app/parser/ParserCommand.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/workspace/WorkspaceController.h"
#include "core/observe/Deferred.h"

#include <set>

namespace qd {

// --- ParserScope ------------------------------------------------------------------

ParserScope::~ParserScope()
{
    // Children that only this scope holds are taken apart here, one at a
    // time, so that no destructor recurses into a deep tree.
    if (_children.empty()) {
        return;
    }
    std::vector<std::shared_ptr<ParserScope>> pending = std::move(_children);
    while (!pending.empty()) {
        std::shared_ptr<ParserScope> scope = std::move(pending.back());
        pending.pop_back();
        if (scope && scope.use_count() == 1 && !scope->_children.empty()) {
            for (auto &child : scope->_children) {
                pending.push_back(std::move(child));
            }
            scope->_children.clear();
        }
    }
}

void ParserScope::initWithLocation(const std::shared_ptr<DocumentModelLocation> &location)
{
    _location = location;
    _children.clear();
}

std::shared_ptr<DocumentModel> ParserScope::documentModel() const
{
    return _location ? _location->documentModel() : nullptr;
}

zkc::String ParserScope::locationText() const
{
    return _location ? _location->text() : zkc::String();
}

bool ParserScope::locationContainsRange(zkc::Range range) const
{
    if (!_location) {
        return false;
    }
    zkc::Range here = _location->range();
    return range.location >= here.location && range.max() <= here.max();
}

void ParserScope::replaceChildrenInRange(zkc::Range range, const std::vector<std::shared_ptr<ParserScope>> &replacement)
{
    size_t begin = std::min<size_t>((size_t)std::max(0LL, range.location), _children.size());
    size_t end = std::min<size_t>(begin + range.length, _children.size());
    for (size_t i = begin; i < end; ++i) {
        _children[i]->_parent.reset();
    }
    std::weak_ptr<ParserScope> self = weak_from_this();
    for (const auto &scope : replacement) {
        scope->_parent = self;
    }
    _children.erase(_children.begin() + (long)begin, _children.begin() + (long)end);
    _children.insert(_children.begin() + (long)begin, replacement.begin(), replacement.end());
}

void ParserScope::setChildren(const std::vector<std::shared_ptr<ParserScope>> &children)
{
    replaceChildrenInRange(zkc::Range(0, _children.size()), children);
}

void ParserScope::addChild(const std::shared_ptr<ParserScope> &child)
{
    child->_parent = weak_from_this();
    _children.push_back(child);
}

void ParserScope::addChildren(const std::vector<std::shared_ptr<ParserScope>> &children)
{
    std::weak_ptr<ParserScope> self = weak_from_this();
    for (const auto &child : children) {
        child->_parent = self;
    }
    _children.insert(_children.end(), children.begin(), children.end());
}

void ParserScope::adoptChildren(std::vector<std::shared_ptr<ParserScope>> &&children)
{
    for (auto &child : _children) {
        child->_parent.reset();
    }
    std::weak_ptr<ParserScope> self = weak_from_this();
    for (const auto &child : children) {
        child->_parent = self;
    }
    _children = std::move(children);
}

void ParserScope::pruneScope()
{
    // Every scope that stays (this one, and below it every scope that is not
    // to be pruned) takes as children the nearest staying scopes beneath it,
    // in document order. Pruned scopes keep their own children lists and lose
    // their parent.
    auto self = shared_from_this();
    std::vector<ParserScope *> staying{this};
    struct Frame {
        ParserScope *scope;
        size_t next;
    };
    std::vector<Frame> walk;
    std::vector<std::shared_ptr<ParserScope>> kept;
    while (!staying.empty()) {
        ParserScope *keeper = staying.back();
        staying.pop_back();
        bool anyPruned = false;
        for (const auto &child : keeper->_children) {
            if (child->shouldBePruned()) {
                anyPruned = true;
                break;
            }
        }
        if (!anyPruned) {
            for (auto it = keeper->_children.rbegin(); it != keeper->_children.rend(); ++it) {
                staying.push_back(it->get());
            }
            continue;
        }
        std::weak_ptr<ParserScope> keeperWeak = keeper->weak_from_this();
        kept.clear();
        walk.clear();
        walk.push_back({keeper, 0});
        while (!walk.empty()) {
            Frame &frame = walk.back();
            if (frame.next >= frame.scope->_children.size()) {
                walk.pop_back();
                continue;
            }
            const std::shared_ptr<ParserScope> &child = frame.scope->_children[frame.next++];
            if (child->shouldBePruned()) {
                child->_parent.reset();
                if (!child->_children.empty()) {
                    walk.push_back({child.get(), 0});
                }
            } else {
                if (frame.scope != keeper) {
                    child->_parent = keeperWeak;
                }
                kept.push_back(child);
            }
        }
        keeper->_children.assign(kept.begin(), kept.end());
        kept.clear();
        for (auto it = keeper->_children.rbegin(); it != keeper->_children.rend(); ++it) {
            staying.push_back(it->get());
        }
    }
}

void ParserScope::collectSubfiles(std::vector<std::shared_ptr<ParserSubfile>> &subfiles)
{
    // Documents already walked into (this one's own first): a document that
    // includes one that includes it back is not walked into again.
    std::set<const ParserSubfile *> walked;
    if (auto model = documentModel()) {
        if (auto own = model->parserSubfile()) {
            walked.insert(own.get());
        }
    }
    auto self = shared_from_this();
    std::vector<std::shared_ptr<ParserScope>> stack;
    if (auto subfile = ownCollectedSubfile()) {
        // Collecting from a subfile scope itself: its file, then what it includes.
        stack.push_back(self);
    } else {
        stack.assign(_children.rbegin(), _children.rend());
    }
    while (!stack.empty()) {
        auto scope = std::move(stack.back());
        stack.pop_back();
        stack.insert(stack.end(), scope->_children.rbegin(), scope->_children.rend());
        auto subfile = scope->ownCollectedSubfile();
        if (!subfile) {
            continue;
        }
        subfiles.push_back(subfile);
        if (!walked.insert(subfile.get()).second) {
            continue;
        }
        if (auto root = latestRootScope(subfile->documentModel())) {
            // The included document's files come right after it, before the
            // scopes that follow its include command.
            stack.insert(stack.end(), root->_children.rbegin(), root->_children.rend());
        }
    }
}

void ParserScope::mutateParseResults(const std::shared_ptr<ParseResults> &results)
{
    // The tree does not change during the pass: frames hold plain pointers
    // and the index of the next child to visit.
    struct Frame {
        ParserScope *scope;
        size_t next;
    };
    auto self = shared_from_this();
    std::vector<Frame> stack;
    stack.reserve(64);
    mutateParseResultsForThisScope(results);
    stack.push_back({this, 0});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.scope->_children.size()) {
            ParserScope *child = frame.scope->_children[frame.next++].get();
            child->mutateParseResultsForThisScope(results);
            if (child->_children.empty()) {
                child->mutateParseResultsAfterChildren(results);
            } else {
                stack.push_back({child, 0});
            }
            continue;
        }
        ParserScope *done = frame.scope;
        stack.pop_back();
        done->mutateParseResultsAfterChildren(results);
    }
}

bool ParserScope::visitDescendants(const std::function<bool(const std::shared_ptr<ParserScope> &)> &visitor) const
{
    struct Frame {
        const ParserScope *scope;
        size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({this, 0});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next >= frame.scope->_children.size()) {
            stack.pop_back();
            continue;
        }
        const std::shared_ptr<ParserScope> &child = frame.scope->_children[frame.next++];
        if (!visitor(child)) {
            return false;
        }
        if (!child->_children.empty()) {
            stack.push_back({child.get(), 0});
        }
    }
    return true;
}

zkc::String ParserScope::outlinePath() const
{
    zkc::String path;
    std::shared_ptr<const ParserScope> scope = shared_from_this();
    while (scope) {
        zkc::String description = scope->outlineDescription();
        if (!description.isEmpty()) {
            path = description + zkc::String("\n") + path;
        }
        scope = scope->parent();
    }
    return path;
}

void ParserScope::addCommandJumpRangeToLatexMarker(const std::shared_ptr<ParserScope> &command,
                                                   const std::shared_ptr<Marker> &marker) const
{
    if (!command || !marker) {
        return;
    }
    marker->setJumpRangeFunction([command]() -> std::pair<zkc::Range, bool> {
        auto location = command->location();
        if (!location) {
            return {zkc::Range(-1, 0), false};
        }
        return {location->range(), true};
    });
}

void ParserScope::addOpeningCommandJumpRange(const std::shared_ptr<Marker> &marker) const
{
    if (_children.empty()) {
        return;
    }
    auto model = documentModel();
    if (!model || !model->isLatexFamily()) {
        return;
    }
    addCommandJumpRangeToLatexMarker(_children.front(), marker);
}

// --- LatexParserEnvironment --------------------------------------------------------

void LatexParserEnvironment::init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &name,
                                  bool starred)
{
    initWithLocation(location);
    _name = name;
    _starred = starred;
}

namespace {
std::shared_ptr<ParserCommand> commandWithTemplate(const std::shared_ptr<ParserScope> &scope,
                                                   const ParserCommandTemplate *wanted)
{
    auto *command = dynamic_cast<ParserCommand *>(scope.get());
    if (command && command->commandTemplate().get() == wanted) {
        return std::static_pointer_cast<ParserCommand>(scope);
    }
    return nullptr;
}
} // namespace

zkc::String LatexParserEnvironment::extractLabel() const
{
    zkc::String label;
    const ParserCommandTemplate *labelTemplate = ParserCommandTemplate::labelCommand().get();
    visitDescendants([&](const std::shared_ptr<ParserScope> &scope) {
        auto command = commandWithTemplate(scope, labelTemplate);
        if (!command) {
            return true;
        }
        if (!command->arguments().empty() && command->arguments()[0]->isPresent()) {
            label = command->arguments()[0]->textWithoutBrackets();
        }
        return false;
    });
    return label;
}

zkc::String LatexParserEnvironment::extractCaption() const
{
    zkc::String caption;
    const ParserCommandTemplate *captionTemplate = ParserCommandTemplate::captionCommand().get();
    visitDescendants([&](const std::shared_ptr<ParserScope> &scope) {
        auto command = commandWithTemplate(scope, captionTemplate);
        if (!command) {
            return true;
        }
        const auto &arguments = command->arguments();
        if (!arguments.empty() && arguments[0]->isPresent()) {
            caption = arguments[0]->textWithoutBrackets();
        }
        if (caption.isEmpty() && arguments.size() > 1 && arguments[1]->isPresent()) {
            caption = arguments[1]->textWithoutBrackets();
        }
        return false;
    });
    return caption;
}

std::shared_ptr<Marker> LatexParserEnvironment::_makeFloatMarker(long long kind, const zkc::String &fallback) const
{
    zkc::String caption = extractCaption();
    zkc::String label = extractLabel();
    auto here = location();
    zkc::String text = caption;
    if (caption.isEmpty()) {
        text = fallback + zkc::String(" (") + (here ? here->description() : zkc::String()) + zkc::String(")");
    }
    auto marker = std::make_shared<ItemMarker>();
    marker->initWithModelPath(here ? here->modelIdentifier() : 0, kind, here ? here->range() : zkc::Range(0, 0), text,
                              label);
    return marker;
}

std::shared_ptr<Marker> LatexParserEnvironment::makeTableMarker() const
{
    return _makeFloatMarker(EQDItemMarkerKindTable, LocalisationManager::shared().table());
}

void LatexParserEnvironment::mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results)
{
    std::shared_ptr<Marker> marker;
    auto here = location();
    auto itemMarker = [&](long long kind, const zkc::String &text) {
        auto item = std::make_shared<ItemMarker>();
        item->initWithModelPath(here ? here->modelIdentifier() : 0, kind, here ? here->range() : zkc::Range(0, 0), text,
                                zkc::String());
        return item;
    };
    if (_name == "pspicture") {
        results->scopeTraits()->setTrait(EQDScopeTraitRequiresPostScript);
    } else if (_name == "thebibliography") {
        marker = itemMarker(EQDItemMarkerKindBibliography, LocalisationManager::shared().bibliography());
    } else if (_name == "python") {
        results->scopeTraits()->setTrait(EQDScopeTraitRequiresShellEscape);
        results->scopeTraits()->clearTrait(EQDScopeTraitAllowsHiddenOutputDirectory);
    } else if (_name == "luacode") {
        results->scopeTraits()->setTrait(EQDScopeTraitRequiresLuaTeX);
    } else if (_name == "tabular" || _name == "tabularx") {
        bool insideTable = false;
        for (auto ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
            auto *environment = dynamic_cast<LatexParserEnvironment *>(ancestor.get());
            if (environment && environment->_name == "table") {
                insideTable = true;
                break;
            }
        }
        if (!insideTable) {
            marker = makeTableMarker();
        }
    } else if (_name == "table") {
        marker = makeTableMarker();
    } else if (_name == "figure" || _name == "wrapfigure") {
        marker = _makeFloatMarker(EQDItemMarkerKindFigure, LocalisationManager::shared().figure());
    } else if (_name == "document") {
        marker = itemMarker(EQDItemMarkerKindBeginDocument, zkc::String("\\begin{document}"));
    }
    if (marker) {
        addOpeningCommandJumpRange(marker);
        results->addMarker(marker);
    }
}

void LatexParserEnvironment::mutateParseResultsAfterChildren(const std::shared_ptr<ParseResults> &results)
{
    if (_name != "document" || childCount() < 2) {
        return;
    }
    auto here = location();
    auto marker = std::make_shared<ItemMarker>();
    marker->initWithModelPath(here ? here->modelIdentifier() : 0, EQDItemMarkerKindEndDocument,
                              here ? here->range() : zkc::Range(0, 0), zkc::String("\\end{document}"), zkc::String());
    addCommandJumpRangeToLatexMarker(childrenRef().back(), marker);
    results->addMarker(marker);
}

// --- MarkerScope, ParserBibitemScope --------------------------------------------------

void MarkerScope::init(const std::shared_ptr<DocumentModelLocation> &location, const std::shared_ptr<Marker> &marker)
{
    initWithLocation(location);
    _marker = marker;
}

void MarkerScope::mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results)
{
    if (_marker) {
        results->addMarker(_marker);
    }
}

void ParserBibitemScope::init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &key,
                              const zkc::String &entryType, const std::map<zkc::String, zkc::String> &fields)
{
    initWithLocation(location);
    _fields = fields;
    _key = key;
    _entryType = entryType;
}

void ParserBibitemScope::init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &key,
                              const zkc::String &entryType, std::map<zkc::String, zkc::String> &&fields)
{
    initWithLocation(location);
    _fields = std::move(fields);
    _key = key;
    _entryType = entryType;
}

std::shared_ptr<AutocompleteCiteItem> ParserBibitemScope::citeItem()
{
    if (!_citeItem) {
        auto item = makePooled<AutocompleteCiteItem>();
        item->init(_key, _entryType, location(), _fields);
        _citeItem = item;
    }
    return _citeItem;
}

void ParserBibitemScope::mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results)
{
    addBibliographyEntryResults(results, location(), _key, citeItem());
}

void addBibliographyEntryResults(const std::shared_ptr<ParseResults> &results,
                                 const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &key,
                                 const std::shared_ptr<AutocompleteCiteItem> &citeItem)
{
    auto marker = makePooled<ItemMarker>();
    marker->initWithModelPath(location ? location->modelIdentifier() : 0, EQDItemMarkerKindCitation,
                              location ? location->range() : zkc::Range(0, 0), key, key);
    results->addMarker(marker);
    // One default run serves every entry: make it only for the first.
    auto &traits = *results->scopeTraits();
    if (!traits.hasBibliographyRunNamed(zkc::String())) {
        traits.addBibliographyRun(BibliographyRun::defaultRun());
    }
    results->autocompleteItems()->addItem(citeItem);
}

// --- ParserStructureScope -----------------------------------------------------------

void ParserStructureScope::init(const std::shared_ptr<DocumentModelLocation> &location, long long level,
                                const zkc::String &title)
{
    initWithLocation(location);
    _level = level;
    _title = title;
}

std::shared_ptr<ParserCommand> ParserStructureScope::sectionCommand() const
{
    if (childrenRef().empty()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<ParserCommand>(childrenRef().front());
}

zkc::String ParserStructureScope::shortTitle() const
{
    auto command = sectionCommand();
    if (command && !command->arguments().empty() && command->arguments()[0]->isPresent()) {
        return command->arguments()[0]->textWithoutBrackets();
    }
    return zkc::String();
}

zkc::String ParserStructureScope::title() const
{
    if (!_title.isEmpty()) {
        return _title;
    }
    auto command = sectionCommand();
    if (command && command->arguments().size() > 1 && command->arguments()[1]->isPresent()) {
        return command->arguments()[1]->textWithoutBrackets();
    }
    return zkc::String();
}

zkc::String ParserStructureScope::outlineDescription() const
{
    static const char *const prefixes[] = {
        "Paragraph: ", "Subsubsection: ", "Subsection: ", "Section: ", "Chapter: ", "Part: "};
    zkc::String prefix = _level >= 1 && _level <= 6 ? zkc::String(prefixes[_level - 1]) : zkc::String();
    return prefix + title();
}

void ParserStructureScope::mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results)
{
    auto marker = std::make_shared<ScopeStructureMarker>();
    marker->initWithScope(std::static_pointer_cast<ParserStructureScope>(shared_from_this()));
    if (containsPlaceholderCharacter(marker->title())) {
        return;
    }
    addOpeningCommandJumpRange(marker);
    results->addMarker(marker);
}

// --- ParserSubfileScope ----------------------------------------------------------------

ParserSubfileScope::~ParserSubfileScope()
{
    if (_subfile) {
        // This scope can no longer be named: unregistering drops the entries
        // of scopes that are gone, this one among them.
        _subfile->unregisterScope(nullptr);
    }
    _observerToken.reset();
    _subfile.reset();
}

void ParserSubfileScope::safeInit(const std::shared_ptr<DocumentModelLocation> &location,
                                  const std::shared_ptr<ParserSubfile> &subfile)
{
    initWithLocation(location);
    _subfile = subfile;
    if (!_subfile) {
        return;
    }
    std::weak_ptr<ParserSubfileScope> weak = std::static_pointer_cast<ParserSubfileScope>(shared_from_this());
    _observerToken = _subfile->changeObservable().addObserverBlock([weak] {
        auto scope = weak.lock();
        if (!scope) {
            return;
        }
        if (auto model = scope->documentModel()) {
            subfileScopeDidChange(model, scope);
        }
    });
    _subfile->registerScope(std::static_pointer_cast<ParserSubfileScope>(shared_from_this()));
}

std::shared_ptr<Marker> includedDocumentMarker(const std::shared_ptr<DocumentModel> &model)
{
    auto marker = std::make_shared<DocumentMarker>();
    marker->setDocument(model, false);
    std::weak_ptr<DocumentMarker> weakMarker = marker;
    marker->setJumpRangeFunction([weakMarker]() -> std::pair<zkc::Range, bool> {
        auto held = weakMarker.lock();
        auto heldModel = held ? held->documentModel() : nullptr;
        if (!heldModel) {
            return {zkc::Range(-1, 0), false};
        }
        auto document = heldModel->documentCommon();
        zkc::Range saved = document ? document->savedSelectedRange(heldModel->length()) : zkc::Range(-1, 0);
        return {saved, !(saved.location == -1 && saved.length == 0)};
    });
    return marker;
}

void ParserSubfileScope::mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results)
{
    // The included document's marker and results go here in the merge step
    // (ParseResults::mergedWithSubfiles), which reads the document's latest
    // results where they are published.
    if (_subfile) {
        results->addSubfileSplice(_subfile);
    }
}

std::shared_ptr<ParserScope> latestRootScope(const std::shared_ptr<DocumentModel> &model)
{
    auto results = model ? model->parseResults() : nullptr;
    return results ? results->rootScope() : nullptr;
}

// --- placeholders ------------------------------------------------------------------------

bool containsPlaceholderCharacter(const zkc::String &text)
{
    zkc::String rest = text.stringByReplacingOccurrencesOfString(zkc::String("\\#"), zkc::String());
    bool found = false;
    rest.iterateOverCodepoints(zkc::Range(0, rest.length()), [&](unsigned long long, char32_t c) {
        if (c == '#' || c == placeholderCharacter()) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace qd
