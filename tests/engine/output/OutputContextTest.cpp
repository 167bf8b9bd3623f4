#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/output/MultiplexContext.h"
#include "engine/output/OutputContext.h"
#include "engine/pgf/PGFPicture.h"

namespace zkt {
namespace {

// Writes every call it receives into a shared log, named by `name`.
class LoggingContext final : public OutputContext, public OutputPageContext {
public:
    LoggingContext(std::vector<std::string> &log, std::string name) : log(log), name(std::move(name)) {}

    void begin(bool flag) override { add("begin " + std::to_string(flag)); }
    void beginPage(const zkc::Size &s) override { add("beginPage " + std::to_string(s.width)); }
    void endPage(const zkc::Colour &c, const PageRevision &r) override
    {
        add("endPage " + std::to_string(c.red()) + " " + r.description().stdString());
    }
    OutputPageContext *pageContext() override { return this; }
    void end() override { add("end"); }
    void pushTypesetFont(const OutputFontId &) override { add("font"); }
    void concatTransform(const Transform &t) override { add("concat " + std::to_string(t.xw)); }
    void saveState() override { add("save"); }
    void restoreState() override { add("restore"); }
    void outputGlyph(uint32_t f, uint32_t g, const uint32_t *chars, uint32_t n, const zkc::Colour &) override
    {
        add("glyph " + std::to_string(f) + " " + std::to_string(g) + " " + std::to_string(n ? chars[0] : 0));
    }
    void outputImage(int64_t c, uint64_t i, const zkc::Rect &, const zkc::Colour &) override
    {
        add("image " + std::to_string(c) + " " + std::to_string(i));
    }
    void outputPicture(std::shared_ptr<PGFPicture> p) override { add(p ? "picture" : "no picture"); }
    void outputRule(const zkc::Size &s, const zkc::Colour &) override { add("rule " + std::to_string(s.height)); }
    void outputSyncRect(const SyncRect &r) override { add("sync " + std::to_string(r.lineNumber)); }
    void outputNamedDestination(const NamedDestination &d) override { add("dest " + d.targetName.stdString()); }
    void outputGotoRect(const GotoRect &r) override { add("goto " + r.targetIdentifier.stdString()); }

private:
    void add(const std::string &s) { log.push_back(name + ":" + s); }
    std::vector<std::string> &log;
    std::string name;
};

TEST(MultiplexContextTest, EmptyMultiplexerAcceptsEverythingAndIsItsOwnPage)
{
    auto m = std::make_shared<MultiplexContext>();
    EXPECT_EQ(m->pageContext(), static_cast<OutputPageContext *>(m.get()));
    m->begin(true);
    m->beginPage(zkc::Size(10, 20));
    m->pageContext()->saveState();
    m->pageContext()->concatTransform(Transform::translation(1, 2));
    uint32_t c = 65;
    m->pageContext()->outputGlyph(1, 65, &c, 1, zkc::Colour(0, 0, 0, 1));
    m->pageContext()->outputRule(zkc::Size(1, 1), zkc::Colour(0, 0, 0, 1));
    m->pageContext()->outputPicture(PGFPicture::create());
    m->pageContext()->outputSyncRect(SyncRect());
    m->pageContext()->outputNamedDestination(NamedDestination());
    m->pageContext()->outputGotoRect(GotoRect());
    m->pageContext()->outputImage(1, 0, zkc::Rect(), zkc::Colour::black);
    m->pageContext()->restoreState();
    m->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    m->end();
}

TEST(MultiplexContextTest, ForwardsEveryCallToEachReceiverInOrder)
{
    std::vector<std::string> log;
    auto m = std::make_shared<MultiplexContext>();
    m->contexts().push_back(std::make_shared<LoggingContext>(log, "A"));
    m->contexts().push_back(std::make_shared<LoggingContext>(log, "B"));
    m->begin(true);
    m->beginPage(zkc::Size(100, 200));
    OutputPageContext *page = m->pageContext();
    page->saveState();
    page->concatTransform(Transform::translation(3, 0));
    uint32_t chars[2] = {66, 67};
    page->outputGlyph(4, 66, chars, 2, zkc::Colour(0, 0, 0, 1));
    page->outputRule(zkc::Size(1, 5), zkc::Colour(0, 0, 0, 1));
    page->outputSyncRect(SyncRect(0, 0, 1, 1, 2, 8));
    page->outputNamedDestination(NamedDestination("here", zkc::Point(1, 2)));
    page->outputGotoRect(GotoRect(zkc::Rect(), "sec1", GotoRect::namedDestination));
    page->outputImage(7, 1, zkc::Rect(), zkc::Colour::black);
    {
        // A picture held only by the caller still reaches both receivers.
        page->outputPicture(PGFPicture::create());
    }
    page->restoreState();
    m->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision(3, 0));
    m->end();
    std::vector<std::string> expected;
    for (std::string call :
         {"begin 1", "beginPage 100.000000", "save", "concat 3.000000", "glyph 4 66 66", "rule 5.000000", "sync 8",
          "dest here", "goto sec1", "image 7 1", "picture", "restore", "endPage 1.000000 PageRevision(3, 0)", "end"}) {
        expected.push_back("A:" + call);
        expected.push_back("B:" + call);
    }
    EXPECT_EQ(log, expected);
}

TEST(MultiplexContextTest, OneReceiverBehavesLikeThatReceiver)
{
    std::vector<std::string> direct, through;
    LoggingContext alone(direct, "X");
    auto m = std::make_shared<MultiplexContext>();
    m->contexts().push_back(std::make_shared<LoggingContext>(through, "X"));
    for (OutputContext *c : {static_cast<OutputContext *>(&alone), static_cast<OutputContext *>(m.get())}) {
        c->beginPage(zkc::Size(5, 5));
        c->pageContext()->concatTransform(Transform::translation(2, 0));
        c->pageContext()->outputRule(zkc::Size(1, 2), zkc::Colour(0, 0, 0, 1));
        c->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    }
    EXPECT_EQ(direct, through);
}

TEST(PageRevisionTest, OrdersByFirstThenSecondAndDescribesItself)
{
    using R = OutputContext::PageRevision;
    EXPECT_TRUE(R(0, 0) < R(0, 1));
    EXPECT_TRUE(R(0, 1) < R(1, 0));
    EXPECT_TRUE(R(-1, 5) < R(0, 0));
    EXPECT_FALSE(R(2, 2) < R(2, 2));
    EXPECT_EQ(R(7, 0).description().stdString(), "PageRevision(7, 0)");
    EXPECT_EQ(R(-1, 0).description().stdString(), "PageRevision(-1, 0)");
    EXPECT_EQ(R().description().stdString(), "PageRevision(0, 0)");
}

std::shared_ptr<zkc::Data> written(const std::function<std::shared_ptr<zkc::BaseError<>>(zkc::Writer &)> &write)
{
    auto data = std::make_shared<zkc::Data>();
    zkc::DataWriter writer;
    writer.init(data);
    EXPECT_EQ(write(writer), nullptr);
    return data;
}

TEST(PageRecordsTest, SyncRectRoundTripsInFortyBytes)
{
    SyncRect rect(1.5, 2.25, 30, 12.5, 4, 8);
    auto data = written([&](zkc::Writer &w) { return rect.serialiseTo(w); });
    ASSERT_EQ(data->length(), 40u);
    double left;
    std::memcpy(&left, data->bytes(), 8);
    EXPECT_EQ(left, 1.5);
    int32_t line;
    std::memcpy(&line, data->bytes() + 36, 4);
    EXPECT_EQ(line, 8);
    zkc::DataReader reader;
    reader.init(data);
    SyncRect back;
    ASSERT_EQ(back.initWithReader(reader), nullptr);
    EXPECT_EQ(back.left, 1.5);
    EXPECT_EQ(back.base, 2.25);
    EXPECT_EQ(back.width, 30);
    EXPECT_EQ(back.height, 12.5);
    EXPECT_EQ(back.fileId, 4);
    EXPECT_EQ(back.lineNumber, 8);

    // Each field that cannot be read is named.
    auto shortData = std::make_shared<zkc::Data>(data->bytes(), 34);
    zkc::DataReader shortReader;
    shortReader.init(shortData);
    auto error = SyncRect().initWithReader(shortReader);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message.stdString(), "SyncRect::initWithReader: unable to read fileId");
}

