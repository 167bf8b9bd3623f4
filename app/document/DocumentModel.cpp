#include "app/document/DocumentModel.h"
#include "app/document/DocumentChangeGroup.h"

#include "app/core/ExpiryTimer.h"
#include "app/core/PowerMonitor.h"
#include "app/core/Settings.h"
#include "app/document/DocumentModelKinds.h"
#include "app/filesystem/FileIcons.h"
#include "app/parser/ParseResults.h"
#include "app/parser/Parser.h"
#include "app/parser/ParserScope.h"
#include "app/resources/LocalisationManager.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Data.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "core/text/CharacterSet.h"
#include "core/text/StringStorage.h"
#include "core/text/platform/PlatformText.h"

#include <algorithm>
#include <malloc.h>
#include <cstring>
#include <exception>
#include <optional>
#include <mutex>
#include <map>

namespace qd {

namespace {
// A text this long (in characters) gives its parse's freed pages back to
// the system once the parse is applied.
constexpr unsigned long long kLongTextForTrimming = 4ULL << 20;
} // namespace

// --- DocumentModel ------------------------------------------------------------

namespace {

std::mutex &identifierMutex()
{
    static std::mutex *mutex = new std::mutex();
    return *mutex;
}
uint64_t lastIdentifier = 0;

std::mutex &reparseHandlerMutex()
{
    static std::mutex *mutex = new std::mutex();
    return *mutex;
}
DocumentModel::ReparseHandler &reparseHandler()
{
    static auto *handler = new DocumentModel::ReparseHandler();
    return *handler;
}

// One serial queue carries the countdowns of every model's reparse timer.
std::shared_ptr<zkc::Queue> reparseTimerQueue()
{
    static std::shared_ptr<zkc::Queue> &queue = *new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue());
    return queue;
}

} // namespace

std::shared_ptr<DocumentModel> DocumentModel::make(const zkc::String &text, EQDDocumentModelKind kind)
{
    std::shared_ptr<DocumentModel> model;
    switch (kind) {
    case EQDDocumentModelKind::Latex: model = std::make_shared<DocumentModelLatex>(); break;
    case EQDDocumentModelKind::WovenLatex: model = std::make_shared<DocumentModelRWovenLatex>(); break;
    case EQDDocumentModelKind::Bibtex: model = std::make_shared<DocumentModelBibtex>(); break;
    case EQDDocumentModelKind::Markdown: model = std::make_shared<DocumentModelMarkdown>(); break;
    case EQDDocumentModelKind::PlainText: model = std::make_shared<DocumentModelPlainText>(); break;
    }
    model->safeInit();
    model->setText(text);
    return model;
}

DocumentModel::~DocumentModel()
{
    _trackingLocation.reset();
    DocumentModelRegistry::shared().unregisterModel(_uniqueID);
}

void DocumentModel::safeInit()
{
    {
        std::lock_guard<std::mutex> lock(identifierMutex());
        _uniqueID = ++lastIdentifier;
    }
    auto self = shared_from_this();
    DocumentModelRegistry::shared().registerModel(self);
    _parseGeneration = 0;
    _contentsLoaded = false;
    _codepoints.clear();
    _textString = zkc::String();
    _textStringValid = true;
    _textFrozen = false;
    _parsesInFlight = 0;
    _versionAnswered = parseVersion();
    resetRootScope();
    _providersFlag = false;
    _parseInBackground = true;
    _dirty.clear();

    std::weak_ptr<DocumentModel> weak = self;
    _reparseTimer = ExpiryTimer::create(
        [weak] {
            if (auto model = weak.lock()) {
                model->fireFullReparseIfDue(model->_parseInBackground);
            }
        },
        reparseTimerQueue());
    _reparseTimer->setInterval(0.75);
    _updateFiresImmediately();
    auto refreshTimer = [weak] {
        if (auto model = weak.lock()) {
            model->_updateFiresImmediately();
        }
    };
    if (auto observable = Settings::shared().observable()) {
        _settingsObserver = observable->addObserverBlock(refreshTimer);
    }
    if (auto monitor = PowerMonitor::shared()) {
        if (auto observable = monitor->observable()) {
            _powerObserver = observable->addObserverBlock(refreshTimer);
        }
    }
    _trackingLocation = DocumentModelTrackingLocation::make(self);
}

void DocumentModel::_updateFiresImmediately()
{
    if (_reparseTimer) {
        _reparseTimer->setFiresImmediately(!PowerMonitor::shouldSavePower());
    }
}

void DocumentModel::resetRootScope()
{
    _rootScope = std::make_shared<ParserScope>();
    if (_trackingLocation) {
        _rootScope->initWithLocation(_trackingLocation);
    }
}

void DocumentModel::takeStateFrom(const std::shared_ptr<DocumentModel> &other)
{
    if (!other) {
        return;
    }
    _parseGeneration = other->_parseGeneration;
    _contentsLoaded = other->_contentsLoaded;
    setDocumentCommon(other->documentCommon());
    _editCount = other->_editCount + 1;
    setText(other->text());
}

void DocumentModel::_takeTextForParse(const DocumentModel &other)
{
    // The blocks are shared, not copied: a pointer a block on this thread,
    // and the whole string, when the parse asks for it, made on the parse's.
    // Edits of the live model copy the blocks they change.
    _parseGeneration = other._parseGeneration;
    _contentsLoaded = other._contentsLoaded;
    setDocumentCommon(other.documentCommon());
    _editCount = other._editCount + 2;
    _textFrozen = other._textFrozen;
    _codepoints = other._codepoints;
    _textString = other._textString;
    _textStringValid = other._textStringValid || other._textFrozen;
    resetRootScope();
    _dirty.markAll(length());
}

unsigned long long DocumentModel::length() const
{
    return _textFrozen ? _textString.length() : _codepoints.size();
}

uint16_t DocumentModel::characterAtIndex(unsigned long long index)
{
    if (index >= length()) {
        return 0;
    }
    return (uint16_t)lexerCellForCodepoint(codepointAtIndex(index));
}

