#include "core/text/platform/PlatformText.h"

#include <iconv.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>

#include "core/base/Data.h"
#include "core/text/String.h"

namespace zkc::platform {

namespace {

struct ExternalEncoding {
    CFStringEncoding encoding;
    const char *iconvName;
};

// clang-format off
const ExternalEncoding kExternalEncodings[] = {
    {0x00000100, "UTF-16"},      // with a byte-order mark
    {0x0C000100, "UTF-32"},      // with a byte-order mark
    {0x04000100, "UTF-7"},
    {0x00000007, "MAC-CYRILLIC"},
    {0x00000098, "MAC-UK"},
    {0x00000205, "ISO-8859-5"},  {0x00000206, "ISO-8859-6"},  {0x00000207, "ISO-8859-7"},
    {0x00000208, "ISO-8859-8"},  {0x0000020A, "ISO-8859-10"}, {0x0000020B, "ISO-8859-11"},
    {0x0000020D, "ISO-8859-13"}, {0x0000020E, "ISO-8859-14"},
    {0x00000502, "CP1251"},      {0x00000503, "CP1253"},      {0x00000504, "CP1254"},
    {0x00000505, "CP1255"},      {0x00000506, "CP1256"},      {0x00000508, "CP1258"},
    {0x00000406, "CP775"},       {0x00000413, "CP855"},       {0x00000414, "CP857"},
    {0x00000415, "CP860"},       {0x00000416, "CP861"},       {0x00000417, "CP862"},
    {0x00000418, "CP863"},       {0x00000419, "CP864"},       {0x0000041B, "CP866"},
    {0x0000041C, "CP869"},       {0x0000041D, "CP874"},       {0x00000420, "CP932"},
    {0x00000421, "CP936"},       {0x00000422, "CP949"},       {0x00000423, "CP950"},
    {0x00000632, "GB18030"},     {0x00000820, "ISO-2022-JP"}, {0x00000920, "EUC-JP"},
    {0x00000930, "EUC-CN"},      {0x00000940, "EUC-KR"},      {0x00000A01, "SHIFT_JIS"},
    {0x00000A02, "KOI8-R"},      {0x00000A03, "BIG5"},        {0x00000A08, "KOI8-U"},
};
// clang-format on

const char *iconvNameFor(CFStringEncoding encoding)
{
    for (const ExternalEncoding &entry : kExternalEncodings) {
        if (entry.encoding == encoding)
            return entry.iconvName;
    }
    return nullptr;
}

// Converts all of the input; false on any character that does not convert
// exactly.
bool convert(const char *to, const char *from, const uint8_t *bytes, size_t count, std::string &out)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t inLeft = count;
    char buffer[4096];
    bool ok = true;
    bool flushing = false;
    for (;;) {
        char *outPointer = buffer;
        size_t outLeft = sizeof buffer;
        // Once the input is used up, a null input writes the final shift state.
        size_t result = flushing ? iconv(converter, nullptr, nullptr, &outPointer, &outLeft)
                                 : iconv(converter, &in, &inLeft, &outPointer, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (result == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            ok = false; // EILSEQ: not convertible; EINVAL: cut off
            break;
        }
        if (result > 0) {
            ok = false; // converted only approximately
            break;
        }
        if (flushing)
            break;
        if (inLeft == 0)
            flushing = true;
    }
    iconv_close(converter);
    return ok;
}

} // namespace

bool isSupportedExternalEncoding(CFStringEncoding encoding)
{
    return iconvNameFor(encoding) != nullptr;
}

std::shared_ptr<Data> externalRepresentation(const String &text, CFStringEncoding encoding)
{
    const char *name = iconvNameFor(encoding);
    if (!name)
        return nullptr;
    // Text that is not valid Unicode has no faithful UTF-8 form.
    auto utf8 = dataInEncoding(text, kEncodingUTF8);
    if (!utf8)
        return nullptr;
    std::string converted;
    if (!convert(name, "UTF-8", utf8->bytes(), utf8->length(), converted))
        return nullptr;
    return std::make_shared<Data>(converted.data(), converted.size());
}

std::tuple<String, bool> stringFromExternalRepresentation(const uint8_t *bytes, size_t count, CFStringEncoding encoding)
{
    const char *name = iconvNameFor(encoding);
    if (!name)
        return {String(), false};
    if (count == 0)
        return {String(), true};
    std::string converted;
    if (!convert("UTF-8", name, bytes, count, converted))
        return {String(), false};
    return decodeBytes(reinterpret_cast<const uint8_t *>(converted.data()), converted.size(), kEncodingUTF8);
}

ExternalEncoder::ExternalEncoder(CFStringEncoding encoding)
{
    const char *name = iconvNameFor(encoding);
    if (!name)
        return;
    iconv_t converter = iconv_open(name, "UTF-8");
    if (converter != reinterpret_cast<iconv_t>(-1))
        _converter = converter;
}

ExternalEncoder::~ExternalEncoder()
{
    if (_converter)
        iconv_close(static_cast<iconv_t>(_converter));
}

bool ExternalEncoder::convert(const uint8_t *utf8, size_t count, std::string &out)
{
    if (!_converter)
        return false;
    char *in = const_cast<char *>(reinterpret_cast<const char *>(utf8));
    size_t inLeft = count;
    char buffer[4096];
    while (inLeft > 0) {
        char *outPointer = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(static_cast<iconv_t>(_converter), &in, &inLeft, &outPointer, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (result == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            return false;
        }
        // Converted only approximately.
        if (result > 0)
            return false;
    }
    return true;
}

bool ExternalEncoder::finish(std::string &out)
{
    if (!_converter)
        return false;
    for (;;) {
        char buffer[64];
        char *outPointer = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(static_cast<iconv_t>(_converter), nullptr, nullptr, &outPointer, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (result != static_cast<size_t>(-1))
            return true;
        if (errno != E2BIG)
            return false;
    }
}

long lastWordStart(const std::u16string &text)
{
    if (text.empty())
        return -1;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !words)
        return -1;
    icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
    words->setText(unicode);
    long last = -1;
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
        // The status describes the segment that ends at `end`.
        if (words->getRuleStatus() != UBRK_WORD_NONE)
            last = start;
    }
    return last;
}

String precomposedString(const String &text)
{
    if (text.length() == 0)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    std::string utf8 = text.stdString();
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    composed.toUTF8String(out);
    return String(out);
}

} // namespace zkc::platform