TEST(PageRecordsTest, GotoRectWritesSizeOriginTargetAndType)
{
    GotoRect rect(zkc::Rect(10, 20, 30, 40), "sec1", GotoRect::url);
    auto data = written([&](zkc::Writer &w) { return rect.serialiseTo(w); });
    ASSERT_EQ(data->length(), 52u);
    double first;
    std::memcpy(&first, data->bytes(), 8);
    EXPECT_EQ(first, 30); // the size comes before the origin
    zkc::DataReader reader;
    reader.init(data);
    GotoRect back;
    ASSERT_EQ(back.initWithReader(reader), nullptr);
    EXPECT_EQ(back.type, GotoRect::url);
    EXPECT_EQ(back.targetIdentifier.stdString(), "sec1");
    EXPECT_EQ(back.pageRect, zkc::Rect(10, 20, 30, 40));

    // A type other than 0 or 1 is refused.
    auto bad = std::make_shared<zkc::Data>(*data);
    int64_t two = 2;
    std::memcpy(bad->mutableBytes() + 44, &two, 8);
    zkc::DataReader badReader;
    badReader.init(bad);
    auto error = GotoRect().initWithReader(badReader);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message.stdString(), "GotoRect::initWithReader: bad value for type integer");

    // An empty target writes a length of 0 and no bytes.
    GotoRect empty(zkc::Rect(), "", GotoRect::namedDestination);
    auto emptyData = written([&](zkc::Writer &w) { return empty.serialiseTo(w); });
    EXPECT_EQ(emptyData->length(), 48u);
    zkc::DataReader emptyReader;
    emptyReader.init(emptyData);
    GotoRect emptyBack(zkc::Rect(), "x", GotoRect::url);
    ASSERT_EQ(emptyBack.initWithReader(emptyReader), nullptr);
    EXPECT_EQ(emptyBack.targetIdentifier.stdString(), "");
    EXPECT_EQ(emptyBack.type, GotoRect::namedDestination);
}

