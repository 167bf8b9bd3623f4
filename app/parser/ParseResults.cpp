#include "app/parser/ParseResults.h"

#include "app/editor/AutocompleteItem.h"
#include "app/typeset/ProcessorRuns.h"

namespace qd {

const std::vector<long long> &builtInEngineExcludingTraits()
{
    static const std::vector<long long> codes = {10, 2, 22, 15, 13, 14, 23, 18};
    return codes;
}

int combineTraitStates(int a, int b)
{
    if (a == 2 || b == 2) {
        return 2;
    }
    if (a == 0 || b == 0) {
        return 0;
    }
    return 1;
}

bool ScopeTraits::hasTrait(long long code) const
{
    auto found = _traits.find(code);
    return found != _traits.end() && found->second == 2;
}

int ScopeTraits::traitState(long long code) const
{
    auto found = _traits.find(code);
    return found == _traits.end() ? 1 : found->second;
}

void ScopeTraits::addOperation(const std::shared_ptr<IndexerRun> &run)
{
    if (!run) {
        return;
    }
    for (const auto &listed : _indexerRuns) {
        if (*listed == *run) {
            return;
        }
    }
    _indexerRuns.push_back(run);
}

void ScopeTraits::addBibliographyRun(const std::shared_ptr<BibliographyRun> &run)
{
    if (!run) {
        return;
    }
    for (const auto &listed : _bibliographyRuns) {
        if (listed->bibliographyName() == run->bibliographyName()) {
            return;
        }
    }
    _bibliographyRuns.push_back(run);
}

std::vector<std::shared_ptr<IndexerRun>> ScopeTraits::indexerRunsWithStyleFile() const
{
    std::vector<std::shared_ptr<IndexerRun>> runs;
    for (const auto &run : _indexerRuns) {
        if (!_indexStyleFile.isEmpty() || run->stylesheet().isEmpty()) {
            auto copy = std::make_shared<IndexerRun>();
            copy->assign(run->label(), run->logExtension(), run->infileExtension(), run->outfileExtension(),
                         _indexStyleFile, run->subIndexIdentifier());
            runs.push_back(copy);
        } else {
            runs.push_back(run);
        }
    }
    return runs;
}

void ScopeTraits::merge(const std::shared_ptr<ScopeTraits> &other)
{
    if (!other || other.get() == this) {
        return;
    }
    for (const auto &[code, state] : other->_traits) {
        _traits[code] = combineTraitStates(traitState(code), state);
    }
    for (const auto &run : other->_indexerRuns) {
        addOperation(run);
    }
    for (const auto &run : other->_bibliographyRuns) {
        addBibliographyRun(run);
    }
    _graphicsPaths.insert(other->_graphicsPaths.begin(), other->_graphicsPaths.end());
    if (_title.isEmpty()) {
        _title = other->_title;
    }
    if (_indexStyleFile.isEmpty()) {
        _indexStyleFile = other->_indexStyleFile;
    }
}

void ParseResults::init()
{
    _wordCount = 0;
    _markers.clear();
    _autocompleteItems = AutocompleteItemContainer::make();
    _scopeTraits = std::make_shared<ScopeTraits>();
}

void ParseResults::appendMissingSubfiles(const std::vector<MissingSubfile> &missing)
{
    _missingSubfiles.insert(_missingSubfiles.end(), missing.begin(), missing.end());
}

void ParseResults::append(const std::shared_ptr<ParseResults> &other)
{
    if (!other || other.get() == this) {
        return;
    }
    _wordCount += other->_wordCount;
    _markers.insert(_markers.end(), other->_markers.begin(), other->_markers.end());
}

void ParseResults::mergeScopeTraitsFrom(const std::shared_ptr<ParseResults> &other)
{
    if (!other || !_scopeTraits) {
        return;
    }
    _scopeTraits->merge(other->_scopeTraits);
}

} // namespace qd
