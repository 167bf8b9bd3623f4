#pragma once

// A 128-bit digest of a JSON tree's content: two trees with the same digest
// read the same (the same kinds, numbers, texts, members and elements, in
// the same order), up to a chance collision of two unrelated trees. For
// telling cheaply whether a part of a document is the one read before; not
// a cryptographic hash.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/json/JSONObject.h"

namespace zkc {

struct JSONDigest {
    uint64_t first = 0;
    uint64_t second = 0;

    bool operator==(const JSONDigest &other) const { return first == other.first && second == other.second; }
    bool operator!=(const JSONDigest &other) const { return !(*this == other); }
};

// The digest of the tree under `node` (an empty pointer has one too); false
// when the tree holds a node of a class other than this header's, whose
// content cannot be told. An integer and a double of the same value differ,
// as they read differently.
bool jsonDigest(const JSONObject *node, JSONDigest &digest);

// The digest of a text's bytes as they stand (never equal to a tree's but
// by chance): equal texts read as equal trees, while equal trees may have
// texts that differ in space, order or escapes.
JSONDigest jsonTextDigest(std::string_view text);

} // namespace zkc

template <>
struct std::hash<zkc::JSONDigest> {
    size_t operator()(const zkc::JSONDigest &digest) const { return static_cast<size_t>(digest.first); }
};
