#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class AutocompleteItemContainer;
class BibliographyRun;
class DocumentModelLocation;
class IndexerRun;
class Marker;
class ParserScope;
class ParserSubfile;

enum EQDScopeTrait : long long {
    EQDScopeTraitLatexDocument = 0,
    EQDScopeTraitContextDocument = 1,
    EQDScopeTraitRequiresLuaTeX = 2,
    EQDScopeTraitRequiresShellEscape = 3,
    EQDScopeTraitAllowsHiddenOutputDirectory = 4,
    EQDScopeTraitRequiresUnicodeFonts = 5,
    EQDScopeTraitUsesBiber = 6,
    EQDScopeTraitUsesBibTeX = 7,
    EQDScopeTraitUsesBibTeX8 = 8,
    EQDScopeTraitUsesXindy = 9,
    EQDScopeTraitContainsKana = 10,
    EQDScopeTraitUsesSweave = 11,
    EQDScopeTraitRequiresPostScript = 12,
    EQDScopeTraitRequiresPdfTeXFamily = 13,
    EQDScopeTraitRequiresPdfTeX = 14,
    EQDScopeTraitRequiresDirectPdfOutput = 15,
    EQDScopeTraitContainsCombiningMarks = 16,
    EQDScopeTraitContainsWovenR = 17,
    EQDScopeTraitRequiresDvipdfm = 18,
    EQDScopeTraitConvertsEps = 19,
    EQDScopeTraitNoIndexerRuns = 20,
    EQDScopeTraitLuaTeXJapanese = 21,
    EQDScopeTraitNonMarqelTeX = 22,
    EQDScopeTraitRequiresXeTeX = 23,
};

// 2 when either state is 2 (present), else 0 when either is 0 (off), else 1.
int combineTraitStates(int a, int b);

// What a document tells about how it must be typeset.
class ScopeTraits {
public:
    void setTrait(long long code) { _traits[code] = 2; }
    void clearTrait(long long code) { _traits[code] = 0; }
    bool hasTrait(long long code) const;
    int traitState(long long code) const;
    const std::map<long long, int> &traits() const { return _traits; }

    void addOperation(const std::shared_ptr<IndexerRun> &run);
    void addBibliographyRun(const std::shared_ptr<BibliographyRun> &run);
    // True when a run of the bibliography name is listed.
    bool hasBibliographyRunNamed(const zkc::String &name) const;
    void addGraphicsPath(const zkc::String &path) { _graphicsPaths.insert(path); }
    std::set<zkc::String> graphicsPaths() const { return _graphicsPaths; }
    void setIndexStyleFile(const zkc::String &file) { _indexStyleFile = file; }
    zkc::String indexStyleFile() const { return _indexStyleFile; }
    void setTitle(const zkc::String &title) { _title = title; }
    zkc::String title() const { return _title; }
    std::vector<std::shared_ptr<BibliographyRun>> bibliographyRuns() const { return _bibliographyRuns; }
    std::vector<std::shared_ptr<IndexerRun>> indexerRuns() const { return _indexerRuns; }
    std::vector<std::shared_ptr<IndexerRun>> indexerRunsWithStyleFile() const;
    void merge(const std::shared_ptr<ScopeTraits> &other);
    bool isEqualTo(const ScopeTraits &other) const;
    size_t indexerRunCount() const { return _indexerRuns.size(); }
    size_t bibliographyRunCount() const { return _bibliographyRuns.size(); }
    // A copy with the same traits, paths, title and style file and no runs.
    std::shared_ptr<ScopeTraits> copyWithoutRuns() const;
    // Adds the other's runs in [from, to) of each list, as addOperation and
    // addBibliographyRun do.
    void addRunsFrom(const ScopeTraits &other, size_t indexerFrom, size_t indexerTo, size_t bibliographyFrom,
                     size_t bibliographyTo);

private:
    std::map<long long, int> _traits;
    std::set<zkc::String> _graphicsPaths;
    std::vector<std::shared_ptr<IndexerRun>> _indexerRuns;
    std::vector<std::shared_ptr<BibliographyRun>> _bibliographyRuns;
    zkc::String _indexStyleFile;
    zkc::String _title;
};

