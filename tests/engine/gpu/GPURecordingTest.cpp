#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/gpu/FontRasterisables.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUContext.h"
#include "engine/gpu/GPUContextCore.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/gpu/GPUFrame.h"
#include "engine/gpu/GPUSupport.h"
#include "engine/gpu/GPUTexture.h"
#include "engine/gpu/TexRasterisable.h"
#include "engine/gpu/platform/CPUFramebufferBackend.h"
#include "engine/gpu/platform/FreeTypeGlyphAtlas.h"
#include "engine/output/OutputFontManager.h"
#include "support/MissingOracle.h"

using namespace zkt;

namespace {

const char *dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A TeX-like font drawn from DejaVu Sans: its surrogate map gives each
// printable ASCII code its own character.
std::shared_ptr<OutputFontManager> dejaVuFonts()
{
    std::string map = "DejaVuSans.ttf\n";
    for (int code = 0; code < 256; code++)
        map += std::to_string(code >= 32 && code < 127 ? code : 0) + "\n";
    auto mapData = std::make_shared<zkc::Data>(map.data(), map.size());
    auto fonts = std::make_shared<OutputFontManager>();
    fonts->setFileLocator(
        [](const zkc::String &name) {
            if (name == "testfont.k2u")
                return zkc::String("memory:testfont.k2u");
            if (name == "DejaVuSans.ttf")
                return zkc::String(dejaVu);
            return zkc::String();
        },
        [mapData](const zkc::String &path) -> std::shared_ptr<zkc::Data> {
            if (path == "memory:testfont.k2u")
                return mapData;
            return zkc::readDataFromPath(path);
        });
    return fonts;
}

bool haveDejaVu()
{
    return std::ifstream(dejaVu).good();
}

struct Recording {
    std::shared_ptr<GPUDeviceBackend> device = GPUDeviceBackend::create();
    std::shared_ptr<OutputFontManager> fonts = dejaVuFonts();
    std::shared_ptr<GPUContextCore> core = GPUContextCore::create(fonts, device);
    std::shared_ptr<GPUContext> context = GPUContext::create(core);
    OutputFontId font;

    Recording()
    {
        device->owningAccountant()->setBudget(uint64_t(1) << 30);
        font =
            fonts->identifierForFont(zkc::String("testfont"), zkc::String(), 10 * 65536, 0, OutputFontId::tex, nullptr);
    }
    // Font 0 is the null font, font 1 the test font.
    void begin()
    {
        context->begin(true);
        context->pushTypesetFont(OutputFontId::nullFontIdentifier());
        context->pushTypesetFont(font);
    }
};

std::vector<uint64_t> indexCounts(const GPUDrawablePage &page)
{
    std::vector<uint64_t> counts;
    for (const auto &b : page.batches)
        counts.push_back(b.indexCount);
    return counts;
}

} // namespace

