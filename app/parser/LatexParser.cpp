#include "app/parser/LatexParser.h"

#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentModel.h"
#include "app/parser/CommandTemplates.h"
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserCommand.h"
#include "app/parser/ParserScope.h"
#include "app/parser/ScopePool.h"
#include "app/workspace/WorkspaceController.h"

#include <algorithm>
#include <mutex>

namespace qd {

namespace {

std::u32string u32(const zkc::String &text)
{
    return text.codepoints();
}

// Keys of remembered loop failures: 0 and 1 the inner loops of {..} and
// [..] groups, 2 to 7 math by kind and flat braces, from 8 on environment
// bodies by name and star.
constexpr int64_t braceGroupKey = 0;
constexpr int64_t bracketGroupKey = 1;
int64_t mathKey(int kind, bool flat)
{
    return 2 + kind * 2 + (flat ? 1 : 0);
}

// Keys of remembered verbatim scans.
enum ScanKind : uint64_t { ScanPath = 1, ScanBrace = 2, ScanDelimited = 3, ScanEnvironment = 4 };
uint64_t scanKey(ScanKind kind, uint64_t detail)
{
    return (detail << 3) | kind;
}

// Counts the open parses that may give back what they read.
struct RewindableRegion {
    explicit RewindableRegion(int &count, bool open = true) : _count(count), _open(open)
    {
        if (_open) {
            ++_count;
        }
    }
    ~RewindableRegion()
    {
        if (_open) {
            --_count;
        }
    }
    int &_count;
    bool _open;
};

} // namespace

// --- the command table ----------------------------------------------------------

const std::vector<std::shared_ptr<ParserCommandTemplate>> &LatexParser::tableTemplates()
{
    using T = ParserCommandTemplate;
    // Kept for the whole run, never destroyed: a parse on a worker thread
    // may still read it while the process exits.
    static const auto *list = new std::vector<std::shared_ptr<ParserCommandTemplate>>{
        T::todoCommand(),
        T::labelCommand(),
        T::tikzExternalizeCommand(),
        T::bibitemCommand(),
        T::basicMakeindexCommands(),
        T::newindexCommand(),
        T::printIndexCommand(),
        T::splitIndexSensitiveMakeindexCommands(),
        T::luaTeXOnlyCommands(),
        T::pdfTeXOnlyCommands(),
        T::xeTeXOnlyCommands(),
        T::pdfTeXFamilyOnlyCommands(),
        T::basicGlossariesCommands(),
        T::tcbUseLibraryCommand(),
        T::multibibCommands(),
        T::bibliographyCommand(),
        T::newcommandCommand(),
        T::sweaveCommands(),
        T::nonMarqelTeXCommands(),
        T::declaremathoperatorCommand(),
        T::defletCommand(),
        T::photoCommand(),
        T::useTikzLibraryCommand(),
        T::newEnvironmentCommand(),
        T::abstractCommand(),
        T::captionCommand(),
        T::nomenclatureCommands(),
        T::newGlossaryCommand(),
        T::noidxCommands(),
        T::istFilenameCommand(),
        T::subfileCommand(),
        T::inputCommand(),
        T::titleCommand(),
        T::cvSection(),
        T::loadProblemCommandsA(),
        T::loadProblemCommandsB(),
        T::importCommand(),
        T::contextSmokingGun(),
    };
    return *list;
}

std::shared_ptr<LatexParser::ConstCore> LatexParser::constCore()
{
    static std::once_flag once;
    // Never destroyed, like the table above.
    static auto *shared = new std::shared_ptr<ConstCore>;
    std::call_once(once, [] {
        auto core = std::make_shared<ConstCore>();
        for (const auto &commandTemplate : tableTemplates()) {
            if (commandTemplate->hasIncludeFileAction()) {
                core->includeTemplates.push_back(commandTemplate);
                for (const auto &name : commandTemplate->names()) {
                    core->fastIncludeNames.insert(u32(name));
                    core->includeTemplateByName.emplace(u32(name), commandTemplate);
                }
            } else {
                for (const auto &name : commandTemplate->names()) {
                    core->templatesByName[name] = commandTemplate;
                    core->fastTemplates[u32(name)] = commandTemplate;
                }
            }
        }
        core->placeholderCharacters =
            zkc::CharacterSet(zkc::CharacterSet(zkc::String("#\\")), std::set<char32_t>{placeholderCharacter()});
        core->nonPathCharacters =
            zkc::CharacterSet(zkc::String("abcdefghijklmnopqrstuvwxyz1234567890/.")).invertedSet();
        core->lstinlineCommands = {zkc::String("lstinline")};
        core->verbCommands = {zkc::String("verb")};
        core->mintinlineCommands = {zkc::String("mintinline")};
        core->pathCommands = {zkc::String("path")};
        core->bracedVerbatimCommands = {zkc::String("Configure"), zkc::String("regexp")};
        for (const auto *set : {&core->lstinlineCommands, &core->verbCommands, &core->mintinlineCommands,
                                &core->pathCommands, &core->bracedVerbatimCommands}) {
            core->inlineVerbatimCommands.insert(set->begin(), set->end());
        }
        for (const auto &name : core->inlineVerbatimCommands) {
            core->fastInlineVerbatim.insert(u32(name));
        }
        core->wordCharacters = zkc::CharacterSet::alphanumerics();
        core->commentEnvironments = {zkc::String("comment")};
        core->verbatimEnvironments = {zkc::String("verbatim"), zkc::String("Verbatim"), zkc::String("lstlisting"),
                                      zkc::String("minted"),   zkc::String("luacode"),  zkc::String("python"),
                                      zkc::String("java")};
        core->verbatimEnvironments.insert(core->commentEnvironments.begin(), core->commentEnvironments.end());
        core->beginTemplate = ParserCommandTemplate::beginCommand();
        core->endTemplate = ParserCommandTemplate::endCommand();
        core->sectioningTemplate = ParserCommandTemplate::sectioningCommand();
        core->detokenizeTemplate = ParserCommandTemplate::detokenizeCommand();
        for (const auto &name : core->sectioningTemplate->names()) {
            core->fastSectioningNames.insert(u32(name));
        }
        *shared = core;
    });
    return *shared;
}

std::shared_ptr<ParserCommandTemplate> LatexParser::ConstCore::templateNamed(const zkc::String &name) const
{
    auto found = templatesByName.find(name);
    return found == templatesByName.end() ? nullptr : found->second;
}

const std::shared_ptr<ParserCommandTemplate> *LatexParser::ConstCore::templateNamed(std::u32string_view name) const
{
    auto found = fastTemplates.find(name);
    return found == fastTemplates.end() ? nullptr : &found->second;
}

// --- set-up and the lazy parse ------------------------------------------------------

LatexParser::~LatexParser()
{
    releaseSuccessMemory();
    // A deep tree is taken apart without recursion by the scopes themselves.
}

void LatexParser::initWithDocumentModel(const std::shared_ptr<DocumentModel> &model, bool wovenR)
{
    parse(model);
    _core = constCore();
    auto live = documentModel();
    uint64_t length = 0;
    if (!readBlocksInPlace(live, length)) {
        _text = live ? live->text() : zkc::String();
        _codepoints = ParserText::of(_text);
        length = _text.length();
    }
    _baseOffset = (uint32_t)std::max(0LL, _location ? _location->range().location : 0);
    ParserStringTokeniser tokeniser;
    tokeniser.initWithText(_codepoints, length, 0, (uint32_t)length, _baseOffset, wovenR);
    _buffer.readAllTokens(tokeniser);
    _ownSubfile = live ? live->parserSubfile() : nullptr;
    _groupsAsScopes = false;
}

bool LatexParser::readBlocksInPlace(const std::shared_ptr<DocumentModel> &model, uint64_t &length)
{
    // A snapshot of an edited text holds its blocks and no whole string of
    // them (one made for the parse would be a second copy of a long text).
    // Blocks of a byte a character are read where they are; a text all of
    // whose blocks still read the string it was given whole has that string.
    if (!model || !model->isParseSnapshot()) {
        return false;
    }
    auto taken = model->encodableText(0);
    const CodepointBuffer *blocks = taken ? taken->codepoints() : nullptr;
    if (!blocks || blocks->blockCount() == 0 || blocks->wideBlockCount() > 0 ||
        blocks->borrowedBlockCount() == blocks->blockCount()) {
        return false;
    }
    std::vector<size_t> starts;
    std::vector<const uint8_t *> bytes;
    starts.reserve(blocks->blockCount() + 1);
    bytes.reserve(blocks->blockCount());
    for (size_t b = 0; b < blocks->blockCount(); ++b) {
        if (blocks->blockStart(b + 1) > blocks->blockStart(b)) {
            starts.push_back(blocks->blockStart(b));
            bytes.push_back(blocks->narrowBlockBytes(b));
        }
    }
    starts.push_back(blocks->size());
    length = blocks->size();
    _codepoints = ParserText::ofBlocks(std::move(starts), std::move(bytes), std::move(taken));
    return true;
}

void LatexParser::_parseOnce()
{
    if (_parsed) {
        return;
    }
    _parsed = true;
    ScopeContext root;
    root.countWords = true;
    root.sectionLevel = 7;
    root.flatBraces = flatBraces();
    root.mode = 0;
    LoopOutcome outcome;
    Scopes children;
    _buffer.pushMark();
    parseScopeChildren(root, -1, outcome, children);
    _buffer.commitMark();
    _passStack.clear();
    _names.clear();
    auto scope = makePooled<ParserScope>();
    scope->initWithLocation(_location);
    scope->adoptChildren(std::move(children));
    _root = scope;
    _complete = _buffer.isAtEnd() && _root;
    // The tree is made: the tokens are read no more, while the parser lives
    // on until its results are taken on the main thread (and the next parse
    // may have begun by then).
    _buffer.releaseTokens();
    _endIndices.clear();
    // So is the text: a snapshot's whole string, made for this parse of an
    // edited text, goes with it (the snapshot reads its blocks).
    _text = zkc::String();
    _codepoints = ParserText();
    if (auto model = documentModel(); model && model->isParseSnapshot()) {
        model->releaseWholeText();
    }
    _failedLoops.clear();
    _failedBits.clear();
    _failedBits.shrink_to_fit();
    _failedScans.clear();
    releaseSuccessMemory();
}

std::shared_ptr<ParserScope> LatexParser::parsedRootScope()
{
    _parseOnce();
    return _root;
}

std::shared_ptr<ParserScope> LatexParser::rootScope()
{
    _parseOnce();
    registerMadeLocations();
    return _root;
}

bool LatexParser::isComplete()
{
    _parseOnce();
    return _complete;
}

uint64_t LatexParser::wordCount()
{
    return (uint64_t)std::max(0, _buffer.wordCount());
}

std::shared_ptr<ScopeTraits> LatexParser::tokenSourceTraits()
{
    return _buffer.scopeTraits();
}

void LatexParser::updateScopeTraits(const std::shared_ptr<ParseResults> &results)
{
    Parser::updateScopeTraits(results);
    results->appendMissingSubfiles(_missingSubfiles);
}

// --- helpers --------------------------------------------------------------------------

zkc::String LatexParser::stringAt(uint32_t start, uint32_t length) const
{
    zkc::String text;
    if (_codepoints.wide) {
        text.loadDataToUTF32Storage(_codepoints.wide + (start - _baseOffset), length);
    } else {
        std::u32string widened(length, U'\0');
        _codepoints.copy(start - _baseOffset, length, widened.data());
        text.loadDataToUTF32Storage(widened.data(), length);
    }
    return text;
}

std::shared_ptr<ParserScope> LatexParser::plainScope(uint32_t start, uint32_t end) const
{
    auto scope = makePooled<ParserScope>();
    scope->initWithLocation(makeLocation(start, end - start));
    return scope;
}

std::shared_ptr<ParserScope> LatexParser::plainScope(uint32_t start, uint32_t end, Scopes &&children) const
{
    auto scope = plainScope(start, end);
    scope->adoptChildren(std::move(children));
    return scope;
}

bool LatexParser::tokenHasWordCharacter(const ParserToken &token) const
{
    const zkc::CharacterSet &words = _core->wordCharacters;
    const size_t from = token.start - _baseOffset;
    for (uint32_t i = 0; i < token.length; ++i) {
        if (words.contains(_codepoints[from + i])) {
            return true;
        }
    }
    return false;
}

bool LatexParser::rangeOfStringIsEqualToVVString(zkc::Range range, const zkc::String &string) const
{
    if (range.length != string.length()) {
        return false;
    }
    for (unsigned long long i = 0; i < range.length; ++i) {
        if (characterAt((uint32_t)(range.location + i)) != string.codepointAtIndex(i)) {
            return false;
        }
    }
    return true;
}

bool LatexParser::isDoomed(uint64_t index, int64_t key) const
{
    if (!_memoise || key < 0) {
        return false;
    }
    if (key < 8) {
        return index < _failedBits.size() && (_failedBits[index] >> key) & 1;
    }
    return !_failedLoops.empty() && _failedLoops.count((index << 24) ^ (uint64_t)key) > 0;
}

void LatexParser::recordFailure(size_t from, int64_t key)
{
    if (_memoise && key >= 0) {
        _passStack.forEachFrom(from, [&](uint64_t index) {
            if (key < 8) {
                if (_failedBits.size() <= index) {
                    _failedBits.resize(_buffer.count() + 1, 0);
                }
                _failedBits[index] |= (uint8_t)(1u << key);
            } else {
                _failedLoops.insert((index << 24) ^ (uint64_t)key);
            }
        });
    }
    forgetPasses(from);
}

zkc::String LatexParser::internedName(uint32_t start, uint32_t length)
{
    std::u32string_view view = piece(start - _baseOffset, length, _namePiece);
    auto found = _names.find(view);
    if (found != _names.end()) {
        return found->second;
    }
    zkc::String name = stringAt(start, length);
    if (!_codepoints.wide) {
        // A text held as bytes has no code points to point at: the key is
        // the name's own.
        auto storage = name.utf32Storage();
        view = length > 0 && storage ? std::u32string_view(storage->codepoints(), length) : std::u32string_view();
    }
    _names.emplace(view, name);
    return name;
}

int64_t LatexParser::environmentKey(const zkc::String &name, bool starred)
{
    zkc::String keyName = starred ? name + zkc::String("*") : name;
    auto found = _environmentKeys.find(keyName);
    if (found != _environmentKeys.end()) {
        return found->second;
    }
    int64_t key = 8 + (int64_t)_environmentKeys.size();
    _environmentKeys.emplace(keyName, key);
    return key;
}

bool LatexParser::scanFailedFrom(uint64_t key, uint64_t index) const
{
    if (!_memoise) {
        return false;
    }
    auto found = _failedScans.find(key);
    return found != _failedScans.end() && found->second <= index;
}

void LatexParser::recordScanFailure(uint64_t key, uint64_t index)
{
    if (!_memoise) {
        return;
    }
    auto [found, inserted] = _failedScans.emplace(key, index);
    if (!inserted) {
        found->second = std::min(found->second, index);
    }
}

bool LatexParser::hasEndAfter(const zkc::String &name, bool starred, uint64_t index)
{
    if (!_memoise) {
        return true;
    }
    if (!_endsIndexed) {
        _endsIndexed = true;
        // One walk of the tokens, each \end looking three ahead.
        const uint64_t count = _buffer.count();
        for (ParserTokenBuffer::Cursor at = _buffer.first(); at.index + 3 < count; _buffer.step(at)) {
            const ParserToken &command = at.token;
            if (command.kind != Command || command.length != 4 || commandName(command) != U"end") {
                continue;
            }
            ParserTokenBuffer::Cursor ahead = at;
            _buffer.step(ahead);
            if (ahead.token.kind != OpenBrace) {
                continue;
            }
            _buffer.step(ahead);
            if (ahead.token.kind != Word) {
                continue;
            }
            std::u32string key(tokenText(ahead.token));
            _buffer.step(ahead);
            if (ahead.token.kind == Word && tokenText(ahead.token) == U"*") {
                key += U'*';
            }
            _endIndices[key].push_back(at.index);
        }
    }
    std::u32string key = u32(name);
    if (starred) {
        key += U'*';
    }
    auto found = _endIndices.find(key);
    return found != _endIndices.end() && found->second.back() >= index;
}

// --- the scope loop ---------------------------------------------------------------------

std::shared_ptr<ParserScope> LatexParser::parseScope(const ScopeContext &context)
{
    uint32_t start = _buffer.position();
    LoopOutcome outcome;
    Scopes children;
    int64_t key = context.mode == 1 ? environmentKey(context.environmentName, context.starred) : -1;
    size_t passes = _passStack.size();
    bool parsed = parseScopeChildren(context, key, outcome, children);
    forgetPasses(passes);
    if (!parsed) {
        return nullptr;
    }
    return plainScope(start, _buffer.position(), std::move(children));
}

bool LatexParser::parseScopeChildren(const ScopeContext &context, int64_t suffixKey, LoopOutcome &outcome,
                                     Scopes &children)
{
    // Only a loop that can fail gives back what it read.
    RewindableRegion region(_rewindable, suffixKey >= 0 || context.mode == 1);
    size_t passesFrom = _passStack.size();
    _buffer.pushMark();
    ++_depth;
    bool endFound = false;
    const bool deep = atCap();
    while (true) {
        NextToken next = peek();
        uint64_t index = _buffer.index();
        if (isDoomed(index, suffixKey)) {
            outcome.doomed = true;
            break;
        }
        if (_memoise && suffixKey >= 0) {
            _passStack.push(index);
        }
        // 1. The awaited \end.
        if (context.mode == 1 || context.mode == 2) {
            if (next && next->kind == Command && commandName(*next) == U"end") {
                if (context.mode == 1) {
                    if (auto end = parseEnd(context.environmentName, context.starred)) {
                        children.push_back(end);
                        endFound = true;
                        break;
                    }
                } else {
                    _buffer.pushMark();
                    auto end = parseEnd(context.environmentName, context.starred);
                    _buffer.rewindToMark();
                    if (end) {
                        endFound = true;
                        break;
                    }
                }
            }
        }
        if (!next) {
            break;
        }
        // 2. Sectioning.
        if (context.sectionLevel != 0 && !deep && next->kind == Command) {
            SectionStep step = parseSectioning(context, children);
            if (step == SectionStep::Consumed) {
                continue;
            }
            if (step == SectionStep::EndLoop) {
                break;
            }
        }
        // 3. Include files.
        if (next->kind == Command) {
            if (auto include = parseIncludeCommand(context)) {
                children.push_back(include);
                continue;
            }
        }
        // 4. Comments.
        if (next->kind == Comment) {
            bool consumed = false;
            if (auto marker = parseComment(&consumed)) {
                children.push_back(marker);
            }
            continue;
        }
        // 5. Elements.
        if (auto element = parseElement(context)) {
            children.push_back(element);
            continue;
        }
        // 6. Plain text.
        if (parseTextToken(context)) {
            continue;
        }
        // 7. Brackets as text.
        if (context.mode != 3 && (next->kind == OpenBracket || next->kind == CloseBracket)) {
            _buffer.skipToken();
            continue;
        }
        // 8. Braces.
        if (context.flatBraces) {
            if (next->kind == OpenBrace || next->kind == CloseBrace) {
                _buffer.skipToken();
                continue;
            }
            break;
        }
        if (deep && (next->kind == OpenBrace || next->kind == Dollar)) {
            _buffer.skipToken();
            continue;
        }
        if (auto group = parseGroup(OpenBrace, CloseBrace, context)) {
            children.push_back(group);
            continue;
        }
        break;
    }
    --_depth;
    if (outcome.doomed || (context.mode == 1 && !endFound)) {
        _buffer.rewindToMark();
        // Every position this loop passed leads to the same failure.
        recordFailure(passesFrom, suffixKey);
        children.clear();
        return false;
    }
    _buffer.commitMark();
    return true;
}

namespace {
// Shapes of remembered successes: the site and the context bits the parse depends on.
uint32_t successShape(uint32_t site, const LatexParser::ScopeContext &context)
{
    return (site << 2) | (context.countWords ? 1u : 0u) | (context.flatBraces ? 2u : 0u);
}
} // namespace

std::shared_ptr<ParserScope> LatexParser::reuseSuccess(uint64_t index, uint32_t shape)
{
    const uint32_t slot = _successMemory ? _successMemory->slots.get(index) : 0;
    if (slot == 0) {
        return nullptr;
    }
    const Success &success = _successMemory->successes[slot - 1];
    if (success.shape != shape) {
        return nullptr;
    }
    _buffer.seek(success.end, success.endPosition);
    _buffer.addWords(success.words);
    return success.scope;
}

void LatexParser::rememberSuccess(uint64_t index, uint32_t shape, const std::shared_ptr<ParserScope> &scope,
                                  int32_t words)
{
    if (!_memoise || _rewindable == 0) {
        // Nothing around this parse can give it back: it is never read again.
        return;
    }
    if (!_successMemory) {
        static thread_local SuccessMemory threadMemory;
        if (threadMemory.inUse) {
            _ownSuccessMemory = std::make_unique<SuccessMemory>();
            _successMemory = _ownSuccessMemory.get();
        } else {
            _successMemory = &threadMemory;
        }
        _successMemory->inUse = true;
    }
    uint32_t &slot = _successMemory->slots.at(index);
    Success success{scope, index, _buffer.index(), words, shape, _buffer.position()};
    if (slot != 0) {
        _successMemory->successes[slot - 1] = std::move(success);
    } else {
        _successMemory->successes.push_back(std::move(success));
        slot = (uint32_t)_successMemory->successes.size();
    }
}

void LatexParser::releaseSuccessMemory()
{
    if (!_successMemory) {
        return;
    }
    SuccessMemory &memory = *_successMemory;
    for (const Success &success : memory.successes) {
        memory.slots.at(success.index) = 0;
    }
    memory.successes.clear();
    // A very large document does not leave its storage behind.
    constexpr size_t keptSlots = size_t(1) << 22;
    if (memory.slots.pagesMade() > keptSlots / SuccessSlots::pageSize) {
        memory.slots.release();
    }
    if (memory.successes.capacity() > keptSlots / 4) {
        std::vector<Success>().swap(memory.successes);
    }
    memory.inUse = false;
    _successMemory = nullptr;
    _ownSuccessMemory.reset();
}

std::shared_ptr<ParserScope> LatexParser::parseGroup(uint32_t opening, uint32_t closing, const ScopeContext &context)
{
    if (!nextKindIs(opening)) {
        return nullptr;
    }
    uint64_t index = _buffer.index();
    ScopeContext shapeContext;
    shapeContext.countWords = context.countWords;
    shapeContext.flatBraces = false;
    uint32_t shape = successShape(closing == CloseBracket ? 2 : 1, shapeContext);
    if (auto again = reuseSuccess(index, shape)) {
        return again;
    }
    uint64_t capHits = _capHits;
    _buffer.pushMark();
    auto group = parseGroupOnce(opening, closing, context);
    int32_t words = _buffer.wordsSinceMark();
    _buffer.commitMark();
    if (group && capHits == _capHits) {
        rememberSuccess(index, shape, group, words);
    }
    return group;
}

std::shared_ptr<ParserScope> LatexParser::parseGroupOnce(uint32_t opening, uint32_t closing,
                                                         const ScopeContext &context)
{
    RewindableRegion region(_rewindable);
    if (!nextKindIs(opening) || atCap()) {
        return nullptr;
    }
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    _buffer.skipToken();
    ScopeContext inner;
    inner.countWords = context.countWords;
    inner.sectionLevel = 0;
    inner.flatBraces = false;
    inner.mode = closing == CloseBracket ? 3 : 0;
    LoopOutcome outcome;
    Scopes children;
    int64_t key = closing == CloseBracket ? bracketGroupKey : braceGroupKey;
    size_t passes = _passStack.size();
    if (!parseScopeChildren(inner, key, outcome, children) || !nextKindIs(closing)) {
        _buffer.rewindToMark();
        recordFailure(passes, key);
        return nullptr;
    }
    forgetPasses(passes);
    _buffer.skipToken();
    _buffer.commitMark();
    return plainScope(start, _buffer.position(), std::move(children));
}

std::shared_ptr<ParserScope> LatexParser::parseElement(const ScopeContext &context)
{
    NextToken next = peek();
    if (!next || (next->kind != Dollar && next->kind != Command && !_groupsAsScopes)) {
        return nullptr;
    }
    uint64_t index = _buffer.index();
    uint32_t shape = successShape(3, context);
    if (auto again = reuseSuccess(index, shape)) {
        return again;
    }
    uint64_t capHits = _capHits;
    _buffer.pushMark();
    auto element = parseElementOnce(context);
    int32_t words = _buffer.wordsSinceMark();
    _buffer.commitMark();
    if (element && capHits == _capHits) {
        rememberSuccess(index, shape, element, words);
    }
    return element;
}

std::shared_ptr<ParserScope> LatexParser::parseElementOnce(const ScopeContext &context)
{
    NextToken next = peek();
    if (!next) {
        return nullptr;
    }
    if (!atCap()) {
        if (next->kind == Dollar) {
            if (auto math = parseMath(0, context)) {
                return math;
            }
        } else if (next->kind == Command && next->length == 2) {
            char32_t c = characterAt(next->start + 1);
            if (c == '[') {
                if (auto math = parseMath(1, context)) {
                    return math;
                }
            } else if (c == '(') {
                if (auto math = parseMath(2, context)) {
                    return math;
                }
            }
        }
        if (next->kind == Command && commandName(*next) == U"begin") {
            if (auto environment = parseEnvironment()) {
                return environment;
            }
        }
    }
    if (next->kind == Command) {
        if (commandName(*next) == U"detokenize") {
            if (auto raw = parseRawBraceCommand()) {
                return raw;
            }
        }
        return parseCommand(context);
    }
    if (_groupsAsScopes) {
        if (auto group = parseGroup(OpenBrace, CloseBrace, context)) {
            return group;
        }
        return parseGroup(OpenBracket, CloseBracket, context);
    }
    return nullptr;
}

std::shared_ptr<ParserScope> LatexParser::parseMath(int kind, const ScopeContext &context)
{
    RewindableRegion region(_rewindable);
    auto isDelimiter = [&](const NextToken &token, bool opening) {
        if (!token) {
            return false;
        }
        if (kind == 0) {
            return token->kind == Dollar;
        }
        if (token->kind != Command || token->length != 2) {
            return false;
        }
        char32_t c = characterAt(token->start + 1);
        if (kind == 1) {
            return c == (opening ? U'[' : U']');
        }
        return c == (opening ? U'(' : U')');
    };
    if (!isDelimiter(peek(), true)) {
        return nullptr;
    }
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    _buffer.skipToken();
    ++_depth;
    int64_t key = mathKey(kind, context.flatBraces);
    size_t passes = _passStack.size();
    Scopes children;
    ScopeContext quiet = context;
    quiet.countWords = false;
    bool failed = false;
    bool doomed = false;
    while (true) {
        uint64_t index = _buffer.index();
        if (isDoomed(index, key)) {
            doomed = true;
            break;
        }
        if (_memoise) {
            _passStack.push(index);
        }
        NextToken next = peek();
        if (isDelimiter(next, false)) {
            _buffer.skipToken();
            break;
        }
        bool consumed = false;
        parseComment(&consumed);
        bool step3 = consumed;
        if (!consumed) {
            if (auto command = (peek() && peek()->kind == Command) ? parseCommand(context) : nullptr) {
                children.push_back(command);
                step3 = true;
            } else if (parseTextToken(quiet)) {
                step3 = true;
            } else if (nextKindIs(OpenBracket) || nextKindIs(CloseBracket)) {
                _buffer.skipToken();
                step3 = true;
            }
        }
        bool step4 = false;
        if (!context.flatBraces) {
            if (auto group = parseGroup(OpenBrace, CloseBrace, context)) {
                children.push_back(group);
                step4 = true;
            }
        } else if (nextKindIs(OpenBrace) || nextKindIs(CloseBrace)) {
            _buffer.skipToken();
            step4 = true;
        }
        if (!step3 && !step4) {
            failed = true;
            break;
        }
    }
    --_depth;
    if (failed || doomed) {
        _buffer.rewindToMark();
        recordFailure(passes, key);
        return nullptr;
    }
    forgetPasses(passes);
    _buffer.commitMark();
    return plainScope(start, _buffer.position(), std::move(children));
}

bool LatexParser::parseTextToken(const ScopeContext &context)
{
    NextToken next = peek();
    if (!next || (next->kind != Word && next->kind != Whitespace)) {
        return false;
    }
    ParserToken token = *next;
    _buffer.skipToken();
    if (context.countWords && token.kind == Word && tokenHasWordCharacter(token)) {
        _buffer.addWords(1);
    }
    return true;
}

void LatexParser::skipSpaceAndComments()
{
    while (nextKindIs(Whitespace) || nextKindIs(Comment)) {
        _buffer.skipToken();
    }
}

bool LatexParser::readCommandName(zkc::String &name)
{
    NextToken next = peek();
    if (!next || next->kind != Command) {
        return false;
    }
    name = internedName(next->start + 1, next->length - 1);
    _buffer.skipToken();
    return true;
}

bool LatexParser::nextIsCommandNamed(std::u32string_view name)
{
    NextToken next = peek();
    if (!next || next->kind != Command || commandName(*next) != name) {
        return false;
    }
    _buffer.skipToken();
    return true;
}

bool LatexParser::nextIsWord(std::u32string_view text)
{
    NextToken next = peek();
    if (!next || next->kind != Word || tokenText(*next) != text) {
        return false;
    }
    _buffer.skipToken();
    return true;
}

// --- sectioning and comments --------------------------------------------------------------

LatexParser::SectionStep LatexParser::parseSectioning(const ScopeContext &context, Scopes &children)
{
    RewindableRegion region(_rewindable);
    NextToken next = peek();
    if (!next || next->kind != Command || !_core->fastSectioningNames.count(commandName(*next))) {
        return SectionStep::NotSectioning;
    }
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    auto command = parseCommandWithTemplate(_core->sectioningTemplate, context);
    if (!command) {
        _buffer.rewindToMark();
        return SectionStep::NotSectioning;
    }
    static const std::pair<const char *, long long> prefixes[] = {
        {"part", 6},   {"addpart", 6},    {"chapter", 5},       {"addchap", 5},  {"section", 4},
        {"addsec", 4}, {"subsection", 3}, {"subsubsection", 2}, {"paragraph", 1}};
    long long level = 0;
    zkc::String name = command->name();
    for (const auto &[prefix, prefixLevel] : prefixes) {
        if (name.hasPrefix(zkc::String(prefix))) {
            level = prefixLevel;
            break;
        }
    }
    if (level == 0) {
        _buffer.rewindToMark();
        return SectionStep::NotSectioning;
    }
    if (level >= context.sectionLevel) {
        _buffer.rewindToMark();
        return SectionStep::EndLoop;
    }
    ScopeContext nested = context;
    nested.sectionLevel = level;
    nested.flatBraces = false;
    if (nested.mode == 1) {
        nested.mode = 2;
    }
    LoopOutcome outcome;
    Scopes content;
    size_t passes = _passStack.size();
    parseScopeChildren(nested, -1, outcome, content);
    forgetPasses(passes);
    auto structure = makePooled<ParserStructureScope>();
    structure->init(makeLocation(start, _buffer.position() - start), level, zkc::String());
    structure->addChild(command);
    content.insert(content.begin(), command);
    structure->adoptChildren(std::move(content));
    _buffer.commitMark();
    children.push_back(structure);
    return SectionStep::Consumed;
}

std::shared_ptr<ParserScope> LatexParser::parseComment(bool *consumed)
{
    if (consumed) {
        *consumed = false;
    }
    NextToken next = peek();
    if (!next || next->kind != Comment) {
        return nullptr;
    }
    ParserToken token = *next;
    _buffer.skipToken();
    if (consumed) {
        *consumed = true;
    }
    // Only comments that could hold a keyword are read further.
    // (Read in place: a comment may be a whole long line.)
    struct {
        const ParserText &text;
        size_t from;
        size_t length;
        size_t size() const { return length; }
        char32_t operator[](size_t i) const { return text[from + i]; }
    } raw{_codepoints, token.start - _baseOffset, token.length};
    bool maybeTodo = false;
    bool maybeColon = false;
    bool maybeDependency = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char32_t c = raw[i];
        if (c == ':') {
            maybeColon = true;
        } else if ((c == 't' || c == 'T') && i + 3 < raw.size() && (raw[i + 1] | 0x20) == 'o' &&
                   (raw[i + 2] | 0x20) == 'd' && (raw[i + 3] | 0x20) == 'o') {
            maybeTodo = true;
        } else if ((c == 'f' || c == 'F') && i + 5 < raw.size() && (raw[i + 1] | 0x20) == 'o' &&
                   (raw[i + 2] | 0x20) == 'r' && (raw[i + 3] | 0x20) == 'c' && (raw[i + 4] | 0x20) == 'e' &&
                   raw[i + 5] == '-') {
            maybeDependency = true;
        }
    }
    if (!maybeTodo && !maybeColon && !maybeDependency) {
        return nullptr;
    }
    zkc::String text = stringAt(token.start, token.length);
    uint32_t bodyStart = token.start + 1;
    zkc::String value;
    if (maybeDependency && extractKeywordValue(text, zkc::String("force-marqel-dependency"), value)) {
        auto location = makeLocation(bodyStart, value.length());
        if (auto subfile = resolveIncludedFile(value, zkc::String(), false, location,
                                               includeFileTypeForExtension(value.pathExtension()), nullptr)) {
            return subfile;
        }
    }
    zkc::String body = text.substring(1, text.length() - 1);
    if (auto marker = parseMagicComment(body, bodyStart)) {
        auto scope = makePooled<MarkerScope>();
        scope->init(marker, marker);
        return scope;
    }
    return nullptr;
}