// An include command whose file was not found.
struct MissingSubfile {
    std::shared_ptr<DocumentModelLocation> location;
    zkc::String path;
    long long type = 0;
};

// Where an included file's results go into the results of the document
// that includes it: after the first `markerIndex` markers and the first
// runs of each kind that the including document's own parse made.
struct SubfileSplice {
    size_t markerIndex = 0;
    size_t indexerRuns = 0;
    size_t bibliographyRuns = 0;
    std::shared_ptr<ParserSubfile> subfile;
};

// Everything one parse of a document yields.
//
// A parse yields the document's own content and notes where each included
// file goes (`addSubfileSplice`); the merge step (`mergedWithSubfiles`) makes
// new results holding the included files' latest results as well. Published
// results are never changed: when an included file changes, the including
// document publishes `remergedWithSubfiles` in their place, made from the
// same own content, without parsing its text again.
class ParseResults : public std::enable_shared_from_this<ParseResults> {
public:
    void init();

    std::shared_ptr<ScopeTraits> scopeTraits() const { return _scopeTraits; }
    std::shared_ptr<AutocompleteItemContainer> autocompleteItems() const { return _autocompleteItems; }
    std::vector<std::shared_ptr<Marker>> &markers() { return _markers; }
    void addMarker(const std::shared_ptr<Marker> &marker) { _markers.push_back(marker); }
    void addWords(uint64_t n) { _wordCount += n; }
    uint64_t wordCount() const { return _wordCount; }
    void appendMissingSubfiles(const std::vector<MissingSubfile> &missing);
    std::vector<MissingSubfile> missingSubfiles() const { return _missingSubfiles; }
    // Appends the other results' markers and words, less those of documents
    // whose content these results hold already (their own, which the other
    // has when the documents include each other, and those appended before).
    void append(const std::shared_ptr<ParseResults> &other);
    void mergeScopeTraitsFrom(const std::shared_ptr<ParseResults> &other);

    // The document the results are of (its model's key), 0 when unknown.
    void setModelPath(uint64_t modelPath) { _modelPath = modelPath; }
    uint64_t modelPath() const { return _modelPath; }
    // The pruned tree of the parse, kept while the results are the latest.
    void setRootScope(const std::shared_ptr<ParserScope> &root) { _rootScope = root; }
    std::shared_ptr<ParserScope> rootScope() const { return _rootScope; }
    // Same traits and word count, and markers of the same kinds, documents
    // and titles in the same order (wherever an edit has moved them).
    bool isEquivalentTo(const ParseResults &other) const;

    // Notes that the included file's results go at the current end of the
    // markers and runs.
    void addSubfileSplice(const std::shared_ptr<ParserSubfile> &subfile);
    const std::vector<SubfileSplice> &subfileSplices() const { return _splices; }
    // New results: these (own) results with, at each splice, a marker of the
    // included document and that document's latest results merged in
    // (`ParserSubfile::mergeDocumentResults`). These results stay unchanged;
    // without splices they are the answer themselves.
    std::shared_ptr<ParseResults> mergedWithSubfiles() const;
    // New results made again from the own content that these merged results
    // were made of, with the included files' latest results; the rest (items,
    // missing files, tree) is these results'. Empty for results that were
    // not made by a merge step.
    std::shared_ptr<ParseResults> remergedWithSubfiles() const;
    // The merge step done on these results themselves (for results that no
    // one else sees yet).
    void mergeSubfilesInPlace();

private:
    static std::shared_ptr<ParseResults> _merged(const ParseResults &base,
                                                 const std::shared_ptr<const ParseResults> &own);

    std::shared_ptr<ScopeTraits> _scopeTraits;
    std::shared_ptr<AutocompleteItemContainer> _autocompleteItems;
    std::vector<std::shared_ptr<Marker>> _markers;
    uint64_t _wordCount = 0;
    std::vector<MissingSubfile> _missingSubfiles;
    uint64_t _modelPath = 0;
    std::shared_ptr<ParserScope> _rootScope;
    // The words taken from included documents, by document.
    std::vector<std::pair<uint64_t, uint64_t>> _appendedWords;
    std::vector<SubfileSplice> _splices;
    // The own content these results were merged from.
    std::shared_ptr<const ParseResults> _unmerged;
};

} // namespace qd
