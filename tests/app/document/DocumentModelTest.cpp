#include "app/core/Settings.h"
#include "app/document/DocumentChangeGroup.h"
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/parser/ParserScope.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Sanitizers.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

#include <malloc.h>

#include <random>
#include <stdexcept>
#include <string>

using namespace qd;

namespace {

class Receiver : public IDocumentModelHighlightReceiver {
public:
    std::shared_ptr<DocumentModel> model;
    std::vector<zkc::Range> changed;
    std::vector<unsigned long long> lengthsWhenTold;
    int invalidated = 0;
    void highlightingInvalidated() override { ++invalidated; }
    void highlightingChangedInRange(zkc::Range range) override
    {
        changed.push_back(range);
        lengthsWhenTold.push_back(model ? model->length() : 0);
    }
};

std::shared_ptr<DocumentModel> newModel(const char *extension)
{
    auto model = documentModelForExtension(zkc::String(extension));
    model->safeInit();
    return model;
}

} // namespace

TEST(DocumentModel, NewModelsAndTheFirstKeystroke)
{
    auto first = newModel("tex");
    auto second = newModel("tex");
    EXPECT_EQ(second->uniqueID(), first->uniqueID() + 1);
    EXPECT_EQ(second->length(), 0u);
    EXPECT_EQ(second->editCount(), 0u);
    EXPECT_EQ(second->parseResults(), nullptr);
    ASSERT_NE(second->rootScope(), nullptr);
    EXPECT_EQ(second->rootScope()->location(), nullptr);
    EXPECT_EQ(DocumentModelRegistry::shared().modelForIdentifier(second->uniqueID()), second);

    auto receiver = std::make_shared<Receiver>();
    receiver->model = second;
    second->setHighlightReceiver(receiver);
    EXPECT_EQ(receiver->invalidated, 1);
    second->replaceCharactersInRange(zkc::Range(0, 0), zkc::String("x"));
    ASSERT_EQ(receiver->changed.size(), 1u);
    EXPECT_EQ(receiver->changed[0], zkc::Range(0, 1));
    EXPECT_EQ(receiver->lengthsWhenTold[0], 0u); // told before the text changed
    EXPECT_EQ(second->dirtyStart(), 0u);
    EXPECT_EQ(second->dirtyEnd(), 1u);
    EXPECT_EQ(second->editCount(), 1u);
    EXPECT_EQ(second->highlightStates().size(), 1u);
    EXPECT_EQ(second->highlightStateAtIndex(0).syntaxClass, SyntaxClassText);
    EXPECT_EQ(second->syntaxClassAtIndex(0), SyntaxClassText);
    EXPECT_EQ(second->dirtyStart(), ~0ULL);

    uint64_t identifier = first->uniqueID();
    first.reset();
    EXPECT_EQ(DocumentModelRegistry::shared().modelForIdentifier(identifier), nullptr);
}

