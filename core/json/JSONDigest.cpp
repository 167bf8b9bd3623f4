#include "core/json/JSONDigest.h"

#include <cstring>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/text/StringBytes.h"

namespace zkc {

namespace {

// Two lanes, each folding every word in with a full 64x64->128-bit product
// of distinct odd constants, so that a change of any bit spreads over both.
class DigestStream {
public:
    void word(uint64_t value)
    {
        _first = fold(_first ^ value, 0x9E3779B97F4A7C15ULL);
        _second = fold(_second + rotate(value, 29), 0xC2B2AE3D27D4EB4FULL) ^ _first;
    }

    // A text with a tag (below 16) told apart from every other tag's texts.
    // Texts of up to seven bytes (most names and ids) take one word: the
    // bytes, the length in the top byte's low bits and the tag in its high
    // ones; longer ones their length and tag first, then eight bytes a word.
    void text(std::string_view bytes, uint64_t tag)
    {
        size_t length = bytes.size();
        const char *data = bytes.data();
        if (length < 8) {
            // Loads of fixed sizes that together hold every byte (given the
            // length, which the word holds too).
            uint64_t chunk = 0;
            if (length >= 4) {
                chunk = load32(data) | (static_cast<uint64_t>(load32(data + length - 4)) << (8 * (length - 4)));
            } else if (length > 0) {
                chunk = static_cast<uint64_t>(static_cast<unsigned char>(data[0])) |
                        (static_cast<uint64_t>(static_cast<unsigned char>(data[length / 2])) << 8) |
                        (static_cast<uint64_t>(static_cast<unsigned char>(data[length - 1])) << 16);
            }
            word(chunk | (static_cast<uint64_t>(length) << 56) | (tag << 60));
            return;
        }
        word((static_cast<uint64_t>(length) << 8) | 0x80 | tag);
        size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            word(load64(data + at));
        }
        if (at < length) {
            // The last eight bytes, overlapping those before.
            word(load64(data + length - 8));
        }
    }

    void refuse() { _refused = true; }
    bool refused() const { return _refused; }

