#pragma once

#include <functional>

#include "core/text/String.h"

namespace qdc {

// The kind of one segment of a diff shown to the user.
enum class EClientSessionDiffResult : int {
    Common = 1, // in both texts
    Ours = 2,   // only in the second text
    Theirs = 3, // only in the first text
};

class DocumentSyncController {
public:
    // Diffs `first` against `second` and calls `callback` once per segment,
    // in text order, before returning.
    static void diffTexts(const zkc::String &first, const zkc::String &second,
                          const std::function<void(EClientSessionDiffResult, zkc::String)> &callback);
};

} // namespace qdc