TEST(PageRecordsTest, NamedDestinationRoundTripsAndWrapsTheUnderlyingError)
{
    NamedDestination destination("chapter.1", zkc::Point(72, 100.5));
    auto data = written([&](zkc::Writer &w) { return destination.serialiseTo(w); });
    ASSERT_EQ(data->length(), 16u + 8u + 9u);
    zkc::DataReader reader;
    reader.init(data);
    NamedDestination back;
    ASSERT_EQ(back.initWithReader(reader), nullptr);
    EXPECT_EQ(back.targetName.stdString(), "chapter.1");
    EXPECT_EQ(back.pageLocation, zkc::Point(72, 100.5));

    auto truncated = std::make_shared<zkc::Data>(data->bytes(), 20);
    zkc::DataReader shortReader;
    shortReader.init(truncated);
    auto error = NamedDestination().initWithReader(shortReader);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message.stdString().rfind(
                  "NamedDestination::initWithReader: unable to deserialise the target name: ", 0),
              0u);
}

TEST(PlaceholderPictureTest, IsOneFinishedPictureWithTheOutlinesSize)
{
    auto picture = PGFPicture::placeholderPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture, PGFPicture::placeholderPicture());
    EXPECT_FALSE(picture->inconsistent());
    EXPECT_FALSE(picture->trivial());
    // The outline covers 5..95 bp in both directions, widened by half the
    // line width of 5 and then by 3% on each side.
    EXPECT_NEAR(picture->size().width, 100.7, 1e-9);
    EXPECT_NEAR(picture->size().height, 100.7, 1e-9);
    EXPECT_NEAR(picture->preInsertTransform().xw, -0.35, 1e-9);
    EXPECT_NEAR(picture->preInsertTransform().yw, 100.35, 1e-9);

    std::vector<std::string> log;
    LoggingContext page(log, "P");
    picture->outputTo(page);
    EXPECT_EQ(log, (std::vector<std::string>{"P:save", "P:concat -0.350000", "P:picture", "P:restore"}));
}

} // namespace
} // namespace zkt

#include "engine/output/OutputFontManager.h"

namespace zkt {
namespace {

TEST(OutputFontIdTest, NullFontAndOrder)
{
    OutputFontId null = OutputFontId::nullFontIdentifier();
    EXPECT_TRUE(null.ignoreIfMissing);
    EXPECT_EQ(null.description().stdString(), "OutputFontId(TeX, BackendFontIdentifier(12, nullfont))");
    OutputFontId a(OutputFontId::tex, BackendFontIdentifier("cmr10", "", 9.96264, 0));
    OutputFontId b = a;
    b.ignoreIfMissing = true;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    OutputFontId native(OutputFontId::native, BackendFontIdentifier("cmr10", "", 9.96264, 0));
    EXPECT_TRUE(native < a);
    EXPECT_EQ(native.description().stdString(), "OutputFontId(Native, BackendFontIdentifier(9.96264, cmr10))");
}

TEST(OutputFontManagerTest, ATeXFontWithoutFilesIsMissingEachTimeItIsAskedFor)
{
    auto manager = std::make_shared<OutputFontManager>();
    std::vector<std::string> missing;
    OutputFontManager::MissingFileTracker tracker = [&](const zkc::String &name) {
        missing.push_back(name.stdString());
    };
    OutputFontId id = manager->identifierForFont("cmr10", "", 655360, 0, OutputFontId::tex, &tracker);
    EXPECT_NEAR(id.backendIdentifier.size, 655360 / 65781.76, 1e-12);
    EXPECT_EQ(manager->outputFontForIdentifier(id), nullptr);
    manager->identifierForFont("cmr10", "", 655360, 0, OutputFontId::tex, &tracker);
    EXPECT_EQ(missing, (std::vector<std::string>{"cmr10.k2u", "cmr10.gf", "cmr10.k2u", "cmr10.gf"}));
    // An unknown kind is neither found nor recorded.
    OutputFontId other(2, BackendFontIdentifier("x", "", 1, 0));
    EXPECT_EQ(manager->outputFontForIdentifier(other), nullptr);
}

} // namespace
} // namespace zkt