std::shared_ptr<Marker> LatexParser::parseMagicComment(const zkc::String &body, uint32_t bodyStart)
{
    zkc::String value;
    if (extractKeywordValue(body, zkc::String("todo"), value)) {
        auto scope = plainScope(bodyStart, bodyStart + (uint32_t)body.length());
        auto marker = std::make_shared<TODOMarker>();
        marker->initWithScope(scope, value);
        return marker;
    }
    static const std::pair<const char *, long long> keywords[] = {
        {"part:", 6}, {"chapter:", 5}, {"section:", 4}, {"subsection:", 3}, {"subsubsection:", 2}, {"paragraph:", 1}};
    for (const auto &[keyword, level] : keywords) {
        if (auto marker = parseMagicSectionComment(body, bodyStart, keyword, level)) {
            return marker;
        }
    }
    return nullptr;
}

std::shared_ptr<Marker> LatexParser::parseMagicSectionComment(const zkc::String &body, uint32_t bodyStart,
                                                              const char *keyword, long long level)
{
    zkc::String value;
    if (!extractKeywordValue(body, zkc::String(keyword), value)) {
        return nullptr;
    }
    auto structure = makePooled<ParserStructureScope>();
    structure->init(makeLocation(bodyStart, body.length()), level, value);
    auto marker = std::make_shared<ScopeStructureMarker>();
    marker->initWithScope(structure);
    return marker;
}