namespace {

// The code points as a string held one byte a character when every one is
// ASCII (most LaTeX): a quarter of the memory of UTF-32, and its bytes are
// what a typeset or a save writes, with no conversion; null otherwise.
std::optional<zkc::String> asciiString(const CodepointBuffer &codepoints)
{
    // The bytes go straight into the string's block: one pass over a long
    // text, not a copy made and then copied and checked again.
    auto storage = std::make_shared<zkc::UTF8StringStorage>();
    if (!storage->loadASCII(codepoints.size(), [&](char *out) { return codepoints.copyASCII(out); })) {
        return std::nullopt;
    }
    zkc::String out;
    if (codepoints.size() > 0) {
        out.storage = std::move(storage);
    }
    return out;
}

// Whether the encoding writes every ASCII character as its own byte (UTF-8
// and the 8-bit encodings do; UTF-16, UTF-32 or a byte order mark do not).
bool keepsASCIIBytes(uint32_t encoding)
{
    // (Never destroyed: a save or a backup copy on its thread may ask while
    // the process ends.)
    static std::mutex &lock = *new std::mutex;
    static std::map<uint32_t, bool> &known = *new std::map<uint32_t, bool>;
    std::lock_guard<std::mutex> hold(lock);
    auto found = known.find(encoding);
    if (found != known.end()) {
        return found->second;
    }
    char all[127];
    for (int c = 1; c < 128; ++c) {
        all[c - 1] = (char)c;
    }
    auto data = zkc::String(all, sizeof all).dataInCFStringEncoding(encoding);
    const bool same = data && data->length() == sizeof all && std::memcmp(data->bytes(), all, sizeof all) == 0;
    known[encoding] = same;
    return same;
}

// Encodes a text's code points into pieces of bounded size and hands each
// full piece on. The core encoders write each code point on its own; the
// external ones (over iconv) are given UTF-8 a piece at a time and keep
// their state between pieces. The bytes are those of
// String::dataInCFStringEncoding of the whole text.
class PieceEncoder {
public:
    PieceEncoder(uint32_t encoding, const std::function<bool(const unsigned char *, size_t)> &sink, size_t pieceBytes)
        : _encoding(encoding), _core(zkc::encodingForCFStringEncoding(encoding)), _sink(sink),
          _piece(std::max<size_t>(pieceBytes, 64))
    {
        // ASCII goes in as its own byte where the piece holds UTF-8 or the
        // encoding writes it so.
        _asciiAsIs = !_core || *_core == zkc::kEncodingUTF8 || keepsASCIIBytes(encoding);
    }

    bool add(char32_t c)
    {
        if (!_started && !start()) {
            return false;
        }
        if (_used + 4 > _piece.size() && !flush()) {
            return false;
        }
        if (c < 0x80 && c != 0 && _asciiAsIs) {
            _piece[_used++] = (unsigned char)c;
            return true;
        }
        size_t count = 0;
        if (zkc::encodeCodepoint(_core ? *_core : zkc::kEncodingUTF8, _piece.data() + _used, c, count) != 0) {
            return false;
        }
        _used += count;
        return true;
    }

    // A run of characters below U+0100, a byte each.
    bool addNarrow(const uint8_t *bytes, size_t n)
    {
        while (n > 0) {
            if (!_asciiAsIs) {
                for (size_t i = 0; i < n; ++i) {
                    if (!add(bytes[i])) {
                        return false;
                    }
                }
                return true;
            }
            // The ASCII run before the next other byte is copied as it is.
            size_t run = 0;
            while (run < n && bytes[run] < 0x80 && bytes[run] != 0) {
                ++run;
            }
            while (run > 0) {
                if (!_started && !start()) {
                    return false;
                }
                if (_used == _piece.size() && !flush()) {
                    return false;
                }
                const size_t take = std::min(run, _piece.size() - _used);
                std::memcpy(_piece.data() + _used, bytes, take);
                _used += take;
                bytes += take;
                n -= take;
                run -= take;
            }
            if (n > 0) {
                if (!add(bytes[0])) {
                    return false;
                }
                ++bytes;
                --n;
            }
        }
        return true;
    }

    bool finish()
    {
        // An empty text has no bytes in any encoding (no byte-order mark).
        if (!_started) {
            return true;
        }
        if (!flush()) {
            return false;
        }
        if (_external) {
            _converted.clear();
            if (!_external->finish(_converted)) {
                return false;
            }
            return _converted.empty() || _sink((const unsigned char *)_converted.data(), _converted.size());
        }
        return true;
    }

private:
    bool start()
    {
        _started = true;
        if (!_core) {
            _external = std::make_unique<zkc::platform::ExternalEncoder>(_encoding);
            if (!_external->valid()) {
                return false;
            }
        }
        return true;
    }

    bool flush()
    {
        if (_used == 0) {
            return true;
        }
        const size_t used = std::exchange(_used, 0);
        if (!_external) {
            return _sink(_piece.data(), used);
        }
        _converted.clear();
        if (!_external->convert(_piece.data(), used, _converted)) {
            return false;
        }
        return _converted.empty() || _sink((const unsigned char *)_converted.data(), _converted.size());
    }

    uint32_t _encoding;
    std::optional<int> _core;
    const std::function<bool(const unsigned char *, size_t)> &_sink;
    std::vector<unsigned char> _piece;
    size_t _used = 0;
    bool _asciiAsIs = false;
    bool _started = false;
    std::unique_ptr<zkc::platform::ExternalEncoder> _external;
    std::string _converted;
};

} // namespace

zkc::String DocumentModel::text() const
{
    if (!_textStringValid && !_textFrozen) {
        // (The stale text goes first, not beside the new one.)
        _textString = zkc::String();
        if (auto ascii = asciiString(_codepoints)) {
            _textString = std::move(*ascii);
        } else {
            const std::vector<char32_t> all = _codepoints.toVector();
            _textString.loadDataToUTF32Storage(all.data(), all.size());
        }
        _textStringValid = true;
    }
    return _textString;
}

unsigned long long DocumentModel::indexOfCodepoint(char32_t c, unsigned long long from, unsigned long long to) const
{
    const unsigned long long n = std::min<unsigned long long>(length(), to);
    if (_textFrozen) {
        for (unsigned long long i = from; i < n; ++i) {
            if (_textString.codepointAtIndex(i) == c) {
                return i;
            }
        }
        return ~0ULL;
    }
    return _codepoints.find(c, from, n);
}

