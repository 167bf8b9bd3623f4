#pragma once

#include <cstdint>
#include <memory>

#include "collab/sync/DocumentMerger.h"
#include "core/text/String.h"

namespace qdc {

// What an open document and its editor use of the live collaboration of the
// document: the editor records each local edit and gives up a divergence it
// cannot commit; the document hands over the editor's merger and asks for the
// session's text. Called on the main queue.
class CollaborationLink {
public:
    virtual ~CollaborationLink() = default;

    // One local edit: `replaced` at `index` (code points) became
    // `replacement`; `docHash` is the hash of the whole text after it.
    // 1 accepted, 2 refused.
    virtual int commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement,
                                uint32_t docHash) = 0;
    // The document's text `text` could not be committed: it is kept aside
    // and the document returns to the session's text.
    virtual void panicSession(const zkc::String &text) = 0;
    virtual void setDocumentMerger(std::shared_ptr<DocumentMerger> merger) = 0;
    virtual void sendQueuedCommits() = 0;
    virtual void notifyQueuedCommits() = 0;
};

} // namespace qdc