TEST(GPUContextTest, BatchesFollowTheRasterisablesOfConsecutiveQuads)
{
    if (!haveDejaVu())
        ZK_MISSING_ORACLE() << "DejaVu Sans is not installed";
    Recording r;
    r.begin();
    r.context->beginPage(zkc::Size(200, 100));
    const uint32_t text[] = {'A', 'B', 'C'};
    zkc::Colour black(0, 0, 0);
    r.context->outputGlyph(1, 'A', text, 1, black);
    r.context->concatTransform(Transform::translation(10, 0));
    r.context->outputGlyph(1, 'B', text + 1, 1, black);
    std::shared_ptr<GPUDrawablePage> page = r.context->currentPage();
    ASSERT_TRUE(page);
    // Background, then one batch of both glyphs (one atlas).
    EXPECT_EQ(indexCounts(*page), (std::vector<uint64_t>{6, 12}));
    r.context->outputRule(zkc::Size(5, 1), black);
    const uint32_t ffi[] = {'f', 'f', 'i'};
    r.context->outputGlyph(1, 'C', ffi, 3, black);
    // A glyph of a font with no drawable form, and one beyond the font
    // table: nothing drawn, the batch not broken.
    r.context->outputGlyph(0, 'C', text, 1, black);
    r.context->outputGlyph(7, 'C', text, 1, black);
    EXPECT_EQ(indexCounts(*page), (std::vector<uint64_t>{6, 12, 6, 6}));
    // Batches cover the indices in order without gaps.
    uint64_t next = 0;
    for (const auto &b : page->batches) {
        EXPECT_EQ(b.firstIndex, next);
        next += b.indexCount;
    }
    EXPECT_EQ(next, page->vertexBuffer->indexCount());
    // Characters: one each for A and B; C stands for three, splitting its
    // box into equal widths.
    ASSERT_EQ(page->characterCount(), 5u);
    EXPECT_EQ(page->characterAtIndex(0), uint32_t('A'));
    zkc::Rect c0 = page->rectOfCharacterAtIndex(2), c1 = page->rectOfCharacterAtIndex(3);
    EXPECT_NEAR(c0.size.width, c1.size.width, 1e-9);
    EXPECT_NEAR(c0.origin.x + c0.size.width, c1.origin.x, 1e-9);
    // B sits 10bp right of A.
    zkc::Rect a = page->rectOfCharacterAtIndex(0), b = page->rectOfCharacterAtIndex(1);
    auto atlas = std::dynamic_pointer_cast<FreeTypeGlyphAtlas>(page->batches[1].rasterisable);
    ASSERT_TRUE(atlas);
    EXPECT_NEAR(b.origin.x - atlas->placementRect('B').origin.x - (a.origin.x - atlas->placementRect('A').origin.x), 10,
                1e-4);
}

TEST(GPUContextTest, TheBackgroundTakesThePageColourClampedToBytes)
{
    Recording r;
    r.begin();
    struct Case {
        zkc::Colour colour;
        uint8_t red, green, alpha;
    } cases[] = {
        {zkc::Colour(1, 1, 1, 1), 255, 255, 255},
        {zkc::Colour(1.5, -0.5, 0.5, 2), 255, 0, 255},
        {zkc::Colour(std::nan(""), 0.25, 0, std::nan("")), 0, 63, 0},
    };
    for (const auto &c : cases) {
        r.context->beginPage(zkc::Size(100, 100));
        // A rule in an out-of-range colour is clamped as well.
        r.context->outputRule(zkc::Size(1, 1), zkc::Colour(1.5, 0, 0, 1.5));
        auto page = r.context->currentPage();
        r.context->endPage(c.colour, OutputContext::PageRevision(1, 0));
        const VertexData *v = page->vertexBuffer->vertices();
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(v[i].r, c.red);
            EXPECT_EQ(v[i].g, c.green);
            EXPECT_EQ(v[i].a, c.alpha);
        }
        EXPECT_EQ(v[4].r, 255);
        EXPECT_EQ(v[4].a, 255);
        // The background covers the page.
        EXPECT_FLOAT_EQ(std::max({v[0].destinationX, v[1].destinationX, v[2].destinationX}), 100.f);
    }
    EXPECT_EQ(r.core->getSnapshot()->pages().size(), 3u);
}

TEST(GPUContextTest, SavedStatesBringBackTheOpenPageAndThePageNumber)
{
    Recording r;
    r.begin();
    r.context->beginPage(zkc::Size(100, 100));
    r.context->endPage(zkc::Colour(1, 1, 1, 1), {});
    auto between = r.context->makeSaveState();
    EXPECT_FALSE(between->pageState);
    r.context->beginPage(zkc::Size(100, 100));
    r.context->outputRule(zkc::Size(1, 1), zkc::Colour(0, 0, 0));
    auto inside = r.context->makeSaveState();
    ASSERT_TRUE(inside->pageState);
    EXPECT_EQ(inside->pageState->vertices.size(), 8u);
    r.context->outputRule(zkc::Size(2, 2), zkc::Colour(0, 0, 0));
    r.context->restoreSaveState(inside);
    EXPECT_EQ(r.context->currentPage()->vertexBuffer->vertexCount(), 8u);
    EXPECT_EQ(indexCounts(*r.context->currentPage()), (std::vector<uint64_t>{12}));
    r.context->restoreSaveState(between);
    EXPECT_FALSE(r.context->currentPage());
    EXPECT_EQ(r.context->nextPageNumber(), 1u);
    // The engine's own save and restore reach the same state.
    auto opaque = r.context->savedOutputState();
    EXPECT_TRUE(r.context->restoreSavedOutputState(opaque));
}