namespace {

// Fills the buffer with the text's code points, a block at a time.
void assignCodepoints(CodepointBuffer &buffer, const zkc::String &text)
{
    const unsigned long long n = text.length();
    buffer.clear();
    char32_t block[CodepointBuffer::blockLength];
    const zkc::StringStorage *storage = text.storage.get();
    if (storage && storage->kind() == zkc::StringStorage::Kind::UTF8 &&
        static_cast<const zkc::UTF8StringStorage *>(storage)->isASCII()) {
        // Bytes are code points: the blocks read the string's own bytes (its
        // storage never changes) until an edit gives a block bytes of its own.
        buffer.assignBorrowed(
            reinterpret_cast<const uint8_t *>(static_cast<const zkc::UTF8StringStorage *>(storage)->bytes()), (size_t)n,
            text.storage);
        return;
    }
    size_t held = 0;
    text.iterateOverCodepoints(zkc::Range(0, n), [&](unsigned long long, char32_t c) {
        block[held++] = c;
        if (held == std::size(block)) {
            buffer.append(block, held);
            held = 0;
        }
        return true;
    });
    buffer.append(block, held);
}

} // namespace

void DocumentModel::_thawText()
{
    if (!_textFrozen) {
        return;
    }
    assignCodepoints(_codepoints, _textString);
    _textFrozen = false;
}

SyntaxClass DocumentModel::syntaxClassAtIndex(unsigned long long index)
{
    _rehighlight();
    return index < _states.size() ? _states[index].syntaxClass : SyntaxClass(SyntaxClassText);
}

bool DocumentModel::isLatexCodeAtIndex(unsigned long long index)
{
    if (_parseSnapshot) {
        return false;
    }
    unsigned long long n = length();
    if (n == 0) {
        return startLexerMode() == LexerModeLatex;
    }
    if (index >= n) {
        index = n - 1;
    }
    _rehighlight();
    return (_states[index].flags & HighlightState::latexCode) != 0;
}

void DocumentModel::contentsLoaded()
{
    _contentsLoaded = true;
    fireFullReparseIfDue(_parseInBackground);
}

void DocumentModel::completeParseResults(const std::shared_ptr<ParseResults> &) {}

void DocumentModel::fireFullReparseIfDue()
{
    fireFullReparseIfDue(_parseInBackground);
}

void DocumentModel::fireFullReparseIfDue(bool background)
{
    // Every road but the one to a parse that follows the one in flight
    // answers the text as it stands.
    const uint64_t version = parseVersion();
    if (_parseSnapshot || !_contentsLoaded || !canParse()) {
        _versionAnswered = version;
        return;
    }
    ReparseHandler handler;
    {
        std::lock_guard<std::mutex> lock(reparseHandlerMutex());
        handler = reparseHandler();
    }
    if (handler) {
        _versionAnswered = version;
        if (_parsesInFlight == 0) {
            handler(shared_from_this(), background);
        }
        return;
    }
    auto document = documentCommon();
    if (background && (!document || document->workspaceControllers().empty())) {
        _versionAnswered = version;
        return;
    }
    if (_parsesInFlight != 0) {
        _reparseAskedInFlight = true;
        return;
    }
    ++_parsesInFlight;
    _versionAnswered = version;
    unconditionalFireFullReparseInBackground(version, background);
}

void DocumentModel::setReparseHandler(ReparseHandler handler)
{
    std::lock_guard<std::mutex> lock(reparseHandlerMutex());
    reparseHandler() = std::move(handler);
}

std::shared_ptr<Parser> DocumentModel::createParser(const std::shared_ptr<DocumentModel> &)
{
    return nullptr;
}

const DocumentModel::Factory &DocumentModel::factoryFunctor() const
{
    return documentModelKinds()[0].factory;
}

std::shared_ptr<ParseResults> DocumentModel::parseResults() const
{
    std::lock_guard<std::mutex> lock(_resultsMutex);
    return _parseResults;
}

void DocumentModel::setParseResults(const std::shared_ptr<ParseResults> &results,
                                    const std::shared_ptr<ParserScope> &root)
{
    std::shared_ptr<ParseResults> previous;
    {
        std::lock_guard<std::mutex> lock(_resultsMutex);
        previous = std::exchange(_parseResults, results);
    }
    if (root) {
        _rootScope = root;
    }
}

bool DocumentModel::remergeIncludedResults()
{
    auto current = parseResults();
    auto merged = current ? current->remergedWithSubfiles() : nullptr;
    if (!merged) {
        return false;
    }
    // Results equivalent to the published ones are not published: the
    // markers held already follow the included documents' edits.
    if (merged->isEquivalentTo(*current)) {
        return false;
    }
    setParseResults(merged);
    return true;
}

namespace {

// The models whose merge of their included files' results is posted and yet
// to run.
std::mutex remergesPendingMutex;
std::set<uint64_t> remergesPending; // by the models' unique identifiers

} // namespace

void DocumentModel::includedSubfileChanged(const std::shared_ptr<ParserSubfileScope> &scope)
{
    if (_parseSnapshot) {
        return;
    }
    auto own = documentCommon() ? documentCommon()->parserSubfile() : nullptr;
    auto subfile = scope ? scope->subfile() : nullptr;
    if (own && subfile == own) {
        return;
    }
    if (!parseResults()) {
        // Nothing published yet: the first parse merges what is there.
        fireFullReparseIfDue(_parseInBackground);
        return;
    }
    // The own text has not changed: the included files' latest results are
    // merged again (a parse in flight merges them when it lands), and the
    // documents that include this one hear of it when that changes what
    // they merge. One merge takes every included file that changed before
    // it runs: files that load one after another (a project of thousands)
    // are not each merged with all the others, which was quadratic.
    {
        std::lock_guard<std::mutex> lock(remergesPendingMutex);
        if (!remergesPending.insert(uniqueID()).second) {
            return;
        }
    }
    std::weak_ptr<DocumentModel> weak = weak_from_this();
    uint64_t key = uniqueID();
    zkc::Queue::mainQueue()->async([weak, key] {
        {
            std::lock_guard<std::mutex> lock(remergesPendingMutex);
            remergesPending.erase(key);
        }
        auto self = weak.lock();
        if (!self || self->_parseSnapshot || !self->parseResults()) {
            return;
        }
        if (self->remergeIncludedResults()) {
            self->notifyDocumentChanged();
        }
    });
}

std::shared_ptr<zkc::Queue> DocumentModel::sharedParseQueue()
{
    static std::shared_ptr<zkc::Queue> &queue = *new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue());
    return queue;
}

std::shared_ptr<zkc::Queue> DocumentModel::parseQueue() const
{
    return sharedParseQueue();
}

// --- Background parsing ------------------------------------------------------------

struct DocumentModel::ParseTask {
    std::shared_ptr<DocumentModel> live;
    std::shared_ptr<DocumentModel> snapshot;
    std::set<zkc::Range> selectionRanges;
    uint64_t version = 0;
    bool background = true;
    // Filled by the parse.
    std::shared_ptr<Parser> parser;
    std::shared_ptr<ParserScope> root;
    std::shared_ptr<ParseResults> results;
    bool completed = false;
};

