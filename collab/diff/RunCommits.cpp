#include "collab/diff/RunCommits.h"

namespace qdc {

std::vector<Commit> commitsFromRuns(const std::vector<Differ::Run> &runs, const zkc::String &right)
{
    std::vector<Commit> commits;
    int64_t index = 0;
    for (const Differ::Run &run : runs) {
        const int64_t length = static_cast<int64_t>(run.text.length());
        switch (run.kind) {
        case Differ::EOperation::Insert:
            commits.push_back(Commit::replacing(index, zkc::String(), run.text));
            index += length;
            break;
        case Differ::EOperation::Delete: commits.push_back(Commit::replacing(index, run.text, zkc::String())); break;
        case Differ::EOperation::Equal: index += length; break;
        }
    }
    if (!commits.empty())
        commits.back().provisionalRevision.docHash = right.hash();
    return commits;
}

} // namespace qdc