TEST(DocumentModel, EditsSpliceStatesAndWidenTheDirtyRange)
{
    auto model = newModel("tex");
    model->setText(zkc::String("\\section{A} text"));
    model->rehighlight();
    EXPECT_EQ(model->syntaxClassAtIndex(1), SyntaxClassCommand);
    // New characters take the class of the one before them until lexed.
    model->replaceCharactersInRange(zkc::Range(3, 0), zkc::String("xy"));
    EXPECT_EQ(model->highlightStateAtIndex(3).syntaxClass, SyntaxClassCommand);
    EXPECT_EQ(model->dirtyStart(), 3u);
    EXPECT_EQ(model->dirtyEnd(), 5u);
    // Deleting before the dirty range takes it along with its characters,
    // and the place of the deletion joins it.
    model->replaceCharactersInRange(zkc::Range(1, 2), zkc::String());
    EXPECT_EQ(model->dirtyStart(), 1u);
    EXPECT_EQ(model->dirtyEnd(), 3u);
    // An edit elsewhere is a span of its own.
    model->replaceCharactersInRange(zkc::Range(9, 1), zkc::String("Z"));
    ASSERT_EQ(model->dirtySpans().size(), 2u);
    EXPECT_EQ(model->dirtySpans()[1].start, 9u);
    EXPECT_EQ(model->dirtySpans()[1].end, 10u);
    EXPECT_EQ(model->dirtyEnd(), 10u);
    EXPECT_EQ(model->text(), zkc::String("\\xyction{Z} text"));
    EXPECT_EQ(model->highlightStates().size(), model->length());

    // setText with the same text still counts, clears and invalidates.
    auto receiver = std::make_shared<Receiver>();
    model->setHighlightReceiver(receiver);
    uint64_t count = model->editCount();
    model->setText(model->text());
    EXPECT_EQ(model->editCount(), count + 1);
    EXPECT_EQ(receiver->invalidated, 2);
    EXPECT_EQ(model->dirtyStart(), 0u);
    EXPECT_EQ(model->dirtyEnd(), ~0ULL);
    for (const HighlightState &state : model->highlightStates()) {
        EXPECT_EQ(state, HighlightState());
    }
    // A clean model, or a dirty start beyond the end, lexes nothing.
    model->rehighlight();
    size_t told = receiver->changed.size();
    model->rehighlight();
    EXPECT_EQ(receiver->changed.size(), told);
    model->replaceCharactersInRange(zkc::Range(10, (unsigned long long)model->length() - 10), zkc::String());
    model->rehighlight();
    EXPECT_EQ(receiver->changed.size(), told + 1); // the edit itself
}

TEST(DocumentModel, RefusesEditsOutsideTheText)
{
    auto model = newModel("tex");
    model->setText(zkc::String("abc"));
    uint64_t count = model->editCount();
    qd::testing::LogCapture capture;
    model->replaceCharactersInRange(zkc::Range(2, 5), zkc::String("x"));
    model->replaceCharactersInRange(zkc::Range(-1, 0), zkc::String("x"));
    model->replaceCharactersInRange(zkc::Range(4, 0), zkc::String("x"));
    EXPECT_EQ(model->text(), zkc::String("abc"));
    EXPECT_EQ(model->editCount(), count);
    bool logged = false;
    for (const std::string &message : capture.messages()) {
        logged = logged || message.find("edit outside the text refused") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    model->replaceCharactersInRange(zkc::Range(3, 0), zkc::String("d"));
    EXPECT_EQ(model->text(), zkc::String("abcd"));
}

TEST(DocumentModel, CharactersLineEndsAndEncoding)
{
    auto model = newModel("txt");
    model->setText(zkc::String::fromCodepoints(U"a\U0001F600\\"));
    EXPECT_EQ(model->characterAtIndex(0), 'a');
    EXPECT_EQ(model->characterAtIndex(1), 0xFFFD);
    EXPECT_EQ(model->characterAtIndex(2), '\\');

    model->setText(zkc::String("a\r\n\r\nb\rc"));
    uint64_t count = model->editCount();
    model->normaliseLineEndings();
    EXPECT_EQ(model->text(), zkc::String("a\n\nb\nc"));
    EXPECT_EQ(model->editCount(), count + 3);

    model->setText(zkc::String::fromCodepoints(U"caf\u00e9\uFFFC"));
    EXPECT_EQ(model->textWithoutAttachmentCharacters(), zkc::String::fromCodepoints(U"caf\u00e9"));
    // One typed in the middle of a text without any, and taken out again.
    model->replaceCharactersInRange(zkc::Range(4, 1), zkc::String("d"));
    EXPECT_EQ(model->textWithoutAttachmentCharacters(), zkc::String::fromCodepoints(U"caf\u00e9d"));
    model->replaceCharactersInRange(zkc::Range(2, 0), zkc::String::fromCodepoints(U"\uFFFC"));
    EXPECT_EQ(model->textWithoutAttachmentCharacters(), zkc::String::fromCodepoints(U"caf\u00e9d"));
    EXPECT_EQ(model->length(), 6u);
    model->replaceCharactersInRange(zkc::Range(2, 1), zkc::String());
    EXPECT_EQ(model->textWithoutAttachmentCharacters(), zkc::String::fromCodepoints(U"caf\u00e9d"));
    model->setText(zkc::String::fromCodepoints(U"caf\u00e9\uFFFC"));
    uint32_t saved = Settings::shared().extendedEncoding();
    Settings::shared().setExtendedEncoding(0x0201); // ISO Latin 1
    auto [data, error] = model->encodedData();
    ASSERT_TRUE(data);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(data->length(), 4u);
    model->setText(zkc::String::fromCodepoints(U"\u20ac"));
    auto [none, failure] = model->encodedData();
    EXPECT_EQ(none, nullptr);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.stdString().find("cannot be encoded with the current encoding"), std::string::npos);
    Settings::shared().setExtendedEncoding(saved);
}

