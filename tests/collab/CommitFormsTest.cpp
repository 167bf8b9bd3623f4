#include "CollabTestSupport.h"

#include "collab/commit/Commit.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

using namespace qdc;
using collabtest::bytesOf;
using collabtest::codepoints;
using collabtest::messageOf;
using collabtest::readCommit;
using zkc::String;

namespace {

Commit sampleCommit()
{
    Commit commit;
    commit.firmRevision = CommitNumber(9, 0xDEADBEEF, 77, false);
    commit.firmParentRevision = CommitNumber(8, 12, 76, false);
    commit.provisionalRevision = CommitNumber(7, 5, 3, true);
    commit.provisionalParentRevision = CommitNumber(6, 4, 3, true);
    commit.replacementIndex = -2;
    commit.replacedString = codepoints(U"a\U0001F600");
    commit.replacementString = codepoints(U"\u00e9xy");
    return commit;
}

// A writer that refuses every byte from the given one on.
class RefusingWriter : public zkc::Writer {
public:
    explicit RefusingWriter(size_t accepted) : accepted(accepted) {}
    bool writeByte(uint8_t) override { return written < accepted ? (++written, true) : false; }
    bool writeBytes(const void *bytes, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            if (!writeByte(static_cast<const uint8_t *>(bytes)[i]))
                return false;
        return true;
    }
    size_t accepted;
    size_t written = 0;
};

// The message chain expected when the binary form breaks inside the byte at
// `offset` (reading: the data ends there; writing: the writer refuses it).
std::string expectedChain(size_t offset, size_t replacedCount, bool reading)
{
    const char *commitLevel =
        reading ? "Commit::deserialiseFrom: unable to deserialise " : "Commit::serialiseTo: unable to serialise ";
    const char *numberLevel =
        reading ? "CommitNumber::deserialiseFrom: unable to read " : "CommitNumber::serialiseTo: unable to write ";
    const std::string innermost = reading ? "Insufficient bytes left to read" : "Unable to write to writer";
    static const char *numbers[] = {"revision number", "parent revision number", "provisional revision number",
                                    "provisional parent revision number"};
    if (offset < 68) {
        size_t within = offset % 17;
        const char *field = within < 8    ? "revision number"
                            : within < 12 ? "doc hash"
                            : within < 16 ? "commit hash"
                                          : "provisional flag";
        return std::string(commitLevel) + numbers[offset / 17] + ": " + numberLevel + field + ": " + innermost;
    }
    if (offset < 76)
        return std::string(commitLevel) + "replacement index: " + innermost;
    const size_t replacedEnd = 84 + 4 * replacedCount;
    const char *field = offset < replacedEnd ? "replaced string" : "replacement string";
    const size_t stringStart = offset < replacedEnd ? 76 : replacedEnd;
    std::string middle;
    if (reading)
        middle = "Error reading prefix for string: ";
    else
        middle = offset < stringStart + 8 ? "writePrefixedString: Unable to write length prefix: "
                                          : "writePrefixedString: Unable to write character: ";
    return std::string(commitLevel) + field + ": " + middle + innermost;
}

} // namespace

TEST(CommitForms, DefaultCommitIsNinetyTwoZeroBytes)
{
    std::vector<uint8_t> bytes = bytesOf(Commit());
    EXPECT_EQ(bytes, std::vector<uint8_t>(92, 0));
    Commit read;
    read.date = 31;
    ASSERT_EQ(readCommit(bytes, read), nullptr);
    EXPECT_FALSE(read != Commit());
    EXPECT_EQ(read.date, 31) << "the binary form carries no date";
}

TEST(CommitForms, BinaryLayoutCountsCodePoints)
{
    Commit commit = sampleCommit();
    std::vector<uint8_t> bytes = bytesOf(commit);
    ASSERT_EQ(bytes.size(), 92u + 4 * (2 + 3));
    // Field order on the wire: firm, firm parent, provisional, provisional parent.
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[8], 0xEF);
    EXPECT_EQ(bytes[11], 0xDE);
    EXPECT_EQ(bytes[12], 77);
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[17], 8);
    EXPECT_EQ(bytes[34], 7);
    EXPECT_EQ(bytes[34 + 8], 5);
    EXPECT_EQ(bytes[34 + 12], 3);
    EXPECT_EQ(bytes[34 + 16], 1);
    EXPECT_EQ(bytes[51], 6);
    for (int i = 69; i < 76; ++i)
        EXPECT_EQ(bytes[i], 0xFF) << "index -2 little-endian, byte " << i;
    EXPECT_EQ(bytes[68], 0xFE);
    EXPECT_EQ(bytes[76], 2) << "the astral character is one code point";
    EXPECT_EQ(bytes[88], 0x00);
    EXPECT_EQ(bytes[89], 0xF6);
    EXPECT_EQ(bytes[90], 0x01);
    EXPECT_EQ(bytes[92], 3);

    Commit read;
    ASSERT_EQ(readCommit(bytes, read), nullptr);
    EXPECT_FALSE(read != commit);
    EXPECT_EQ(bytesOf(read), bytes);
}