std::shared_ptr<DocumentModel> DocumentModel::makeParseSnapshot()
{
    auto self = shared_from_this();
    const Factory &factory = factoryFunctor();
    auto snapshot = factory();
    snapshot->setParseSnapshot(true);
    snapshot->safeInit();
    snapshot->setFileNameOverride(fileName());
    snapshot->setParserSubfileOverride(parserSubfile());
    snapshot->_takeTextForParse(*this);
    return snapshot;
}

void DocumentModel::releaseWholeText()
{
    if (!_parseSnapshot || _textFrozen) {
        return;
    }
    _textString = zkc::String();
    _textStringValid = false;
}

void DocumentModel::unconditionalFireFullReparseInBackground(uint64_t version, bool background)
{
    auto self = shared_from_this();
    auto task = std::make_shared<ParseTask>();
    task->live = self;
    task->snapshot = makeParseSnapshot();
    task->version = version;
    task->background = background;
    if (auto document = documentCommon()) {
        for (const auto &controller : document->workspaceControllers()) {
            auto location = controller ? controller->currentSelectionLocation() : nullptr;
            if (location && location->documentModel().get() == this) {
                task->selectionRanges.insert(location->range());
            }
        }
    }
    if (background) {
        sharedParseQueue()->async([task] { _runParseTask(task); });
    } else {
        _runParseTask(task);
    }
}

void DocumentModel::_runParseTask(const std::shared_ptr<ParseTask> &task)
{
    auto live = task->live;
    auto parser = live->createParser(task->snapshot);
    if (!parser) {
        // A kind without a parser: its parses in flight stay raised, so it is
        // asked once.
        if (task->background) {
            zkc::Queue::mainQueue()->async([live] { live->_providersFlag = true; });
        } else {
            live->_providersFlag = true;
        }
        return;
    }
    std::weak_ptr<DocumentModel> weakLive = live;
    parser->setSubfileFilter([live](std::shared_ptr<ParserSubfile> subfile) -> bool {
        auto document = live->documentCommon();
        if (!document) {
            return true;
        }
        auto own = document->parserSubfile();
        if (own && own == subfile) {
            return false;
        }
        auto subfileDocument = subfile ? subfile->documentCommon() : nullptr;
        for (const auto &controller : document->workspaceControllers()) {
            if (controller && subfileDocument && controller->rootDocumentCommon() == subfileDocument) {
                return false;
            }
        }
        if (!subfileDocument) {
            return true;
        }
        return subfileDocument != document;
    });
    for (const auto &range : task->selectionRanges) {
        parser->addSkipRange(range);
    }
    parser->setFlatBraces(true);
    // The included documents' results are merged on the main thread, where
    // they are published.
    parser->setDefersSubfileMerge(true);
    auto root = parser->rootScope();
    auto results = std::make_shared<ParseResults>();
    results->init();
    results->setModelPath(live->uniqueID());
    parser->updateScopeTraits(results);
    results->setRootScope(root);
    live->completeParseResults(results);
    task->parser = parser;
    task->root = root;
    task->results = results;
    // A parse that stopped short (an unclosed "$", say) knows only part of the
    // text: it may not replace what a whole parse found.
    task->completed = root != nullptr && parser->isComplete();
    if (task->background) {
        zkc::Queue::mainQueue()->async([task, live] { live->_applyParse(task); });
    } else {
        live->_applyParse(task);
    }
}

void DocumentModel::_updateProvidersFlag(const std::shared_ptr<Parser> &parser)
{
    _providersFlag = parser && !parser->subfileProviders().empty() ? true : !isLatexFamily();
}

void DocumentModel::_applyParse(const std::shared_ptr<ParseTask> &task)
{
    // The snapshot, whose whole text the parse made, is let go on the parse
    // queue (as the parser holding it is) once the parse is taken: giving
    // back the pages of a long text costs the main thread tens of
    // milliseconds.
    // A long text's parse leaves tens of megabytes of freed pages spread
    // over the parse threads' arenas (its tokens, its old tree): once all of
    // it is let go, they go back to the system, which the allocator does not
    // do by itself for pages in the middle of an arena.
    struct ReleaseSnapshot {
        const std::shared_ptr<ParseTask> &task;
        bool longText;
        ~ReleaseSnapshot()
        {
            auto snapshot = std::exchange(task->snapshot, nullptr);
            if (snapshot || longText) {
                sharedParseQueue()->async([snapshot = std::move(snapshot), trim = longText]() mutable {
                    snapshot.reset();
                    if (trim) {
                        malloc_trim(0);
                    }
                });
            }
        }
    } release{task, length() >= kLongTextForTrimming};
    if (_parsesInFlight > 0) {
        --_parsesInFlight;
    }
    bool askedInFlight = std::exchange(_reparseAskedInFlight, false);
    if (task->completed) {
        if (parseVersion() == task->version) {
            adoptLocationsFrom(task->snapshot);
            _updateProvidersFlag(task->parser);
            // The results replaced here, and the parser, are let go on the
            // parse queue: their markers are many.
            auto merged = task->results->mergedWithSubfiles();
            auto oldRoot = std::exchange(_rootScope, task->root);
            _mergeSubfileScopeTraits(merged);
            std::shared_ptr<ParseResults> oldResults;
            {
                std::lock_guard<std::mutex> lock(_resultsMutex);
                oldResults = std::exchange(_parseResults, merged);
            }
            task->results.reset();
            auto parser = std::move(task->parser);
            sharedParseQueue()->async([oldRoot, oldResults, parser]() mutable {
                parser.reset();
                oldResults.reset();
                oldRoot.reset();
            });
            notifyDocumentChanged();
            // A parse started while the change was handled began after the
            // request and answers it.
            if (askedInFlight && _parsesInFlight == 0) {
                fireFullReparseIfDue(task->background);
            }
        } else {
            task->parser.reset();
            task->results.reset();
            task->root.reset();
            fireFullReparseIfDue(task->background);
        }
    } else {
        _updateProvidersFlag(task->parser);
        if (!parseResults()) {
            adoptLocationsFrom(task->snapshot);
            auto merged = task->results->mergedWithSubfiles();
            _mergeSubfileScopeTraits(merged);
            setParseResults(merged);
        }
        task->parser.reset();
        notifyDocumentChanged();
        if (askedInFlight && _parsesInFlight == 0) {
            fireFullReparseIfDue(task->background);
        }
    }
}