TEST(GPUContextCoreTest, NewerRevisionsReplacePagesAndGapsGetBlankPages)
{
    auto device = GPUDeviceBackend::create();
    auto core = GPUContextCore::create(nullptr, device);
    auto pageWith = [&](int64_t first, double width) {
        auto page = core->newDrawablePage();
        page->size = zkc::Size(width, 10);
        page->revision = OutputContext::PageRevision(first, 0);
        return page;
    };
    core->receivePage(pageWith(5, 1), 0);
    core->receivePage(pageWith(5, 2), 0); // equal: dropped
    core->receivePage(pageWith(4, 3), 0); // older: dropped
    EXPECT_EQ(core->getSnapshot()->pages()[0]->size.width, 1);
    core->receivePage(pageWith(6, 4), 0);
    EXPECT_EQ(core->getSnapshot()->pages()[0]->size.width, 4);
    // A page beyond the end: the missing pages are blank pages of their
    // own, not copies of the received one.
    auto far = pageWith(6, 5);
    core->receivePage(far, 3);
    auto pages = core->getSnapshot()->pages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_NE(pages[1], far);
    EXPECT_NE(pages[1], pages[2]);
    EXPECT_TRUE(pages[1]->batches.empty());
    EXPECT_TRUE(pages[1]->revision < far->revision);
    EXPECT_EQ(pages[3], far);
    // The blank pages give way to the job's own.
    core->receivePage(pageWith(6, 7), 1);
    EXPECT_EQ(core->getSnapshot()->pages()[1]->size.width, 7);
    std::vector<OutputContext::PageRevision> revisions;
    core->getPageRevisions(revisions);
    ASSERT_EQ(revisions.size(), 4u);
    EXPECT_EQ(revisions[1], OutputContext::PageRevision(6, 0));
    core->receivePage(nullptr, 0);
    EXPECT_EQ(core->getSnapshot()->pages().size(), 4u);
}

TEST(GPUContextCoreTest, SeededPagesStayUntilReplacedAndAShorterRunTrimsThem)
{
    Recording r;
    r.begin();
    for (int i = 0; i < 3; i++) {
        r.context->beginPage(zkc::Size(100 + i, 100));
        r.context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision(1, 0));
    }
    auto old = r.core->getSnapshot();
    auto core = GPUContextCore::create(r.fonts, r.device);
    core->seedFromSnapshot(old);
    ASSERT_EQ(core->getSnapshot()->pages().size(), 3u);
    EXPECT_EQ(core->getSnapshot()->pages()[2]->revision, OutputContext::PageRevision(-1, 0));
    EXPECT_EQ(core->getSnapshot()->pages()[2]->vertexBuffer->vertexCount(), 4u);
    auto context = GPUContext::create(core);
    context->begin(true);
    for (int i = 0; i < 2; i++) {
        context->beginPage(zkc::Size(300, 100));
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision(2, 0));
    }
    auto pages = core->getSnapshot()->pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1]->size.width, 300);
    EXPECT_EQ(pages[2]->size.width, 102);
    context->end();
    EXPECT_EQ(core->getSnapshot()->pages().size(), 2u);
    // The old snapshot is unchanged.
    ASSERT_EQ(old->pages().size(), 3u);
    EXPECT_EQ(old->pages()[1]->size.width, 101);
}

