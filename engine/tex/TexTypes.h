#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/tex/TexConstants.h"
#include "engine/tex/TexStrings.h"

namespace zkt {

// A pointer into dynamic memory, an eqtb location, a string number or a token.
using halfword = int32_t;
using pointer = int32_t;
using str_number = int32_t;
using quarterword = uint16_t;
using scaled = int32_t;
using small_number = int32_t;

// The two halves of a memory word: `rh` (link) in bytes 0-3, `lh` (info) in
// bytes 4-7, where `b0` (type) and `b1` (subtype) overlay `lh`.
struct two_halves {
    int32_t rh;
    union {
        int32_t lh;
        struct {
            quarterword b0;
            quarterword b1;
        };
    };
};

struct four_quarters {
    quarterword b0, b1, b2, b3;
};

// One word of TeX's memory, of eqtb and of the save stack: eight bytes.
union memory_word {
    two_halves hh;
    four_quarters qqqq;
    int32_t cint;
    scaled sc;
    double gr;
    uint64_t raw;
};
static_assert(sizeof(memory_word) == 8);
static_assert(std::is_trivially_copyable_v<memory_word>);

// Tokens: cmd * 2^21 + chr for characters, cs_token_flag + p for control
// sequences.
constexpr int32_t makeToken(int32_t cmd, int32_t chr)
{
    return (cmd << 21) + chr;
}
constexpr int32_t tokenCommand(int32_t t)
{
    return t >> 21;
}
constexpr int32_t tokenCharacter(int32_t t)
{
    return t & 0x1FFFFF;
}
constexpr bool isControlSequenceToken(int32_t t)
{
    return t > 0x1FFFFFE;
}
constexpr int32_t tokenControlSequence(int32_t t)
{
    return t - 0x1FFFFFF;
}

// An open file of the engine: an opaque handle owned by the file services.
using TexFile = void *;

} // namespace zkt