void DocumentModel::_mergeSubfileScopeTraits(const std::shared_ptr<ParseResults> &results) const
{
    // Every file down the tree of includes, a file included by an included
    // one among them: its requirements count even where the file between has
    // not merged its latest ones yet. Only results not yet published change.
    if (!results) {
        return;
    }
    for (const auto &model : subfileDocumentModels()) {
        if (auto included = model->parseResults()) {
            results->mergeScopeTraitsFrom(included);
        }
    }
}

std::vector<std::shared_ptr<DocumentModel>> DocumentModel::subfileDocumentModels() const
{
    std::vector<std::shared_ptr<DocumentModel>> models;
    if (!_rootScope) {
        return models;
    }
    std::vector<std::shared_ptr<ParserSubfile>> subfiles;
    _rootScope->collectSubfiles(subfiles);
    for (const auto &subfile : subfiles) {
        if (auto model = subfile ? subfile->documentModel() : nullptr) {
            models.push_back(model);
        }
    }
    return models;
}

void DocumentModel::notifyDocumentChanged()
{
    if (auto document = documentCommon()) {
        if (auto observable = document->documentChangeObservable()) {
            DocumentChangeGroup group;
            observable->notifyObservers();
        }
    }
}

// --- DocumentChangeGroup ------------------------------------------------------

namespace {

struct ChangeGroupState {
    int depth = 0;
    std::vector<std::pair<const void *, std::function<void()>>> waiting;
};

ChangeGroupState &changeGroupState()
{
    thread_local ChangeGroupState state;
    return state;
}

} // namespace

DocumentChangeGroup::DocumentChangeGroup() : _exceptions(std::uncaught_exceptions())
{
    ++changeGroupState().depth;
}

DocumentChangeGroup::~DocumentChangeGroup()
{
    auto &state = changeGroupState();
    // While an exception passes, what waits stays for the next group.
    if (--state.depth > 0 || std::uncaught_exceptions() > _exceptions) {
        return;
    }
    // An action may set off changes of its own: they form groups of their
    // own, and what those ask for queues behind what waits already.
    while (!state.waiting.empty() && state.depth == 0) {
        auto action = std::move(state.waiting.front().second);
        state.waiting.erase(state.waiting.begin());
        if (action) {
            action();
        }
    }
}

bool DocumentChangeGroup::isOpen()
{
    return changeGroupState().depth > 0;
}

void DocumentChangeGroup::atEnd(const void *owner, std::function<void()> action)
{
    auto &state = changeGroupState();
    if (state.depth == 0) {
        if (action) {
            action();
        }
        return;
    }
    for (const auto &entry : state.waiting) {
        if (owner && entry.first == owner) {
            return;
        }
    }
    state.waiting.emplace_back(owner, std::move(action));
}

// --- Text and edits -------------------------------------------------------------

void DocumentModel::setText(const zkc::String &newText)
{
    if (_parseSnapshot) {
        // A snapshot only reads: it shares the text's storage.
        _codepoints.clear();
        _textFrozen = true;
    } else {
        assignCodepoints(_codepoints, newText);
        _textFrozen = false;
    }
    // Until the first edit, the string given is the text.
    _textString = newText;
    _textStringValid = true;
    ++_editCount;
    if (!_parseSnapshot) {
        _states.assign(newText.length(), HighlightState());
    }
    resetRootScope();
    if (!_parseSnapshot) {
        fireFullReparseIfDue(_parseInBackground);
    }
    if (auto receiver = _highlightReceiver.lock()) {
        receiver->highlightingInvalidated();
    }
    _dirty.markAll(length());
}

void DocumentModel::replaceCharactersInRange(zkc::Range range, const zkc::String &replacement)
{
    const unsigned long long textLength = length();
    if (range.location < 0 || (unsigned long long)range.location > textLength ||
        range.length > textLength - (unsigned long long)range.location) {
        zkc::error("DocumentModel::replaceCharactersInRange: edit outside the text refused: location ",
                   (long long)range.location, ", length ", (unsigned long long)range.length, ", text length ",
                   textLength);
        return;
    }
    const unsigned long long loc = (unsigned long long)range.location;
    const unsigned long long len = range.length;
    const unsigned long long n = replacement.length();

    SyntaxClass inherited = 0;
    if (!_parseSnapshot && loc > 0 && !_states.empty()) {
        inherited = _states[loc - 1].syntaxClass;
    }
    if (auto receiver = _highlightReceiver.lock()) {
        receiver->highlightingChangedInRange(zkc::Range((long long)loc, n));
    }
    _dirty.noteEdit(textLength, loc, len, n);
    if (!_parseSnapshot) {
        HighlightState fresh;
        fresh.syntaxClass = inherited;
        _states.replace(loc, len, n, fresh);
    }
    _thawText();
    if (n == 1) {
        const char32_t c = replacement.codepointAtIndex(0);
        _codepoints.replace(loc, len, &c, 1);
    } else {
        const std::u32string codepoints = replacement.codepoints();
        _codepoints.replace(loc, len, codepoints.data(), codepoints.size());
    }
    _textString = zkc::String();
    _textStringValid = false;
    ++_editCount;
    adjustLocationsForEdit(loc, len, (long long)n - (long long)len);
}

void DocumentModel::replaceAllOccurrences(const zkc::String &find, const zkc::String &replacement)
{
    if (find.isEmpty()) {
        return;
    }
    // The occurrences are found in the text as it is (each search goes on
    // after the last one found, as replacing one after the other would) and
    // replaced from the last to the first, so that the positions found stay
    // right and the text's gap passes over the text once.
    const zkc::String whole = text();
    const unsigned long long total = whole.length();
    std::vector<unsigned long long> found;
    unsigned long long start = 0;
    while (start <= total) {
        unsigned long long at = whole.indexOfStringInRange(find, zkc::Range((long long)start, total - start));
        if (at == (unsigned long long)-1 || at >= total) {
            break;
        }
        found.push_back(at);
        start = at + find.length();
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        replaceCharactersInRange(zkc::Range((long long)*it, find.length()), replacement);
    }
}

void DocumentModel::normaliseLineEndings()
{
    replaceAllOccurrences(zkc::String("\r\n"), zkc::String("\n"));
    replaceAllOccurrences(zkc::String("\r"), zkc::String("\n"));
}

