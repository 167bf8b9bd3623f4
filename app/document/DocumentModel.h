#pragma once

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentDirtySpans.h"
#include "app/document/DocumentModelLocation.h"
#include "app/document/ChunkedBuffer.h"
#include "app/document/CodepointBuffer.h"
#include "app/document/HighlightRuns.h"
#include "app/document/Lexer.h"
#include "core/base/Error.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zkc {
class Data;
class Deferred;
class Queue;
} // namespace zkc

namespace qd {

class DocumentModel;
class ExpiryTimer;
class Image;
class Parser;
class ParserScope;
class ParserSubfile;
class ParserSubfileScope;
class ParseResults;
class WorkspaceController;

// How a model tells its editor that highlighting changed.
class IDocumentModelHighlightReceiver {
public:
    virtual ~IDocumentModelHighlightReceiver() = default;
    virtual void highlightingInvalidated() = 0;
    virtual void highlightingChangedInRange(zkc::Range range) = 0;
};

// The kinds a model can be made as by `DocumentModel::make`.
enum class EQDDocumentModelKind : int { Latex = 0, WovenLatex = 1, Bibtex = 2, Markdown = 3, PlainText = 4 };

// The text of one open source file with one highlight state per character,
// the locations that follow its edits and the results of its last parse.
// Text, states and edits belong to the main thread; the location set is
// guarded by the model's mutex.
class DocumentModel : public std::enable_shared_from_this<DocumentModel> {
public:
    using Factory = std::function<std::shared_ptr<DocumentModel>()>;
    // How a due reparse is carried out (the background parse); the model
    // calls it from `fireFullReparseIfDue` with itself and the
    // parse-in-background flag.
    using ReparseHandler = std::function<void(const std::shared_ptr<DocumentModel> &, bool)>;

    DocumentModel() = default;
    DocumentModel(const DocumentModel &) = delete;
    DocumentModel &operator=(const DocumentModel &) = delete;
    virtual ~DocumentModel();

    // A new initialised model of the kind holding the text.
    static std::shared_ptr<DocumentModel> make(const zkc::String &text,
                                               EQDDocumentModelKind kind = EQDDocumentModelKind::Latex);

