#include <gtest/gtest.h>

#include "CollabTestSupport.h"
#include "collab/net/Message.h"
#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

using namespace qdc;
using collabtest::messageOf;

namespace {

std::vector<uint8_t> bytesOf(const Message &message)
{
    auto data = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    writer.init(data);
    EXPECT_EQ(message.serialiseTo(writer), nullptr);
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

std::shared_ptr<zkc::BaseError<>> readMessage(const std::vector<uint8_t> &bytes, Message &message)
{
    zkc::BytesReader reader;
    reader.init(bytes.data(), bytes.size());
    return message.deserialiseFrom(reader);
}

std::vector<uint8_t> le(uint64_t value, int count)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class RefusingWriter : public zkc::Writer {
public:
    explicit RefusingWriter(size_t accepted) : accepted(accepted) {}
    bool writeByte(uint8_t) override { return accepted > 0 ? (--accepted, true) : false; }
    bool writeBytes(const void *, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            if (!writeByte(0))
                return false;
        return true;
    }
    size_t accepted;
};

Message make(EMessageType type)
{
    return Message(type);
}

} // namespace

TEST(MessageTest, PublishedByteForms)
{
    Message handshake(EMessageType::ServerHandshake);
    handshake._protocolVersion = 2;
    handshake._status = 1;
    Message ui(EMessageType::UIMessage);
    ui._text = zkc::String("Hi");
    ui._status = 3;
    Message unknown;
    unknown._messageType = static_cast<EMessageType>(11);
    struct Case {
        const char *name;
        Message message;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"GetDocumentHead", make(EMessageType::GetDocumentHead), {3, 0, 0, 0}},
        {"ServerHandshake", handshake, {6, 0, 0, 0, 2, 1}},
        {"UIMessage", ui, {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x48, 0, 0, 0, 0x69, 0, 0, 0, 3}},
        {"empty Commits", make(EMessageType::Commits), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty StatusChange", make(EMessageType::StatusChange), {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"type 11", unknown, {11, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bytesOf(c.message), c.bytes) << c.name;
        Message back;
        back._commits.push_back(Commit::replacing(1, zkc::String("x"), zkc::String("y")));
        EXPECT_EQ(readMessage(c.bytes, back), nullptr) << c.name;
        EXPECT_EQ(bytesOf(back), c.bytes) << c.name;
    }
    EXPECT_EQ(unknown.description(), zkc::String());
}

TEST(MessageTest, EveryTypeRoundTripsWithItsFields)
{
    Message commits(EMessageType::Commits);
    Commit first = Commit::replacing(4, zkc::String("ab"), collabtest::codepoints(U"\U0001F600c"));
    first.provisionalRevision = CommitNumber(7, 99, 5, true);
    first.firmRevision = CommitNumber(3, 12, 13, false);
    commits._commits = {first, Commit::replacing(0, zkc::String(), zkc::String("z"))};
    Message head(EMessageType::DocumentHead);
    head._lastCommitNumber = CommitNumber(42, 1, 2, false);
    Message get(EMessageType::GetCommits);
    get._firstCommitNumberInteger = 5;
    get._lastCommitNumberInteger = 0x1122334455667788ull;
    Message client(EMessageType::ClientHandshake);
    client._protocolVersion = 2;
    client._text = zkc::String("qdc/v1/17");
    client._text2 = collabtest::codepoints(U"k\U00010348y");
    client._clientIdentifier = 0xDEADBEEF;
    Message status(EMessageType::StatusChange);
    status._userIds = {1, 2, 0xFFFFFFFF};
    Message again(EMessageType::ReconnectTo);
    again._text = zkc::String("other.example");
    Message panic(EMessageType::Panic);
    panic._lastCommitNumber = CommitNumber(9, 8, 7, true);
    for (const Message &m : {commits, head, get, client, status, again, panic}) {
        auto bytes = bytesOf(m);
        Message back;
        ASSERT_EQ(readMessage(bytes, back), nullptr) << m.description().stdString();
        EXPECT_EQ(bytesOf(back), bytes);
        EXPECT_EQ(back.description(), m.description());
    }
    // An astral character is one code point: one 32-bit unit.
    auto bytes = bytesOf(client);
    EXPECT_EQ(bytes.size(), 4u + 1 + (8 + 9 * 4) + (8 + 3 * 4) + 4);
    EXPECT_EQ(get.description(), zkc::String("GetCommits (5, 1234605616436508552)"));
    EXPECT_EQ(client.description().stdString(), "ClientHandshake(\x02, qdc/v1/17, k\U00010348y, 3735928559)");
    EXPECT_EQ(status.description(), zkc::String("StatusChange()"));
    EXPECT_EQ(again.description(), zkc::String("ReconnectTo(other.example)"));
}

TEST(MessageTest, TruncatedDataFailsAtTheFieldWithItsContext)
{
    const std::vector<uint8_t> text2Cut = cat({le(5, 4), {2}, le(1, 8), le('a', 4), le(2, 8), le('b', 4)});
    Message m;
    auto error = readMessage(text2Cut, m);
    EXPECT_EQ(messageOf(error),
              "Message::deserialiseFrom: error deserialising _text2: Error reading prefix for string: "
              "Insufficient bytes left to read");
    EXPECT_EQ(m._protocolVersion, 2);
    EXPECT_EQ(m._text, zkc::String("a"));

    struct Case {
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {{3, 0}, "Message::deserialiseFrom: error deserialising message type: Insufficient bytes left to read"},
        {cat({le(2, 4), le(1, 8), le(2, 3)}),
         "Message::deserialiseFrom: error deserialising _lastCommitNumberInteger: Insufficient bytes left to read"},
        {cat({le(6, 4), {2}}),
         "Message::deserialiseFrom: error deserialising _status: Insufficient bytes left to read"},
        {cat({le(9, 4), le(3, 8), le(1, 4)}),
         "Message::deserialiseFrom: error deserialising user id: Insufficient bytes left to read"},
        {cat({le(0, 4), le(5, 7)}),
         "Message::deserialiseFrom: error deserialising commit count: Insufficient bytes left to read"},
    };
    for (const auto &c : cases) {
        Message back;
        EXPECT_EQ(messageOf(readMessage(c.bytes, back)), c.message);
    }
}

TEST(MessageTest, ACountBeyondTheDataFailsAtTheDataEndKeepingWhatWasRead)
{
    Commit one = Commit::replacing(2, zkc::String("q"), zkc::String("r"));
    Message commits(EMessageType::Commits);
    commits._commits = {one};
    auto bytes = bytesOf(commits);
    // Claim 2^62 commits: no memory is reserved for the count.
    for (int i = 0; i < 8; ++i)
        bytes[4 + static_cast<size_t>(i)] = static_cast<uint8_t>((1ull << 62) >> (8 * i));
    Message back;
    auto error = readMessage(bytes, back);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(messageOf(error).rfind("Message::deserialiseFrom: error deserialising commit: ", 0), 0u);
    ASSERT_EQ(back._commits.size(), 1u);
    EXPECT_EQ(back._commits[0], one);
}

TEST(MessageTest, ARefusingWriterStopsAtTheFirstField)
{
    RefusingWriter none(0);
    EXPECT_EQ(messageOf(make(EMessageType::GetDocumentHead).serialiseTo(none)),
              "Message::serialiseTo: error serialising message type: Unable to write to writer");
    Message ui(EMessageType::UIMessage);
    ui._text = zkc::String("x");
    RefusingWriter afterType(4 + 8 + 4);
    EXPECT_EQ(messageOf(ui.serialiseTo(afterType)),
              "Message::serialiseTo: error serialising status: Unable to write to writer");
    Message client(EMessageType::ClientHandshake);
    RefusingWriter afterVersion(5);
    EXPECT_EQ(messageOf(client.serialiseTo(afterVersion)),
              "Message::serialiseTo: error serialising _text: writePrefixedString: Unable to write length prefix: "
              "Unable to write to writer");
}