zkc::String DocumentModel::substringInRange(zkc::Range range) const
{
    // A range past the end reads up to the end.
    const unsigned long long n = length();
    const unsigned long long from =
        std::min<unsigned long long>((unsigned long long)std::max<long long>(range.location, 0), n);
    const unsigned long long count = std::min<unsigned long long>(range.length, n - from);
    if (_textFrozen || _textStringValid) {
        return _textString.substring(from, count);
    }
    std::u32string out(count, U'\0');
    _codepoints.copy(from, count, out.data());
    return zkc::String::fromCodepoints(out);
}

zkc::String DocumentModel::substringFromIndex(unsigned long long index) const
{
    return substringInRange(zkc::Range((long long)index, length() - index));
}

zkc::String DocumentModel::substringToIndex(unsigned long long n) const
{
    return substringInRange(zkc::Range(0, n));
}

zkc::String DocumentModel::textWithoutAttachmentCharacters() const
{
    static const int32_t attachment[] = {0xFFFC, 1, -1, -1};
    static const zkc::CharacterSet &kept = *new zkc::CharacterSet(zkc::CharacterSet(attachment).invertedSet());
    // Most texts hold none: the text itself is shared, not rebuilt a
    // character at a time (each live run and each save asks for it). One
    // held a byte a character is ASCII, and needs no look.
    const zkc::String whole = text();
    const auto *bytes = whole.storage && whole.storage->kind() == zkc::StringStorage::Kind::UTF8
                            ? static_cast<const zkc::UTF8StringStorage *>(whole.storage.get())
                            : nullptr;
    if ((bytes && bytes->isASCII()) || indexOfCodepoint(0xFFFC, 0) == ~0ULL) {
        return whole;
    }
    return whole.filteredByCharacterSet(kept);
}

std::shared_ptr<const DocumentModel::EncodableText> DocumentModel::encodableText() const
{
    return encodableText(Settings::shared().extendedEncoding());
}

std::shared_ptr<const DocumentModel::EncodableText> DocumentModel::encodableText(uint32_t encoding) const
{
    auto text = std::make_shared<EncodableText>();
    text->_encoding = encoding;
    text->_editCount = _editCount;
    if (_textFrozen) {
        text->_string = _textString;
        text->_fromString = true;
    } else {
        text->_codepoints = _codepoints;
    }
    return text;
}

zkc::String DocumentModel::EncodableText::text() const
{
    if (_fromString) {
        return _string;
    }
    if (auto ascii = asciiString(_codepoints)) {
        return std::move(*ascii);
    }
    zkc::String whole;
    const std::vector<char32_t> all = _codepoints.toVector();
    whole.loadDataToUTF32Storage(all.data(), all.size());
    return whole;
}

zkc::String DocumentModel::EncodableText::textWithoutAttachmentCharacters() const
{
    zkc::String whole = text();
    // Attachment characters stand for pictures the text cannot hold: they
    // are left out. Most texts hold none, and one held a byte a character
    // is ASCII and needs no look.
    static const int32_t attachment[] = {0xFFFC, 1, -1, -1};
    static const zkc::CharacterSet &kept = *new zkc::CharacterSet(zkc::CharacterSet(attachment).invertedSet());
    const auto *bytes = whole.storage && whole.storage->kind() == zkc::StringStorage::Kind::UTF8
                            ? static_cast<const zkc::UTF8StringStorage *>(whole.storage.get())
                            : nullptr;
    bool attachments = false;
    if (!_fromString) {
        attachments = _codepoints.find(0xFFFC, 0) != ~size_t(0);
    } else if (!(bytes && bytes->isASCII())) {
        whole.iterateOverCodepoints(zkc::Range(0, whole.length()), [&](unsigned long long, char32_t c) {
            attachments = c == 0xFFFC;
            return !attachments;
        });
    }
    return attachments ? whole.filteredByCharacterSet(kept) : whole;
}

std::shared_ptr<zkc::Data> DocumentModel::EncodableText::encoded() const
{
    if (!_fromString && _codepoints.size() > 0 && keepsASCIIBytes(_encoding)) {
        // An ASCII text is its own bytes: written out in one pass, with no
        // string made of it and no encoder run a character at a time.
        auto data = std::make_shared<zkc::Data>(nullptr, _codepoints.size());
        if (_codepoints.copyASCII(reinterpret_cast<char *>(data->mutableBytes()))) {
            return data;
        }
    }
    return textWithoutAttachmentCharacters().dataInCFStringEncoding(_encoding);
}

bool DocumentModel::EncodableText::encodeInPieces(const std::function<bool(const unsigned char *, size_t)> &sink,
                                                  size_t pieceBytes) const
{
    PieceEncoder encoder(_encoding, sink, pieceBytes);
    // Attachment characters stand for pictures the text cannot hold: they
    // are left out, as textWithoutAttachmentCharacters() leaves them.
    if (_fromString) {
        bool ok = true;
        if (_string.length() > 0) {
            _string.iterateOverCodepoints(zkc::Range(0, _string.length()), [&](unsigned long long, char32_t c) {
                ok = c == 0xFFFC || encoder.add(c);
                return ok;
            });
        }
        return ok && encoder.finish();
    }
    std::vector<char32_t> wide;
    for (size_t b = 0; b < _codepoints.blockCount(); ++b) {
        const size_t start = _codepoints.blockStart(b);
        const size_t n = _codepoints.blockStart(b + 1) - start;
        if (const uint8_t *bytes = _codepoints.narrowBlockBytes(b)) {
            if (!encoder.addNarrow(bytes, n)) {
                return false;
            }
            continue;
        }
        wide.resize(n);
        _codepoints.copy(start, n, wide.data());
        for (char32_t c : wide) {
            if (c != 0xFFFC && !encoder.add(c)) {
                return false;
            }
        }
    }
    return encoder.finish();
}

std::pair<std::shared_ptr<zkc::Data>, std::shared_ptr<zkc::BaseError<>>> DocumentModel::encodedData() const
{
    auto data = encodableText()->encoded();
    if (!data) {
        return {nullptr, zkc::makeError(LocalisationManager::shared().loadEncodingFailureDescription())};
    }
    return {data, nullptr};
}