    virtual unsigned long long length() const;
    // The character's 16-bit code; characters beyond U+FFFF read as U+FFFD.
    virtual uint16_t characterAtIndex(unsigned long long index);
    // The first index of `c` at or after `from` and before `to`, or ~0ULL.
    unsigned long long indexOfCodepoint(char32_t c, unsigned long long from, unsigned long long to = ~0ULL) const;
    // The code point at the index (0 past the end).
    char32_t codepointAtIndex(unsigned long long index) const
    {
        return index >= length() ? 0 : _textFrozen ? _textString.codepointAtIndex(index) : _codepoints[index];
    }
    virtual SyntaxClass syntaxClassAtIndex(unsigned long long index);
    virtual void safeInit();
    virtual void contentsLoaded();
    virtual void completeParseResults(const std::shared_ptr<ParseResults> &results);
    virtual bool isParked() const { return false; }
    virtual std::shared_ptr<ParserScope> rootScope() const { return _rootScope; }
    virtual void fireFullReparseIfDue();
    virtual bool isLatexFamily() const { return false; }
    virtual std::shared_ptr<Parser> createParser(const std::shared_ptr<DocumentModel> &model);
    virtual void adoptLocationsFrom(const std::shared_ptr<DocumentModel> &other);
    virtual bool typesetsThroughTranslation() const { return false; }
    // Typeset with one configuration of the application's, not the project's.
    virtual bool usesFixedTypesetConfig() const { return false; }
    // The document the model belongs to. A document opened over a backend
    // is held weakly (it owns the model); a document known only by its path
    // is held by the model.
    virtual std::shared_ptr<DocumentCommon> documentCommon() const
    {
        return _document ? _document : _weakDocument.lock();
    }
    virtual void setDocumentCommon(const std::shared_ptr<DocumentCommon> &document)
    {
        _weakDocument = document;
        _document = document && !document->hasBackend() ? document : nullptr;
    }
    virtual void startNewParseGeneration() { ++_parseGeneration; }
    virtual const Factory &factoryFunctor() const;
    // The whole text as one string (made once per change: reading parts
    // through substringInRange or codepointAtIndex costs less).
    virtual zkc::String text() const;
    virtual void setText(const zkc::String &newText);
    virtual uint64_t editCount() const { return _editCount; }
    virtual void replaceCharactersInRange(zkc::Range range, const zkc::String &replacement);
    virtual int sourceKind() const { return 2; }
    virtual std::shared_ptr<ParseResults> parseResults() const;
    virtual zkc::String substringInRange(zkc::Range range) const;
    virtual zkc::String substringFromIndex(unsigned long long index) const;
    virtual zkc::String substringToIndex(unsigned long long n) const;
    virtual zkc::String fileName() const;
    virtual void normaliseLineEndings();
    virtual zkc::String typesettableSource() const { return zkc::String(); }
    virtual zkc::String path() const;
    virtual bool lastParseHadProviders() const { return !canParse() || _providersFlag; }
    virtual void includedSubfileChanged(const std::shared_ptr<ParserSubfileScope> &scope);
    // Merges the latest results again with the included files' latest
    // results (the own text is not parsed again) and publishes them when that
    // changes what they hold (true).
    bool remergeIncludedResults();
    virtual bool canParse() const { return true; }
    virtual bool sharesMarkersWithIncluder() const { return canParse(); }
    virtual bool sharesScopeTraitsWithIncluder() const { return canParse(); }
    virtual bool isWovenR() const { return false; }
    virtual bool typesetsWithProjectSettings() const { return false; }
    virtual bool isParseSnapshot() const { return _parseSnapshot; }
    virtual LexerMode startLexerMode() const { return LexerModeNone; }
    virtual std::shared_ptr<zkc::Queue> parseQueue() const;
    virtual void registerLocation(const std::shared_ptr<DocumentModelLocation> &location);
    virtual bool unregisterLocation(DocumentModelLocation *location, uint64_t identifier);
    virtual std::shared_ptr<DocumentModelTrackingLocation> trackingLocation() const { return _trackingLocation; }
    virtual std::vector<DocumentModelLocation *> registeredLocations() const;
    virtual void setParseInBackground(bool background) { _parseInBackground = background; }
    virtual zkc::String textWithoutAttachmentCharacters() const;
    virtual std::pair<std::shared_ptr<DocumentModelLocation>, bool>
    locationForLine(long long line, const zkc::String &before, const zkc::String &after);

    uint64_t uniqueID() const { return _uniqueID; }
    void takeStateFrom(const std::shared_ptr<DocumentModel> &other);
    void replaceAllOccurrences(const zkc::String &find, const zkc::String &replacement);
    // The text in the encoding of the setting "extended_encoding".
    std::pair<std::shared_ptr<zkc::Data>, std::shared_ptr<zkc::BaseError<>>> encodedData() const;

    // The text as it stands and the encoding of the setting, to be encoded
    // later on any thread (a save's worker) while the model goes on being
    // edited: taking it costs a pointer a block of the text.
    class EncodableText {
    public:
        // The bytes, or null when a character does not fit the encoding.
        std::shared_ptr<zkc::Data> encoded() const;
        // The same bytes handed to `sink` a piece at a time, with no whole
        // copy of them made: a save streams a large text to its file. A
        // piece holds at most `pieceBytes` (64 at least); in an encoding
        // over iconv, what that many bytes of UTF-8 become. False when a
        // character does not fit the encoding or the sink refused a piece
        // (it then hears no more).
        bool encodeInPieces(const std::function<bool(const unsigned char *, size_t)> &sink,
                            size_t pieceBytes = 1 << 16) const;
        // The text as the model's text() and textWithoutAttachmentCharacters()
        // gave it when it was taken (made whole at each call).
        zkc::String text() const;
        zkc::String textWithoutAttachmentCharacters() const;
        // The model's edit count when the text was taken.
        uint64_t editCount() const { return _editCount; }
        // The text's blocks, for finding where two texts taken from one
        // model differ without reading what they share; null when the text
        // was taken as a string.
        const CodepointBuffer *codepoints() const { return _fromString ? nullptr : &_codepoints; }

