#include "app/workspace/WorkspaceController.h"

#include "app/core/Settings.h"
#include "app/document/DocumentModel.h"
#include "app/parser/ParseResults.h"

#include <algorithm>

namespace qd {

std::shared_ptr<ParserSubfile> ParserSubfile::make(const zkc::String &path)
{
    auto subfile = std::make_shared<ParserSubfile>();
    subfile->_path = path;
    return subfile;
}

std::shared_ptr<DocumentModel> ParserSubfile::documentModel() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _model;
}

void ParserSubfile::setDocumentModel(const std::shared_ptr<DocumentModel> &model)
{
    // The model replaced here goes after the lock: its parse tree may hold
    // scopes of this subfile, which unregister as they go.
    std::shared_ptr<DocumentModel> previous;
    std::lock_guard<std::mutex> lock(_mutex);
    previous = std::move(_model);
    _model = model;
}

void ParserSubfile::registerScope(const std::shared_ptr<ParserSubfileScope> &scope)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _scopes.push_back(scope);
}

void ParserSubfile::unregisterScope(const std::shared_ptr<ParserSubfileScope> &scope)
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_scopes, [&](const std::weak_ptr<ParserSubfileScope> &weak) {
        auto held = weak.lock();
        return !held || held == scope;
    });
}

size_t ParserSubfile::registeredScopeCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return (size_t)std::count_if(_scopes.begin(), _scopes.end(), [](auto &weak) { return !weak.expired(); });
}

void ParserSubfile::mergeDocumentResults(const std::shared_ptr<ParseResults> &results) const
{
    auto model = documentModel();
    if (!model || !results) {
        return;
    }
    auto latest = model->parseResults();
    if (model->sharesScopeTraitsWithIncluder()) {
        results->mergeScopeTraitsFrom(latest);
    }
    if (model->sharesMarkersWithIncluder()) {
        results->append(latest);
    }
}

bool hasIgnoredExtension(const zkc::String &path) { return Settings::shared().isIgnoredExtension(path.pathExtension()); }

} // namespace qd