zkc::String DocumentModel::latexEscapedText() const
{
    // One pass over the text, so that what one replacement writes is never
    // escaped again. Every character that is special to TeX is escaped, and
    // characters that TeX cannot read become blanks. A line break ends the
    // line (\\{} so that a following "[" or "*" is text) and never starts a
    // paragraph: before the first text it is only a line end of the source.
    std::u32string out;
    const unsigned long long n = length();
    out.reserve(n + n / 8 + 16);
    bool started = false;
    auto append = [&](const char *ascii) {
        while (*ascii) {
            out.push_back((char32_t)(unsigned char)*ascii++);
        }
    };
    for (unsigned long long i = 0; i < n; ++i) {
        char32_t c = codepointAtIndex(i);
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r' && i + 1 < n && codepointAtIndex(i + 1) == U'\n') {
                ++i;
            }
            append(started ? "\\\\{}%\n" : "\n");
            continue;
        }
        switch (c) {
        case U'\\': append("\\textbackslash "); break;
        case U'$': append("\\$"); break;
        case U'#': append("\\#"); break;
        case U'&': append("\\&"); break;
        case U'%': append("\\%"); break;
        case U'_': append("\\_"); break;
        case U'{': append("\\{"); break;
        case U'}': append("\\}"); break;
        case U'^': append("\\textasciicircum{}"); break;
        case U'~': append("\\textasciitilde{}"); break;
        case U'|': append("\\textbar{}"); break;
        case U'<': append("\\textless{}"); break;
        case U'>': append("\\textgreater{}"); break;
        case U'\t': out.push_back(U' '); break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFC) {
                out.push_back(U' ');
            } else {
                out.push_back(c);
            }
            break;
        }
        if (c != U' ' && c != U'\t' && !(c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFFFC)) {
            started = true;
        }
    }
    return zkc::String::fromCodepoints(out);
}

// --- Highlighting ----------------------------------------------------------------

void DocumentModel::setHighlightReceiver(const std::weak_ptr<IDocumentModelHighlightReceiver> &receiver)
{
    _highlightReceiver = receiver;
    if (auto alive = _highlightReceiver.lock()) {
        alive->highlightingInvalidated();
    }
}

void DocumentModel::_rehighlight()
{
    const unsigned long long textLength = length();
    if (_parseSnapshot || _dirty.empty()) {
        return;
    }
    const std::vector<DocumentDirtySpans::Span> spans = _dirty.spans(textLength);
    _dirty.clear();
    if (spans.empty()) {
        return;
    }
    bool woven = isWovenR();
    // A state depends on the character it belongs to and on the 99 after it
    // (the window), so every state whose window reaches into the edited text
    // is lexed again: the resumption point lies a whole window before the
    // dirty start, and the state before it is untouched by any edit. Each
    // stale span is lexed on its own, from a window before it until the
    // states after it come out as they were; a span reached while lexing the
    // one before it is lexed on from there.
    const unsigned long long lookBack = LexerWindow::size - 1;
    _thawText();
    unsigned long long lexedTo = 0;
    size_t next = 0;
    while (next < spans.size()) {
        const unsigned long long wanted = spans[next].start > lookBack ? spans[next].start - lookBack : 0;
        const unsigned long long b = std::max(wanted, lexedTo);
        unsigned long long dirtyEnd = spans[next].end;
        ++next;
        // The text is read in order from b on, and a window ahead of it.
        CodepointBuffer::Reader ahead(_codepoints, b);

        HighlightState previous;
        if (b > 0) {
            previous = _states[b - 1];
        } else {
            previous.mode = startLexerMode();
        }
        LexerWindow window;
        window.fill([&](int i) {
            unsigned long long at = b + (unsigned long long)i;
            return at < textLength ? lexerCellForCodepoint(ahead.next()) : char32_t(0);
        });
        unsigned long long pos = b;
        bool previousSame = false;
        // The states as they were, read in order, and the fresh ones as
        // runs, written over them a batch at a time (a whole long text's
        // runs are never held twice).
        HighlightRuns::Reader stored(_states, b);
        std::vector<HighlightRun> fresh;
        unsigned long long freshStart = b;
        unsigned long long freshEnd = b;
        auto flush = [&] {
            if (!fresh.empty()) {
                _states.overwrite(freshStart, fresh);
                fresh.clear();
            }
            freshStart = freshEnd;
        };
        constexpr size_t batchRuns = 1 << 16;
        while (pos < textLength) {
            // The next stale span begins within a window of here: it is
            // lexed on with this one.
            while (next < spans.size() && spans[next].start <= pos + lookBack + 1) {
                dirtyEnd = std::max(dirtyEnd, spans[next].end);
                ++next;
            }
            if (pos > b && previousSame && pos > dirtyEnd) {
                break;
            }
            HighlightState state;
            // The two commonest steps of LaTeX, ordinary text and the inside
            // of a comment, give the states lexStep gives, without the call.
            const char32_t c = window[0];
            if (previous.mode == LexerModeLatex && previous.subState == 0 && c != U'\\' && c != U'$' && c != U'%' &&
                !(c == U'<' && woven)) {
                state.mode = LexerModeLatex;
                state.flags = HighlightState::latexCode;
            } else if (previous.mode == LexerModeLatex && previous.subState == 2 && !(c >= 0x0A && c <= 0x0D) &&
                       c != 0x85 && c != 0x2028 && c != 0x2029) {
                state.subState = 2;
                state.mode = LexerModeLatex;
                state.syntaxClass = SyntaxClassComment;
            } else {
                lexStep(window, previous, &state, &woven);
            }
            previousSame = HighlightState::sameAs(state, stored.next());
            if (!fresh.empty() && fresh.back().state == state && fresh.back().length < UINT32_MAX) {
                ++fresh.back().length;
            } else {
                if (fresh.size() >= batchRuns) {
                    flush();
                    stored = HighlightRuns::Reader(_states, pos + 1);
                }
                fresh.push_back(HighlightRun{state, 1});
            }
            ++freshEnd;
            previous = state;
            const unsigned long long after = pos + LexerWindow::size;
            LexerWindow::shift(window, after < textLength ? lexerCellForCodepoint(ahead.next()) : char32_t(0));
            ++pos;
        }
        flush();
        lexedTo = pos;
        if (pos > b) {
            if (auto receiver = _highlightReceiver.lock()) {
                receiver->highlightingChangedInRange(zkc::Range((long long)b, pos - b));
            }
        }
        if (pos >= textLength) {
            break;
        }
    }
    if (_reparseTimer) {
        _reparseTimer->eventHappened();
    }
}

// --- Locations ---------------------------------------------------------------------

void DocumentModel::registerLocation(const std::shared_ptr<DocumentModelLocation> &location)
{
    if (!location) {
        return;
    }
    std::lock_guard<std::mutex> lock(_locationMutex);
    _locations.insert(location.get());
}