    private:
        friend class DocumentModel;
        CodepointBuffer _codepoints;
        zkc::String _string;
        bool _fromString = false;
        uint32_t _encoding = 0;
        uint64_t _editCount = 0;
    };
    std::shared_ptr<const EncodableText> encodableText() const;
    std::shared_ptr<const EncodableText> encodableText(uint32_t encoding) const;

    void setHighlightReceiver(const std::weak_ptr<IDocumentModelHighlightReceiver> &receiver);
    // Brings the highlight states up to date.
    void rehighlight() { _rehighlight(); }
    bool isLatexCodeAtIndex(unsigned long long index);
    // The stored state of a character (after `rehighlight`).
    const HighlightState &highlightStateAtIndex(unsigned long long index) const { return _states[index]; }
    // All stored states in order (a copy).
    std::vector<HighlightState> highlightStates() const { return _states.toVector(); }
    // How many runs of equal states hold them.
    size_t highlightRunCount() const { return _states.runCount(); }
    // The first stale position and the end of the last stale span (~0 when
    // it runs to the text's end; ~0 and 0 when nothing is stale).
    unsigned long long dirtyStart() const { return _dirty.firstStart(length()); }
    unsigned long long dirtyEnd() const { return _dirty.lastEnd(length()); }
    // The stale spans, in order.
    std::vector<DocumentDirtySpans::Span> dirtySpans() const { return _dirty.spans(length()); }

    // Registers locations a parser placed on this model, all at once.
    void registerLocations(const std::vector<std::shared_ptr<DocumentModelLocation>> &locations);
    void adjustLocationsForEdit(unsigned long long index, unsigned long long oldLength, long long delta);

    std::shared_ptr<ParserSubfile> parserSubfile() const;
    std::shared_ptr<Image> documentIcon() const;
    void setFileNameOverride(const zkc::String &name) { _fileNameOverride = name; }
    void setParserSubfileOverride(const std::shared_ptr<ParserSubfile> &subfile) { _parserSubfileOverride = subfile; }
    void setParseSnapshot(bool snapshot) { _parseSnapshot = snapshot; }
    bool parseInBackground() const { return _parseInBackground; }
    bool isContentsLoaded() const { return _contentsLoaded; }
    uint32_t parseGeneration() const { return _parseGeneration; }
    // Stores the results of an applied parse (and its root scope when given).
    void setParseResults(const std::shared_ptr<ParseResults> &results,
                         const std::shared_ptr<ParserScope> &root = nullptr);
    void setProvidersFlag(bool flag) { _providersFlag = flag; }
    std::shared_ptr<ExpiryTimer> reparseTimer() const { return _reparseTimer; }

    // Replaces how due reparses are carried out (for tools and tests);
    // empty: the background parse below.
    static void setReparseHandler(ReparseHandler handler);

    // ----- background parsing
    // The version a parse carries: edit count + generation x 2^32.
    uint64_t parseVersion() const { return _editCount + ((uint64_t)_parseGeneration << 32); }
    void unconditionalFireFullReparseInBackground(uint64_t version, bool background);
    std::shared_ptr<DocumentModel> makeParseSnapshot();
    // A parse snapshot lets go of the whole string made of its blocks (for
    // its parse) once the parse has read it; its blocks stay and read as
    // before. Nothing for another model or a snapshot holding only a string.
    void releaseWholeText();
    std::vector<std::shared_ptr<DocumentModel>> subfileDocumentModels() const;
    void notifyDocumentChanged();
    uint64_t parsesInFlight() const { return _parsesInFlight.load(); }
    // A parse of the text as it stands is running or still to start: the
    // text changed since a parse was last started (or found not to be
    // needed), or one is in flight. Its results land on the main thread.
    bool parseOfTextOnItsWay() const { return _parsesInFlight.load() > 0 || _versionAnswered.load() != parseVersion(); }
    // The process-wide serial queue of background parses.
    static std::shared_ptr<zkc::Queue> sharedParseQueue();

