#pragma once

#include <functional>

#include <string>

#include "core/text/Range.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace zkc {

class String;

// Decodes the UTF-8 sequence at bytes. Returns 0 when a codepoint was decoded,
// 1 when no bytes are available, 2 when the lead byte announces more bytes than
// are available (byteCount is then the announced length). Following bytes are
// not checked: callers hand over bytes that passed the structure check.
int decodeUTF8Codepoint(const unsigned char *bytes, size_t available, char32_t &codepoint, size_t &byteCount);

// Writes 1 to 4 bytes of UTF-8 for the codepoint. Returns 0, or 1 (and a count
// of 0) for surrogates and values above U+10FFFF. The buffer needs 4 bytes.
int encodeUTF8Codepoint(unsigned char *buffer, char32_t codepoint, size_t &byteCount);

// True when the bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF, no sequence cut at the end.
bool isWellFormedUTF8(const void *bytes, size_t count);

// Appends the UTF-8 bytes of the codepoint to a byte string; surrogates and
// values above U+10FFFF are written as U+FFFD.
inline void appendUTF8Codepoint(std::string &out, char32_t codepoint)
{
    unsigned char buffer[4];
    size_t count = 0;
    if (encodeUTF8Codepoint(buffer, codepoint, count) != 0)
        encodeUTF8Codepoint(buffer, 0xFFFD, count);
    out.append(reinterpret_cast<const char *>(buffer), count);
}

// The shared text behind a String. Every position counts codepoints.
class StringStorage {
public:
    struct Iterator {
        unsigned long long index = 0;
        unsigned long long position = 0; // byte offset, for UTF-8 text
        char32_t codepoint = 0;

        bool operator==(const Iterator &other) const { return index == other.index; }
        bool operator!=(const Iterator &other) const { return index != other.index; }
    };

    // Lets hot loops read the common kinds directly instead of through the
    // virtual iterator.
    enum class Kind : unsigned char { UTF8, UTF32, Substring, SingleCharacter, Other };

    virtual ~StringStorage() = default;

    virtual unsigned long long length() const = 0;
    virtual Iterator begin() const = 0;
    virtual Iterator end() const = 0;
    virtual void iterateOverCodepoints(Iterator &iterator, long long step) const = 0;
    virtual bool isMutable() const = 0;
    virtual void replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                          const StringStorage *source) = 0;

    Kind kind() const { return _kind; }

protected:
    explicit StringStorage(Kind kind) : _kind(kind) {}
    StringStorage(const StringStorage &) = delete;
    StringStorage &operator=(const StringStorage &) = delete;

private:
    const Kind _kind;
};

// Validated UTF-8 bytes, NUL-terminated.
class UTF8StringStorage final : public StringStorage {
public:
    UTF8StringStorage() : StringStorage(Kind::UTF8) {}
    ~UTF8StringStorage() override;

    unsigned long long length() const override { return _codepointCount; }
    Iterator begin() const override;
    Iterator end() const override;
    void iterateOverCodepoints(Iterator &iterator, long long step) const override;
    bool isMutable() const override { return false; }
    void replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                  const StringStorage *source) override;

    bool loadBytes(const void *bytes, size_t count);
    // Takes `count` bytes that `fill` writes straight into the storage's
    // block, each of them ASCII (no pass checks them again); when `fill`
    // answers false the storage is left empty and false is answered.
    bool loadASCII(size_t count, const std::function<bool(char *)> &fill);
    bool loadFromStorage(const StringStorage &other);
    static bool validateUTF8(const void *bytes, size_t count, unsigned long long &codepointCount);

    const char *bytes() const { return _bytes ? _bytes : ""; }
    unsigned long long byteLength() const { return _byteLength; }

    // True when every codepoint is one byte, so that index and byte offset agree.
    bool isASCII() const { return _byteLength == _codepointCount; }
    // True when no sequence is overlong: equal texts then have equal bytes, and
    // byte order is codepoint order.
    bool isShortestForm() const { return _shortestForm; }
    // Byte offset of the codepoint at index (index <= length).
    unsigned long long positionOfIndex(unsigned long long index) const;

private:
    void dropCheckpoints();
    const unsigned long long *checkpoints() const;

    char *_bytes = nullptr;
    unsigned long long _codepointCount = 0;
    unsigned long long _byteLength = 0;
    bool _shortestForm = true;
    // Byte offsets of every kCheckpointStride-th codepoint, built on the first
    // long jump through non-ASCII text, so that indexing is not a walk from 0.
    mutable std::atomic<unsigned long long *> _checkpoints{nullptr};
};

// A growable array of codepoints: the only kind that changes in place.
class UTF32StringStorage final : public StringStorage {
public:
    UTF32StringStorage() : StringStorage(Kind::UTF32) {}
    ~UTF32StringStorage() override;

