#pragma once

// A 128-bit digest of a JSON tree's content: two trees with the same digest
// read the same (the same kinds, numbers, texts, members and elements, in
// the same order), up to a chance collision of two unrelated trees. For
// telling cheaply whether a part of a document is the one read before; not
// a cryptographic hash.

#include <cstdint>
#include <functional>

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

} // namespace zkc

template <> struct std::hash<zkc::JSONDigest> {
    size_t operator()(const zkc::JSONDigest &digest) const { return static_cast<size_t>(digest.first); }
};
