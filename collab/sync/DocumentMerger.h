#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/text/String.h"

namespace qdc {

// Shows the user two diverged versions of a document and hands back the text
// the user settled on. The interface layer implements it.
class DocumentMerger {
public:
    struct Merge {
        zkc::String oursText;
        zkc::String theirsText;
        // The last text both versions grew from (nothing when not known; an
        // empty text when they grew from an empty document): the base of a
        // merge that keeps each side's changes once.
        std::optional<zkc::String> baseText;
        bool cancellable = false;
        // Told the answer once; `accepted` false (with an empty text) when the
        // presentation ended without a confirmed merge.
        std::function<void(bool accepted, zkc::String text)> completion;
    };

    virtual ~DocumentMerger() = default;
    // Returns at once; a merge still on screen is dismissed first.
    virtual void presentMerge(std::shared_ptr<Merge> merge) = 0;
};

} // namespace qdc
