#include "app/workspace/ParserSubfile.h"

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentChangeGroup.h"
#include "app/document/DocumentModel.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "core/observe/Deferred.h"
#include "core/queue/Queue.h"

#include <algorithm>
#include <set>

namespace qd {

namespace {

std::shared_ptr<zkc::BaseObservable<>> makeSubfileObservable()
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto observable = zkc::BaseObservable<>::create(error);
    return observable;
}

} // namespace

ParserSubfile::ParserSubfile() : _changeObservable(makeSubfileObservable()) {}

ParserSubfile::ParserSubfile(std::shared_ptr<FileSystemItem> item, EQDDocumentIncludeFileType includeFileType,
                             std::shared_ptr<FileSystemItem> supplementarySearchPath)
    : _item(std::move(item)), _supplementarySearchPath(std::move(supplementarySearchPath)),
      _includeFileType(includeFileType), _changeObservable(makeSubfileObservable())
{}

ParserSubfile::~ParserSubfile()
{
    // The token and the model go before the scope list: their parse trees
    // may hold scopes that unregister as they go.
    std::shared_ptr<zkc::Deferred> token;
    std::shared_ptr<DocumentModel> model;
    std::shared_ptr<DocumentCommon> document;
    {
        std::lock_guard<std::mutex> lock(_fieldsMutex);
        token = std::move(_documentChangeToken);
        model = std::move(_model);
        document = std::move(_documentCommon);
    }
}

std::shared_ptr<ParserSubfile> ParserSubfile::make(const zkc::String &path)
{
    auto subfile = std::make_shared<ParserSubfile>();
    subfile->_path = path;
    return subfile;
}

std::shared_ptr<DocumentCommon> ParserSubfile::documentCommon() const
{
    std::lock_guard<std::mutex> lock(_fieldsMutex);
    return _documentCommon;
}

zkc::String ParserSubfile::path() const
{
    if (auto document = documentCommon()) {
        zkc::String documentPath = document->path();
        if (!documentPath.isEmpty()) {
            return documentPath;
        }
    }
    if (!_path.isEmpty() || !_item) {
        return _path;
    }
    return _item->path;
}

std::shared_ptr<DocumentModel> ParserSubfile::documentModel() const
{
    std::shared_ptr<DocumentCommon> document;
    {
        std::lock_guard<std::mutex> lock(_fieldsMutex);
        if (_model) {
            return _model;
        }
        document = _documentCommon;
    }
    return document ? document->documentModel() : nullptr;
}

void ParserSubfile::setDocumentModel(const std::shared_ptr<DocumentModel> &model)
{
    // The model replaced here goes after the lock: its parse tree may hold
    // scopes of this subfile, which unregister as they go.
    std::shared_ptr<DocumentModel> previous;
    {
        std::lock_guard<std::mutex> lock(_fieldsMutex);
        previous = std::move(_model);
        _model = model;
    }
}

bool ParserSubfile::isDisposed() const
{
    std::lock_guard<std::mutex> lock(_fieldsMutex);
    return _disposed;
}

void ParserSubfile::markDisposed()
{
    std::lock_guard<std::mutex> lock(_fieldsMutex);
    _disposed = true;
}

void ParserSubfile::loadCompleteWithResultingDocument(const std::shared_ptr<DocumentCommon> &document)
{
    if (isDisposed()) {
        if (document) {
            zkc::Queue::mainQueue()->async([document] { document->closeDocument([](bool) {}); });
        }
        return;
    }
    std::shared_ptr<zkc::Deferred> oldToken;
    std::shared_ptr<DocumentCommon> oldDocument;
    {
        std::lock_guard<std::mutex> lock(_fieldsMutex);
        oldToken = std::move(_documentChangeToken);
        oldDocument = std::move(_documentCommon);
        _documentCommon = document;
    }
    oldToken.reset();
    {
        // Every includer merges the loaded document's results: one group of
        // changes, however many documents include it.
        DocumentChangeGroup group;
        _changeObservable->notifyObservers();
    }
    if (document && document->documentChangeObservable()) {
        std::weak_ptr<ParserSubfile> weak = weak_from_this();
        auto token = document->documentChangeObservable()->addObserverBlock([weak] {
            if (auto subfile = weak.lock()) {
                subfile->_changeObservable->notifyObservers();
            }
        });
        std::lock_guard<std::mutex> lock(_fieldsMutex);
        _documentChangeToken = token;
    }
}

