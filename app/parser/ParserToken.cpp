#include "app/parser/ParserToken.h"

#include "app/parser/ParseResults.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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
        out.narrow = reinterpret_cast<const uint8_t *>(static_cast<const zkc::UTF8StringStorage *>(storage)->bytes());
        return out;
    }
    text.convertStorage(2);
    auto utf32 = text.utf32Storage();
    out.wide = utf32 ? utf32->codepoints() : none;
    return out;
}

void ParserStringTokeniser::initWithText(const zkc::String &text, uint32_t start, uint32_t length,
                                         uint32_t baseOffset, bool wovenR)
{
    _text = text;
    _codepoints = ParserText::of(_text);
    _baseOffset = baseOffset;
    _wovenR = wovenR ? 1 : 0;
    _traits = std::make_shared<ScopeTraits>();
    _whitespace = zkc::CharacterSet(zkc::CharacterSet::whitespaceAndNewlines(), std::set<char32_t>{U'\0'});
    _commandLetters = zkc::CharacterSet(zkc::String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    _digits = zkc::CharacterSet(zkc::String("0123456789"));
    _newlines = zkc::CharacterSet::newlines();
    _controlSymbols = controlSymbolCharacters();
    uint64_t textLength = _text.length();
    _index = (uint32_t)std::min<uint64_t>(start, textLength);
    _end = (uint32_t)std::min<uint64_t>((uint64_t)_index + length, textLength);
    bool kana = false;
    bool marks = false;
    const zkc::CharacterSet &combining = zkc::CharacterSet::combiningMarks();
    for (uint32_t i = _index; i < _end && !(kana && marks); ++i) {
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

zkc::SharedPtrPool<zkc::Data> &tokenDataPool()
{
    static zkc::SharedPtrPool<zkc::Data> *pool = new zkc::SharedPtrPool<zkc::Data>(10);
    return *pool;
}

namespace {

// Token storage a pooled block keeps for the next parse; a long text's
// tokens are given back when its parse ends, not held while it is idle.
constexpr size_t keptTokenBytes = size_t(4) << 20;

} // namespace

ParserTokenBuffer::~ParserTokenBuffer()
{
    std::free(_marks);
    releaseTokens();
}

void ParserTokenBuffer::releaseTokens()
{
    if (_data && _data->capacity() > keptTokenBytes) {
        *_data = zkc::Data();
    }
    // (A small store goes back to the pool for the next parse.)
    _data.reset();
    _tokens = nullptr;
    _index = 0;
    _count = 0;
}

size_t ParserTokenBuffer::tokenBytesHeld() const { return _data ? _data->capacity() : 0; }

void ParserTokenBuffer::readAllTokens(ParserTokenSource &source)
{
    _index = 0;
    _lastEnd = 0;
    _baseWords = 0;
    _data = tokenDataPool().get();
    _data->clear();
    _data->_ensureAllocated(4096);
    ParserToken token;
    uint64_t count = 0;
    while (source.nextToken(token)) {
        _data->appendBytes(&token, sizeof token);
        ++count;
    }
    _count = count;
    _tokens = reinterpret_cast<const ParserToken *>(_data->bytes());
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
