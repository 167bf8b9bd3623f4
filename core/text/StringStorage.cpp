#include "core/text/StringStorage.h"

#include "core/text/String.h"
#include "core/text/StringReport.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zkc {

namespace {

constexpr unsigned long long kCheckpointStride = 64;

// Length of the sequence that a lead byte starts, or 0 when the byte cannot
// start one.
inline unsigned sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    return 0;
}

const unsigned char kReplacementBytes[3] = {0xEF, 0xBF, 0xBD};

} // namespace

// ---------------------------------------------------------------------------
// UTF-8 coders

int decodeUTF8Codepoint(const unsigned char *bytes, size_t available, char32_t &codepoint, size_t &byteCount)
{
    static const unsigned kOffsets[6] = {0x0u, 0x3080u, 0xE2080u, 0x3C82080u, 0xFA082080u, 0x82082080u};
    codepoint = 0;
    if (available == 0 || bytes == nullptr) {
        byteCount = 0;
        return 1;
    }
    unsigned char lead = bytes[0];
    size_t following;
    if (lead < 0xC0)
        following = 0;
    else if (lead < 0xE0)
        following = 1;
    else if (lead < 0xF0)
        following = 2;
    else if (lead < 0xF8)
        following = 3;
    else if (lead < 0xFC)
        following = 4;
    else
        following = 5;
    byteCount = following + 1;
    if (following + 1 > available)
        return 2;
    uint32_t value = 0;
    for (size_t i = 0; i <= following; ++i) {
        if (i > 0)
            value <<= 6;
        value += bytes[i];
    }
    codepoint = (char32_t)(value - kOffsets[following]);
    return 0;
}