TEST(DocumentModel, AnAsciiTextIsEncodedAsTheEncoderWritesIt)
{
    // An edited ASCII text of several blocks (NUL and DEL among its
    // characters) saved in encodings that write ASCII as its own bytes and
    // in ones that do not: the bytes are the encoder's for the same text.
    std::string ascii;
    for (int i = 0; ascii.size() < 3 * CodepointBuffer::blockLength + 17; ++i) {
        ascii.push_back((char)(i % 128));
    }
    const uint32_t saved = Settings::shared().extendedEncoding();
    const uint32_t encodings[] = {0x08000100, 0x0600,     0x0000,     0x0201,    0x0501,
                                  0x14000100, 0x10000100, 0x1C000100, 0x18000100};
    for (uint32_t encoding : encodings) {
        SCOPED_TRACE(encoding);
        Settings::shared().setExtendedEncoding(encoding);
        auto model = newModel("tex");
        model->setText(zkc::String(ascii.data(), ascii.size()));
        model->replaceCharactersInRange(zkc::Range(5, 0), zkc::String("typed"));
        std::string edited = ascii;
        edited.insert(5, "typed");
        auto expected = zkc::String(edited.data(), edited.size()).dataInCFStringEncoding(encoding);
        ASSERT_NE(expected, nullptr);
        auto [data, error] = model->encodedData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()),
                  std::string(reinterpret_cast<const char *>(expected->bytes()), expected->length()));
    }
    Settings::shared().setExtendedEncoding(saved);
}

namespace {

std::string bytesOf(const std::shared_ptr<zkc::Data> &data)
{
    return std::string(reinterpret_cast<const char *>(data->bytes()), data->length());
}

// The text repeated until it is at least `length` characters long.
std::u32string repeated(const std::u32string &text, size_t length)
{
    std::u32string out;
    while (out.size() < length) {
        out += text;
    }
    return out;
}

} // namespace