    JSONDigest finish()
    {
        word(0x165667B19E3779F9ULL);
        return JSONDigest{_first, _second ^ fold(_first, 0xD6E8FEB86659FD93ULL)};
    }

private:
    static uint32_t load32(const char *at)
    {
        uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    static uint64_t load64(const char *at)
    {
        uint64_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    static uint64_t rotate(uint64_t value, int count) { return (value << count) | (value >> (64 - count)); }
    static uint64_t fold(uint64_t value, uint64_t constant)
    {
        unsigned __int128 product = static_cast<unsigned __int128>(value) * constant;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }

    uint64_t _first = 0x243F6A8885A308D3ULL;
    uint64_t _second = 0x13198A2E03707344ULL;
    bool _refused = false;
};

// Tags of the kinds of node, folded in before each node's content (texts
// carry theirs in their first word).
enum : uint64_t {
    kMemberName = 1,
    kString = 2,
    kAbsent = 0xA1,
    kInteger,
    kDouble,
    kNull,
    kFalse,
    kTrue,
    kDictionary,
    kArray,
    kText = 15,
};

// The node as exactly this class (the parser's and the writers' own), or
// none: a cast by the exact type costs far less than a dynamic one, which
// is left for subclasses.
template <typename T>
const T *as(const JSONObject *node)
{
    if (typeid(*node) == typeid(T)) {
        return static_cast<const T *>(node);
    }
    return dynamic_cast<const T *>(node);
}

void digestNode(DigestStream &stream, const JSONObject *node, std::vector<std::shared_ptr<UTF8StringStorage>> &kept)
{
    if (stream.refused()) {
        return;
    }
    if (!node) {
        stream.word(kAbsent);
        return;
    }
    switch (node->type()) {
    case JSONTypeNumber:
        if (auto *number = as<JSONNumber>(node)) {
            if (number->isInteger()) {
                stream.word(kInteger);
                stream.word(static_cast<uint64_t>(number->integerValue));
            } else {
                uint64_t bits;
                std::memcpy(&bits, &number->doubleValue, sizeof bits);
                stream.word(kDouble);
                stream.word(bits);
            }
            return;
        }
        break;
    case JSONTypeString:
        if (auto *text = as<JSONString>(node)) {
            stream.text(utf8Bytes(text->string, kept), kString);
            return;
        }
        break;
    case JSONTypeNull: stream.word(kNull); return;
    case JSONTypeBoolean:
        if (auto *value = as<JSONBoolean>(node)) {
            stream.word(value->value ? kTrue : kFalse);
            return;
        }
        break;
    case JSONTypeDictionary:
        if (auto *dictionary = as<JSONDictionary>(node)) {
            stream.word(kDictionary ^ (static_cast<uint64_t>(dictionary->dictionary.size()) << 8));
            for (const auto &[name, value] : dictionary->dictionary) {
                stream.text(utf8Bytes(name, kept), kMemberName);
                digestNode(stream, value.get(), kept);
            }
            return;
        }
        break;
    case JSONTypeArray:
        if (auto *array = as<JSONArray>(node)) {
            stream.word(kArray ^ (static_cast<uint64_t>(array->array.size()) << 8));
            for (const auto &element : array->array) {
                digestNode(stream, element.get(), kept);
            }
            return;
        }
        break;
    default: break;
    }
    // A node of a class this digest does not know: its content cannot be
    // told, so the tree has no digest.
    stream.refuse();
}

} // namespace

bool jsonDigest(const JSONObject *node, JSONDigest &digest)
{
    DigestStream stream;
    std::vector<std::shared_ptr<UTF8StringStorage>> kept;
    digestNode(stream, node, kept);
    if (stream.refused()) {
        return false;
    }
    digest = stream.finish();
    return true;
}

namespace {

uint64_t loadWord(const char *at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The 128-bit product of two words folded to one.
uint64_t multiplyFold(uint64_t left, uint64_t right)
{
    unsigned __int128 product = static_cast<unsigned __int128>(left) * right;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

} // namespace

JSONDigest jsonTextDigest(std::string_view text)
{
    DigestStream stream;
    stream.word(0x7E57ULL << 48);
    if (text.size() < 128) {
        stream.text(text, kText);
        return stream.finish();
    }
    // Long texts thirty-two bytes a step, in two lanes that each fold a pair
    // of words (each with the lane's state and a constant of its own) with
    // one product; the lanes and the last bytes then go into the stream.
    stream.word((static_cast<uint64_t>(text.size()) << 8) | 0x40 | kText);
    const char *data = text.data();
    size_t length = text.size();
    uint64_t left = 0xA0761D6478BD642FULL;
    uint64_t right = 0xE7037ED1A0B428DBULL;
    size_t at = 0;
    for (; at + 32 <= length; at += 32) {
        uint64_t leftState = left;
        uint64_t rightState = right;
        left = multiplyFold(loadWord(data + at) ^ leftState ^ 0x8EBC6AF09C88C6E3ULL,
                            loadWord(data + at + 8) ^ ((leftState << 32) | (leftState >> 32)) ^ 0x589965CC75374CC3ULL);
        right =
            multiplyFold(loadWord(data + at + 16) ^ rightState ^ 0x1D8E4E27C47D124FULL,
                         loadWord(data + at + 24) ^ ((rightState << 32) | (rightState >> 32)) ^ 0xD6E8FEB86659FD93ULL);
    }
    stream.word(left);
    stream.word(right);
    // The last thirty-two bytes, overlapping those before.
    for (size_t tail = length - 32; tail < length; tail += 8) {
        stream.word(loadWord(data + tail));
    }
    return stream.finish();
}

} // namespace zkc
