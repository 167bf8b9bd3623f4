#pragma once

#include "core/text/Range.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class DocumentModel;
class DocumentModelLocation;
class DocumentModelTrackingLocation;
class ParseResults;
class ParserScope;
class ParserSubfile;
class ParserSubfileScope;
class ScopeTraits;
class SubfileProvider;

// The base of the source parsers: the state kept about one document, and the
// procedure that pours a scope tree into parse results.
class Parser : public std::enable_shared_from_this<Parser> {
public:
    using SubfileFilter = std::function<bool(std::shared_ptr<ParserSubfile>)>;

    virtual ~Parser();

    virtual void parse(const std::shared_ptr<DocumentModel> &model);
    virtual std::shared_ptr<DocumentModelTrackingLocation> location() { return _location; }
    virtual std::shared_ptr<ParserScope> rootScope() { return nullptr; }
    virtual bool isScopeRejected(const std::shared_ptr<ParserSubfileScope> &scope);
    virtual std::shared_ptr<DocumentModel> documentModel();
    virtual bool isComplete() { return false; }
    virtual bool flatBraces() { return _flatBraces; }
    virtual void setFlatBraces(bool flat) { _flatBraces = flat; }
    // With the switch on, `updateScopeTraits` leaves the included files'
    // results out and the caller makes the merged results
    // (ParseResults::mergedWithSubfiles) where the included documents'
    // results are published.
    void setDefersSubfileMerge(bool defers) { _defersSubfileMerge = defers; }
    virtual uint64_t wordCount() { return 0; }
    virtual std::shared_ptr<ScopeTraits> tokenSourceTraits() { return nullptr; }
    virtual void updateScopeTraits(const std::shared_ptr<ParseResults> &results);

    std::vector<std::shared_ptr<SubfileProvider>> subfileProviders() const { return _subfileProviders; }
    void setSubfileFilter(SubfileFilter filter) { _subfileFilter = std::move(filter); }
    void addSkipRange(zkc::Range range) { _skipRanges.insert(range); }
    bool isOutsideSkipRanges(const std::shared_ptr<DocumentModelLocation> &location) const;
    // A location in the parsed model. The locations a parse made are
    // registered to follow the model's edits together: when its results are
    // made (after pruning, so that only those still held are), when the root
    // is handed out, or when the parser goes.
    std::shared_ptr<DocumentModelLocation> makeLocation(uint64_t start, uint64_t length) const;
    void registerMadeLocations() const;
    uint64_t modelPath() const { return _modelPath; }

protected:
    // The root for the parser's own use; rootScope() hands it out.
    virtual std::shared_ptr<ParserScope> parsedRootScope() { return rootScope(); }

    std::shared_ptr<DocumentModelTrackingLocation> _location;
    std::set<zkc::Range> _skipRanges;
    uint64_t _modelPath = 0;
    std::vector<std::shared_ptr<SubfileProvider>> _subfileProviders;
    SubfileFilter _subfileFilter;
    bool _flatBraces = false;
    bool _defersSubfileMerge = false;
    mutable std::vector<std::shared_ptr<DocumentModelLocation>> _madeLocations;
};

// The parser of the model's kind, handed the model: a LaTeX parser (woven-R
// for woven-R LaTeX), or the bibliography, Markdown or plain-text parser.
std::shared_ptr<Parser> createParserForModel(const std::shared_ptr<DocumentModel> &model);

// A full reparse of the model's current text, as the background reparse runs
// it: flat braces, the tree, the results (with the woven-R trait for woven-R
// LaTeX), published as the model's latest results with the pruned tree, and
// returned. When they differ from the results they replace, the model's own
// subfile tells the documents that include it.
std::shared_ptr<ParseResults> reparseModel(const std::shared_ptr<DocumentModel> &model);

// An included document was reparsed: the including model takes over the
// included document's requirements at once and is reparsed. Nothing happens
// while the including model is itself being reparsed (a document that
// includes one that includes it back hears of its own edit), nor when the
// included document is the including one.
void subfileScopeDidChange(const std::shared_ptr<DocumentModel> &model,
                           const std::shared_ptr<ParserSubfileScope> &scope);

// Replaces what subfileScopeDidChange does (the document model's own
// reaction); an empty handler restores the one above.
using SubfileScopeChangeHandler =
    std::function<void(const std::shared_ptr<DocumentModel> &, const std::shared_ptr<ParserSubfileScope> &)>;
void setSubfileScopeChangeHandler(SubfileScopeChangeHandler handler);

} // namespace qd