TEST(DocumentModel, TheTextEncodedInPiecesIsTheWholeTextsEncoding)
{
    // Each text in each encoding, with pieces of several small sizes so that
    // every kind of character falls across a piece's edge somewhere: the
    // pieces together are the bytes of encoding the whole text at once, and
    // a text the encoding cannot hold fails as the whole text's encoding
    // does. The texts span several of the model's blocks.
    const size_t span = 3 * CodepointBuffer::blockLength + 17;
    struct Text {
        const char *name;
        std::u32string text;
    };
    const Text texts[] = {
        {"empty", U""},
        {"ASCII with LF", repeated(U"\\section{A} text\n", span)},
        {"ASCII with CRLF", repeated(U"line\r\n", span)},
        {"ASCII with CR", repeated(U"line\r", span)},
        {"Latin-1 letters", repeated(U"caf\u00e9 na\u00efve \u00fcber\n", span)},
        {"two, three and four bytes in UTF-8", repeated(U"a\u00e9bc\u20acd\U0001D11Eef\r\n", span)},
        {"surrogate pairs only", repeated(U"\U0001F600\U0001D11E", span)},
        {"Japanese among ASCII", repeated(U"abc\u65e5\u672c\u8a9e def\u30c6\u30ad\u30b9\u30c8\n", span)},
        {"Cyrillic", repeated(U"\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440\n", span)},
        {"attachments left out", repeated(U"x\uFFFCy\u00e9\uFFFC\n", span)},
        {"only attachments", U"\uFFFC\uFFFC"},
        {"several large pieces", repeated(U"ab\u65e5\u672c x\U0001F600y\r\n", 200000)},
        {"one character the 8-bit encodings lack at the end", repeated(U"plain ", span) + U"\u20ac"},
    };
    // Core encoders (UTF-8, Mac Roman, Latin-1, Windows Latin-1, UTF-16 and
    // UTF-32 in both orders) and external ones, stateful ones among them:
    // UTF-16 and UTF-32 with one byte-order mark, UTF-7, ISO-2022-JP's
    // shifts, Shift JIS, GB 18030, KOI8-R, Windows Cyrillic.
    const uint32_t encodings[] = {0x08000100, 0x0000,     0x0201,     0x0500,     0x14000100, 0x10000100,
                                  0x1C000100, 0x18000100, 0x00000100, 0x0C000100, 0x04000100, 0x00000820,
                                  0x00000A01, 0x00000632, 0x00000A02, 0x00000502};
    auto model = newModel("tex");
    for (uint32_t encoding : encodings) {
        bool someEncoded = false;
        for (const Text &text : texts) {
            SCOPED_TRACE(std::to_string(encoding) + " " + text.name);
            std::u32string kept;
            for (char32_t c : text.text) {
                if (c != 0xFFFC) {
                    kept.push_back(c);
                }
            }
            auto whole = zkc::String::fromCodepoints(kept).dataInCFStringEncoding(encoding);
            model->setText(zkc::String::fromCodepoints(text.text));
            // An edit, so that the text is the model's blocks and not the
            // string it was given.
            model->replaceCharactersInRange(zkc::Range(0, 0), zkc::String());
            auto taken = model->encodableText(encoding);
            for (size_t pieceBytes : {size_t(64), size_t(65), size_t(67), size_t(4099), size_t(1) << 16}) {
                SCOPED_TRACE(pieceBytes);
                std::string written;
                const bool encoded = taken->encodeInPieces(
                    [&](const unsigned char *bytes, size_t length) {
                        EXPECT_GT(length, 0u);
                        written.append(reinterpret_cast<const char *>(bytes), length);
                        return true;
                    },
                    pieceBytes);
                ASSERT_EQ(encoded, whole != nullptr);
                if (whole) {
                    EXPECT_EQ(written, bytesOf(whole));
                    someEncoded = someEncoded || !written.empty();
                }
            }
        }
        EXPECT_TRUE(someEncoded) << encoding;
    }
}

TEST(DocumentModel, APieceTheSinkRefusesEndsTheEncoding)
{
    auto model = newModel("tex");
    model->setText(zkc::String::fromCodepoints(repeated(U"caf\u00e9 ", 10000)));
    int pieces = 0;
    EXPECT_FALSE(model->encodableText(0x08000100)
                     ->encodeInPieces([&](const unsigned char *, size_t) { return ++pieces < 2; }, 1024));
    EXPECT_EQ(pieces, 2);
}

