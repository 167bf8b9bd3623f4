#include "core/text/String.h"

#include "core/text/StringReport.h"

#include <charconv>
#include <cstring>
#include <mutex>

namespace zkc {

namespace {

// Storage kinds as convertStorage numbers them.
bool isUTF8(const std::shared_ptr<StringStorage> &s)
{
    return s && s->kind() == StringStorage::Kind::UTF8;
}
bool isUTF32(const std::shared_ptr<StringStorage> &s)
{
    return s && s->kind() == StringStorage::Kind::UTF32;
}

// Reads the whole text of a storage as contiguous UTF-8 when it already is
// (a UTF-8 storage, or a window on one), without converting anything.
bool contiguousUTF8(const StringStorage *s, const unsigned char *&bytes, unsigned long long &byteLength, bool &shortest)
{
    if (!s)
        return false;
    if (s->kind() == StringStorage::Kind::UTF8) {
        auto *u = static_cast<const UTF8StringStorage *>(s);
        bytes = (const unsigned char *)u->bytes();
        byteLength = u->byteLength();
        shortest = u->isShortestForm();
        return true;
    }
    if (s->kind() == StringStorage::Kind::Substring) {
        auto *w = static_cast<const SubstringStorage *>(s);
        const StringStorage *base = w->base().get();
        if (base->kind() != StringStorage::Kind::UTF8)
            return false;
        auto *u = static_cast<const UTF8StringStorage *>(base);
        unsigned long long start = u->positionOfIndex(w->location());
        unsigned long long end = u->positionOfIndex(w->location() + w->length());
        bytes = (const unsigned char *)u->bytes() + start;
        byteLength = end - start;
        shortest = u->isShortestForm();
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

String::String(const char *text)
{
    if (text && *text)
        loadDataToUTF8Storage(text, std::strlen(text));
}

String::String(const char *bytes, size_t length)
{
    if (!bytes || length == 0)
        return;
    if (length == (size_t)-1)
        length = std::strlen(bytes);
    loadDataToUTF8Storage(bytes, length);
}

String::String(const std::string &text)
{
    if (!text.empty())
        loadDataToUTF8Storage(text.data(), text.size());
}

String::String(double value)
{
    // Fixed notation with six decimals, as std::to_string gives it, but
    // without the C library's locale: the decimal separator is always ".".
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    size_t length = result.ptr - buffer;
    if (std::memchr(buffer, '.', length)) {
        while (length > 0 && buffer[length - 1] == '0')
            --length;
        if (length > 0 && buffer[length - 1] == '.')
            --length;
    }
    loadDataToUTF8Storage(buffer, length);
}

String::String(long long value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    loadDataToUTF8Storage(buffer, result.ptr - buffer);
}

String::String(long value) : String((long long)value) {}
String::String(int value) : String((long long)value) {}

String::String(unsigned long long value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    loadDataToUTF8Storage(buffer, result.ptr - buffer);
}

String::String(unsigned long value) : String((unsigned long long)value) {}
String::String(unsigned int value) : String((unsigned long long)value) {}

String::String(char32_t codepoint)
{
    loadDataToUTF32Storage(&codepoint, 1);
}

bool String::loadDataToUTF8Storage(const void *bytes, size_t count)
{
    if (count == 0) {
        storage.reset();
        return true;
    }
    auto utf8 = std::make_shared<UTF8StringStorage>();
    if (utf8->loadBytes(bytes, count)) {
        storage = std::move(utf8);
        return true;
    }
    storage.reset();
    textdetail::logInvalidUTF8("String::loadDataToUTF8Storage: loading from invalid UTF-8, setting empty string",
                               (const unsigned char *)bytes, count);
    return false;
}

bool String::loadDataToUTF32Storage(const char32_t *codepoints, size_t count)
{
    if (count == 0) {
        storage.reset();
        return true;
    }
    auto utf32 = std::make_shared<UTF32StringStorage>();
    utf32->setCodepoints(codepoints, count);
    storage = std::move(utf32);
    return true;
}

// ---------------------------------------------------------------------------
// Storage views

std::shared_ptr<UTF8StringStorage> String::utf8Storage() const
{
    if (isUTF8(storage))
        return std::static_pointer_cast<UTF8StringStorage>(storage);
    auto utf8 = std::make_shared<UTF8StringStorage>();
    if (storage)
        utf8->loadFromStorage(*storage);
    else
        utf8->loadBytes("", 0);
    return utf8;
}

std::shared_ptr<UTF32StringStorage> String::utf32Storage() const
{
    if (isUTF32(storage))
        return std::static_pointer_cast<UTF32StringStorage>(storage);
    auto utf32 = std::make_shared<UTF32StringStorage>();
    if (storage)
        utf32->loadFromStorage(*storage);
    else
        utf32->setCodepoints(nullptr, 0);
    return utf32;
}

void String::convertStorage(int kind) const
{
    if (kind == 0 || kind == 1)
        storage = utf8Storage();
    else if (kind == 2 || kind == 3)
        storage = utf32Storage();
}

// ---------------------------------------------------------------------------
// Access

char32_t String::codepointAtIndexSlow(unsigned long long index) const
{
    const StringStorage *s = storage.get();
    if (!s)
        return 0; // no text: nothing to read
    switch (s->kind()) {
    case StringStorage::Kind::SingleCharacter: return static_cast<const SingleCharacterStorage *>(s)->codepoint();
    default: {
        char32_t result = 0;
        textdetail::forEachCodepoint(s, index, 1, [&](char32_t c) {
            result = c;
            return false;
        });
        return result;
    }
    }
}

void String::iterateOverCodepoints(const Range &range,
                                   const std::function<bool(unsigned long long, char32_t)> &function) const
{
    unsigned long long offset = 0;
    textdetail::forEachCodepoint(storage.get(), (unsigned long long)range.location, range.length,
                                 [&](char32_t c) { return function(offset++, c); });
}

const char *String::cString() const
{
    if (!storage)
        return "";
    if (!isUTF8(storage))
        storage = utf8Storage();
    return static_cast<const UTF8StringStorage *>(storage.get())->bytes();
}

std::string String::stdString() const
{
    if (!storage)
        return std::string();
    if (isUTF8(storage)) {
        auto *u = static_cast<const UTF8StringStorage *>(storage.get());
        return std::string(u->bytes(), u->byteLength());
    }
    auto utf8 = utf8Storage();
    return std::string(utf8->bytes(), utf8->byteLength());
}

char32_t *String::mutableCodepoints()
{
    if (!storage) {
        static char32_t empty[1] = {0};
        empty[0] = 0;
        return empty;
    }
    makeMutable();
    return static_cast<UTF32StringStorage *>(storage.get())->codepoints();
}

char32_t *String::mutableCodepointAt(unsigned long long index)
{
    makeMutable();
    return static_cast<UTF32StringStorage *>(storage.get())->codepoints() + index;
}

// ---------------------------------------------------------------------------
// Editing

void String::makeMutable()
{
    if (!storage) {
        storage = std::make_shared<UTF32StringStorage>();
        return;
    }
    if (storage.use_count() == 1 && storage->isMutable())
        return;
    auto utf32 = std::make_shared<UTF32StringStorage>();
    utf32->loadFromStorage(*storage);
    storage = std::move(utf32);
}

static inline UTF32StringStorage *mutableStorage(std::shared_ptr<StringStorage> &storage)
{
    return static_cast<UTF32StringStorage *>(storage.get());
}

void String::append(const String &other)
{
    if (!storage) {
        storage = other.storage;
        return;
    }
    if (!other.storage)
        return;
    // Hold the other's storage: it may be this string's own.
    std::shared_ptr<StringStorage> source = other.storage;
    if (source == storage) {
        makeMutable();
        source = storage;
    } else {
        makeMutable();
    }
    UTF32StringStorage *s = mutableStorage(storage);
    unsigned long long end = s->length();
    unsigned long long n = source->length();
    StringStorage::Iterator from, to;
    to.index = n;
    if (source->kind() == StringStorage::Kind::Other) {
        from = source->begin();
        to = source->end();
    }
    s->replaceCodepointsInRange(Range((long long)end, 0), from, to, source.get());
}

void String::appendCodepointSlow(char32_t codepoint)
{
    makeMutable();
    if (static_cast<UTF32StringStorage *>(storage.get())->appendCodepointInPlace(codepoint))
        return;
    SingleCharacterStorage single(codepoint);
    UTF32StringStorage *s = mutableStorage(storage);
    s->replaceCodepointsInRange(Range((long long)s->length(), 0), single.begin(), single.end(), &single);
}

void String::replaceCodepointsInRange(unsigned long long location, unsigned long long length, const String &other)
{
    std::shared_ptr<StringStorage> source = other.storage;
    makeMutable();
    UTF32StringStorage *s = mutableStorage(storage);
    if (!source || source->length() == 0) {
        SingleCharacterStorage nothing;
        StringStorage::Iterator b = nothing.begin();
        s->replaceCodepointsInRange(Range((long long)location, length), b, b, &nothing);
        return;
    }
    StringStorage::Iterator from, to;
    to.index = source->length();
    if (source->kind() == StringStorage::Kind::Other) {
        from = source->begin();
        to = source->end();
    }
    s->replaceCodepointsInRange(Range((long long)location, length), from, to, source.get());
}

void String::removeCodepointsInRange(unsigned long long location, unsigned long long length)
{
    replaceCodepointsInRange(location, length, String());
}

void String::truncateAtIndex(unsigned long long index)
{
    unsigned long long n = this->length();
    replaceCodepointsInRange(index, index <= n ? n - index : (unsigned long long)-1, String());
}

void String::removeFirstCodepoints(unsigned long long count)
{
    replaceCodepointsInRange(0, count, String());
}

void String::replaceRange(const Range &range, const String &other)
{
    replaceCodepointsInRange((unsigned long long)range.location, range.length, other);
}

void String::appendPathComponent(const String &component)
{
    makeMutable();
    if (length() == 0) {
        storage = component.storage;
        return;
    }
    if (component.length() == 0)
        return;
    bool lastSlash = codepointAtIndex(length() - 1) == U'/';
    bool firstSlash = component.codepointAtIndex(0) == U'/';
    if (lastSlash && firstSlash) {
        append(component.substringFromIndex(1));
    } else if (!lastSlash && !firstSlash) {
        appendCodepoint(U'/');
        append(component);
    } else {
        append(component);
    }
}

String String::join(const std::vector<String> &strings, const String &separator)
{
    String result;
    if (strings.empty())
        return result;
    unsigned long long total = 0;
    for (const String &s : strings)
        total += s.length();
    total += separator.length() * (strings.size() - 1);
    bool first = true;
    for (const String &s : strings) {
        if (!first)
            result.append(separator);
        else if (total > 0 && strings.size() > 1) {
            result.makeMutable();
            static_cast<UTF32StringStorage *>(result.storage.get())->reserve(total);
        }
        first = false;
        result.append(s);
    }
    return result;
}

String String::pathWithComponents(const std::vector<String> &components)
{
    static std::once_flag once;
    static String *separator;
    std::call_once(once, [] { separator = new String("/"); });
    return join(components, *separator);
}

String String::operator+(const String &other) const
{
    String result = *this;
    result.append(other);
    return result;
}

// ---------------------------------------------------------------------------
// Comparison, order and hash

bool String::operator==(const String &other) const
{
    unsigned long long n = length();
    if (n != other.length())
        return false;
    if (n == 0 || storage == other.storage)
        return true;
    const unsigned char *a, *b;
    unsigned long long la, lb;
    bool sa, sb;
    if (contiguousUTF8(storage.get(), a, la, sa) && contiguousUTF8(other.storage.get(), b, lb, sb) && sa && sb)
        return la == lb && std::memcmp(a, b, la) == 0;
    const StringStorage *o = other.storage.get();
    if (o->kind() == StringStorage::Kind::UTF32 && storage->kind() == StringStorage::Kind::UTF32)
        return std::memcmp(static_cast<const UTF32StringStorage *>(o)->codepoints(),
                           static_cast<const UTF32StringStorage *>(storage.get())->codepoints(),
                           n * sizeof(char32_t)) == 0;
    if (o->kind() == StringStorage::Kind::UTF32) {
        const char32_t *p = static_cast<const UTF32StringStorage *>(o)->codepoints();
        return textdetail::forEachCodepoint(storage.get(), 0, n, [&](char32_t c) { return c == *p++; });
    }
    if (storage->kind() == StringStorage::Kind::UTF32) {
        const char32_t *p = static_cast<const UTF32StringStorage *>(storage.get())->codepoints();
        return textdetail::forEachCodepoint(o, 0, n, [&](char32_t c) { return c == *p++; });
    }
    StringStorage::Iterator it = o->begin();
    return textdetail::forEachCodepoint(storage.get(), 0, n, [&](char32_t c) {
        bool same = c == it.codepoint;
        o->iterateOverCodepoints(it, 1);
        return same;
    });
}

bool String::operator==(const char *text) const
{
    if (!storage)
        return text == nullptr || *text == 0;
    size_t available = text ? std::strlen(text) : 0;
    const unsigned char *bytes;
    unsigned long long byteLength;
    bool shortest;
    if (text && contiguousUTF8(storage.get(), bytes, byteLength, shortest) && byteLength == available &&
        std::memcmp(bytes, text, available) == 0)
        return true;
    // Every code point takes one to four bytes of UTF-8.
    unsigned long long count = storage->length();
    if (count > available || count * 4 < available)
        return false;
    const unsigned char *p = (const unsigned char *)text;
    bool equal = textdetail::forEachCodepoint(storage.get(), 0, count, [&](char32_t c) {
        if (available == 0)
            return false;
        char32_t d;
        size_t used;
        if (decodeUTF8Codepoint(p, available, d, used) != 0 || d != c)
            return false;
        p += used;
        available -= used;
        return true;
    });
    return equal && available == 0;
}

// Compares the codepoints of two strings of equal length n: <0, 0 or >0.
static int compareCodepoints(const StringStorage *a, const StringStorage *b, unsigned long long n)
{
    if (n == 0 || a == b)
        return 0;
    const unsigned char *pa, *pb;
    unsigned long long la, lb;
    bool sa, sb;
    if (contiguousUTF8(a, pa, la, sa) && contiguousUTF8(b, pb, lb, sb) && sa && sb) {
        // Shortest-form UTF-8 sorts by bytes as its codepoints sort.
        int c = std::memcmp(pa, pb, la < lb ? la : lb);
        if (c != 0)
            return c;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    }
    if (a->kind() == StringStorage::Kind::UTF32 && b->kind() == StringStorage::Kind::UTF32) {
        const char32_t *pa32 = static_cast<const UTF32StringStorage *>(a)->codepoints();
        const char32_t *pb32 = static_cast<const UTF32StringStorage *>(b)->codepoints();
        return std::char_traits<char32_t>::compare(pa32, pb32, n);
    }
    int result = 0;
    if (b->kind() == StringStorage::Kind::UTF32) {
        const char32_t *p = static_cast<const UTF32StringStorage *>(b)->codepoints();
        textdetail::forEachCodepoint(a, 0, n, [&](char32_t c) {
            char32_t d = *p++;
            if (c != d) {
                result = c < d ? -1 : 1;
                return false;
            }
            return true;
        });
        return result;
    }
    StringStorage::Iterator it = b->begin();
    textdetail::forEachCodepoint(a, 0, n, [&](char32_t c) {
        char32_t d = it.codepoint;
        b->iterateOverCodepoints(it, 1);
        if (c != d) {
            result = c < d ? -1 : 1;
            return false;
        }
        return true;
    });
    return result;
}

bool String::operator<(const String &other) const
{
    unsigned long long n = length(), m = other.length();
    if (n != m)
        return n < m;
    return compareCodepoints(storage.get(), other.storage.get(), n) < 0;
}

bool String::isLexicographicallyBefore(const String &other) const
{
    unsigned long long n = length(), m = other.length();
    unsigned long long common = n < m ? n : m;
    // Over shortest-form UTF-8 the comparison runs on whole buffers, which
    // gives the same answer: byte order there is dictionary order.
    int c = common > 0 ? compareCodepoints(storage.get(), other.storage.get(), common) : 0;
    if (c != 0)
        return c < 0;
    return n < m;
}

unsigned int String::hash() const
{
    uint32_t h = 0;
    if (!storage)
        return 0;
    const StringStorage *s = storage.get();
    if (s->kind() == StringStorage::Kind::UTF32) {
        const char32_t *p = static_cast<const UTF32StringStorage *>(s)->codepoints();
        for (unsigned long long i = 0, n = s->length(); i < n; ++i)
            h = (h * 0x811C9DC5u) ^ (uint32_t)p[i];
        return h;
    }
    textdetail::forEachCodepoint(s, 0, s->length(), [&](char32_t c) {
        h = (h * 0x811C9DC5u) ^ (uint32_t)c;
        return true;
    });
    return h;
}

} // namespace zkc