bool isWellFormedUTF8(const void *bytes, size_t count)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    size_t i = 0;
    while (i < count) {
        unsigned char c = p[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= count || (p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

int encodeUTF8Codepoint(unsigned char *buffer, char32_t codepoint, size_t &byteCount)
{
    if (codepoint < 0x80) {
        buffer[0] = (unsigned char)codepoint;
        byteCount = 1;
    } else if (codepoint < 0x800) {
        buffer[0] = (unsigned char)(0xC0 | (codepoint >> 6));
        buffer[1] = (unsigned char)(0x80 | (codepoint & 0x3F));
        byteCount = 2;
    } else if (codepoint >= 0xD800 && codepoint <= 0xDFFF) {
        byteCount = 0;
        return 1;
    } else if (codepoint < 0x10000) {
        buffer[0] = (unsigned char)(0xE0 | (codepoint >> 12));
        buffer[1] = (unsigned char)(0x80 | ((codepoint >> 6) & 0x3F));
        buffer[2] = (unsigned char)(0x80 | (codepoint & 0x3F));
        byteCount = 3;
    } else if (codepoint <= 0x10FFFF) {
        buffer[0] = (unsigned char)(0xF0 | (codepoint >> 18));
        buffer[1] = (unsigned char)(0x80 | ((codepoint >> 12) & 0x3F));
        buffer[2] = (unsigned char)(0x80 | ((codepoint >> 6) & 0x3F));
        buffer[3] = (unsigned char)(0x80 | (codepoint & 0x3F));
        byteCount = 4;
    } else {
        byteCount = 0;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// UTF-8 storage

UTF8StringStorage::~UTF8StringStorage()
{
    std::free(_bytes);
    delete[] _checkpoints.load(std::memory_order_relaxed);
}

void UTF8StringStorage::dropCheckpoints()
{
    delete[] _checkpoints.exchange(nullptr, std::memory_order_relaxed);
}

// Checks the structure of the bytes: lead bytes announce 1 to 4 bytes, each
// following byte is 10xxxxxx and every sequence lies within the input.
static bool checkUTF8(const unsigned char *p, size_t count, unsigned long long &codepoints, bool &shortestForm)
{
    unsigned long long n = 0;
    bool shortest = true;
    size_t i = 0;
    while (i < count) {
        // Runs of ASCII go eight bytes at a time.
        while (i + 8 <= count) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
            n += 8;
        }
        if (i >= count)
            break;
        unsigned char lead = p[i];
        unsigned length = sequenceLength(lead);
        if (length == 0 || i + length > count)
            return false;
        for (unsigned k = 1; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        if (length == 2 && lead < 0xC2)
            shortest = false;
        else if (length == 3 && lead == 0xE0 && p[i + 1] < 0xA0)
            shortest = false;
        else if (length == 4 && lead == 0xF0 && p[i + 1] < 0x90)
            shortest = false;
        i += length;
        ++n;
    }
    codepoints = n;
    shortestForm = shortest;
    return true;
}

bool UTF8StringStorage::validateUTF8(const void *bytes, size_t count, unsigned long long &codepointCount)
{
    bool shortest;
    if (!checkUTF8((const unsigned char *)bytes, count, codepointCount, shortest)) {
        codepointCount = 0;
        return false;
    }
    return true;
}

bool UTF8StringStorage::loadBytes(const void *bytes, size_t count)
{
    dropCheckpoints();
    _byteLength = count;
    char *buffer = (char *)std::realloc(_bytes, count + 1);
    if (!buffer)
        std::abort();
    _bytes = buffer;
    if (count > 0)
        std::memcpy(_bytes, bytes, count);
    _bytes[count] = 0;
    unsigned long long codepoints = 0;
    bool shortest = true;
    if (!checkUTF8((const unsigned char *)_bytes, count, codepoints, shortest)) {
        _codepointCount = 0;
        _byteLength = 0;
        _bytes[0] = 0;
        return false;
    }
    _codepointCount = codepoints;
    _shortestForm = shortest;
    return true;
}

bool UTF8StringStorage::loadASCII(size_t count, const std::function<bool(char *)> &fill)
{
    dropCheckpoints();
    char *buffer = (char *)std::realloc(_bytes, count + 1);
    if (!buffer)
        std::abort();
    _bytes = buffer;
    _bytes[count] = 0;
    _shortestForm = true;
    if (count > 0 && !fill(_bytes)) {
        _codepointCount = 0;
        _byteLength = 0;
        _bytes[0] = 0;
        return false;
    }
    _byteLength = count;
    _codepointCount = count;
    return true;
}

bool UTF8StringStorage::loadFromStorage(const StringStorage &other)
{
    dropCheckpoints();
    if (other.kind() == Kind::UTF8) {
        auto &source = static_cast<const UTF8StringStorage &>(other);
        char *buffer = (char *)std::realloc(_bytes, source._byteLength + 1);
        if (!buffer)
            std::abort();
        _bytes = buffer;
        std::memcpy(_bytes, source.bytes(), source._byteLength + 1);
        _byteLength = source._byteLength;
        _codepointCount = source._codepointCount;
        _shortestForm = source._shortestForm;
        return true;
    }
    unsigned long long count = other.length();
    size_t size = count + 8;
    char *buffer = (char *)std::realloc(_bytes, size);
    if (!buffer)
        std::abort();
    size_t used = 0;
    bool ok = true;
    textdetail::forEachCodepoint(&other, 0, count, [&](char32_t c) {
        if (size - used < 5) {
            size += size / 2 + 8;
            char *grown = (char *)std::realloc(buffer, size);
            if (!grown)
                std::abort();
            buffer = grown;
        }
        if (c < 0x80) {
            buffer[used++] = (char)c;
            return true;
        }
        size_t n;
        if (encodeUTF8Codepoint((unsigned char *)buffer + used, c, n) != 0) {
            // Text that UTF-8 cannot carry (surrogates, values above U+10FFFF)
            // becomes U+FFFD, so that the count and the bytes still agree.
            std::memcpy(buffer + used, kReplacementBytes, 3);
            n = 3;
            ok = false;
        }
        used += n;
        return true;
    });
    buffer = (char *)std::realloc(buffer, used + 1);
    buffer[used] = 0;
    _bytes = buffer;
    _byteLength = used;
    _codepointCount = count;
    _shortestForm = true;
    return ok;
}

const unsigned long long *UTF8StringStorage::checkpoints() const
{
    unsigned long long *table = _checkpoints.load(std::memory_order_acquire);
    if (table)
        return table;
    unsigned long long entries = _codepointCount / kCheckpointStride + 1;
    table = new unsigned long long[entries];
    const unsigned char *p = (const unsigned char *)_bytes;
    unsigned long long position = 0;
    for (unsigned long long i = 0; i <= _codepointCount; ++i) {
        if (i % kCheckpointStride == 0)
            table[i / kCheckpointStride] = position;
        if (i < _codepointCount)
            position += sequenceLength(p[position]);
    }
    unsigned long long *expected = nullptr;
    if (!_checkpoints.compare_exchange_strong(expected, table, std::memory_order_acq_rel)) {
        delete[] table;
        return expected;
    }
    return table;
}

unsigned long long UTF8StringStorage::positionOfIndex(unsigned long long index) const
{
    if (isASCII())
        return index;
    const unsigned char *p = (const unsigned char *)_bytes;
    unsigned long long position = 0;
    unsigned long long remaining = index;
    if (index >= 2 * kCheckpointStride) {
        position = checkpoints()[index / kCheckpointStride];
        remaining = index % kCheckpointStride;
    }
    // Pass `remaining` lead bytes, eight bytes at a time while a whole word
    // holds no more of them than are left to pass.
    while (remaining >= 8 && position + 8 <= _byteLength) {
        uint64_t word;
        std::memcpy(&word, p + position, 8);
        uint64_t continuation = word & ~(word << 1) & 0x8080808080808080ull;
        unsigned leads = 8 - (unsigned)__builtin_popcountll(continuation);
        if (leads > remaining)
            break;
        remaining -= leads;
        position += 8;
    }
    while (position < _byteLength) {
        if ((p[position] & 0xC0) != 0x80) {
            if (remaining == 0)
                break;
            --remaining;
        }
        ++position;
    }
    return position;
}

StringStorage::Iterator UTF8StringStorage::begin() const
{
    Iterator it;
    if (_codepointCount > 0) {
        unsigned length;
        it.codepoint = textdetail::decodeValidated((const unsigned char *)_bytes, length);
    }
    return it;
}

StringStorage::Iterator UTF8StringStorage::end() const
{
    Iterator it;
    it.index = _codepointCount;
    it.position = _byteLength;
    return it;
}

void UTF8StringStorage::iterateOverCodepoints(Iterator &it, long long step) const
{
    const unsigned char *p = (const unsigned char *)_bytes;
    if (step == 1) {
        // The common single step forward.
        unsigned length = sequenceLength(p[it.position]);
        if (length == 0)
            textdetail::fatalStop("UTF8StringStorage::iterateOverCodepoints(): internal error");
        it.index += 1;
        it.position += length;
        if (it.index < _codepointCount) {
            if (p[it.position] < 0x80) {
                it.codepoint = p[it.position];
            } else if (it.position + sequenceLength(p[it.position]) <= _byteLength) {
                unsigned used;
                it.codepoint = textdetail::decodeValidated(p + it.position, used);
            } else {
                textdetail::fatalStop("UTF8StringStorage::iterateOverCodepoints(): bad utf 8 data");
            }
        }
        return;
    }
    if (step > (long long)kCheckpointStride || step < -(long long)kCheckpointStride) {
        // A long jump: go through the checkpoints rather than byte by byte.
        unsigned long long target = it.index + (unsigned long long)step;
        if (target <= _codepointCount) {
            it.index = target;
            it.position = positionOfIndex(target);
            step = 0;
        }
    }
    if (step > 0) {
        for (long long k = 0; k < step; ++k) {
            unsigned length = sequenceLength(p[it.position]);
            if (length == 0)
                textdetail::fatalStop("UTF8StringStorage::iterateOverCodepoints(): internal error");
            it.index += 1;
            it.position += length;
        }
    } else if (step < 0) {
        for (long long k = 0; k < -step; ++k) {
            it.index -= 1;
            do {
                it.position -= 1;
            } while ((p[it.position] & 0xC0) == 0x80);
        }
    }
    if (it.index < _codepointCount) {
        size_t length;
        char32_t c;
        if (decodeUTF8Codepoint(p + it.position, _byteLength - it.position, c, length) != 0)
            textdetail::fatalStop("UTF8StringStorage::iterateOverCodepoints(): bad utf 8 data");
        it.codepoint = c;
    }
}

void UTF8StringStorage::replaceCodepointsInRange(const Range &, const Iterator &, const Iterator &,
                                                 const StringStorage *)
{
    textdetail::fatalStop("UTF8StringStorage::replaceCodepointsInRange(): cannot mutate UTF-8 storage");
}

// ---------------------------------------------------------------------------
// UTF-32 storage

UTF32StringStorage::~UTF32StringStorage()
{
    std::free(_codepoints);
}

char32_t *UTF32StringStorage::emptyBuffer()
{
    static char32_t empty[1] = {0};
    empty[0] = 0;
    return empty;
}

void UTF32StringStorage::reserve(unsigned long long count)
{
    if (count + 1 <= _capacity)
        return;
    unsigned long long slots = count + 1;
    char32_t *grown = (char32_t *)std::realloc(_codepoints, slots * sizeof(char32_t));
    if (!grown)
        std::abort();
    if (!_codepoints)
        grown[0] = 0;
    _codepoints = grown;
    _capacity = slots;
}

void UTF32StringStorage::setCodepoints(const char32_t *codepoints, size_t count)
{
    reserve(count);
    _count = count;
    if (count > 0 && codepoints)
        std::memmove(_codepoints, codepoints, count * sizeof(char32_t));
    _codepoints[count] = 0;
}

bool UTF32StringStorage::loadFromStorage(const StringStorage &other)
{
    unsigned long long count = other.length();
    reserve(count);
    char32_t *out = _codepoints;
    if (other.kind() == Kind::UTF8) {
        auto &source = static_cast<const UTF8StringStorage &>(other);
        const unsigned char *p = (const unsigned char *)source.bytes();
        if (source.isASCII()) {
            for (unsigned long long i = 0; i < count; ++i)
                out[i] = p[i];
        } else {
            size_t remaining = source.byteLength();
            for (unsigned long long i = 0; i < count; ++i) {
                size_t length;
                char32_t c;
                if (decodeUTF8Codepoint(p, remaining, c, length) != 0)
                    textdetail::fatalStop("UTF32StringStorage::loadFromStorage: unable to load from utf8 storage");
                out[i] = c;
                p += length;
                remaining -= length;
            }
        }
    } else {
        unsigned long long i = 0;
        textdetail::forEachCodepoint(&other, 0, count, [&](char32_t c) {
            out[i++] = c;
            return true;
        });
    }
    _count = count;
    _codepoints[count] = 0;
    return true;
}

StringStorage::Iterator UTF32StringStorage::begin() const
{
    Iterator it;
    it.codepoint = _count > 0 ? _codepoints[0] : 0;
    return it;
}

StringStorage::Iterator UTF32StringStorage::end() const
{
    Iterator it;
    it.index = _count;
    return it;
}

void UTF32StringStorage::iterateOverCodepoints(Iterator &it, long long step) const
{
    it.index += (unsigned long long)step;
    it.codepoint = it.index < _count ? _codepoints[it.index] : 0;
}

void UTF32StringStorage::replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                                  const StringStorage *source)
{
    unsigned long long location = (unsigned long long)range.location;
    if (location > _count || range.length > _count - location)
        textdetail::fatalStop("UTF32StringStorage::replaceCodepointsInRange: out of range");
    unsigned long long inserted = to.index - from.index;
    unsigned long long newCount = _count + inserted - range.length;

    // Reading from this very storage: take the codepoints out first, since the
    // array may move or shift below them.
    std::vector<char32_t> own;
    if (source == this && inserted > 0)
        own.assign(_codepoints + from.index, _codepoints + from.index + inserted);

    if (newCount + 1 > _capacity) {
        // Grow by half again at least, so that building text one codepoint at
        // a time stays linear.
        unsigned long long slots = newCount + 1;
        unsigned long long geometric = _capacity + _capacity / 2;
        reserve((slots > geometric ? slots : geometric) - 1);
    }
    if (inserted != range.length) {
        unsigned long long tail = _count - location - range.length + 1; // with the terminator
        std::memmove(_codepoints + location + inserted, _codepoints + location + range.length, tail * sizeof(char32_t));
    }
    char32_t *out = _codepoints + location;
    if (inserted > 0) {
        if (source == this) {
            std::memcpy(out, own.data(), inserted * sizeof(char32_t));
        } else if (source->kind() == Kind::Other) {
            Iterator it = from;
            for (unsigned long long i = 0; i < inserted; ++i) {
                out[i] = it.codepoint;
                source->iterateOverCodepoints(it, 1);
            }
        } else {
            unsigned long long i = 0;
            textdetail::forEachCodepoint(source, from.index, inserted, [&](char32_t c) {
                out[i++] = c;
                return true;
            });
        }
    }
    _count = newCount;
    _codepoints[newCount] = 0;
}

// ---------------------------------------------------------------------------
// Substring storage

void SubstringStorage::init(const String &string, unsigned long long location, unsigned long long length)
{
    const std::shared_ptr<StringStorage> &storage = string.storage;
    if (storage && storage->kind() == Kind::Substring) {
        auto *window = static_cast<const SubstringStorage *>(storage.get());
        _base = window->_base;
        _location = location + window->_location;
    } else {
        _base = storage;
        _location = location;
    }
    _length = length;
}

StringStorage::Iterator SubstringStorage::begin() const
{
    Iterator it = _base->begin();
    _base->iterateOverCodepoints(it, (long long)_location);
    it.index = 0;
    return it;
}

StringStorage::Iterator SubstringStorage::end() const
{
    Iterator it = _base->begin();
    _base->iterateOverCodepoints(it, (long long)(_location + _length));
    it.index = _length;
    return it;
}

void SubstringStorage::iterateOverCodepoints(Iterator &it, long long step) const
{
    it.index += _location;
    _base->iterateOverCodepoints(it, step);
    it.index -= _location;
}

void SubstringStorage::replaceCodepointsInRange(const Range &, const Iterator &, const Iterator &,
                                                const StringStorage *)
{
    textdetail::fatalStop("Cannot mutate a null storage");
}

// ---------------------------------------------------------------------------
// Single-character storage

StringStorage::Iterator SingleCharacterStorage::begin() const
{
    Iterator it;
    it.codepoint = _codepoint;
    return it;
}

StringStorage::Iterator SingleCharacterStorage::end() const
{
    Iterator it;
    it.index = 1;
    return it;
}

void SingleCharacterStorage::iterateOverCodepoints(Iterator &it, long long) const
{
    it.index += 1;
}

void SingleCharacterStorage::replaceCodepointsInRange(const Range &, const Iterator &, const Iterator &,
                                                      const StringStorage *)
{
    textdetail::fatalStop("SingleCharacterStorage::replaceCodepointsInRange(): ");
}

} // namespace zkc