TEST(DocumentModel, ALargeTextIsWrittenToItsFileWithoutACopyOfItsBytes)
{
#if defined(ZK_ADDRESS_SANITIZER) || defined(ZK_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator does not report its bytes in use through mallinfo2";
#endif
    // 48 MB of text, most of it ASCII with a wider character in every
    // block, written atomically as a save writes it: while the bytes go to
    // the file, the heap holds little more than it did before (the text's
    // blocks themselves were there already), and the file holds the whole
    // text's encoding.
    const size_t size = 48u << 20;
    std::u32string line = U"\\item a line of text with an accent: \u00e9 and a euro \u20ac\n";
    // (A plain text: no parse runs beside the write.)
    auto model = newModel("txt");
    {
        std::string ascii;
        ascii.reserve(size);
        while (ascii.size() < size) {
            ascii += "\\item an ASCII line of text that LaTeX reads as it is\n";
        }
        model->setText(zkc::String(ascii.data(), ascii.size()));
    }
    for (size_t at = 0; at < size; at += CodepointBuffer::blockLength * 16) {
        model->replaceCharactersInRange(zkc::Range((long long)at, 0), zkc::String::fromCodepoints(line));
    }
    auto taken = model->encodableText(0x08000100);
    zkc::testing::ScratchFolder folder;
    const std::string path = folder / "large.tex";
    auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const size_t before = inUse();
    size_t peak = before;
    size_t written = 0;
    bool sourceFailed = true;
    auto error = zkc::writeAtomically(
        [&](const zkc::ByteSink &sink) {
            return taken->encodeInPieces([&](const unsigned char *bytes, size_t length) {
                peak = std::max(peak, inUse());
                written += length;
                return sink(bytes, length);
            });
        },
        zkc::String(path), false, &sourceFailed);
    ASSERT_EQ(error, nullptr);
    EXPECT_FALSE(sourceFailed);
    EXPECT_GT(written, size);
    EXPECT_LT(peak - before, size / 32) << "extra bytes while writing: " << (peak - before);
    auto file = zkc::readDataFromPath(zkc::String(path));
    ASSERT_NE(file, nullptr);
    auto whole = taken->encoded();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(file->length(), whole->length());
    EXPECT_TRUE(file->length() == whole->length() && std::memcmp(file->bytes(), whole->bytes(), file->length()) == 0);
}

// A save takes the text as it stands and encodes it on its own thread while
// editing goes on: the bytes are those of the text when it was taken (its
// attachment characters left out), whatever was typed since, in an encoding
// that keeps ASCII bytes and in one that does not; a character the encoding
// cannot hold gives no bytes.
TEST(DocumentModel, TextTakenForASaveEncodesAsItWasWhileTheModelIsEdited)
{
    std::string ascii;
    while (ascii.size() < 5 * CodepointBuffer::blockLength) {
        ascii += "\\word{x} ";
    }
    const uint32_t saved = Settings::shared().extendedEncoding();
    struct Case {
        const char *name;
        zkc::String text;
        uint32_t encoding;
    } cases[] = {
        {"ASCII in UTF-8", zkc::String(ascii.data(), ascii.size()), 0x08000100},
        {"ASCII in UTF-16", zkc::String(ascii.data(), ascii.size()), 0x10000100},
        {"Latin-1 with an attachment",
         zkc::String(ascii.data(), ascii.size()) + zkc::String::fromCodepoints(U"caf\u00e9\uFFFC!"), 0x0201},
        {"wide characters in UTF-8",
         zkc::String::fromCodepoints(U"\u4e2d\U0001F600 ") + zkc::String(ascii.data(), ascii.size()), 0x08000100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings::shared().setExtendedEncoding(c.encoding);
        auto model = newModel("tex");
        model->setText(c.text);
        model->replaceCharactersInRange(zkc::Range(3, 0), zkc::String("typed"));
        const zkc::String before = model->textWithoutAttachmentCharacters();
        auto expected = before.dataInCFStringEncoding(c.encoding);
        ASSERT_NE(expected, nullptr);
        auto taken = model->encodableText();
        EXPECT_EQ(taken->editCount(), model->editCount());
        std::shared_ptr<zkc::Data> data;
        std::thread saver([&] { data = taken->encoded(); });
        for (unsigned long long at = 0; at + 1 < model->length(); at += 977) {
            model->replaceCharactersInRange(zkc::Range((long long)at, 1), zkc::String::fromCodepoints(U"\u00e9"));
        }
        saver.join();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->bytes()), data->length()),
                  std::string(reinterpret_cast<const char *>(expected->bytes()), expected->length()));
        EXPECT_NE(model->text(), before);
    }
    Settings::shared().setExtendedEncoding(0x0201);
    auto model = newModel("tex");
    model->setText(zkc::String::fromCodepoints(U"price: \u20ac"));
    EXPECT_EQ(model->encodableText()->encoded(), nullptr);
    Settings::shared().setExtendedEncoding(saved);
}