void ParserSubfile::_purgeLocked()
{
    for (size_t i = _scopes.size(); i-- > 0;) {
        if (!_scopes[i].first || _scopes[i].second.expired()) {
            _scopes.erase(_scopes.begin() + (long)i);
        }
    }
}

void ParserSubfile::registerScope(const std::shared_ptr<ParserSubfileScope> &scope)
{
    if (!scope) {
        return;
    }
    std::lock_guard<std::mutex> lock(_scopesMutex);
    _purgeLocked();
    for (const auto &entry : _scopes) {
        if (entry.first == scope.get()) {
            return;
        }
    }
    _scopes.emplace_back(scope.get(), scope);
}

void ParserSubfile::unregisterScope(ParserSubfileScope *scope)
{
    std::lock_guard<std::mutex> lock(_scopesMutex);
    _purgeLocked();
    if (!scope) {
        return;
    }
    for (auto it = _scopes.begin(); it != _scopes.end(); ++it) {
        if (it->first == scope) {
            _scopes.erase(it);
            return;
        }
    }
}

bool ParserSubfile::hasScopes() const
{
    std::lock_guard<std::mutex> lock(_scopesMutex);
    return !_scopes.empty();
}

size_t ParserSubfile::registeredScopeCount() const
{
    std::lock_guard<std::mutex> lock(_scopesMutex);
    return (size_t)std::count_if(_scopes.begin(), _scopes.end(), [](auto &entry) { return !entry.second.expired(); });
}

std::vector<std::shared_ptr<ParserSubfile>> ParserSubfile::includingSubfiles() const
{
    std::vector<std::shared_ptr<ParserSubfileScope>> scopes;
    {
        std::lock_guard<std::mutex> lock(_scopesMutex);
        for (const auto &entry : _scopes) {
            if (auto scope = entry.second.lock()) {
                scopes.push_back(std::move(scope));
            }
        }
    }
    std::vector<std::shared_ptr<ParserSubfile>> result;
    std::set<uint64_t> seenModels;
    for (const auto &scope : scopes) {
        auto model = scope->documentModel();
        if (!model || !seenModels.insert(model->uniqueID()).second) {
            continue;
        }
        auto document = model->documentCommon();
        auto subfile = document ? document->parserSubfile() : nullptr;
        if (!subfile) {
            subfile = model->parserSubfile();
        }
        // A document is listed once, also when scopes of its parse snapshot
        // and of its live model both point here: listed twice at every level,
        // an upward walk would double at each and run into its limit after a
        // dozen levels of a plain chain of includes.
        if (subfile && std::find(result.begin(), result.end(), subfile) == result.end()) {
            result.push_back(std::move(subfile));
        }
    }
    // Released outside the scope list's lock: a scope's destruction takes it.
    scopes.clear();
    return result;
}

bool ParserSubfile::isIncludedBy(const std::shared_ptr<ParserSubfile> &other)
{
    int visits = 0;
    return _isIncludedBy(other, visits);
}

bool ParserSubfile::_isIncludedBy(const std::shared_ptr<ParserSubfile> &other, int &visits)
{
    if (visits > 1000) {
        return true;
    }
    ++visits;
    if (other.get() == this) {
        return true;
    }
    for (const auto &including : includingSubfiles()) {
        if (including->_isIncludedBy(other, visits)) {
            return true;
        }
    }
    return false;
}

void ParserSubfile::mergeParseResultsInto(const std::shared_ptr<ParseResults> &results) const
{
    auto model = documentModel();
    if (!model || !results) {
        return;
    }
    auto latest = model->parseResults();
    if (!latest) {
        return;
    }
    if (model->sharesScopeTraitsWithIncluder()) {
        results->mergeScopeTraitsFrom(latest);
    }
    if (model->sharesMarkersWithIncluder()) {
        results->append(latest);
    }
}

} // namespace qd
