#include "collab/diff/Differ.h"
#include "collab/sync/DocumentSyncController.h"

namespace qdc {

void DocumentSyncController::diffTexts(const zkc::String &first, const zkc::String &second,
                                       const std::function<void(EClientSessionDiffResult, zkc::String)> &callback)
{
    for (const Differ::Run &run : Differ::diff(first, second)) {
        switch (run.kind) {
        case Differ::EOperation::Equal: callback(EClientSessionDiffResult::Common, run.text); break;
        case Differ::EOperation::Insert: callback(EClientSessionDiffResult::Ours, run.text); break;
        case Differ::EOperation::Delete: callback(EClientSessionDiffResult::Theirs, run.text); break;
        }
    }
}

} // namespace qdc
