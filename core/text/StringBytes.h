#pragma once

// A string's UTF-8 bytes read in place: for hot paths that look at many
// strings' bytes (tables keyed by ids, JSON text, record members) without a
// copy where the string already holds UTF-8.

#include "core/text/String.h"
#include "core/text/StringStorage.h"

#include <memory>
#include <string_view>
#include <vector>

namespace zkc {

// The string's storage when it holds UTF-8, else none.
inline const UTF8StringStorage *heldUTF8Storage(const String &text)
{
    const StringStorage *storage = text.storage.get();
    return storage && storage->kind() == StringStorage::Kind::UTF8 ? static_cast<const UTF8StringStorage *>(storage)
                                                                   : nullptr;
}

// The UTF-8 bytes of the text: its storage's own where it holds them, else
// those of a converted copy added to `kept`. Valid while the text and `kept`
// are unchanged.
inline std::string_view utf8Bytes(const String &text, std::vector<std::shared_ptr<UTF8StringStorage>> &kept)
{
    if (!text.storage) {
        return std::string_view();
    }
    if (const UTF8StringStorage *utf8 = heldUTF8Storage(text)) {
        return std::string_view(utf8->bytes(), static_cast<size_t>(utf8->byteLength()));
    }
    kept.push_back(text.utf8Storage());
    return std::string_view(kept.back()->bytes(), static_cast<size_t>(kept.back()->byteLength()));
}

} // namespace zkc