bool LatexParser::extractKeywordValue(const zkc::String &text, const zkc::String &keyword, zkc::String &value)
{
    static const zkc::CharacterSet separators(zkc::String("\t :\n\r"));
    static const zkc::CharacterSet prefixAllowed(zkc::String("\t :\n\r%"));
    zkc::String lowered = text.lowercaseString();
    zkc::String loweredKeyword = keyword.lowercaseString();
    unsigned long long found = lowered.indexOfString(loweredKeyword);
    if (found >= lowered.length()) {
        return false;
    }
    zkc::Range lineRange = text.lineRangeForRange(zkc::Range((long long)found, loweredKeyword.length()));
    zkc::String loweredLine = lowered.substringWithRange(lineRange);
    zkc::String line = text.substringWithRange(lineRange);
    unsigned long long inLine = loweredLine.indexOfString(loweredKeyword);
    if (inLine >= loweredLine.length()) {
        return false;
    }
    for (unsigned long long i = 0; i < inLine; ++i) {
        if (!prefixAllowed.contains(loweredLine.codepointAtIndex(i))) {
            return false;
        }
    }
    unsigned long long after = inLine + loweredKeyword.length();
    zkc::String rest = line.substring(after, line.length() - after);
    if (rest.length() < 2 || !separators.contains(rest.codepointAtIndex(0))) {
        return false;
    }
    rest = rest.substring(1, rest.length() - 1).stringByTrimmingCharactersInSet(separators);
    if (rest.isEmpty()) {
        return false;
    }
    value = rest;
    return true;
}

