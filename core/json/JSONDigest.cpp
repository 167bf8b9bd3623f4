#include "core/json/JSONDigest.h"

#include <cstring>
#include <string_view>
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

    void bytes(std::string_view text)
    {
        word(text.size());
        size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, text.data() + at, 8);
            word(chunk);
        }
        if (at < text.size()) {
            uint64_t chunk = 0;
            std::memcpy(&chunk, text.data() + at, text.size() - at);
            word(chunk);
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

// Tags of the kinds of node, folded in before each node's content.
enum : uint64_t {
    kAbsent = 0xA1,
    kInteger,
    kDouble,
    kString,
    kNull,
    kFalse,
    kTrue,
    kDictionary,
    kArray,
};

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
        if (auto *number = dynamic_cast<const JSONNumber *>(node)) {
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
        if (auto *text = dynamic_cast<const JSONString *>(node)) {
            stream.word(kString);
            stream.bytes(utf8Bytes(text->string, kept));
            return;
        }
        break;
    case JSONTypeNull:
        stream.word(kNull);
        return;
    case JSONTypeBoolean:
        if (auto *value = dynamic_cast<const JSONBoolean *>(node)) {
            stream.word(value->value ? kTrue : kFalse);
            return;
        }
        break;
    case JSONTypeDictionary:
        if (auto *dictionary = dynamic_cast<const JSONDictionary *>(node)) {
            stream.word(kDictionary);
            stream.word(dictionary->dictionary.size());
            for (const auto &[name, value] : dictionary->dictionary) {
                stream.bytes(utf8Bytes(name, kept));
                digestNode(stream, value.get(), kept);
            }
            return;
        }
        break;
    case JSONTypeArray:
        if (auto *array = dynamic_cast<const JSONArray *>(node)) {
            stream.word(kArray);
            stream.word(array->array.size());
            for (const auto &element : array->array) {
                digestNode(stream, element.get(), kept);
            }
            return;
        }
        break;
    default:
        break;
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

} // namespace zkc