void DocumentModel::registerLocations(const std::vector<std::shared_ptr<DocumentModelLocation>> &locations)
{
    std::lock_guard<std::mutex> lock(_locationMutex);
    _locations.reserve(_locations.size() + locations.size());
    for (const auto &location : locations) {
        if (location) {
            _locations.insert(location.get());
        }
    }
}

bool DocumentModel::unregisterLocation(DocumentModelLocation *location, uint64_t identifier)
{
    std::lock_guard<std::mutex> lock(_locationMutex);
    if (identifier != _uniqueID) {
        return false;
    }
    _locations.erase(location);
    return true;
}

std::vector<DocumentModelLocation *> DocumentModel::registeredLocations() const
{
    std::lock_guard<std::mutex> lock(_locationMutex);
    return std::vector<DocumentModelLocation *>(_locations.begin(), _locations.end());
}

void DocumentModel::adjustLocationsForEdit(unsigned long long index, unsigned long long oldLength, long long delta)
{
    std::vector<std::shared_ptr<DocumentModelLocation>> held;
    {
        std::lock_guard<std::mutex> lock(_locationMutex);
        held.reserve(_locations.size());
        for (DocumentModelLocation *location : _locations) {
            try {
                auto strong = location->weak_from_this().lock();
                if (!strong) {
                    continue;
                }
                held.push_back(strong);
                strong->adjustForEdit(delta, zkc::Range((long long)index, oldLength));
            } catch (const std::exception &) {}
        }
    }
    // Released outside the lock: a location's destruction takes it.
    held.clear();
}

void DocumentModel::adoptLocationsFrom(const std::shared_ptr<DocumentModel> &other)
{
    if (!other || other.get() == this) {
        return;
    }
    std::vector<std::function<void()>> actions;
    // Held until both mutexes are free: a location released meanwhile is
    // destroyed here, and its destruction takes them.
    std::vector<std::shared_ptr<DocumentModelLocation>> held;
    {
        DocumentModel *first = _uniqueID < other->_uniqueID ? this : other.get();
        DocumentModel *second = first == this ? other.get() : this;
        std::lock_guard<std::mutex> lockFirst(first->_locationMutex);
        std::lock_guard<std::mutex> lockSecond(second->_locationMutex);
        held.reserve(other->_locations.size());
        for (DocumentModelLocation *location : other->_locations) {
            auto strong = location->weak_from_this().lock();
            if (!strong) {
                // Being destroyed: it keeps the other model's identifier and
                // its destructor finds nothing more to remove.
                continue;
            }
            held.push_back(strong);
            try {
                location->moveToModel(_uniqueID, actions);
            } catch (const std::exception &) {
                continue;
            }
            _locations.insert(location);
        }
        other->_locations.clear();
    }
    held.clear();
    for (auto &action : actions) {
        action();
    }
}

std::pair<std::shared_ptr<DocumentModelLocation>, bool>
DocumentModel::locationForLine(long long line, const zkc::String &before, const zkc::String &after)
{
    if (line < 0) {
        return {nullptr, false};
    }
    zkc::Range lineRange = text().rangeOfLine((size_t)line);
    if (lineRange.location == -1) {
        return {nullptr, false};
    }
    auto self = shared_from_this();
    auto base = DocumentModelLocation::create(self, lineRange);
    static const zkc::CharacterSet letters(zkc::String("abcdefghijklmnopqrstuvwxyz0123456789"));
    std::u32string left = before.lowercaseString().filteredByCharacterSet(letters).codepoints();
    std::u32string right = after.lowercaseString().filteredByCharacterSet(letters).codepoints();
    if (lineRange.length == 0 || (left.empty() && right.empty())) {
        return {base, false};
    }
    std::u32string lineText = substringInRange(lineRange).lowercaseString().codepoints();
    // Filtered prefix and suffix of every split point, in one pass each.
    std::vector<std::u32string> heads(lineText.size() + 1);
    for (size_t i = 0; i < lineText.size(); ++i) {
        heads[i + 1] = heads[i];
        if (letters.contains(lineText[i])) {
            heads[i + 1].push_back(lineText[i]);
        }
    }
    std::vector<size_t> tailStart(lineText.size() + 1);
    std::u32string allFiltered = heads[lineText.size()];
    long long best = -1;
    long long bestIndex = -1;
    for (size_t i = 0; i < lineText.size(); ++i) {
        const std::u32string &head = heads[i];
        std::u32string tail = allFiltered.substr(head.size());
        const std::u32string &shortLeft = left.size() < head.size() ? left : head;
        const std::u32string &longLeft = left.size() < head.size() ? head : left;
        bool leftMatch = !shortLeft.empty() && longLeft.size() >= shortLeft.size() &&
                         longLeft.compare(longLeft.size() - shortLeft.size(), shortLeft.size(), shortLeft) == 0;
        const std::u32string &shortRight = right.size() < tail.size() ? right : tail;
        const std::u32string &longRight = right.size() < tail.size() ? tail : right;
        bool rightMatch = !shortRight.empty() && longRight.compare(0, shortRight.size(), shortRight) == 0;
        long long score = (long long)shortLeft.size() + (long long)shortRight.size();
        if ((leftMatch || rightMatch) && score > best) {
            best = score;
            bestIndex = (long long)i;
        }
    }
    if (bestIndex != -1) {
        return {DocumentModelLocation::create(self, lineRange.location + bestIndex, 0), true};
    }
    return {base, false};
}

// --- Document link ---------------------------------------------------------------------

zkc::String DocumentModel::fileName() const
{
    if (!_fileNameOverride.isEmpty()) {
        return _fileNameOverride;
    }
    if (auto document = documentCommon()) {
        return document->fileName();
    }
    return zkc::String();
}

zkc::String DocumentModel::path() const
{
    auto document = documentCommon();
    return document ? document->path() : zkc::String();
}

std::shared_ptr<ParserSubfile> DocumentModel::parserSubfile() const
{
    if (_parserSubfileOverride) {
        return _parserSubfileOverride;
    }
    auto document = documentCommon();
    return document ? document->parserSubfile() : nullptr;
}

std::shared_ptr<Image> DocumentModel::documentIcon() const
{
    auto document = documentCommon();
    if (!document || document->path().isEmpty()) {
        return nullptr;
    }
    return fileIconForPath(document->path());
}

// --- ParkingDocumentModel ------------------------------------------------------------------

std::shared_ptr<DocumentModel> ParkingDocumentModel::make(const zkc::String &path)
{
    auto model = std::make_shared<ParkingDocumentModel>();
    model->safeInit();
    model->_path = path;
    return model;
}

} // namespace qd