TEST(GPUDocumentSnapshotTest, LinksAreNamedByKindAndResolvedToTheFirstDestination)
{
    auto device = GPUDeviceBackend::create();
    auto core = GPUContextCore::create(nullptr, device);
    auto context = GPUContext::create(core);
    context->begin(true);
    context->beginPage(zkc::Size(100, 100));
    context->outputGotoRect(GotoRect(zkc::Rect(1, 2, 3, 4), zkc::String("sec1"), GotoRect::namedDestination));
    context->outputGotoRect(GotoRect(zkc::Rect(0, 0, 1, 1), zkc::String("https://example.org"), GotoRect::url));
    context->endPage(zkc::Colour(1, 1, 1, 1), {});
    context->beginPage(zkc::Size(100, 100));
    context->outputNamedDestination(NamedDestination(zkc::String("sec1"), zkc::Point(5, 6)));
    context->outputNamedDestination(NamedDestination(zkc::String("sec1"), zkc::Point(7, 8)));
    context->endPage(zkc::Colour(1, 1, 1, 1), {});
    auto snapshot = core->getSnapshot();
    EXPECT_EQ(snapshot->numberOfLinks(0), 2u);
    EXPECT_EQ(snapshot->numberOfLinks(1), 0u);
    EXPECT_EQ(snapshot->numberOfLinks(9), 0u);
    EXPECT_EQ(snapshot->linkAtIndex(0, 0).name, zkc::String("i_sec1"));
    EXPECT_EQ(snapshot->linkAtIndex(0, 1).name, zkc::String("u_https://example.org"));
    EXPECT_EQ(snapshot->linkAtIndex(1, 0).name, zkc::String());
    auto url = snapshot->resolveLink(zkc::String("u_https://example.org"));
    EXPECT_EQ(url.kind, 2);
    EXPECT_EQ(url.url, zkc::String("https://example.org"));
    auto place = snapshot->resolveLink(zkc::String("i_sec1"));
    EXPECT_TRUE(place.valid);
    EXPECT_EQ(place.pageIndex, 1);
    EXPECT_EQ(place.x, 5);
    EXPECT_FALSE(snapshot->resolveLink(zkc::String("i_nowhere")).valid);
    EXPECT_FALSE(snapshot->resolveLink(zkc::String("sec1")).valid);
}

TEST(GPUDrawablePageTest, CharactersGrowInStepsAndPooledPagesComeBackEmpty)
{
    auto device = GPUDeviceBackend::create();
    auto core = GPUContextCore::create(nullptr, device);
    GPUDrawablePage *address = nullptr;
    {
        auto page = core->newDrawablePage();
        address = page.get();
        for (uint32_t i = 0; i < 1025; i++)
            page->appendCharacter(zkc::Rect(i, 0, 1, 1), i);
        EXPECT_EQ(page->characterCapacity(), 2048u);
        EXPECT_EQ(page->characterAtIndex(1023), 1023u);
        page->gotoRects.emplace_back();
        page->size = zkc::Size(7, 7);
    }
    auto again = core->newDrawablePage();
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->characterCount(), 0u);
    EXPECT_TRUE(again->gotoRects.empty());
    EXPECT_EQ(again->vertexBuffer->vertexCount(), 0u);
    EXPECT_EQ(again->size.width, 7);
    EXPECT_LE(GPUDrawablePage::idlePoolPages(), GPUDrawablePage::poolCapacity);
}

TEST(GPUFrameTest, GradingModesAndClaimsCarriedFromFrameToFrame)
{
    auto device = GPUDeviceBackend::create();
    auto glyphs = std::make_shared<zkt::testing::TestRasterisable>(10, false);
    auto picture = std::make_shared<zkt::testing::TestRasterisable>(10, true);
    GPUFrame frame;
    struct Case {
        int mode;
        bool glyphs, picture;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {7, false, false}};
    for (const auto &c : cases) {
        frame.darkModeImageGradingType = c.mode;
        EXPECT_EQ(frame.shouldGrade(*glyphs), c.glyphs) << c.mode;
        EXPECT_EQ(frame.shouldGrade(*picture), c.picture) << c.mode;
    }
    GPUFrame first;
    auto claim = first.claimFor(glyphs, nullptr);
    EXPECT_EQ(first.claimFor(glyphs, nullptr), claim);
    GPUFrame second;
    EXPECT_EQ(second.claimFor(glyphs, &first), claim);
    EXPECT_NE(second.claimFor(picture, &first), claim);
    second.clear();
    EXPECT_TRUE(second.claims.empty());
}