TEST(CommitForms, EveryTruncationAndRefusalNamesItsField)
{
    Commit commit = sampleCommit();
    std::vector<uint8_t> bytes = bytesOf(commit);
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(length));
        Commit read;
        EXPECT_EQ(messageOf(readCommit(truncated, read)), expectedChain(length, 2, true)) << "length " << length;

        RefusingWriter writer(length);
        EXPECT_EQ(messageOf(commit.serialiseTo(writer)), expectedChain(length, 2, false)) << "refused at " << length;
        EXPECT_EQ(writer.written, length);
    }
    // Data that ends inside the provisional document hash.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 34 + 10);
    Commit read;
    EXPECT_EQ(messageOf(readCommit(cut, read)),
              "Commit::deserialiseFrom: unable to deserialise provisional revision number: "
              "CommitNumber::deserialiseFrom: unable to read doc hash: Insufficient bytes left to read");
}

TEST(CommitForms, HugeCountsFailWithoutAllocating)
{
    std::vector<uint8_t> bytes(92, 0);
    for (int i = 76; i < 84; ++i)
        bytes[i] = 0xFF; // 2^64 - 1 replaced code points promised
    Commit read;
    EXPECT_EQ(messageOf(readCommit(bytes, read)),
              "Commit::deserialiseFrom: unable to deserialise replaced string: Error reading prefix for string: "
              "Insufficient bytes left to read");
}

TEST(CommitForms, ProvisionalByteOtherThanZeroOrOneReadsAsProvisional)
{
    std::vector<uint8_t> bytes(17, 0);
    bytes[0] = 4;
    for (uint8_t flag : {0, 1, 2, 0x80, 0xFF}) {
        bytes[16] = flag;
        zkc::BytesReader reader;
        reader.init(bytes.data(), bytes.size());
        CommitNumber number;
        ASSERT_EQ(number.deserialiseFrom(reader), nullptr);
        EXPECT_EQ(number.provisional, flag != 0) << int(flag);
    }
}

TEST(CommitForms, NumberTextForms)
{
    EXPECT_EQ(CommitNumber().stringValue(), "0-0-0");
    EXPECT_EQ(CommitNumber::initial().stringValue(), "1-0-0");
    EXPECT_EQ(CommitNumber(7, 5, 3, true).stringValue(), "7-3-5p") << "commit hash before document hash";
    EXPECT_EQ(CommitNumber(18446744073709551615ull, 4294967295u, 1, false).stringValue(),
              "18446744073709551615-1-4294967295");
    EXPECT_EQ(CommitNumber(7, 5, 3, true).description().stdString(), "<<7,3,5 (p)>>");

    // Texts that do not split into three fields set only the flag.
    struct Case {
        const char *text;
        CommitNumber expected;
    } cases[] = {
        {"12-0-97", CommitNumber(12, 97, 0, false)}, {"7-3-5p", CommitNumber(7, 5, 3, true)},
        {"5-1", CommitNumber(0, 0, 0, false)},       {"5-1p", CommitNumber(0, 0, 0, true)},
        {"1-2-3-4", CommitNumber(0, 0, 0, false)},   {"1-2-3-", CommitNumber(1, 3, 2, false)},
        {"--", CommitNumber(0, 0, 0, false)},        {"-7-", CommitNumber(0, 0, 0, false)},
        {"x-2-3", CommitNumber(0, 3, 2, false)},     {"12ab-3z-4294967297", CommitNumber(12, 1, 3, false)},
        {"p", CommitNumber(0, 0, 0, true)},
    };
    for (const Case &c : cases) {
        CommitNumber parsed{std::string(c.text)};
        EXPECT_EQ(parsed, c.expected) << c.text << " gave " << parsed.stringValue();
    }
    EXPECT_EQ(CommitNumber(std::string()), CommitNumber());
}

