#pragma once

#include "app/parser/FileKinds.h"
#include "app/parser/ParseResults.h"
#include "app/parser/Parser.h"
#include "app/parser/ParserPassStack.h"
#include "app/parser/ParserToken.h"
#include "core/text/CharacterSet.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qd {

class Marker;
class ParserCommand;
class ParserCommandArgument;
class ParserCommandTemplate;

// The LaTeX parser: a recursive-descent parser that backtracks through marks
// in its token buffer. Each failure of a group, math, environment body or
// verbatim scan is remembered by token index and context, so that no text is
// read again after a failure: the work stays linear in the text's length.
// Nesting is capped: deeper groups and environments are read as plain text.
class LatexParser : public Parser {
public:
    struct ScopeContext {
        bool countWords = true;
        long long sectionLevel = 0;
        bool flatBraces = false;
        int32_t mode = 0; // 0 plain, 1 environment body, 2 section in a body, 3 bracket group
        zkc::String environmentName;
        bool starred = false;
    };

    // The process-wide, read-only command table.
    class ConstCore {
    public:
        std::set<zkc::String> verbatimEnvironments;
        std::set<zkc::String> commentEnvironments;
        std::set<zkc::String> lstinlineCommands;
        std::set<zkc::String> verbCommands;
        std::set<zkc::String> mintinlineCommands;
        std::set<zkc::String> inlineVerbatimCommands;
        std::set<zkc::String> pathCommands;
        std::set<zkc::String> bracedVerbatimCommands;
        zkc::CharacterSet nonPathCharacters;
        zkc::CharacterSet placeholderCharacters;
        zkc::CharacterSet wordCharacters;
        std::shared_ptr<ParserCommandTemplate> beginTemplate;
        std::shared_ptr<ParserCommandTemplate> endTemplate;
        std::shared_ptr<ParserCommandTemplate> sectioningTemplate;
        std::shared_ptr<ParserCommandTemplate> detokenizeTemplate;
        std::vector<std::shared_ptr<ParserCommandTemplate>> includeTemplates;
        std::map<zkc::String, std::shared_ptr<ParserCommandTemplate>> templatesByName;

        // The template of the name, or nothing; never changes the table.
        std::shared_ptr<ParserCommandTemplate> templateNamed(const zkc::String &name) const;
        const std::shared_ptr<ParserCommandTemplate> *templateNamed(std::u32string_view name) const;

        // Names as code points, for lookups straight from the text.
        std::map<std::u32string, std::shared_ptr<ParserCommandTemplate>, std::less<>> fastTemplates;
        std::set<std::u32string, std::less<>> fastIncludeNames;
        // The include template of each include command name (no name has two).
        std::map<std::u32string, std::shared_ptr<ParserCommandTemplate>, std::less<>> includeTemplateByName;
        std::set<std::u32string, std::less<>> fastSectioningNames;
        std::set<std::u32string, std::less<>> fastInlineVerbatim;
    };
    static std::shared_ptr<ConstCore> constCore();
    // The 38 templates of the command table in table order.
    static const std::vector<std::shared_ptr<ParserCommandTemplate>> &tableTemplates();

    // How deep groups, environments and math may nest before they are read as text.
    static constexpr int maximumNesting = 96;

    LatexParser() = default;
    ~LatexParser() override;

    void initWithDocumentModel(const std::shared_ptr<DocumentModel> &model, bool wovenR);

    std::shared_ptr<ParserScope> rootScope() override;
    std::shared_ptr<ParserScope> parsedRootScope() override;
    bool isComplete() override;
    uint64_t wordCount() override;
    std::shared_ptr<ScopeTraits> tokenSourceTraits() override;
    void updateScopeTraits(const std::shared_ptr<ParseResults> &results) override;
    virtual bool groupsAsScopes() { return _groupsAsScopes; }
    virtual void setGroupsAsScopes(bool on) { _groupsAsScopes = on; }

    // Remembering failures is on by default; switching it off gives the plain
    // backtracking parse (same tree, more work).
    void setMemoiseFailures(bool on) { _memoise = on; }
    uint64_t tokenCount() const { return _buffer.count(); }
    const ParserTokenBuffer &tokenBuffer() const { return _buffer; }

    static bool extractKeywordValue(const zkc::String &text, const zkc::String &keyword, zkc::String &value);
    bool rangeOfStringIsEqualToVVString(zkc::Range range, const zkc::String &string) const;

private:
    struct LoopOutcome {
        bool doomed = false;
    };
    enum class SectionStep { NotSectioning, Consumed, EndLoop };
    using Scopes = std::vector<std::shared_ptr<ParserScope>>;