// Recording and drawing many pages, then dropping every snapshot, frame
// and font: the accountant is back at zero.
TEST(GPUMemoryLifecycleTest, TheAccountantReturnsToZeroWhenEverythingIsDropped)
{
    if (!haveDejaVu())
        ZK_MISSING_ORACLE() << "DejaVu Sans is not installed";
    std::shared_ptr<GPUAccountant> accountant;
    {
        Recording r;
        accountant = r.device->owningAccountant();
        r.begin();
        const uint32_t text[] = {'x'};
        for (int p = 0; p < 5; p++) {
            r.context->beginPage(zkc::Size(200, 200));
            for (int i = 0; i < 3000; i++) {
                r.context->saveState();
                r.context->concatTransform(Transform::translation(i % 50 * 4, i / 50 * 3));
                r.context->outputGlyph(1, uint32_t('a' + i % 26), text, 1, zkc::Colour(0, 0, 0));
                r.context->restoreState();
            }
            r.context->endPage(zkc::Colour(1, 1, 1, 1), {});
        }
        r.context->end();
        EXPECT_GT(accountant->totalUsage(), 0);
        auto framebuffer = CPUFramebufferBackend::create();
        GPUFrame frame;
        frame.device = r.device;
        for (const auto &page : r.core->getSnapshot()->pages())
            ASSERT_TRUE(drawPageOffscreen(*page, 2, *framebuffer, frame));
        EXPECT_GT(accountant->usage(IGPUAccountant::texture), 0);
    }
    // The rasterisation tasks let go of their claims on their own threads;
    // the white pixel of rules, shared by every page of the process, stays
    // until its release delay has passed, or a shortage frees it.
    EXPECT_TRUE(zkt::testing::eventually([&] { return accountant->usage(IGPUAccountant::texture) <= 4; }));
    TexRasterisable::Cache::freeAllUnclaimedTextures();
    EXPECT_TRUE(zkt::testing::eventually([&] { return accountant->totalUsage() == 0; }))
        << accountant->usageReport().stdString();
    EXPECT_EQ(accountant->pending(IGPUAccountant::texture), 0);
}

// Bad input: a page of a million glyphs, a page of no size, a glyph atlas
// of an enormous font.
TEST(GPUBadInputTest, HugeAndEmptyPagesAreRecordedAndDrawnWithoutHarm)
{
    if (!haveDejaVu())
        ZK_MISSING_ORACLE() << "DejaVu Sans is not installed";
    Recording r;
    r.begin();
    r.context->beginPage(zkc::Size(600, 800));
    const uint32_t text[] = {'m'};
    for (int i = 0; i < 1000000; i++) {
        r.context->saveState();
        r.context->concatTransform(Transform::translation(i % 1000 * 0.6, i / 1000 * 0.8));
        r.context->outputGlyph(1, 'm', text, 1, zkc::Colour(0, 0, 0));
        r.context->restoreState();
    }
    auto page = r.context->currentPage();
    r.context->endPage(zkc::Colour(1, 1, 1, 1), {});
    EXPECT_EQ(page->vertexBuffer->vertexCount(), 4000004u);
    EXPECT_EQ(page->characterCount(), 1000000u);
    auto framebuffer = CPUFramebufferBackend::create();
    GPUFrame frame;
    frame.device = r.device;
    EXPECT_TRUE(drawPageOffscreen(*page, 0.5, *framebuffer, frame));
    // A page of no size draws nothing and says so.
    r.context->beginPage(zkc::Size(0, 0));
    auto empty = r.context->currentPage();
    r.context->endPage(zkc::Colour(1, 1, 1, 1), {});
    EXPECT_FALSE(drawPageOffscreen(*empty, 2, *framebuffer, frame));
    GPUFrame other;
    EXPECT_FALSE(other.addPage(*empty, zkc::Rect(0, 0, 10, 10), zkc::Size(10, 10), nullptr));
    // A 2048pt font: its atlas is larger than the device takes at the
    // scale asked for, and is made at a lower one.
    r.device->setMaxTextureSize(4096);
    auto huge = r.fonts->identifierForFont(zkc::String("testfont"), zkc::String(), int64_t(2048) * 65536, 0,
                                           OutputFontId::tex, nullptr);
    r.context->pushTypesetFont(huge);
    r.context->beginPage(zkc::Size(3000, 3000));
    r.context->outputGlyph(2, 'W', text, 1, zkc::Colour(0, 0, 0));
    auto big = r.context->currentPage();
    r.context->endPage(zkc::Colour(1, 1, 1, 1), {});
    auto atlas = big->batches.back().rasterisable;
    auto claim = ClaimObject::claim(atlas, r.device);
    claim->textureAtScale(4, nullptr);
    claim->waitUntilIdle();
    auto texture = claim->textureAtScale(4, nullptr);
    ASSERT_TRUE(texture);
    EXPECT_LE(std::max(texture->width(), texture->height()), 4096u);
}

