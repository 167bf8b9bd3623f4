#pragma once

// Tests that compare with an outside program or data file (TeX Live's etex,
// bibtex and makeindex, python3, iproute2, ...) need it installed. Where it is
// missing such a test is reported as skipped with the reason; where
// ZK_REQUIRE_ORACLES=1 or CI=true is set (CI installs every package of
// tools/packages) the same test fails instead, so a machine without its
// oracles never passes for one that checked them.
//
//     if (!toolExists("etex"))
//         ZK_MISSING_ORACLE() << "etex is not installed";

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace zktest {

inline bool oraclesRequired()
{
    const char *value = std::getenv("ZK_REQUIRE_ORACLES");
    if (value && *value)
        return std::strcmp(value, "0") != 0;
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

} // namespace zktest

#define ZK_MISSING_ORACLE()                                                                                            \
    return ::testing::internal::AssertHelper(::zktest::oraclesRequired() ? ::testing::TestPartResult::kFatalFailure    \
                                                                         : ::testing::TestPartResult::kSkip,           \
                                             __FILE__, __LINE__,                                                       \
                                             ::zktest::oraclesRequired()                                               \
                                                 ? "Missing oracle, required here (ZK_REQUIRE_ORACLES is set)"         \
                                                 : "Skipped: missing oracle") = ::testing::Message()
