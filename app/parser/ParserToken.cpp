#include "app/parser/ParserToken.h"

#include "app/parser/ParseResults.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qd {

const zkc::CharacterSet &controlSymbolCharacters()
{
    static const zkc::CharacterSet set(zkc::String("\\${}%[]()^_&#~*+-,:;\"'!.<=?|"));
    return set;
}

ParserText ParserText::of(zkc::String &text)
{
    ParserText out;
    static const char32_t none[1] = {0};
    if (text.isEmpty()) {
        out.wide = none;
        return out;
    }
    const zkc::StringStorage *storage = text.storage.get();
    if (storage && storage->kind() == zkc::StringStorage::Kind::UTF8 &&
        static_cast<const zkc::UTF8StringStorage *>(storage)->isASCII()) {
        // Bytes are code points: a long text is not copied four times over.
        out._bytes = reinterpret_cast<const uint8_t *>(static_cast<const zkc::UTF8StringStorage *>(storage)->bytes());
        out._length = text.length();
        return out;
    }
    text.convertStorage(2);
    auto utf32 = text.utf32Storage();
    out.wide = utf32 ? utf32->codepoints() : none;
    return out;
}

ParserText ParserText::ofBlocks(std::vector<size_t> starts, std::vector<const uint8_t *> bytes,
                                std::shared_ptr<const void> keeper)
{
    ParserText out;
    auto blocks = std::make_shared<Blocks>();
    blocks->starts = std::move(starts);
    blocks->bytes = std::move(bytes);
    blocks->keeper = std::move(keeper);
    out._blocks = std::move(blocks);
    return out;
}