TEST(FreeTypeGlyphAtlasTest, GridAndScalesOfAnAtlas)
{
    if (!haveDejaVu())
        ZK_MISSING_ORACLE() << "DejaVu Sans is not installed";
    Recording r;
    auto font = std::dynamic_pointer_cast<UnicodeOutputFont>(r.fonts->outputFontForIdentifier(r.font));
    ASSERT_TRUE(font);
    FreeTypeGlyphAtlas sixtyFour(font, 0, 64), ten(font, 0, 10);
    EXPECT_EQ(sixtyFour.columns(), 8u);
    EXPECT_EQ(sixtyFour.rows(), 8u);
    EXPECT_EQ(ten.columns(), 4u);
    EXPECT_EQ(ten.rows(), 3u);
    for (auto [asked, made] : {std::pair{0.5, 1.0}, {3.0, 4.0}, {4.0, 4.0}, {1.0, 1.0}})
        EXPECT_EQ(ten.adjustScale(asked), made) << asked;
    // Every glyph's texture rectangle lies inside its own cell.
    for (uint32_t g = 0; g < 10; g++) {
        zkc::Rect t = ten.textureRect(g);
        double k = g % 4, row = g / 4;
        EXPECT_GE(t.origin.x, k / 4 - 1e-9);
        EXPECT_LE(t.origin.x + t.size.width, (k + 1) / 4 + 1e-9);
        EXPECT_GE(t.origin.y, (2 - row) / 3 - 1e-9);
        EXPECT_LE(t.origin.y + t.size.height, (3 - row) / 3 + 1e-9);
    }
}

// Frames of pages scrolled and scaled: uniforms map the page onto its
// rectangle, scissors keep to the drawable, and pages outside are left out.
TEST(GPUFrameTest, PagesAreScaledScrolledAndClippedToTheDrawable)
{
    auto device = GPUDeviceBackend::create();
    device->owningAccountant()->setBudget(uint64_t(1) << 30);
    auto core = GPUContextCore::create(nullptr, device);
    auto context = GPUContext::create(core);
    context->begin(true);
    context->beginPage(zkc::Size(100, 200));
    context->outputRule(zkc::Size(50, 100), zkc::Colour(0, 0, 1));
    context->endPage(zkc::Colour(1, 1, 1, 1), {});
    auto page = core->getSnapshot()->pages().at(0);
    GPUFrame frame;
    frame.device = device;
    zkc::Size drawable(300, 200);
    struct Case {
        zkc::Rect rect;
        bool shown;
        uint64_t x, y, width, height;
    } cases[] = {
        {zkc::Rect(10, 0, 100, 200), true, 10, 0, 100, 200},     // whole
        {zkc::Rect(250, -50, 100, 200), true, 250, 50, 50, 150}, // off the right and bottom edges
        {zkc::Rect(-100, 0, 100, 200), false, 0, 0, 0, 0},       // left of the drawable
        {zkc::Rect(0, 200, 100, 200), false, 0, 0, 0, 0},        // above it
    };
    for (const auto &c : cases) {
        frame.pages.clear();
        EXPECT_EQ(frame.addPage(*page, c.rect, drawable, nullptr), c.shown);
        if (!c.shown)
            continue;
        const GPUFramePage &p = frame.pages.at(0);
        EXPECT_EQ(p.scissorX, c.x);
        EXPECT_EQ(p.scissorY, c.y);
        EXPECT_EQ(p.scissorWidth, c.width);
        EXPECT_EQ(p.scissorHeight, c.height);
        // The page's corners land on the rectangle's in clip space.
        const Uniforms &u = p.uniforms;
        EXPECT_NEAR(0 * u.sx + u.ox, 2 * c.rect.origin.x / 300 - 1, 1e-6);
        EXPECT_NEAR(100 * u.sx + u.ox, 2 * (c.rect.origin.x + 100) / 300 - 1, 1e-6);
        EXPECT_NEAR(200 * u.sy + u.oy, 2 * (c.rect.origin.y + 200) / 200 - 1, 1e-6);
    }
    // Drawn: the rule's blue where the page is, the clear colour elsewhere.
    auto cpu = CPUFramebufferBackend::create(300, 200);
    frame.clearColour = zkc::Colour(0, 1, 0);
    for (int round = 0; round < 2; round++) {
        GPUFrame next;
        next.device = device;
        next.clearColour = frame.clearColour;
        next.addPage(*page, zkc::Rect(250, -50, 100, 200), drawable, &frame);
        for (auto &[item, claim] : next.claims)
            claim->waitUntilIdle();
        frame = next;
    }
    cpu->render(frame);
    auto at = [&](int x, int y) {
        const auto &px = cpu->pixels();
        size_t i = (size_t(y) * 300 + size_t(x)) * 4;
        return std::array<int, 3>{px[i + 2], px[i + 1], px[i]};
    };
    EXPECT_EQ(at(260, 190), (std::array<int, 3>{0, 0, 255}));    // the rule, bottom left of the page
    EXPECT_EQ(at(260, 60), (std::array<int, 3>{255, 255, 255})); // the page above the rule
    EXPECT_EQ(at(100, 100), (std::array<int, 3>{0, 255, 0}));    // no page
}

