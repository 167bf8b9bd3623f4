#pragma once

#include "core/text/Range.h"
#include "core/text/String.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zkc {
class Deferred;
}

namespace qd {

class AutocompleteCiteItem;
class DocumentModel;
class DocumentModelLocation;
class Marker;
class ParseResults;
class ParserCommand;
class ParserSubfile;

// One stretch of a parsed document. Parents own their children; children
// refer to their parent weakly. Walks over the tree and its teardown use an
// explicit stack, so a tree of any depth is safe.
class ParserScope : public std::enable_shared_from_this<ParserScope> {
public:
    ParserScope() = default;
    virtual ~ParserScope();
    ParserScope(const ParserScope &) = delete;
    ParserScope &operator=(const ParserScope &) = delete;

    virtual bool shouldBePruned() const { return true; }
    // Dissolves every prunable scope below this one: its children take its place.
    virtual void pruneScope();
    virtual void initWithLocation(const std::shared_ptr<DocumentModelLocation> &location);
    // The subfiles of the include commands below this scope, in document
    // order; the files an included document includes follow it, depth
    // first. A file is listed as often as it is included, but the walk goes
    // into each included document once, so documents that include each other
    // end the walk.
    virtual void collectSubfiles(std::vector<std::shared_ptr<ParserSubfile>> &subfiles);
    // Every scope of the tree, in pre-order, adds its contribution.
    virtual void mutateParseResults(const std::shared_ptr<ParseResults> &results);
    virtual void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) { (void)results; }
    // Called in the same pass after the scopes inside this one have contributed.
    virtual void mutateParseResultsAfterChildren(const std::shared_ptr<ParseResults> &results) { (void)results; }
    virtual zkc::String outlineDescription() const { return zkc::String(); }
    virtual std::shared_ptr<ParserSubfile> ownCollectedSubfile() const { return nullptr; }

    std::shared_ptr<DocumentModelLocation> location() const { return _location; }
    std::shared_ptr<DocumentModel> documentModel() const;
    zkc::String locationText() const;
    bool locationContainsRange(zkc::Range range) const;
    std::shared_ptr<ParserScope> parent() const { return _parent.lock(); }
    std::vector<std::shared_ptr<ParserScope>> children() const { return _children; }
    const std::vector<std::shared_ptr<ParserScope>> &childrenRef() const { return _children; }
    size_t childCount() const { return _children.size(); }

    void replaceChildrenInRange(zkc::Range range, const std::vector<std::shared_ptr<ParserScope>> &replacement);
    void setChildren(const std::vector<std::shared_ptr<ParserScope>> &children);
    void addChild(const std::shared_ptr<ParserScope> &child);
    void addChildren(const std::vector<std::shared_ptr<ParserScope>> &children);
    // Takes over the list (the scopes get this scope as parent).
    void adoptChildren(std::vector<std::shared_ptr<ParserScope>> &&children);

    // Depth first, pre-order, without this scope; false as soon as the visitor is.
    bool visitDescendants(const std::function<bool(const std::shared_ptr<ParserScope> &)> &visitor) const;
    zkc::String outlinePath() const;
    void addCommandJumpRangeToLatexMarker(const std::shared_ptr<ParserScope> &command,
                                          const std::shared_ptr<Marker> &marker) const;
    void addOpeningCommandJumpRange(const std::shared_ptr<Marker> &marker) const;

private:
    std::shared_ptr<DocumentModelLocation> _location;
    std::vector<std::shared_ptr<ParserScope>> _children;
    std::weak_ptr<ParserScope> _parent;
};

// \begin{name} .. \end{name}.
class LatexParserEnvironment : public ParserScope {
public:
    void init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &name, bool starred);
    void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) override;
    void mutateParseResultsAfterChildren(const std::shared_ptr<ParseResults> &results) override;

    virtual zkc::String name() const { return _name; }
    virtual zkc::String extractCaption() const;
    virtual bool isStarred() const { return _starred; }
    zkc::String extractLabel() const;
    std::shared_ptr<Marker> makeTableMarker() const;

private:
    std::shared_ptr<Marker> _makeFloatMarker(long long kind, const zkc::String &fallback) const;

    zkc::String _name;
    bool _starred = false;
};

// Carries one marker made while parsing.
class MarkerScope : public ParserScope {
public:
    void init(const std::shared_ptr<DocumentModelLocation> &location, const std::shared_ptr<Marker> &marker);
    void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) override;
    std::shared_ptr<Marker> marker() const { return _marker; }

private:
    std::shared_ptr<Marker> _marker;
};

// One entry of a BibTeX file.
class ParserBibitemScope : public ParserScope {
public:
    void init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &key,
              const zkc::String &entryType, const std::map<zkc::String, zkc::String> &fields);
    void init(const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &key,
              const zkc::String &entryType, std::map<zkc::String, zkc::String> &&fields);
    void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) override;
    virtual std::shared_ptr<AutocompleteCiteItem> citeItem();
    virtual zkc::String key() const { return _key; }
    virtual zkc::String entryType() const { return _entryType; }
    const std::map<zkc::String, zkc::String> &fields() const { return _fields; }

private:
    std::shared_ptr<AutocompleteCiteItem> _citeItem;
    zkc::String _key;
    zkc::String _entryType;
    std::map<zkc::String, zkc::String> _fields;
};

// What one bibliography entry gives its results: a citation marker over the
// entry, the default bibliography run and the entry's citation completion.
void addBibliographyEntryResults(const std::shared_ptr<ParseResults> &results,
                                 const std::shared_ptr<DocumentModelLocation> &location, const zkc::String &key,
                                 const std::shared_ptr<AutocompleteCiteItem> &citeItem);

// One outline entry: a sectioning command and the text that belongs to it.
class ParserStructureScope : public ParserScope {
public:
    void init(const std::shared_ptr<DocumentModelLocation> &location, long long level, const zkc::String &title);
    bool shouldBePruned() const override { return false; }
    void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) override;
    zkc::String outlineDescription() const override;

    long long level() const { return _level; }
    std::shared_ptr<ParserCommand> sectionCommand() const;
    zkc::String shortTitle() const;
    zkc::String title() const;

private:
    long long _level = 0;
    zkc::String _title;
};

// A file that the document includes. While it exists it is registered with
// its subfile and observes it: a reparse of the included document reaches
// the including document's model (subfileScopeDidChange).
class ParserSubfileScope : public ParserScope {
public:
    ~ParserSubfileScope() override;
    void safeInit(const std::shared_ptr<DocumentModelLocation> &location,
                  const std::shared_ptr<ParserSubfile> &subfile);
    bool shouldBePruned() const override { return false; }
    // Notes the place of the included document's marker, requirements and
    // markers (added by the merge step).
    void mutateParseResultsForThisScope(const std::shared_ptr<ParseResults> &results) override;
    std::shared_ptr<ParserSubfile> subfile() const { return _subfile; }
    std::shared_ptr<ParserSubfile> ownCollectedSubfile() const override { return _subfile; }

private:
    std::shared_ptr<ParserSubfile> _subfile;
    std::shared_ptr<zkc::Deferred> _observerToken;
};

// The marker of an included document, which jumps to the document's saved
// selection.
std::shared_ptr<Marker> includedDocumentMarker(const std::shared_ptr<DocumentModel> &model);

// The root of the model's latest completed parse (the pruned outline), kept
// with its published results; empty before the first.
std::shared_ptr<ParserScope> latestRootScope(const std::shared_ptr<DocumentModel> &model);

// True when the text, once every "\#" is removed, holds "#" or U+FFFC.
bool containsPlaceholderCharacter(const zkc::String &text);

} // namespace qd
