#pragma once

namespace qd {

// Why an output has no sync database.
enum class SyncReadProblem {
    none,
    // The output has no sync data.
    missing,
    // Its sync data is larger than what is read.
    tooLarge,
    // Its sync data is not a regular file, or cannot be read or parsed.
    damaged,
};

} // namespace qd