// --- environments and verbatim text ---------------------------------------------------------

namespace {
std::shared_ptr<ParserCommand> makeCommand(const zkc::String &name,
                                           const std::shared_ptr<ParserCommandTemplate> &commandTemplate,
                                           std::vector<std::shared_ptr<ParserCommandArgument>> &&arguments,
                                           const std::shared_ptr<DocumentModelLocation> &location)
{
    auto command = ParserCommand::make();
    command->init(name, commandTemplate, std::move(arguments), location);
    return command;
}
} // namespace

std::shared_ptr<ParserScope> LatexParser::parseEnvironment()
{
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    if (!nextIsCommandNamed(U"begin") || !nextKindIs(OpenBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    NextToken nameToken = peek();
    if (!nameToken || nameToken->kind != Word) {
        _buffer.rewindToMark();
        return nullptr;
    }
    zkc::String name = stringAt(nameToken->start, nameToken->length);
    _buffer.skipToken();
    bool starred = nextIsWord(U"*");
    if (!nextKindIs(CloseBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    uint32_t headerEnd = _buffer.position();
    auto argument = makePooled<ParserCommandArgument>();
    argument->init(_core->beginTemplate->argumentTemplatesRef().front(), plainScope(start, headerEnd));
    auto begin =
        makeCommand(zkc::String("begin"), _core->beginTemplate, {argument}, makeLocation(start, headerEnd - start));
    Scopes children;
    if (_core->verbatimEnvironments.count(name)) {
        auto body = skipVerbatimEnvironment(name);
        if (!body) {
            _buffer.rewindToMark();
            return nullptr;
        }
        children = body->children();
    } else if (!hasEndAfter(name, starred, _buffer.index())) {
        // No \end of this environment follows: the body cannot close.
        _buffer.rewindToMark();
        return nullptr;
    } else {
        ScopeContext body;
        body.countWords = true;
        body.sectionLevel = 7;
        body.flatBraces = false;
        body.mode = 1;
        body.environmentName = name;
        body.starred = starred;
        LoopOutcome outcome;
        size_t passes = _passStack.size();
        bool closed = parseScopeChildren(body, environmentKey(name, starred), outcome, children);
        forgetPasses(passes);
        if (!closed) {
            _buffer.rewindToMark();
            return nullptr;
        }
    }
    children.insert(children.begin(), begin);
    _buffer.commitMark();
    auto environment = makePooled<LatexParserEnvironment>();
    environment->init(makeLocation(start, _buffer.position() - start), name, starred);
    environment->adoptChildren(std::move(children));
    return environment;
}

std::shared_ptr<ParserCommand> LatexParser::parseEnd(const zkc::String &name, bool starred)
{
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    if (!nextIsCommandNamed(U"end") || !nextKindIs(OpenBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    NextToken nameToken = peek();
    if (!nameToken || nameToken->kind != Word ||
        !rangeOfStringIsEqualToVVString(zkc::Range(nameToken->start, nameToken->length), name)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    if (starred && !nextIsWord(U"*")) {
        _buffer.rewindToMark();
        return nullptr;
    }
    if (!nextKindIs(CloseBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    uint32_t end = _buffer.position();
    auto argument = makePooled<ParserCommandArgument>();
    argument->init(_core->endTemplate->argumentTemplatesRef().front(), plainScope(start, end));
    auto command = makeCommand(zkc::String("end"), _core->endTemplate, {argument}, makeLocation(start, end - start));
    _buffer.commitMark();
    if (name == "document") {
        while (!_buffer.isAtEnd()) {
            _buffer.skipToken();
        }
    }
    return command;
}

std::shared_ptr<ParserScope> LatexParser::skipVerbatimEnvironment(const zkc::String &name)
{
    uint32_t start = _buffer.position();
    uint64_t startIndex = _buffer.index();
    uint64_t key = scanKey(ScanEnvironment, (uint64_t)environmentKey(name, false));
    if (scanFailedFrom(key, startIndex)) {
        return nullptr;
    }
    _buffer.pushMark();
    while (true) {
        uint32_t noted = _buffer.position();
        NextToken next = peek();
        if (!next) {
            _buffer.rewindToMark();
            recordScanFailure(key, startIndex);
            return nullptr;
        }
        if (next->kind == Command && commandName(*next) == U"end") {
            if (auto end = parseEnd(name, false)) {
                _buffer.commitMark();
                Scopes children{end};
                return plainScope(start, noted, std::move(children));
            }
        }
        _buffer.skipToken();
    }
}

std::shared_ptr<ParserScope> LatexParser::parseVerbatimCommand()
{
    RewindableRegion region(_rewindable);
    NextToken next = peek();
    if (!next || next->kind != Command || !_core->fastInlineVerbatim.count(commandName(*next))) {
        return nullptr;
    }
    uint32_t start = _buffer.position();
    std::u32string_view name = commandName(*next);
    zkc::String nameString = internedName(next->start + 1, next->length - 1);
    _buffer.pushMark();
    _buffer.skipToken();
    auto fail = [&]() -> std::shared_ptr<ParserScope> {
        _buffer.rewindToMark();
        return nullptr;
    };
    // Consumes tokens up to and including the first for which `closes` holds.
    auto scanTo = [&](uint64_t key, auto closes) {
        uint64_t from = _buffer.index();
        if (scanFailedFrom(key, from)) {
            return false;
        }
        while (NextToken token = peek()) {
            bool done = closes(*token);
            _buffer.skipToken();
            if (done) {
                return true;
            }
        }
        recordScanFailure(key, from);
        return false;
    };
    auto isSingle = [&](const ParserToken &token, char32_t c) {
        return token.length == 1 && characterAt(token.start) == c;
    };
    bool closed = false;
    if (name == U"path") {
        NextToken open = peek();
        if (!open || !isSingle(*open, '|')) {
            return fail();
        }
        _buffer.skipToken();
        closed = scanTo(scanKey(ScanPath, 0),
                        [&](const ParserToken &token) { return token.kind == Word && isSingle(token, '|'); });
    } else if (name == U"Configure" || name == U"regexp") {
        NextToken open = peek();
        if (!open || open->length != 1 || open->kind != OpenBrace) {
            return fail();
        }
        _buffer.skipToken();
        closed = scanTo(scanKey(ScanBrace, 0), [](const ParserToken &token) { return token.kind == CloseBrace; });
    } else {
        bool braceRule = name != U"verb";
        if (name == U"mintinline") {
            ScopeContext quiet;
            quiet.countWords = false;
            if (!parseGroup(OpenBrace, CloseBrace, quiet)) {
                return fail();
            }
        }
        NextToken open = peek();
        if (!open || open->length != 1) {
            return fail();
        }
        char32_t delimiter = characterAt(open->start);
        uint32_t delimiterKind = open->kind;
        _buffer.skipToken();
        uint64_t detail = ((uint64_t)delimiter << 5) | ((uint64_t)delimiterKind << 1) | (braceRule ? 1 : 0);
        closed = scanTo(scanKey(ScanDelimited, detail), [&](const ParserToken &token) {
            if (token.kind == Word && isSingle(token, delimiter)) {
                return true;
            }
            if (delimiterKind != Word && token.kind == delimiterKind) {
                return true;
            }
            return braceRule && delimiterKind == OpenBrace && token.kind == CloseBrace;
        });
    }
    if (!closed) {
        return fail();
    }
    _buffer.commitMark();
    return makeCommand(nameString, nullptr, {}, makeLocation(start, _buffer.position() - start));
}

std::shared_ptr<ParserScope> LatexParser::parseRawBraceCommand()
{
    RewindableRegion region(_rewindable);
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    ScopeContext quiet;
    quiet.countWords = false;
    auto command = parseCommandWithTemplate(_core->detokenizeTemplate, quiet);
    if (!command) {
        _buffer.rewindToMark();
        return nullptr;
    }
    skipSpaceAndComments();
    if (!nextKindIs(OpenBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    uint64_t from = _buffer.index();
    uint64_t key = scanKey(ScanBrace, 0);
    bool closed = false;
    if (!scanFailedFrom(key, from)) {
        while (NextToken token = peek()) {
            bool done = token->kind == CloseBrace;
            _buffer.skipToken();
            if (done) {
                closed = true;
                break;
            }
        }
        if (!closed) {
            recordScanFailure(key, from);
        }
    }
    if (!closed) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.commitMark();
    Scopes children{command};
    return plainScope(start, _buffer.position(), std::move(children));
}

// --- commands and arguments ------------------------------------------------------------------

std::shared_ptr<ParserScope> LatexParser::parseCommand(const ScopeContext &context)
{
    if (auto verbatim = parseVerbatimCommand()) {
        return verbatim;
    }
    NextToken next = peek();
    if (!next || next->kind != Command) {
        return nullptr;
    }
    uint32_t start = _buffer.position();
    ParserToken token = *next;
    std::u32string_view name = commandName(token);
    _buffer.pushMark();
    _buffer.skipToken();
    uint32_t nameEnd = _buffer.position();
    zkc::String nameString = internedName(token.start + 1, token.length - 1);
    if (name == U"write") {
        NextToken after = peek();
        if (after && after->kind == Word && tokenText(*after) == U"18") {
            _buffer.skipToken();
            _buffer.commitMark();
            return makeCommand(nameString, ParserCommandTemplate::write18Command(), {},
                               makeLocation(start, token.length));
        }
    } else if (name == U"graphicspath") {
        if (auto argumentScope = parseGraphicsPathArgument(context)) {
            _buffer.commitMark();
            auto graphicsTemplate = ParserCommandTemplate::graphicsPathCommand();
            auto argument = makePooled<ParserCommandArgument>();
            argument->init(graphicsTemplate->argumentTemplatesRef().front(), argumentScope);
            return makeCommand(nameString, graphicsTemplate, {argument},
                               makeLocation(start, _buffer.position() - start));
        }
    } else if (const std::shared_ptr<ParserCommandTemplate> *found = _core->templateNamed(name)) {
        std::vector<std::shared_ptr<ParserCommandArgument>> arguments;
        if (readArguments(**found, context, arguments)) {
            _buffer.commitMark();
            return makeCommand(nameString, *found, std::move(arguments),
                               makeLocation(start, _buffer.position() - start));
        }
    }
    (void)nameEnd;
    _buffer.commitMark();
    return makeCommand(nameString, nullptr, {}, makeLocation(start, token.length));
}

std::shared_ptr<ParserCommand>
LatexParser::parseCommandWithTemplate(const std::shared_ptr<ParserCommandTemplate> &commandTemplate,
                                      const ScopeContext &context, bool nameKnown)
{
    NextToken next = peek();
    if (!next || next->kind != Command) {
        return nullptr;
    }
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    zkc::String name;
    if (!readCommandName(name) || (!nameKnown && !commandTemplate->hasName(name))) {
        _buffer.rewindToMark();
        return nullptr;
    }
    std::vector<std::shared_ptr<ParserCommandArgument>> arguments;
    if (!readArguments(*commandTemplate, context, arguments)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.commitMark();
    return makeCommand(name, commandTemplate, std::move(arguments), makeLocation(start, _buffer.position() - start));
}

bool LatexParser::readArguments(const ParserCommandTemplate &commandTemplate, const ScopeContext &context,
                                std::vector<std::shared_ptr<ParserCommandArgument>> &arguments)
{
    RewindableRegion region(_rewindable);
    _buffer.pushMark();
    skipSpaceAndComments();
    if (commandTemplate.acceptsStar()) {
        NextToken next = peek();
        if (next && next->kind == Word && characterAt(next->start) == '*') {
            _buffer.skipToken();
            skipSpaceAndComments();
        }
    }
    arguments.clear();
    arguments.reserve(commandTemplate.argumentTemplatesRef().size());
    ScopeContext quiet = context;
    quiet.countWords = false;
    for (const auto &argumentTemplate : commandTemplate.argumentTemplatesRef()) {
        skipSpaceAndComments();
        std::shared_ptr<ParserScope> scope;
        switch (argumentTemplate->kind()) {
        case 0: scope = parseGroup(OpenBracket, CloseBracket, quiet); break;
        case 1: scope = parseGroup(OpenBrace, CloseBrace, quiet); break;
        case 2:
            scope = parseGroup(OpenBrace, CloseBrace, quiet);
            if (!scope) {
                scope = readBareArgument();
            }
            break;
        default: break;
        }
        if (scope || argumentTemplate->isOptional()) {
            auto argument = makePooled<ParserCommandArgument>();
            argument->init(argumentTemplate, scope);
            arguments.push_back(argument);
            continue;
        }
        _buffer.rewindToMark();
        arguments.clear();
        return false;
    }
    _buffer.commitMark();
    return true;
}

std::shared_ptr<ParserScope> LatexParser::readBareArgument()
{
    _buffer.pushMark();
    skipSpaceAndComments();
    uint32_t start = _buffer.position();
    if (auto path = readPathArgument()) {
        _buffer.commitMark();
        return path;
    }
    if (nextKindIs(Command)) {
        _buffer.skipToken();
        _buffer.commitMark();
        return plainScope(start, _buffer.position());
    }
    _buffer.rewindToMark();
    return nullptr;
}

std::shared_ptr<ParserScope> LatexParser::readPathArgument()
{
    uint32_t start = _buffer.position();
    if (!nextKindIs(Word)) {
        return nullptr;
    }
    _buffer.skipToken();
    bool clean = true;
    for (uint32_t p = start; p < _buffer.position(); ++p) {
        clean = clean && !_core->nonPathCharacters.contains(characterAt(p));
    }
    while (clean && nextKindIs(Word)) {
        const ParserToken token = *peek();
        for (uint32_t i = 0; i < token.length && clean; ++i) {
            clean = !_core->nonPathCharacters.contains(characterAt(token.start + i));
        }
        if (clean) {
            _buffer.skipToken();
        }
    }
    return plainScope(start, _buffer.position());
}

std::shared_ptr<ParserScope> LatexParser::parseGraphicsPathArgument(const ScopeContext &context)
{
    _buffer.pushMark();
    skipSpaceAndComments();
    uint32_t start = _buffer.position();
    if (!nextKindIs(OpenBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    Scopes entries;
    while (auto entry = parseGraphicsPathEntry(context)) {
        entries.push_back(entry);
    }
    skipSpaceAndComments();
    if (!nextKindIs(CloseBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    _buffer.commitMark();
    return plainScope(start, _buffer.position(), std::move(entries));
}

std::shared_ptr<ParserScope> LatexParser::parseGraphicsPathEntry(const ScopeContext &context)
{
    (void)context;
    _buffer.pushMark();
    skipSpaceAndComments();
    uint32_t start = _buffer.position();
    if (!nextKindIs(OpenBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    ScopeContext quiet;
    quiet.countWords = false;
    while (parseTextToken(quiet)) {
        skipSpaceAndComments();
    }
    skipSpaceAndComments();
    if (!nextKindIs(CloseBrace)) {
        _buffer.rewindToMark();
        return nullptr;
    }
    _buffer.skipToken();
    _buffer.commitMark();
    return plainScope(start, _buffer.position());
}

// --- included files ------------------------------------------------------------------------------

std::shared_ptr<ParserScope> LatexParser::parseIncludeCommand(const ScopeContext &context)
{
    RewindableRegion region(_rewindable);
    NextToken next = peek();
    if (!next || next->kind != Command) {
        return nullptr;
    }
    // The include list is tried in order and the first template that matches
    // wins; the templates share no name, so the name picks the one to try.
    auto named = _core->includeTemplateByName.find(commandName(*next));
    if (named == _core->includeTemplateByName.end()) {
        return nullptr;
    }
    // An include read again (an enclosing parse failed and reads on) is taken
    // as it was: its files are not asked for a second time.
    uint64_t index = _buffer.index();
    uint32_t shape = successShape(4, context);
    if (auto again = reuseSuccess(index, shape)) {
        return again;
    }
    uint64_t capHits = _capHits;
    uint32_t start = _buffer.position();
    _buffer.pushMark();
    std::vector<zkc::String> fileNames;
    zkc::String folder;
    EQDDocumentIncludeFileType fileType = EQDDocumentIncludeFileTypeTeX;
    bool relative = false;
    std::shared_ptr<ParserCommand> command;
    // The template was found by this very name.
    command = parseCommandWithTemplate(named->second, context, true);
    if (command) {
        named->second->applyIncludeFileAction(command, fileNames, &folder, &fileType, &relative);
    }
    if (!command || fileNames.empty()) {
        _buffer.rewindToMark();
        return nullptr;
    }
    static const std::pair<std::u32string_view, const char *> themePrefixes[] = {
        {U"usetheme", "beamertheme"},
        {U"usefonttheme", "beamerfonttheme"},
        {U"usecolortheme", "beamercolortheme"},
        {U"useinnertheme", "beamerinnertheme"},
        {U"useoutertheme", "beameroutertheme"}};
    // The name as written (the command read it from the same token).
    std::u32string_view writtenName = named->first;
    // The command's own location spans exactly the include (both begin at
    // `start` and end here): its subfiles share it instead of a copy.
    auto location = command->location();
    if (!location) {
        location = makeLocation(start, _buffer.position() - start);
    }
    const char *themePrefix = nullptr;
    for (const auto &[theme, prefix] : themePrefixes) {
        if (writtenName == theme) {
            themePrefix = prefix;
        }
    }
    for (const zkc::String &fileName : fileNames) {
        if (fileName.indexOfCharacterInSet(_core->placeholderCharacters) < fileName.length()) {
            continue;
        }
        zkc::String path = themePrefix ? zkc::String(themePrefix) + fileName : fileName;
        if (auto subfile = resolveIncludedFile(path, folder, relative, location, fileType, _ownSubfile)) {
            command->addChild(subfile);
        }
    }
    int32_t words = _buffer.wordsSinceMark();
    _buffer.commitMark();
    if (capHits == _capHits) {
        rememberSuccess(index, shape, command, words);
    }
    return command;
}

std::shared_ptr<ParserSubfileScope>
LatexParser::resolveIncludedFile(const zkc::String &path, const zkc::String &folder, bool relative,
                                 const std::shared_ptr<DocumentModelLocation> &location,
                                 EQDDocumentIncludeFileType kind, const std::shared_ptr<ParserSubfile> &parent)
{
    for (const auto &provider : _subfileProviders) {
        if (auto scope = provider->tryCreateSubfileScope(path, folder, relative, location, kind, parent)) {
            return isScopeRejected(scope) ? nullptr : scope;
        }
    }
    static const zkc::CharacterSet unrecorded(zkc::String("@\\#$"));
    bool recordedKind =
        !(kind == EQDDocumentIncludeFileTypePackage || kind == EQDDocumentIncludeFileTypeClass ||
          kind == EQDDocumentIncludeFileTypeBibliographyStyle || kind == EQDDocumentIncludeFileTypeLetterOption ||
          kind == EQDDocumentIncludeFileTypeGlossaryEntries || kind == EQDDocumentIncludeFileTypeNone);
    // The cheap tests first: the ignored extensions are a setting.
    if (recordedKind && path.indexOfCharacterInSet(unrecorded) >= path.length() && !hasIgnoredExtension(path) &&
        isOutsideSkipRanges(location)) {
        _missingSubfiles.push_back(MissingSubfile{location, path, (long long)kind});
    }
    return nullptr;
}

} // namespace qd