    // The plain text escaped for LaTeX (used to typeset plain-text files).
    zkc::String latexEscapedText() const;

    void fireFullReparseIfDue(bool background);

protected:
    void resetRootScope();

private:
    struct ParseTask;
    static void _runParseTask(const std::shared_ptr<ParseTask> &task);
    void _applyParse(const std::shared_ptr<ParseTask> &task);
    void _updateProvidersFlag(const std::shared_ptr<Parser> &parser);
    void _mergeSubfileScopeTraits(const std::shared_ptr<ParseResults> &results) const;
    void _rehighlight();
    void _updateFiresImmediately();

    // A parse snapshot's text: the other model's, shared as it stands.
    void _takeTextForParse(const DocumentModel &other);

    // Makes the text editable in the block buffer (a snapshot's text lives
    // in its string alone until then).
    void _thawText();

    uint32_t _parseGeneration = 0;
    // The text: code points in blocks of a few thousand (a byte a character
    // where they allow), so that an edit rewrites only the block it lands
    // in, never the whole tail of a long text. `text()` makes a string of it
    // once per change. An ASCII text set whole is read in place from the
    // string's bytes, block by block, until an edit changes the block. A
    // parse snapshot, which only reads, keeps its text in the string alone
    // (frozen).
    CodepointBuffer _codepoints;
    mutable zkc::String _textString;
    mutable bool _textStringValid = true;
    bool _textFrozen = false;
    std::weak_ptr<IDocumentModelHighlightReceiver> _highlightReceiver;
    // The highlight states, one per character, held as runs of equal ones.
    HighlightRuns _states;
    // Published results are never changed (a merge makes new ones); the
    // pointer itself is read from parse threads and guarded.
    mutable std::mutex _resultsMutex;
    std::shared_ptr<ParseResults> _parseResults;
    bool _parseSnapshot = false;
    bool _parseInBackground = false;
    bool _contentsLoaded = false;
    std::shared_ptr<ParserScope> _rootScope;
    // (Raised on the reparse timer's queue, lowered on the main thread.)
    std::atomic<uint64_t> _parsesInFlight{0};
    // The text's version when a parse was last started for it, or when a
    // parse was found not to be needed.
    std::atomic<uint64_t> _versionAnswered{0};
    // A full reparse was asked for while a parse was in flight: that parse
    // may have read what the request is about (the project's includes and
    // search folders, the settings) before it changed, so another one runs
    // when it lands.
    bool _reparseAskedInFlight = false;
    uint64_t _editCount = 0;
    // Where the highlight states are stale since the last lexing.
    DocumentDirtySpans _dirty;
    zkc::String _fileNameOverride;
    std::shared_ptr<ParserSubfile> _parserSubfileOverride;
    mutable std::mutex _locationMutex;
    std::unordered_set<DocumentModelLocation *> _locations;
    bool _providersFlag = false;
    std::shared_ptr<ExpiryTimer> _reparseTimer;
    uint64_t _uniqueID = 0;
    std::shared_ptr<DocumentModelTrackingLocation> _trackingLocation;
    std::shared_ptr<zkc::Deferred> _powerObserver;
    std::shared_ptr<zkc::Deferred> _settingsObserver;
    std::shared_ptr<DocumentCommon> _document;
    std::weak_ptr<DocumentCommon> _weakDocument;

    friend class DocumentModelLocation;
};

// A placeholder for a document that is not loaded yet: it holds the
// locations read from saved state until the live model takes them.
class ParkingDocumentModel : public DocumentModel {
public:
    static std::shared_ptr<DocumentModel> make(const zkc::String &path);

    unsigned long long length() const override { return 0; }
    uint16_t characterAtIndex(unsigned long long) override { return 0; }
    bool isParked() const override { return true; }
    zkc::String text() const override { return zkc::String(); }
    zkc::String path() const override { return _path; }

private:
    zkc::String _path;
};

} // namespace qd