TEST(CommitForms, JsonFormAndItsBadInputs)
{
    Commit commit = sampleCommit();
    commit.date = 1700000000;
    auto tree = commit.serialise();
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(tree);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->dictionary.size(), 8u);
    auto text = [&](const char *key) {
        return std::dynamic_pointer_cast<zkc::JSONString>(dictionary->dictionary.at(String(key)))->string.stdString();
    };
    EXPECT_EQ(text("provisional_revision"), "7-3-5p");
    EXPECT_EQ(text("firm_revision"), "9-77-3735928559");

    Commit read;
    ASSERT_EQ(read.initWithJSONRepresentation(tree), nullptr);
    EXPECT_FALSE(read != commit);
    EXPECT_EQ(read.date, 1700000000);

    auto parse = [](const std::string &json) { return zkc::parseJSONObjectFromString(String(json)); };
    const std::string good = R"({"replacement_index": 3.9, "replacement_string": "b", "replaced_string": "a",
        "firm_revision": "2-1-5", "firm_parent_revision": "1-0-0", "provisional_revision": "0-0-0",
        "provisional_parent_revision": "0-0-0")";
    struct Case {
        std::string json;
        const char *error; // empty: reads
        int64_t date;
    } cases[] = {
        {good + "}", "", 0},
        {good + R"(, "date": 12})", "", 12},
        {good + R"(, "date": -7.8})", "", -7},
        {good + R"(, "date": "12"})", "", 0},
        {good + R"(, "date": null})", "", 0},
        {R"({"replacement_index": 1})", "JSON data does not contain valid date.", 0},
        {R"({"replacement_index": "3", "replacement_string": "b", "replaced_string": "a", "firm_revision": "2-1-5",
            "firm_parent_revision": "1-0-0", "provisional_revision": "0-0-0", "provisional_parent_revision": "0-0-0"})",
         "JSON data does not contain valid date.", 0},
        {R"({"replacement_index": 3, "replacement_string": 5, "replaced_string": "a", "firm_revision": "2-1-5",
            "firm_parent_revision": "1-0-0", "provisional_revision": "0-0-0", "provisional_parent_revision": "0-0-0"})",
         "JSON data does not contain valid date.", 0},
        {R"({"replacement_index": 3, "replacement_string": "b", "replaced_string": "a", "firm_revision": "2-1-5",
            "provisional_revision": "0-0-0", "provisional_parent_revision": "0-0-0"})",
         "JSON data does not contain valid date.", 0},
        {"[1, 2]", "JSON data does not contain valid commit dictionary.", 0},
        {"\"text\"", "JSON data does not contain valid commit dictionary.", 0},
    };
    for (const Case &c : cases) {
        Commit target = sampleCommit();
        auto error = target.initWithJSONRepresentation(parse(c.json));
        if (*c.error) {
            EXPECT_EQ(messageOf(error), c.error) << c.json;
            EXPECT_FALSE(target != sampleCommit()) << "a failed read changes nothing: " << c.json;
        } else {
            ASSERT_EQ(error, nullptr) << c.json;
            EXPECT_EQ(target.replacementIndex, 3);
            EXPECT_EQ(target.firmRevision, CommitNumber(2, 5, 1, false));
            EXPECT_EQ(target.date, c.date) << c.json;
        }
    }
    Commit target;
    EXPECT_EQ(messageOf(target.initWithJSONRepresentation(nullptr)),
              "JSON data does not contain valid commit dictionary.");
}

TEST(CommitForms, RevisionParenthoodComparisonAndApplying)
{
    Commit commit;
    EXPECT_FALSE(commit.hasRevision());
    commit.provisionalRevision = CommitNumber(4, 1, 2, true);
    EXPECT_EQ(commit.revision(), commit.provisionalRevision);
    commit.firmRevision = CommitNumber(3, 1, 9, false);
    EXPECT_EQ(commit.revision(), commit.firmRevision);

    Commit child;
    EXPECT_FALSE(child.isChildOf(commit)) << "both parents null";
    child.provisionalParentRevision = commit.provisionalRevision;
    EXPECT_TRUE(child.isChildOf(commit));
    child.provisionalParentRevision = commit.firmRevision;
    EXPECT_TRUE(child.isChildOf(commit));
    child.provisionalParentRevision = CommitNumber();
    child.firmParentRevision = commit.provisionalRevision;
    EXPECT_FALSE(child.isChildOf(commit)) << "a firm parent matches only a firm revision";
    child.firmParentRevision = commit.firmRevision;
    EXPECT_TRUE(child.isChildOf(commit));

    Commit dated = commit;
    dated.date = 99;
    EXPECT_FALSE(dated != commit);
    dated.replacementString = String("x");
    EXPECT_TRUE(dated != commit);

    String text("hello \U0001F600 world");
    Commit::replacing(6, codepoints(U"\U0001F600"), String("big")).applyTo(text);
    EXPECT_EQ(text.stdString(), "hello big world");
    Commit::replacing(500, String("q"), String("q")).applyTo(text);
    EXPECT_EQ(text.stdString(), "hello big world") << "a no-op beyond the text changes nothing";

    EXPECT_EQ(String("").hash(), 0u);
    EXPECT_EQ(String("a").hash(), 97u);
    EXPECT_EQ(String("abc").hash(), 4082485056u);

    Commit described = Commit::replacing(4, String("ab"), String("c"));
    described.provisionalRevision = CommitNumber(2, 6, 1, true);
    EXPECT_EQ(described.description().stdString(),
              "(pr = <<2,1,6 (p)>>, pp = <<0,0,0>>, fr = <<0,0,0>>, fp = <<0,0,0>> | 4, \"ab\" -> \"c\")");
}