    void _parseOnce();
    // Reads a parse snapshot's text from its blocks, with no whole string
    // made of them, when they allow (true; `length` is the text's).
    bool readBlocksInPlace(const std::shared_ptr<DocumentModel> &model, uint64_t &length);
    bool parseScopeChildren(const ScopeContext &context, int64_t suffixKey, LoopOutcome &outcome, Scopes &children);
    std::shared_ptr<ParserScope> parseScope(const ScopeContext &context);
    std::shared_ptr<ParserScope> parseGroup(uint32_t opening, uint32_t closing, const ScopeContext &context);
    std::shared_ptr<ParserScope> parseElement(const ScopeContext &context);
    std::shared_ptr<ParserScope> parseElementOnce(const ScopeContext &context);
    std::shared_ptr<ParserScope> parseGroupOnce(uint32_t opening, uint32_t closing, const ScopeContext &context);
    // Successful parses of elements and groups by token index: when a failing
    // outer structure makes the parser read the same text again, the scope
    // read before is taken again, with its words and its end.
    std::shared_ptr<ParserScope> reuseSuccess(uint64_t index, uint32_t shape);
    void rememberSuccess(uint64_t index, uint32_t shape, const std::shared_ptr<ParserScope> &scope, int32_t words);
    std::shared_ptr<ParserScope> parseMath(int kind, const ScopeContext &context);
    bool parseTextToken(const ScopeContext &context);
    void skipSpaceAndComments();
    bool readCommandName(zkc::String &name);
    bool nextIsCommandNamed(std::u32string_view name);
    bool nextIsWord(std::u32string_view text);

    SectionStep parseSectioning(const ScopeContext &context, Scopes &children);
    std::shared_ptr<ParserScope> parseComment(bool *consumed);
    std::shared_ptr<Marker> parseMagicComment(const zkc::String &body, uint32_t bodyStart);
    std::shared_ptr<Marker> parseMagicSectionComment(const zkc::String &body, uint32_t bodyStart, const char *keyword,
                                                     long long level);

    std::shared_ptr<ParserScope> parseEnvironment();
    std::shared_ptr<ParserCommand> parseEnd(const zkc::String &name, bool starred);
    std::shared_ptr<ParserScope> skipVerbatimEnvironment(const zkc::String &name);
    std::shared_ptr<ParserScope> parseVerbatimCommand();
    std::shared_ptr<ParserScope> parseRawBraceCommand();

    std::shared_ptr<ParserScope> parseCommand(const ScopeContext &context);
    // `nameKnown`: the caller found the template by the next command's name.
    std::shared_ptr<ParserCommand>
    parseCommandWithTemplate(const std::shared_ptr<ParserCommandTemplate> &commandTemplate, const ScopeContext &context,
                             bool nameKnown = false);
    bool readArguments(const ParserCommandTemplate &commandTemplate, const ScopeContext &context,
                       std::vector<std::shared_ptr<ParserCommandArgument>> &arguments);
    std::shared_ptr<ParserScope> readBareArgument();
    std::shared_ptr<ParserScope> readPathArgument();
    std::shared_ptr<ParserScope> parseGraphicsPathArgument(const ScopeContext &context);
    std::shared_ptr<ParserScope> parseGraphicsPathEntry(const ScopeContext &context);

    std::shared_ptr<ParserScope> parseIncludeCommand(const ScopeContext &context);
    std::shared_ptr<ParserSubfileScope> resolveIncludedFile(const zkc::String &path, const zkc::String &folder,
                                                            bool relative,
                                                            const std::shared_ptr<DocumentModelLocation> &location,
                                                            EQDDocumentIncludeFileType kind,
                                                            const std::shared_ptr<ParserSubfile> &parent);

    // Token helpers.
    bool nextKindIs(uint32_t kind) const
    {
        const ParserToken *next = _buffer.current();
        return next && next->kind == kind;
    }
    // The next token, copied: it stays what it was while the parse moves on.
    class NextToken {
    public:
        NextToken() = default;
        explicit NextToken(const ParserToken *token) : _valid(token != nullptr)
        {
            if (token) {
                _token = *token;
            }
        }
        explicit operator bool() const { return _valid; }
        const ParserToken *operator->() const { return &_token; }
        const ParserToken &operator*() const { return _token; }

