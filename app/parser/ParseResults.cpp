#include "app/parser/ParseResults.h"

#include "app/editor/AutocompleteItem.h"
#include "app/parser/Markers.h"
#include "app/parser/ParserScope.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/workspace/ParserSubfile.h"

#include <algorithm>
#include <set>
#include <typeinfo>

namespace qd {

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

bool ScopeTraits::hasBibliographyRunNamed(const zkc::String &name) const
{
    for (const auto &listed : _bibliographyRuns) {
        if (listed->bibliographyName() == name) {
            return true;
        }
    }
    return false;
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
    _appendedWords.clear();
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
    // The documents whose content these results hold already: their own, and
    // those appended before. Included documents that include each other hold
    // copies of one another's content; each document's content is taken once.
    // Sorted lists, not sets: an includer high up a long chain appends the
    // content of every document below it, at every change below it.
    std::vector<uint64_t> held;
    held.reserve(_appendedWords.size() + 1);
    if (_modelPath != 0) {
        held.push_back(_modelPath);
    }
    for (const auto &[model, words] : _appendedWords) {
        held.push_back(model);
    }
    std::sort(held.begin(), held.end());
    auto isHeld = [&held](uint64_t model) { return std::binary_search(held.begin(), held.end(), model); };
    uint64_t othersAppended = 0;
    for (const auto &[model, words] : other->_appendedWords) {
        othersAppended += words;
    }
    std::vector<std::pair<uint64_t, uint64_t>> contributions;
    contributions.reserve(other->_appendedWords.size() + 1);
    contributions.emplace_back(other->_modelPath,
                               other->_wordCount >= othersAppended ? other->_wordCount - othersAppended : 0);
    contributions.insert(contributions.end(), other->_appendedWords.begin(), other->_appendedWords.end());
    // A document's first contribution counts; the later ones are copies.
    std::vector<std::pair<uint64_t, size_t>> byModel;
    byModel.reserve(contributions.size());
    for (size_t i = 0; i < contributions.size(); ++i) {
        if (contributions[i].first != 0) {
            byModel.emplace_back(contributions[i].first, i);
        }
    }
    std::sort(byModel.begin(), byModel.end());
    std::vector<bool> repeated(contributions.size(), false);
    for (size_t i = 1; i < byModel.size(); ++i) {
        if (byModel[i].first == byModel[i - 1].first) {
            repeated[byModel[i].second] = true;
        }
    }
    for (size_t i = 0; i < contributions.size(); ++i) {
        const auto &[model, words] = contributions[i];
        if (model != 0 && (repeated[i] || isHeld(model))) {
            continue;
        }
        _wordCount += words;
        _appendedWords.emplace_back(model, words);
    }
    for (const auto &marker : other->_markers) {
        if (marker && marker->modelIdentifier() != 0 && isHeld(marker->modelIdentifier())) {
            continue;
        }
        _markers.push_back(marker);
    }
}

bool ScopeTraits::isEqualTo(const ScopeTraits &other) const
{
    auto sameRuns = [](const auto &a, const auto &b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (!(*a[i] == *b[i])) {
                return false;
            }
        }
        return true;
    };
    return _traits == other._traits && _graphicsPaths == other._graphicsPaths && _title == other._title &&
           _indexStyleFile == other._indexStyleFile && sameRuns(_indexerRuns, other._indexerRuns) &&
           sameRuns(_bibliographyRuns, other._bibliographyRuns);
}