    unsigned long long length() const override { return _count; }
    Iterator begin() const override;
    Iterator end() const override;
    void iterateOverCodepoints(Iterator &iterator, long long step) const override;
    bool isMutable() const override { return true; }
    void replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                  const StringStorage *source) override;

    void setCodepoints(const char32_t *codepoints, size_t count);
    bool loadFromStorage(const StringStorage &other);

    char32_t *codepoints() { return _codepoints ? _codepoints : emptyBuffer(); }
    const char32_t *codepoints() const { return _codepoints ? _codepoints : emptyBuffer(); }
    unsigned long long capacity() const { return _capacity; }

    // Makes room for at least the given number of codepoints (terminator apart).
    void reserve(unsigned long long count);

    // Appends one codepoint when there is room for it; false when the array
    // must grow first (replaceCodepointsInRange does that).
    bool appendCodepointInPlace(char32_t codepoint)
    {
        if (_count + 2 > _capacity)
            return false;
        _codepoints[_count++] = codepoint;
        _codepoints[_count] = 0;
        return true;
    }

private:
    static char32_t *emptyBuffer();

    char32_t *_codepoints = nullptr;
    unsigned long long _capacity = 0; // slots, terminator included
    unsigned long long _count = 0;
};

// A window over another storage, which is never itself a window.
class SubstringStorage final : public StringStorage {
public:
    SubstringStorage() : StringStorage(Kind::Substring) {}

    void init(const String &string, unsigned long long location, unsigned long long length);

    unsigned long long length() const override { return _length; }
    Iterator begin() const override;
    Iterator end() const override;
    void iterateOverCodepoints(Iterator &iterator, long long step) const override;
    bool isMutable() const override { return false; }
    void replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                  const StringStorage *source) override;

    const std::shared_ptr<StringStorage> &base() const { return _base; }
    unsigned long long location() const { return _location; }

private:
    std::shared_ptr<StringStorage> _base;
    unsigned long long _length = 0;
    unsigned long long _location = 0;
};

// One codepoint, made on the stack to insert a codepoint (or nothing).
class SingleCharacterStorage final : public StringStorage {
public:
    explicit SingleCharacterStorage(char32_t codepoint = 0)
        : StringStorage(Kind::SingleCharacter), _codepoint(codepoint)
    {}

    unsigned long long length() const override { return 1; }
    Iterator begin() const override;
    Iterator end() const override;
    void iterateOverCodepoints(Iterator &iterator, long long step) const override;
    bool isMutable() const override { return false; }
    void replaceCodepointsInRange(const Range &range, const Iterator &from, const Iterator &to,
                                  const StringStorage *source) override;

    char32_t codepoint() const { return _codepoint; }

private:
    char32_t _codepoint;
};

namespace textdetail {

// Decodes a sequence of bytes that passed the structure check (same arithmetic
// as decodeUTF8Codepoint).
inline char32_t decodeValidated(const unsigned char *p, unsigned &length)
{
    unsigned char lead = p[0];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        length = 2;
        return (char32_t)(((unsigned)lead << 6) + p[1] - 0x3080u);
    }
    if (lead < 0xF0) {
        length = 3;
        return (char32_t)(((((unsigned)lead << 6) + p[1]) << 6) + p[2] - 0xE2080u);
    }
    length = 4;
    return (char32_t)(((((((unsigned)lead << 6) + p[1]) << 6) + p[2]) << 6) + p[3] - 0x3C82080u);
}

// Calls f(codepoint) for the codepoints [from, from + count) of the storage, in
// order, until f returns false. Returns false when f stopped the walk.
template <typename F>
bool forEachCodepoint(const StringStorage *storage, unsigned long long from, unsigned long long count, F &&f)
{
    if (!storage || count == 0)
        return true;
    switch (storage->kind()) {
    case StringStorage::Kind::UTF32: {
        const char32_t *p = static_cast<const UTF32StringStorage *>(storage)->codepoints() + from;
        for (unsigned long long i = 0; i < count; ++i)
            if (!f(p[i]))
                return false;
        return true;
    }
    case StringStorage::Kind::UTF8: {
        auto *u = static_cast<const UTF8StringStorage *>(storage);
        const unsigned char *p = (const unsigned char *)u->bytes() + u->positionOfIndex(from);
        if (u->isASCII()) {
            for (unsigned long long i = 0; i < count; ++i)
                if (!f((char32_t)p[i]))
                    return false;
            return true;
        }
        for (unsigned long long i = 0; i < count; ++i) {
            unsigned length;
            char32_t c = decodeValidated(p, length);
            p += length;
            if (!f(c))
                return false;
        }
        return true;
    }
    case StringStorage::Kind::Substring: {
        auto *s = static_cast<const SubstringStorage *>(storage);
        return forEachCodepoint(s->base().get(), from + s->location(), count, f);
    }
    case StringStorage::Kind::SingleCharacter:
        return f(static_cast<const SingleCharacterStorage *>(storage)->codepoint());
    default: {
        StringStorage::Iterator it = storage->begin();
        storage->iterateOverCodepoints(it, (long long)from);
        for (unsigned long long i = 0; i < count; ++i) {
            if (!f(it.codepoint))
                return false;
            storage->iterateOverCodepoints(it, 1);
        }
        return true;
    }
    }
}

} // namespace textdetail

} // namespace zkc