    private:
        ParserToken _token;
        bool _valid = false;
    };
    NextToken peek() const { return NextToken(_buffer.current()); }
    char32_t characterAt(uint32_t position) const { return _codepoints[position - _baseOffset]; }
    // A token's text and a command's name as code points: a view into the
    // text, or, for a text held as bytes, into a copy that the next call
    // reuses (each is compared or looked up before the next is asked for).
    std::u32string_view tokenText(const ParserToken &token) const
    {
        return piece(token.start - _baseOffset, token.length, _piece);
    }
    std::u32string_view commandName(const ParserToken &token) const
    {
        return piece(token.start - _baseOffset + 1, token.length - 1, _piece);
    }
    std::u32string_view piece(size_t from, size_t length, std::u32string &scratch) const
    {
        if (_codepoints.wide) {
            return std::u32string_view(_codepoints.wide + from, length);
        }
        scratch.resize(length);
        _codepoints.copy(from, length, scratch.data());
        return scratch;
    }
    zkc::String stringAt(uint32_t start, uint32_t length) const;
    std::shared_ptr<ParserScope> plainScope(uint32_t start, uint32_t end) const;
    std::shared_ptr<ParserScope> plainScope(uint32_t start, uint32_t end, Scopes &&children) const;
    bool tokenHasWordCharacter(const ParserToken &token) const;
    bool atCap() const
    {
        if (_depth >= maximumNesting) {
            ++_capHits;
            return true;
        }
        return false;
    }
    bool isDoomed(uint64_t index, int64_t key) const;
    // Remembers the loop passes noted since `from` as failing, then forgets them.
    void recordFailure(size_t from, int64_t key);
    void forgetPasses(size_t from) { _passStack.truncate(from); }
    zkc::String internedName(uint32_t start, uint32_t length);
    int64_t environmentKey(const zkc::String &name, bool starred);
    bool scanFailedFrom(uint64_t key, uint64_t index) const;
    void recordScanFailure(uint64_t key, uint64_t index);

    std::shared_ptr<ConstCore> _core;
    ParserTokenBuffer _buffer;
    zkc::String _text;
    ParserText _codepoints;
    mutable std::u32string _piece;
    std::u32string _namePiece;
    uint32_t _baseOffset = 0;
    std::shared_ptr<ParserScope> _root;
    bool _complete = false;
    bool _groupsAsScopes = false;
    bool _parsed = false;
    std::shared_ptr<ParserSubfile> _ownSubfile;
    std::vector<MissingSubfile> _missingSubfiles;

    bool _memoise = true;
    int _depth = 0;
    mutable uint64_t _capHits = 0;
    int _rewindable = 0;

public:
    struct Success {
        std::shared_ptr<ParserScope> scope;
        uint64_t index = 0;
        uint64_t end = 0;
        int32_t words = 0;
        uint32_t shape = 0;
        // Where the token at `end` starts.
        uint32_t endPosition = 0;
    };
    // Remembered successes: slots by token index (1 + index into the list, or
    // 0). The storage is kept per thread from parse to parse; only the slots
    // used are cleared again.
    // Slots by token index in pages made when first written: a long text
    // whose few remembered successes lie close together costs a few pages,
    // not four bytes a token.
    class SuccessSlots {
    public:
        static constexpr size_t pageBits = 14;
        static constexpr size_t pageSize = size_t(1) << pageBits;
        uint32_t get(uint64_t index) const
        {
            const size_t page = (size_t)(index >> pageBits);
            return page < _pages.size() && _pages[page] ? _pages[page][index & (pageSize - 1)] : 0;
        }
        uint32_t &at(uint64_t index)
        {
            const size_t page = (size_t)(index >> pageBits);
            if (page >= _pages.size()) {
                _pages.resize(page + 1);
            }
            if (!_pages[page]) {
                _pages[page] = std::make_unique<uint32_t[]>(pageSize);
                ++_pagesMade;
            }
            return _pages[page][index & (pageSize - 1)];
        }
        size_t pagesMade() const { return _pagesMade; }
        void release()
        {
            std::vector<std::unique_ptr<uint32_t[]>>().swap(_pages);
            _pagesMade = 0;
        }

    private:
        std::vector<std::unique_ptr<uint32_t[]>> _pages;
        size_t _pagesMade = 0;
    };
    struct SuccessMemory {
        SuccessSlots slots;
        std::vector<Success> successes;
        bool inUse = false;
    };

private:
    SuccessMemory *_successMemory = nullptr;
    std::unique_ptr<SuccessMemory> _ownSuccessMemory;
    void releaseSuccessMemory();
    std::unordered_set<uint64_t> _failedLoops;
    std::vector<uint8_t> _failedBits; // keys 0 to 7 by token index
    ParserPassStack _passStack;
    std::unordered_map<std::u32string_view, zkc::String> _names;
    std::map<zkc::String, int64_t> _environmentKeys;
    std::unordered_map<uint64_t, uint64_t> _failedScans;
    // Token indices of every \end{name} (and \end{name*}) by name, built on
    // first need: an environment with no such \end after it cannot close.
    bool hasEndAfter(const zkc::String &name, bool starred, uint64_t index);
    bool _endsIndexed = false;
    std::map<std::u32string, std::vector<uint64_t>, std::less<>> _endIndices;
};

} // namespace qd
