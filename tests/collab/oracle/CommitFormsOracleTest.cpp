#include "../CollabTestSupport.h"

#include "collab/commit/Commit.h"
#include "core/json/JSONText.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>
#include "support/Command.h"

using namespace qdc;
using zkc::String;
using zkc::testing::readFile;
using zkc::testing::ScratchFolder;
using zkc::testing::writeFile;

namespace {

using zktest::commandOutput;

std::string script()
{
    return "python3 " + collabtest::shellQuoted(std::string(ZK_SOURCE_DIR) + "/tests/collab/oracle/commit_fixtures.py");
}

Commit fixture()
{
    Commit commit;
    commit.firmRevision = CommitNumber(9, 0xDEADBEEF, 77, false);
    commit.firmParentRevision = CommitNumber(8, 12, 76, false);
    commit.provisionalRevision = CommitNumber(7, 5, 3, true);
    commit.provisionalParentRevision = CommitNumber(6, 4, 3, true);
    commit.replacementIndex = -2;
    commit.replacedString = collabtest::codepoints(U"a\U0001F600");
    commit.replacementString = collabtest::codepoints(U"\u00e9xy");
    return commit;
}

} // namespace

TEST(CommitFormsOracle, PythonStructAndJsonFixturesRoundTrip)
{
    if (commandOutput("command -v python3").empty())
        ZK_MISSING_ORACLE() << "python3 is not installed";
    ScratchFolder scratch;
    commandOutput(script() + " write " + scratch.path());
    auto binary = readFile(scratch / "python.bin");
    auto json = readFile(scratch / "python.json");
    ASSERT_TRUE(binary && json && !binary->empty() && !json->empty()) << "python wrote no fixtures";

    // Binary: python's bytes read, then written back unchanged.
    std::vector<uint8_t> bytes(binary->begin(), binary->end());
    Commit read;
    ASSERT_EQ(collabtest::readCommit(bytes, read), nullptr);
    EXPECT_FALSE(read != fixture());
    EXPECT_EQ(collabtest::bytesOf(read), bytes);

    // JSON: python's text read, then written back as the same text.
    Commit fromJson;
    ASSERT_EQ(fromJson.initWithJSONRepresentation(zkc::parseJSONObjectFromString(String(*json))), nullptr);
    EXPECT_FALSE(fromJson != fixture());
    EXPECT_EQ(fromJson.date, 1700000000);
    EXPECT_EQ(fromJson.jsonString().stdString(), *json);

    // And python reads what we write.
    auto ours = collabtest::bytesOf(fixture());
    writeFile(scratch / "ours.bin", std::string(ours.begin(), ours.end()));
    std::string fields = commandOutput(script() + " read " + scratch / "ours.bin");
    ASSERT_FALSE(fields.empty()) << "python could not read our binary form";
    Commit fromFields;
    ASSERT_EQ(fromFields.initWithJSONRepresentation(zkc::parseJSONObjectFromString(String(fields))), nullptr) << fields;
    EXPECT_FALSE(fromFields != fixture()) << fields;
}
