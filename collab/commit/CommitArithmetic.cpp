#include "collab/commit/Commit.h"

#include <utility>

namespace qdc {

using zkc::String;

namespace {

int64_t lengthOf(const String &text)
{
    return static_cast<int64_t>(text.length());
}

String prefix(const String &text, int64_t count)
{
    return text.substring(0, static_cast<unsigned long long>(count));
}

String suffixFrom(const String &text, int64_t offset)
{
    return text.substring(static_cast<unsigned long long>(offset), static_cast<unsigned long long>(-1));
}

String replacingRange(const String &text, int64_t offset, int64_t count, const String &with)
{
    String result = text;
    result.replaceCodepointsInRange(static_cast<unsigned long long>(offset), static_cast<unsigned long long>(count),
                                    with);
    return result;
}

} // namespace

Commit Commit::inverse() const
{
    return Commit::replacing(replacementIndex, replacementString, replacedString);
}

zkc::Range Commit::replacedRange() const
{
    zkc::Range range;
    range.location = replacementIndex;
    range.length = replacedString.length();
    return range;
}

bool Commit::trimCommonEnds()
{
    bool cut = false;
    unsigned long long m = std::min(replacedString.length(), replacementString.length());
    unsigned long long k = 0;
    while (k < m && replacedString.codepointAtIndex(k) == replacementString.codepointAtIndex(k))
        ++k;
    if (k > 0) {
        replacedString.removeFirstCodepoints(k);
        replacementString.removeFirstCodepoints(k);
        replacementIndex += static_cast<int64_t>(k);
        cut = true;
    }
    unsigned long long n = replacedString.length();
    unsigned long long r = replacementString.length();
    m = std::min(n, r);
    k = 0;
    while (k < m && replacedString.codepointAtIndex(n - 1 - k) == replacementString.codepointAtIndex(r - 1 - k))
        ++k;
    if (k > 0) {
        replacedString.truncateAtIndex(n - k);
        replacementString.truncateAtIndex(r - k);
        cut = true;
    }
    return cut;
}

bool Commit::combine(Commit &first, const Commit &second)
{
    const int64_t a = first.replacementIndex;
    const int64_t aEnd = a + lengthOf(first.replacementString);
    const int64_t b = second.replacementIndex;
    const int64_t bEnd = b + lengthOf(second.replacedString);
    int64_t index;
    String replaced;
    String replacement;
    if (aEnd == b) {
        index = a;
        replaced = first.replacedString + second.replacedString;
        replacement = first.replacementString + second.replacementString;
    } else if (bEnd == a) {
        index = b;
        replaced = second.replacedString + first.replacedString;
        replacement = second.replacementString + first.replacementString;
    } else if (a <= b && bEnd <= aEnd) {
        index = a;
        replaced = first.replacedString;
        replacement =
            replacingRange(first.replacementString, b - a, lengthOf(second.replacedString), second.replacementString);
    } else if (b <= a && aEnd <= bEnd) {
        index = b;
        replaced =
            replacingRange(second.replacedString, a - b, lengthOf(first.replacementString), first.replacedString);
        replacement = second.replacementString;
    } else if (a <= b && b < aEnd && aEnd < bEnd) {
        index = a;
        replaced = first.replacedString + suffixFrom(second.replacedString, aEnd - b);
        replacement = prefix(first.replacementString, b - a) + second.replacementString;
    } else if (b <= a && a < bEnd && bEnd < aEnd) {
        index = b;
        replaced = prefix(second.replacedString, a - b) + first.replacedString;
        replacement = second.replacementString + suffixFrom(first.replacementString, bEnd - a);
    } else {
        return false;
    }
    first.replacementIndex = index;
    first.replacedString = replaced;
    first.replacementString = replacement;
    first.firmRevision = second.firmRevision;
    first.provisionalRevision = second.provisionalRevision;
    first.date = 0;
    return true;
}

bool Commit::sortCommutingCommits(std::vector<Commit> &commits)
{
    if (commits.size() < 2)
        return false;
    bool moved = false;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t j = 0; j + 1 < commits.size(); ++j) {
            Commit &a = commits[j];
            Commit &b = commits[j + 1];
            if (b.replacementIndex >= a.replacementIndex)
                continue;
            if (a.isNoOp() || b.isNoOp()) {
                std::swap(a, b);
            } else if (b.replacementIndex + lengthOf(b.replacedString) < a.replacementIndex) {
                a.replacementIndex += lengthOf(b.replacementString) - lengthOf(b.replacedString);
                std::swap(a, b);
            } else {
                continue;
            }
            swapped = true;
            moved = true;
        }
    }
    return moved;
}

void Commit::normaliseCommits(std::vector<Commit> &commits)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t j = 0; j + 1 < commits.size(); ++j) {
            if (combine(commits[j], commits[j + 1])) {
                commits.erase(commits.begin() + static_cast<std::ptrdiff_t>(j + 1));
                changed = true;
                break;
            }
        }
        if (sortCommutingCommits(commits))
            changed = true;
        for (Commit &commit : commits) {
            if (commit.trimCommonEnds())
                changed = true;
        }
        for (size_t i = commits.size(); i-- > 0;) {
            if (commits[i].isNoOp()) {
                commits.erase(commits.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
    }
}

} // namespace qdc