TEST(DocumentModel, AnEditedTextIsMadeAgainWholeAndAsciiIsHeldOneByteACharacter)
{
    // Texts made again from the edited model: ASCII throughout (NUL and the
    // last ASCII character included), and texts whose first character beyond
    // ASCII comes in a later stretch than the first, at its very end, or is
    // a surrogate's code point or beyond the basic plane.
    const std::u32string ascii = std::u32string(10000, U'w') + U"\\x{y}%\n" + std::u32string(1, U'\0') + U"\x7f";
    struct Case {
        const char *name;
        std::u32string text;
        bool oneByte;
    };
    const Case cases[] = {
        {"ascii", ascii, true},
        {"accent late", ascii + U"caf\u00e9", false},
        {"accent last", std::u32string(4095, U'a') + U"\u0080", false},
        {"astral", std::u32string(5000, U'a') + U"\U0001D538" + ascii, false},
        {"surrogate", std::u32string(9000, U'a') + std::u32string(1, char32_t(0xD800)) + U"b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = newModel("tex");
        model->setText(zkc::String::fromCodepoints(U"!" + c.text));
        model->replaceCharactersInRange(zkc::Range(0, 1), zkc::String());
        const zkc::String text = model->text();
        ASSERT_EQ(text.length(), c.text.size());
        EXPECT_EQ(text.codepoints(), c.text);
        EXPECT_EQ(text, zkc::String::fromCodepoints(c.text));
        EXPECT_EQ(text.codepointAtIndex(c.text.size() - 1), c.text.back());
        EXPECT_EQ(model->textWithoutAttachmentCharacters(), text);
        const size_t from = std::min<size_t>(c.text.size(), 9990);
        EXPECT_EQ(model->substringInRange(zkc::Range((long long)from, 20)).codepoints(), c.text.substr(from, 20));
        ASSERT_NE(text.storage, nullptr);
        EXPECT_EQ(text.storage->kind() == zkc::StringStorage::Kind::UTF8, c.oneByte);
        if (c.oneByte) {
            // The bytes a typeset writes are the characters themselves.
            const std::string bytes = text.stdString();
            EXPECT_EQ(bytes.size(), c.text.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.text.begin(),
                                   [](char b, char32_t u) { return (char32_t)(unsigned char)b == u; }));
            // An attachment typed into it is left out of what is typeset.
            model->replaceCharactersInRange(zkc::Range(3, 0), zkc::String::fromCodepoints(U"\uFFFC"));
            EXPECT_EQ(model->text().length(), c.text.size() + 1);
            EXPECT_EQ(model->textWithoutAttachmentCharacters(), zkc::String::fromCodepoints(c.text));
        }
    }
}

TEST(DocumentModel, LocationForLine)
{
    auto model = newModel("tex");
    model->setText(zkc::String("Say Hello World\nnext"));
    auto [exact, matched] = model->locationForLine(0, zkc::String("Hello"), zkc::String("World"));
    EXPECT_TRUE(matched);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->range(), zkc::Range(9, 0));
    auto [whole, plain] = model->locationForLine(0, zkc::String(), zkc::String());
    EXPECT_FALSE(plain);
    EXPECT_EQ(whole->range(), zkc::Range(0, 16));
    auto [none, no] = model->locationForLine(7, zkc::String("a"), zkc::String("b"));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(no);
}

TEST(DocumentModel, IsLatexCodeAtIndex)
{
    auto latex = newModel("tex");
    EXPECT_TRUE(latex->isLatexCodeAtIndex(0)); // empty: LaTeX start mode
    EXPECT_FALSE(newModel("md")->isLatexCodeAtIndex(0));
    latex->setText(zkc::String("a % b"));
    EXPECT_TRUE(latex->isLatexCodeAtIndex(0));
    EXPECT_FALSE(latex->isLatexCodeAtIndex(3));
    EXPECT_FALSE(latex->isLatexCodeAtIndex(99)); // clamped to the last character
}

