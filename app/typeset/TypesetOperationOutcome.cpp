#include "app/typeset/TypesetOperationOutcome.h"

namespace qd {

std::shared_ptr<TypesetOperationOutcome> TypesetOperationOutcome::make(int64_t toolKind)
{
    auto outcome = std::make_shared<TypesetOperationOutcome>();
    outcome->reset(toolKind);
    return outcome;
}

void TypesetOperationOutcome::reset(int64_t toolKind)
{
    _status = kTypesetOutcomeReset;
    _contents.toolKind = toolKind;
}

} // namespace qd