bool ParseResults::isEquivalentTo(const ParseResults &other) const
{
    if (_wordCount != other._wordCount || _markers.size() != other._markers.size()) {
        return false;
    }
    if (_scopeTraits && other._scopeTraits) {
        if (!_scopeTraits->isEqualTo(*other._scopeTraits)) {
            return false;
        }
    } else if (_scopeTraits || other._scopeTraits) {
        return false;
    }
    for (size_t i = 0; i < _markers.size(); ++i) {
        const auto &a = _markers[i];
        const auto &b = other._markers[i];
        // Not by range: the markers of the results an edit replaces have
        // moved with the edit already.
        if (!a || !b) {
            return false;
        }
        const auto &markerA = *a;
        const auto &markerB = *b;
        if (typeid(markerA) != typeid(markerB) || a->modelIdentifier() != b->modelIdentifier() ||
            a->title() != b->title()) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<ScopeTraits> ScopeTraits::copyWithoutRuns() const
{
    auto copy = std::make_shared<ScopeTraits>();
    copy->_traits = _traits;
    copy->_graphicsPaths = _graphicsPaths;
    copy->_indexStyleFile = _indexStyleFile;
    copy->_title = _title;
    return copy;
}

void ScopeTraits::addRunsFrom(const ScopeTraits &other, size_t indexerFrom, size_t indexerTo, size_t bibliographyFrom,
                              size_t bibliographyTo)
{
    indexerTo = std::min(indexerTo, other._indexerRuns.size());
    bibliographyTo = std::min(bibliographyTo, other._bibliographyRuns.size());
    for (size_t i = indexerFrom; i < indexerTo; ++i) {
        addOperation(other._indexerRuns[i]);
    }
    for (size_t i = bibliographyFrom; i < bibliographyTo; ++i) {
        addBibliographyRun(other._bibliographyRuns[i]);
    }
}

void ParseResults::addSubfileSplice(const std::shared_ptr<ParserSubfile> &subfile)
{
    if (!subfile) {
        return;
    }
    SubfileSplice splice;
    splice.markerIndex = _markers.size();
    splice.indexerRuns = _scopeTraits ? _scopeTraits->indexerRunCount() : 0;
    splice.bibliographyRuns = _scopeTraits ? _scopeTraits->bibliographyRunCount() : 0;
    splice.subfile = subfile;
    _splices.push_back(std::move(splice));
}

std::shared_ptr<ParseResults> ParseResults::_merged(const ParseResults &base,
                                                    const std::shared_ptr<const ParseResults> &own)
{
    auto merged = std::make_shared<ParseResults>();
    merged->_autocompleteItems = base._autocompleteItems;
    merged->_missingSubfiles = base._missingSubfiles;
    merged->_modelPath = base._modelPath;
    merged->_rootScope = base._rootScope;
    merged->_unmerged = own;
    merged->_wordCount = own->_wordCount;
    merged->_appendedWords = own->_appendedWords;
    const ScopeTraits empty;
    const ScopeTraits &ownTraits = own->_scopeTraits ? *own->_scopeTraits : empty;
    merged->_scopeTraits = ownTraits.copyWithoutRuns();
    merged->_markers.reserve(own->_markers.size() + 2 * own->_splices.size());
    // The own markers and runs up to each splice, then the included file's:
    // the order a merge during the parse itself would give.
    size_t markers = 0, indexerRuns = 0, bibliographyRuns = 0;
    for (const auto &splice : own->_splices) {
        size_t upTo = std::min(splice.markerIndex, own->_markers.size());
        for (; markers < upTo; ++markers) {
            merged->_markers.push_back(own->_markers[markers]);
        }
        merged->_scopeTraits->addRunsFrom(ownTraits, indexerRuns, splice.indexerRuns, bibliographyRuns,
                                          splice.bibliographyRuns);
        indexerRuns = std::max(indexerRuns, splice.indexerRuns);
        bibliographyRuns = std::max(bibliographyRuns, splice.bibliographyRuns);
        auto model = splice.subfile->documentModel();
        if (!model) {
            continue;
        }
        merged->addMarker(includedDocumentMarker(model));
        splice.subfile->mergeDocumentResults(merged);
    }
    merged->_markers.insert(merged->_markers.end(), own->_markers.begin() + (long)markers, own->_markers.end());
    merged->_scopeTraits->addRunsFrom(ownTraits, indexerRuns, ownTraits.indexerRunCount(), bibliographyRuns,
                                      ownTraits.bibliographyRunCount());
    return merged;
}

std::shared_ptr<ParseResults> ParseResults::mergedWithSubfiles() const
{
    if (_splices.empty()) {
        // Nothing included: these results are the merged ones.
        if (auto self = std::const_pointer_cast<ParseResults>(weak_from_this().lock())) {
            return self;
        }
    }
    std::shared_ptr<const ParseResults> own = weak_from_this().lock();
    if (!own) {
        own = std::make_shared<ParseResults>(*this);
    }
    return _merged(*this, own);
}

std::shared_ptr<ParseResults> ParseResults::remergedWithSubfiles() const
{
    if (!_unmerged) {
        return nullptr;
    }
    return _merged(*this, _unmerged);
}

void ParseResults::mergeSubfilesInPlace()
{
    // Files that are not open add nothing.
    bool anyOpen = false;
    for (const auto &splice : _splices) {
        anyOpen = anyOpen || splice.subfile->documentModel();
        if (anyOpen) {
            break;
        }
    }
    if (!anyOpen) {
        return;
    }
    std::shared_ptr<const ParseResults> own = std::make_shared<ParseResults>(*this);
    auto merged = _merged(*this, own);
    *this = *merged;
}

void ParseResults::mergeScopeTraitsFrom(const std::shared_ptr<ParseResults> &other)
{
    if (!other || !_scopeTraits) {
        return;
    }
    _scopeTraits->merge(other->_scopeTraits);
}

} // namespace qd