char32_t ParserText::fromBlocks(size_t index) const
{
    if (!_blocks || _blocks->bytes.empty() || index >= _blocks->starts.back()) {
        return 0;
    }
    const std::vector<size_t> &starts = _blocks->starts;
    // Mostly the block after the one read last, else found by a search.
    size_t block = _block + 1;
    if (!_bytes || block + 1 >= starts.size() || index < starts[block] || index >= starts[block + 1]) {
        block = (size_t)(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
    }
    _block = block;
    _bytes = _blocks->bytes[block];
    _start = starts[block];
    _length = starts[block + 1] - starts[block];
    return _bytes[index - _start];
}

void ParserStringTokeniser::initWithText(const zkc::String &text, uint32_t start, uint32_t length, uint32_t baseOffset,
                                         bool wovenR)
{
    _text = text;
    initWithText(ParserText::of(_text), _text.length(), start, length, baseOffset, wovenR);
}

void ParserStringTokeniser::initWithText(const ParserText &text, uint64_t textLength, uint32_t start, uint32_t length,
                                         uint32_t baseOffset, bool wovenR)
{
    _codepoints = text;
    _baseOffset = baseOffset;
    _wovenR = wovenR ? 1 : 0;
    _traits = std::make_shared<ScopeTraits>();
    _whitespace = zkc::CharacterSet(zkc::CharacterSet::whitespaceAndNewlines(), std::set<char32_t>{U'\0'});
    _commandLetters = zkc::CharacterSet(zkc::String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    _digits = zkc::CharacterSet(zkc::String("0123456789"));
    _newlines = zkc::CharacterSet::newlines();
    _controlSymbols = controlSymbolCharacters();
    _index = (uint32_t)std::min<uint64_t>(start, textLength);
    _end = (uint32_t)std::min<uint64_t>((uint64_t)_index + length, textLength);
    bool kana = false;
    bool marks = false;
    const zkc::CharacterSet &combining = zkc::CharacterSet::combiningMarks();
    // (Bytes are all below U+0300: only code points are looked through.)
    for (uint32_t i = _index; _codepoints.wide && i < _end && !(kana && marks); ++i) {
        char32_t c = _codepoints[i];
        if (c < 0x300) {
            continue;
        }
        if (!kana && zkc::isKanaCodepoint(c)) {
            kana = true;
        }
        if (!marks && combining.contains(c)) {
            marks = true;
        }
    }
    if (kana) {
        _traits->setTrait(EQDScopeTraitContainsKana);
    }
    if (marks) {
        _traits->setTrait(EQDScopeTraitContainsCombiningMarks);
    }
}

bool ParserStringTokeniser::nextToken(ParserToken &out)
{
    _tokenStart = _index;
    if (_index >= _end) {
        return false;
    }
    if (_cutEnd > _index) {
        // The rest of a token too long for one.
        const uint32_t length = std::min<uint32_t>(_cutEnd - _index, ParserToken::longestLength);
        _index += length;
        out.kind = _cutKind;
        out.start = _tokenStart + _baseOffset;
        out.length = length;
        return true;
    }
    char32_t lead = _codepoints[_index++];
    uint32_t kind = Word;
    switch (lead) {
    case '[': kind = OpenBracket; break;
    case ']': kind = CloseBracket; break;
    case '{': kind = OpenBrace; break;
    case '}': kind = CloseBrace; break;
    case '$': kind = Dollar; break;
    case '\\':
        kind = Command;
        if (_index < _end && _controlSymbols.contains(_codepoints[_index])) {
            ++_index;
        } else {
            while (_index < _end && _commandLetters.contains(_codepoints[_index])) {
                ++_index;
            }
        }
        break;
    case '%':
        kind = Comment;
        while (_index < _end && !_newlines.contains(_codepoints[_index])) {
            ++_index;
        }
        if (_index < _end) {
            ++_index;
        }
        break;
    default:
        if (_whitespace.contains(lead)) {
            kind = Whitespace;
            while (_index < _end && _whitespace.contains(_codepoints[_index])) {
                ++_index;
            }
        } else if (zkc::CharacterSet::alphanumerics().contains(lead)) {
            const zkc::CharacterSet &letters = zkc::CharacterSet::alphanumerics();
            while (_index < _end && letters.contains(_codepoints[_index])) {
                ++_index;
            }
        } else if (_digits.contains(lead)) {
            while (_index < _end && _digits.contains(_codepoints[_index])) {
                ++_index;
            }
        } else if (_wovenR && lead == '<' && (_index >= _end || _codepoints[_index] == '<')) {
            skipWovenChunk();
        }
        break;
    }
    if (_index - _tokenStart > ParserToken::longestLength) {
        _cutEnd = _index;
        _cutKind = kind;
        _index = _tokenStart + ParserToken::longestLength;
    }
    out.kind = kind;
    out.start = _tokenStart + _baseOffset;
    out.length = _index - _tokenStart;
    return true;
}

void ParserStringTokeniser::skipWovenChunk()
{
    if (_index < _end) {
        ++_index;
    }
    bool found = false;
    while (_index + 2 < _end + 0u && !found) {
        if (_codepoints[_index] == '>' && _codepoints[_index + 1] == '>' && _codepoints[_index + 2] == '=') {
            _index += 3;
            found = true;
        } else {
            ++_index;
        }
    }
    if (!found) {
        _index = _end;
        return;
    }
    bool first = true;
    while (_index < _end) {
        char32_t c = _codepoints[_index];
        bool afterBlank = !first && _whitespace.contains(_codepoints[_index - 1]);
        ++_index;
        if (c == '@' && (first || afterBlank)) {
            return;
        }
        first = false;
    }
}

ParserTokenBuffer::~ParserTokenBuffer()
{
    std::free(_marks);
    releaseTokens();
}

void ParserTokenBuffer::releaseTokens()
{
    std::vector<std::unique_ptr<Stored[]>>().swap(_pages);
    std::vector<std::pair<uint64_t, uint32_t>>().swap(_longLengths);
    _count = 0;
    moveTo(_at, 0, _at.token.start);
}

size_t ParserTokenBuffer::tokenBytesHeld() const
{
    return _pages.size() * pageSize * sizeof(Stored) + _pages.capacity() * sizeof(_pages[0]) +
           _longLengths.capacity() * sizeof(_longLengths[0]);
}

uint32_t ParserTokenBuffer::longLength(uint64_t index) const
{
    auto found =
        std::lower_bound(_longLengths.begin(), _longLengths.end(), index,
                         [](const std::pair<uint64_t, uint32_t> &entry, uint64_t at) { return entry.first < at; });
    return found != _longLengths.end() && found->first == index ? found->second : 0;
}

void ParserTokenBuffer::appendRarely(const ParserToken &token)
{
    const size_t slot = _count & (pageSize - 1);
    if (slot == 0) {
        _pages.push_back(std::make_unique_for_overwrite<Stored[]>(pageSize));
    }
    Stored stored = (Stored)token.kind;
    if (token.length <= longestShortLength) {
        stored |= (Stored)(token.length << 4);
    } else {
        _longLengths.emplace_back(_count, token.length);
    }
    _pages.back()[slot] = stored;
    ++_count;
}

void ParserTokenBuffer::readAllTokens(ParserTokenSource &source)
{
    releaseTokens();
    _baseWords = 0;
    ParserToken token;
    _firstStart = 0;
    uint32_t expected = 0;
    while (source.nextToken(token)) {
        if (_count == 0) {
            _firstStart = token.start;
        } else if (token.start != expected) {
            // The positions are sums of the lengths: a gap would move every
            // later token.
            throw std::logic_error("tokens must follow one another");
        }
        expected = token.start + token.length;
        append(token);
    }
    moveTo(_at, 0, _firstStart);
    _traits = source.scopeTraits();
    std::free(_marks);
    _capacity = 100;
    _depth = 0;
    _marks = static_cast<Mark *>(std::malloc(sizeof(Mark) * _capacity));
    if (!_marks) {
        throw std::bad_alloc();
    }
}

void ParserTokenBuffer::growMarks()
{
    uint64_t capacity = _capacity ? _capacity * 2 : 100;
    auto *grown = static_cast<Mark *>(std::realloc(_marks, sizeof(Mark) * capacity));
    if (!grown) {
        throw std::bad_alloc();
    }
    _marks = grown;
    _capacity = capacity;
}

int32_t ParserTokenBuffer::wordCount() const
{
    int32_t total = _baseWords;
    for (uint64_t i = 0; i < _depth; ++i) {
        total += _marks[i].words;
    }
    return total;
}

} // namespace qd
