#include "core/blob/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zkc {

namespace {

#if defined(__x86_64__)

// One step of folding: the 128 bits of x carried 128 (or 512) bits further
// by multiplying each half by its constant, added to the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i crcFold(__m128i x, __m128i constants, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The checksum state (the inverted CRC) after the blocks: length is a
// multiple of 16 and at least 64. Four lanes of 128 bits are folded 512 bits
// at a time, then into one lane, which is reduced to 64 and then, by Barrett
// reduction, to 32 bits (the method of Gopal et al., "Fast CRC Computation
// for Generic Polynomials Using PCLMULQDQ Instruction", Intel 2009; the
// constants are powers of x modulo the bit-reflected polynomial 0x1DB710641,
// and its Barrett constant).
__attribute__((target("pclmul,sse4.1"))) uint32_t crcFoldBlocks(uint32_t state, const uint8_t *p, size_t length)
{
    const __m128i by512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i by128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i by64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    auto load = [](const uint8_t *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = crcFold(x1, by512, load(p));
        x2 = crcFold(x2, by512, load(p + 16));
        x3 = crcFold(x3, by512, load(p + 32));
        x4 = crcFold(x4, by512, load(p + 48));
    }
    x1 = crcFold(x1, by128, x2);
    x1 = crcFold(x1, by128, x3);
    x1 = crcFold(x1, by128, x4);
    for (; length >= 16; p += 16, length -= 16)
        x1 = crcFold(x1, by128, load(p));

    // 128 bits to 64.
    __m128i t = _mm_clmulepi64_si128(x1, by128, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00);
    x1 = _mm_xor_si128(x1, t);
    // 64 bits to 32.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool crcFoldingAvailable()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

uint32_t crc32(uint32_t crc, const void *bytes, size_t length)
{
    const auto *p = static_cast<const uint8_t *>(bytes);
#if defined(__x86_64__)
    if (length >= 64 && crcFoldingAvailable()) {
        size_t blocks = length & ~size_t(15);
        crc = ~crcFoldBlocks(~crc, p, blocks);
        p += blocks;
        length -= blocks;
    }
#endif
    if (length > 0)
        crc = static_cast<uint32_t>(crc32_z(crc, p, length));
    return crc;
}

} // namespace zkc
