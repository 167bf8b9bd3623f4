#include "app/parser/Parser.h"

#include "app/document/DocumentModel.h"
#include "app/parser/BibtexParser.h"
#include "app/parser/LatexParser.h"
#include "app/parser/MarkdownParser.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/parser/ScopePool.h"
#include "app/workspace/WorkspaceController.h"

#include <atomic>
#include <mutex>
#include <set>

namespace qd {

namespace {

// A location placed by a parser; the parser registers it with the others.
// One that was never registered (its scope was dropped before the parse
// registered its locations) has no model to leave when it goes.
class ParsedLocation final : public DocumentModelLocation {
public:
    ~ParsedLocation() override
    {
        if (!_registered) {
            placeUnregistered(0, range());
        }
    }
    void place(uint64_t modelPath, zkc::Range range) { placeUnregistered(modelPath, range); }
    void markRegistered() { _registered = true; }
    void setModelIdentifierAndRange(uint64_t identifier, long long location, unsigned long long length) override
    {
        _registered = true;
        DocumentModelLocation::setModelIdentifierAndRange(identifier, location, length);
    }

private:
    std::atomic<bool> _registered{false};
};

constexpr size_t registrationBatch = 8192;

// The list of one parse's locations, kept per thread from parse to parse so
// that a large document does not grow a new one every time.
thread_local std::vector<std::shared_ptr<DocumentModelLocation>> spareLocationList;
constexpr size_t largestSpareList = size_t(1) << 20;

} // namespace

Parser::~Parser()
{
    registerMadeLocations();
}

void Parser::registerMadeLocations() const
{
    if (_madeLocations.empty()) {
        return;
    }
    // Locations that only this list still holds belong to scopes the parse
    // dropped (read again, or pruned away): they have nothing to follow.
    std::erase_if(_madeLocations,
                  [](const std::shared_ptr<DocumentModelLocation> &location) { return location.use_count() == 1; });
    if (auto model = DocumentModelRegistry::shared().modelForIdentifier(_modelPath)) {
        for (const auto &location : _madeLocations) {
            static_cast<ParsedLocation *>(location.get())->markRegistered();
        }
        model->registerLocations(_madeLocations);
    }
    _madeLocations.clear();
    if (_madeLocations.capacity() <= largestSpareList && spareLocationList.capacity() < _madeLocations.capacity()) {
        spareLocationList.swap(_madeLocations);
    }
}

void Parser::parse(const std::shared_ptr<DocumentModel> &model)
{
    _subfileProviders.clear();
    if (auto document = model ? model->documentCommon() : nullptr) {
        for (const auto &controller : document->workspaceControllers()) {
            if (controller) {
                _subfileProviders.push_back(controller);
            }
        }
    }
    _skipRanges.clear();
    _location = DocumentModelTrackingLocation::make(model);
    _modelPath = model ? model->uniqueID() : 0;
    setFlatBraces(false);
}

bool Parser::isScopeRejected(const std::shared_ptr<ParserSubfileScope> &scope)
{
    auto subfile = scope ? scope->subfile() : nullptr;
    if (!subfile || !_subfileFilter) {
        return false;
    }
    return !_subfileFilter(subfile);
}

std::shared_ptr<DocumentModel> Parser::documentModel()
{
    return _location ? _location->documentModel() : nullptr;
}

bool Parser::isOutsideSkipRanges(const std::shared_ptr<DocumentModelLocation> &location) const
{
    if (!location) {
        return true;
    }
    zkc::Range here = location->range();
    for (const zkc::Range &skip : _skipRanges) {
        bool blocks;
        if (skip.length > 0) {
            blocks = here.length > 0 && skip.location < here.max() && here.location < skip.max();
        } else if (here.length > 0) {
            blocks = skip.location >= here.location && skip.location < here.max();
        } else {
            blocks = skip.location == here.location;
        }
        if (blocks) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<DocumentModelLocation> Parser::makeLocation(uint64_t start, uint64_t length) const
{
    auto location = makePooled<ParsedLocation>();
    location->place(_modelPath, zkc::Range((long long)start, length));
    if (_madeLocations.capacity() == 0) {
        _madeLocations.swap(spareLocationList);
        _madeLocations.clear();
        if (_madeLocations.capacity() == 0) {
            _madeLocations.reserve(registrationBatch);
        }
    }
    _madeLocations.push_back(location);
    return location;
}

void Parser::updateScopeTraits(const std::shared_ptr<ParseResults> &results)
{
    if (results->modelPath() == 0) {
        results->setModelPath(_modelPath);
    }
    auto root = parsedRootScope();
    if (root) {
        root->mutateParseResults(results);
        root->pruneScope();
    }
    registerMadeLocations();
    results->addWords(wordCount());
    if (auto traits = tokenSourceTraits()) {
        results->scopeTraits()->merge(traits);
    }
    if (!_defersSubfileMerge) {
        results->mergeSubfilesInPlace();
    }
}

std::shared_ptr<Parser> createParserForModel(const std::shared_ptr<DocumentModel> &model)
{
    if (!model) {
        return nullptr;
    }
    return model->createParser(model);
}

namespace {

// The models being reparsed on this thread (a reparse runs the change
// notices of the documents that include the model before it ends).
thread_local std::set<uint64_t> modelsBeingReparsed;

std::mutex changeHandlerMutex;
SubfileScopeChangeHandler changeHandler;

void builtInSubfileScopeDidChange(const std::shared_ptr<DocumentModel> &model,
                                  const std::shared_ptr<ParserSubfileScope> &scope)
{
    auto subfile = scope ? scope->subfile() : nullptr;
    auto included = subfile ? subfile->documentModel() : nullptr;
    if (!model || !included || included == model || modelsBeingReparsed.count(model->uniqueID())) {
        return;
    }
    if (auto document = model->documentCommon(); document && document->hasBackend()) {
        // An open document merges on the main thread.
        model->includedSubfileChanged(scope);
        return;
    }
    if (!model->parseResults()) {
        reparseModel(model);
        return;
    }
    // The own text is unchanged: the included files' latest results are
    // merged again, and the documents that include this one hear of it when
    // that changes what they would merge.
    uint64_t path = model->uniqueID();
    modelsBeingReparsed.insert(path);
    if (model->remergeIncludedResults()) {
        if (auto own = model->parserSubfile()) {
            own->changeObservable().notifyObservers();
        }
    }
    modelsBeingReparsed.erase(path);
}

} // namespace

void setSubfileScopeChangeHandler(SubfileScopeChangeHandler handler)
{
    std::lock_guard<std::mutex> lock(changeHandlerMutex);
    changeHandler = std::move(handler);
}

void subfileScopeDidChange(const std::shared_ptr<DocumentModel> &model,
                           const std::shared_ptr<ParserSubfileScope> &scope)
{
    SubfileScopeChangeHandler handler;
    {
        std::lock_guard<std::mutex> lock(changeHandlerMutex);
        handler = changeHandler;
    }
    if (handler) {
        handler(model, scope);
    } else {
        builtInSubfileScopeDidChange(model, scope);
    }
}

std::shared_ptr<ParseResults> reparseModel(const std::shared_ptr<DocumentModel> &model)
{
    auto parser = createParserForModel(model);
    if (!parser) {
        return nullptr;
    }
    uint64_t path = model->uniqueID();
    bool outermost = modelsBeingReparsed.insert(path).second;
    parser->setFlatBraces(true);
    parser->setDefersSubfileMerge(true);
    auto own = std::make_shared<ParseResults>();
    own->init();
    own->setModelPath(path);
    parser->updateScopeTraits(own);
    // Asked for after the results, the tree is the pruned one only: a parser
    // need not build scopes that pruning would drop, nor register their
    // locations with the model.
    auto root = parser->rootScope();
    own->setRootScope(root);
    auto previous = model->parseResults();
    model->completeParseResults(own);
    auto results = own->mergedWithSubfiles();
    model->setParseResults(results, root);
    parser.reset();
    bool changed = !previous || !previous->isEquivalentTo(*results);
    if (changed) {
        if (auto subfile = model->parserSubfile()) {
            subfile->changeObservable().notifyObservers();
        }
    }
    if (outermost) {
        modelsBeingReparsed.erase(path);
    }
    // The replaced tree goes here, after the notices: its subfile scopes
    // stop observing the documents they include.
    previous.reset();
    return results;
}

} // namespace qd