// Dark-mode grading with the processor: greys turn over, colours far from
// the grey axis stay, those 0.2 from it blend half-way; pictorial textures
// are graded pixel by pixel.
TEST(CPUFramebufferTest, DarkGradingFollowsTheDistanceFromTheGreyAxis)
{
    auto device = GPUDeviceBackend::create();
    device->owningAccountant()->setBudget(uint64_t(1) << 30);
    auto core = GPUContextCore::create(nullptr, device);
    auto context = GPUContext::create(core);
    context->begin(true);
    context->beginPage(zkc::Size(40, 10));
    // Grey 0.5 pushed 0.2 from the axis along (1, -1, 0) / sqrt 2.
    double o = 0.2 / std::sqrt(2.0);
    zkc::Colour colours[] = {zkc::Colour(1, 1, 1), zkc::Colour(0, 0, 0), zkc::Colour(1, 0, 0),
                             zkc::Colour(0.5 + o, 0.5 - o, 0.5)};
    for (int i = 0; i < 4; i++) {
        context->saveState();
        context->concatTransform(Transform::translation(i * 10, 0));
        context->outputRule(zkc::Size(10, 10), colours[i]);
        context->restoreState();
    }
    context->endPage(zkc::Colour(1, 1, 1, 1), {});
    auto page = core->getSnapshot()->pages().at(0);
    GPUFrame frame;
    frame.device = device;
    for (int round = 0; round < 2; round++) {
        frame.pages.clear();
        frame.addPage(*page, zkc::Rect(0, 0, 40, 10), zkc::Size(40, 10), &frame, nullptr, zkc::Colour(1, 1, 1),
                      zkc::Colour(0, 0, 0));
        for (auto &[item, claim] : frame.claims)
            claim->waitUntilIdle();
    }
    for (auto &command : frame.pages.at(0).drawCommands)
        command.darkGrading = true;
    auto cpu = CPUFramebufferBackend::create(40, 10);
    cpu->render(frame);
    auto at = [&](int x) {
        const auto &px = cpu->pixels();
        size_t i = (size_t(5) * 40 + size_t(x)) * 4;
        return std::array<int, 3>{px[i + 2], px[i + 1], px[i]};
    };
    EXPECT_EQ(at(5), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(at(15), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(at(25), (std::array<int, 3>{255, 0, 0}));
    // Half-way between the colour (0.641, 0.359, 0.5) and its inversion
    // (0.359, 0.641, 0.5): grey.
    auto half = at(35);
    for (int channel : half)
        EXPECT_NEAR(channel, 128, 2);
}
