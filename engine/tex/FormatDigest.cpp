#include "engine/tex/FormatDigest.h"

#include <algorithm>
#include <cstring>

namespace zkt {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

inline uint64_t rotl(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}
inline uint64_t word64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t word32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t mixIn(uint64_t lane, uint64_t input)
{
    return rotl(lane + input * kPrime2, 31) * kPrime1;
}
inline uint64_t fold(uint64_t acc, uint64_t lane)
{
    return (acc ^ mixIn(0, lane)) * kPrime1 + kPrime4;
}

// The bytes after the last whole stripe of 32, and the final avalanche.
uint64_t finalMix(uint64_t h, const unsigned char *p, const unsigned char *end)
{
    for (; p + 8 <= end; p += 8)
        h = rotl(h ^ mixIn(0, word64(p)), 27) * kPrime1 + kPrime4;
    if (p + 4 <= end) {
        h = rotl(h ^ (uint64_t(word32(p)) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; p++)
        h = rotl(h ^ (uint64_t(*p) * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

} // namespace

// Four lanes over 32-byte stripes, then the tail, then a final avalanche:
// every input bit reaches every output bit.
uint64_t formatDigest(std::string_view bytes, const std::function<void(size_t read)> &doneWith)
{
    constexpr size_t kReportEvery = size_t(2) << 20;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    const unsigned char *end = p + n;
    uint64_t h;
    if (n >= 32) {
        uint64_t a = kPrime1 + kPrime2, b = kPrime2, c = 0, d = 0 - kPrime1;
        const unsigned char *last = end - 32;
        const unsigned char *report = doneWith ? p + kReportEvery : end;
        do {
            if (p >= report) {
                doneWith(size_t(p - reinterpret_cast<const unsigned char *>(bytes.data())));
                report = p + kReportEvery;
            }
            a = mixIn(a, word64(p));
            b = mixIn(b, word64(p + 8));
            c = mixIn(c, word64(p + 16));
            d = mixIn(d, word64(p + 24));
            p += 32;
        } while (p <= last);
        h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
        h = fold(fold(fold(fold(h, a), b), c), d);
    } else {
        h = kPrime5;
    }
    h += uint64_t(n);
    return finalMix(h, p, end);
}

FormatDigester::FormatDigester() : _lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void FormatDigester::stripe(const unsigned char *p)
{
    _lanes[0] = mixIn(_lanes[0], word64(p));
    _lanes[1] = mixIn(_lanes[1], word64(p + 8));
    _lanes[2] = mixIn(_lanes[2], word64(p + 16));
    _lanes[3] = mixIn(_lanes[3], word64(p + 24));
}

void FormatDigester::add(std::string_view part)
{
    if (part.empty())
        return;
    const auto *p = reinterpret_cast<const unsigned char *>(part.data());
    size_t n = part.size();
    _total += n;
    // Whole stripes as they come; what is left of one waits for the next
    // part (or is the tail).
    if (_pendingSize > 0) {
        size_t take = std::min(n, sizeof _pending - _pendingSize);
        std::memcpy(_pending + _pendingSize, p, take);
        _pendingSize += take;
        p += take;
        n -= take;
        if (_pendingSize < sizeof _pending)
            return;
        stripe(_pending);
        _pendingSize = 0;
    }
    for (; n >= 32; p += 32, n -= 32)
        stripe(p);
    if (n > 0)
        std::memcpy(_pending, p, n);
    _pendingSize = n;
}

uint64_t FormatDigester::finish() const
{
    uint64_t h;
    if (_total >= 32) {
        const uint64_t a = _lanes[0], b = _lanes[1], c = _lanes[2], d = _lanes[3];
        h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
        h = fold(fold(fold(fold(h, a), b), c), d);
    } else {
        h = kPrime5;
    }
    h += _total;
    return finalMix(h, _pending, _pending + _pendingSize);
}

void appendFormatDigest(std::string &bytes)
{
    uint64_t digest = formatDigest(bytes);
    bytes.append(reinterpret_cast<const char *>(&digest), kFormatDigestSize);
}

bool checkFormatDigest(std::string_view bytes, std::string_view &body, const std::function<void(size_t read)> &doneWith)
{
    if (bytes.size() < kFormatDigestSize)
        return false;
    std::string_view content = bytes.substr(0, bytes.size() - kFormatDigestSize);
    uint64_t stored;
    std::memcpy(&stored, bytes.data() + content.size(), kFormatDigestSize);
    if (stored != formatDigest(content, doneWith))
        return false;
    body = content;
    return true;
}

} // namespace zkt