TEST(DocumentModel, TakesStateFromAnotherKindAndAsksForReparses)
{
    auto old = newModel("txt");
    auto document = DocumentCommon::make(zkc::String("/tmp/doc/notes.txt"));
    old->setDocumentCommon(document);
    old->setText(zkc::String("\\section{A}"));
    old->contentsLoaded();
    auto replacement = newModel("tex");
    replacement->takeStateFrom(old);
    EXPECT_EQ(replacement->text(), old->text());
    EXPECT_EQ(replacement->editCount(), old->editCount() + 2);
    EXPECT_EQ(replacement->documentCommon(), document);
    EXPECT_TRUE(replacement->isContentsLoaded());
    EXPECT_EQ(replacement->syntaxClassAtIndex(1), SyntaxClassCommand);

    // Due reparses go to the process-wide handler: only for models whose
    // contents are loaded and that can be parsed.
    std::vector<uint64_t> asked;
    DocumentModel::setReparseHandler(
        [&](const std::shared_ptr<DocumentModel> &model, bool) { asked.push_back(model->uniqueID()); });
    auto fresh = newModel("tex");
    fresh->setText(zkc::String("x"));
    EXPECT_TRUE(asked.empty());
    fresh->contentsLoaded();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], fresh->uniqueID());
    auto uneditable = std::make_shared<DocumentModelUneditable>();
    uneditable->safeInit();
    uneditable->contentsLoaded();
    EXPECT_EQ(asked.size(), 1u);
    auto snapshot = newModel("tex");
    snapshot->setParseSnapshot(true);
    snapshot->contentsLoaded();
    EXPECT_EQ(asked.size(), 1u);
    DocumentModel::setReparseHandler(nullptr);
}

TEST(DocumentModel, ChangeGroupsRunWhatWaitsOnceWhenTheOutermostCloses)
{
    std::vector<std::string> ran;
    int owner1 = 0, owner2 = 0;
    // Without a group an action runs at once.
    EXPECT_FALSE(DocumentChangeGroup::isOpen());
    DocumentChangeGroup::atEnd(&owner1, [&] { ran.push_back("alone"); });
    EXPECT_EQ(ran, std::vector<std::string>{"alone"});
    ran.clear();
    {
        DocumentChangeGroup outer;
        EXPECT_TRUE(DocumentChangeGroup::isOpen());
        DocumentChangeGroup::atEnd(&owner1, [&] { ran.push_back("first of 1"); });
        {
            DocumentChangeGroup inner;
            // A second action of the same owner is dropped; other owners and
            // actions without one queue in order.
            DocumentChangeGroup::atEnd(&owner1, [&] { ran.push_back("second of 1"); });
            DocumentChangeGroup::atEnd(&owner2, [&] { ran.push_back("of 2"); });
            DocumentChangeGroup::atEnd(nullptr, [&] { ran.push_back("anonymous"); });
            DocumentChangeGroup::atEnd(nullptr, [&] { ran.push_back("anonymous again"); });
        }
        // An inner group's end runs nothing.
        EXPECT_TRUE(ran.empty());
        // An action that sets off changes of its own: what they ask for
        // queues behind what waits already.
        DocumentChangeGroup::atEnd(&ran, [&] {
            EXPECT_FALSE(DocumentChangeGroup::isOpen());
            ran.push_back("nesting");
            DocumentChangeGroup nested;
            DocumentChangeGroup::atEnd(&owner1, [&] { ran.push_back("1 from the nested group"); });
        });
        DocumentChangeGroup::atEnd(&owner2, [&] { ran.push_back("dropped"); });
        DocumentChangeGroup::atEnd(nullptr, [&] { ran.push_back("last"); });
    }
    EXPECT_FALSE(DocumentChangeGroup::isOpen());
    EXPECT_EQ(ran, (std::vector<std::string>{"first of 1", "of 2", "anonymous", "anonymous again", "nesting", "last",
                                             "1 from the nested group"}));

    // A group left by an exception keeps what waits for the next one.
    ran.clear();
    try {
        DocumentChangeGroup group;
        DocumentChangeGroup::atEnd(&owner1, [&] { ran.push_back("kept"); });
        throw std::runtime_error("left");
    } catch (const std::runtime_error &) {}
    EXPECT_TRUE(ran.empty());
    {
        DocumentChangeGroup group;
    }
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}
