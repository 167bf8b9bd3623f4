#include "collab/diff/Differ.h"

#include "core/base/Log.h"

namespace qdc {

using zkc::String;

std::vector<Differ::Run> Differ::diff(const String &left, const String &right)
{
    return diff(left, right, kMaximumSearchLength);
}

std::vector<Differ::Run> Differ::diff(const String &left, const String &right, int64_t maximumSearchLength)
{
    Differ differ(left, right);
    differ.compute(maximumSearchLength);
    std::vector<Run> result = differ.runs();
    zkc::debug("Differ: ", static_cast<unsigned long long>(left.length()), " against ",
               static_cast<unsigned long long>(right.length()), " code points in ",
               static_cast<unsigned long long>(result.size()), " runs");
    return result;
}

void Differ::compute(int64_t maximumSearchLength)
{
    forwardV.reset();
    reverseV.reset();
    const uint64_t n = left.length();
    const uint64_t m = right.length();
    deletedMarks.assign(n, false);
    insertedMarks.assign(m, false);
    if (n == 0 || m == 0) {
        deletedMarks.assign(n, true);
        insertedMarks.assign(m, true);
        return;
    }
    const char32_t *a = left.mutableCodepoints();
    const char32_t *b = right.mutableCodepoints();
    // The common ends of the whole texts are cut here in 64 bits, so that the
    // 32-bit search sees only the changed middle.
    uint64_t start = 0;
    while (start < n && start < m && a[start] == b[start])
        ++start;
    uint64_t leftEnd = n;
    uint64_t rightEnd = m;
    while (leftEnd > start && rightEnd > start && a[leftEnd - 1] == b[rightEnd - 1]) {
        --leftEnd;
        --rightEnd;
    }
    const uint64_t leftCount = leftEnd - start;
    const uint64_t rightCount = rightEnd - start;
    if (leftCount + rightCount > static_cast<uint64_t>(maximumSearchLength)) {
        zkc::error("Differ: ", static_cast<unsigned long long>(leftCount + rightCount),
                   " changed code points exceed the search limit; replacing them whole");
        for (uint64_t i = start; i < leftEnd; ++i)
            deletedMarks[i] = true;
        for (uint64_t j = start; j < rightEnd; ++j)
            insertedMarks[j] = true;
        return;
    }
    prefixLength = start;
    leftCodepoints = a + start;
    rightCodepoints = b + start;
    divide(0, static_cast<int32_t>(leftCount), 0, static_cast<int32_t>(rightCount));
}

void Differ::divide(int32_t leftStart, int32_t leftEnd, int32_t rightStart, int32_t rightEnd)
{
    const char32_t *a = leftCodepoints;
    const char32_t *b = rightCodepoints;
    while (leftStart < leftEnd && rightStart < rightEnd && a[leftStart] == b[rightStart]) {
        ++leftStart;
        ++rightStart;
    }
    while (leftStart < leftEnd && rightStart < rightEnd && a[leftEnd - 1] == b[rightEnd - 1]) {
        --leftEnd;
        --rightEnd;
    }
    if (leftStart < leftEnd && rightStart < rightEnd) {
        auto [x, y, u, v, d] = middleSnake(a + leftStart, leftEnd - leftStart, b + rightStart, rightEnd - rightStart);
        (void)d;
        divide(leftStart, leftStart + x, rightStart, rightStart + y);
        divide(leftStart + u, leftEnd, rightStart + v, rightEnd);
    } else if (leftStart < leftEnd) {
        for (int32_t i = leftStart; i < leftEnd; ++i)
            deletedMarks[prefixLength + static_cast<uint64_t>(i)] = true;
    } else if (rightStart < rightEnd) {
        for (int32_t j = rightStart; j < rightEnd; ++j)
            insertedMarks[prefixLength + static_cast<uint64_t>(j)] = true;
    }
}

std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> Differ::middleSnake(const char32_t *a, int32_t n,
                                                                            const char32_t *b, int32_t m)
{
    if (!forwardV) {
        // The first search is the largest: every later one fits its arrays.
        forwardV = std::make_shared<V>(n + m);
        reverseV = std::make_shared<V>(n + m);
    }
    V &vf = *forwardV;
    V &vr = *reverseV;
    const int32_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    // The reverse array keeps diagonal k at entry k - delta.
    vf[1] = 0;
    vr[1] = n + 1;
    const int32_t dmax = (n + m + 1) / 2;
    for (int32_t d = 0; d <= dmax; ++d) {
        for (int32_t k = -d; k <= d; k += 2) {
            int32_t x;
            if (k == -d || (k != d && vf[k - 1] < vf[k + 1]))
                x = vf[k + 1];
            else
                x = vf[k - 1] + 1;
            int32_t y = x - k;
            const int32_t startX = x;
            const int32_t startY = y;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            vf[k] = x;
            if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && vf[k] >= vr[k - delta])
                return {startX, startY, x, y, 2 * d - 1};
        }
        for (int32_t k = delta - d; k <= delta + d; k += 2) {
            const int32_t r = k - delta;
            int32_t x;
            if (k == delta - d || (k != delta + d && vr[r - 1] >= vr[r + 1]))
                x = vr[r + 1] - 1;
            else
                x = vr[r - 1];
            int32_t y = x - k;
            const int32_t endX = x;
            const int32_t endY = y;
            while (x > 0 && y > 0 && a[x - 1] == b[y - 1]) {
                --x;
                --y;
            }
            vr[r] = x;
            if (!odd && k >= -d && k <= d && vf[k] >= vr[r])
                return {x, y, endX, endY, 2 * d};
        }
    }
    // Not reached for two non-empty ranges.
    return {0, 0, 0, 0, 0};
}

std::vector<Differ::Run> Differ::runs() const
{
    std::vector<Run> result;
    const uint64_t n = left.length();
    const uint64_t m = right.length();
    if (n == 0) {
        if (m > 0)
            result.push_back({EOperation::Insert, right});
        return result;
    }
    uint64_t i = 0;
    uint64_t j = 0;
    for (;;) {
        if (j == m) {
            if (i < n)
                result.push_back({EOperation::Delete, left.substring(i, n - i)});
            break;
        }
        if (i < n && deletedMarks[i]) {
            uint64_t end = i;
            while (end < n && deletedMarks[end])
                ++end;
            result.push_back({EOperation::Delete, left.substring(i, end - i)});
            i = end;
        }
        if (insertedMarks[j]) {
            uint64_t end = j;
            while (end < m && insertedMarks[end])
                ++end;
            result.push_back({EOperation::Insert, right.substring(j, end - j)});
            j = end;
        }
        if (i == n) {
            if (j < m)
                result.push_back({EOperation::Insert, right.substring(j, m - j)});
            break;
        }
        uint64_t count = 0;
        while (i + count < n && j + count < m && !deletedMarks[i + count] && !insertedMarks[j + count])
            ++count;
        if (count > 0)
            result.push_back({EOperation::Equal, left.substring(i, count)});
        i += count;
        j += count;
    }
    return result;
}

} // namespace qdc
