#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qpdf/QPDF.hh>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/FontWorkPool.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/Type1ProgramSubset.h"
#include "engine/output/Type1SurrogateOutputFont.h"
#include "engine/output/platform/CairoCanvas.h"
#include "engine/output/platform/FreeTypeFace.h"
#include "support/MissingOracle.h"
#include "support/TexTreeFiles.h"

namespace zkt {
namespace {

// Finds a font's files by name in one folder (absolute paths as they are).
std::function<zkc::String(const zkc::String &)> locatorIn(const std::string &where)
{
    return [where](const zkc::String &name) {
        std::string n = name.stdString();
        std::string path = n[0] == '/' ? n : where + "/" + n;
        return zkc::isFileAtPath(zkc::String(path)) ? zkc::String(path) : zkc::String();
    };
}

using zktest::kpsewhich;

class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/zk-type1-subset-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { zkc::removeItemAtPath(zkc::String(path)); }
    std::string path;
};

// The embedded font programs of a PDF file and the names they are given,
// by name.
std::map<std::string, std::string> embeddedType1Fonts(const std::string &path)
{
    std::map<std::string, std::string> fonts;
    QPDF pdf;
    pdf.processFile(path.c_str());
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        QPDFObjectHandle file = object.getKey("/FontFile");
        if (!file.isStream())
            continue;
        auto data = file.getStreamData(qpdf_dl_all);
        fonts[object.getKey("/FontName").getName()] =
            std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    }
    return fonts;
}

// Pages of the glyphs named, each at two sizes, drawn from a face of the
// program: through the canvas (which tells the face what it drew, so that
// cairo's subsetter reads the shortened program, made when the pages are
// drawn as the output context makes it) or straight through cairo (which
// leaves it the whole program). With `readAgain` the face lets go of the
// file once opened; with `shortenEachPage` the shortened program is made
// after every page too, as a file finished between two pages would.
std::map<std::string, std::string> pdfOfGlyphs(const std::string &folder, const std::string &pfb,
                                               const std::vector<std::vector<std::string>> &pages, bool throughCanvas,
                                               FreeTypeFace::BytesReader readAgain = nullptr,
                                               bool shortenEachPage = false)
{
    std::string path = folder + (throughCanvas ? "/canvas.pdf" : "/cairo.pdf");
    auto [face, error] =
        FreeTypeFace::open(zkc::String(pfb), zkc::readDataFromPath(zkc::String(pfb)), 0, std::move(readAgain));
    EXPECT_EQ(error, nullptr);
    if (!face)
        return {};
    EXPECT_TRUE(face->shortensProgram());
    FILE *file = std::fopen(path.c_str(), "wb");
    auto [document, documentError] = CairoPdfDocument::create(file, 300, 200);
    EXPECT_EQ(documentError, nullptr);
    for (const std::vector<std::string> &names : pages) {
        for (double size : {10.0, 17.28}) {
            CanvasMatrix matrix;
            matrix.xx = size;
            matrix.yy = size;
            CanvasFont font(face, matrix);
            EXPECT_TRUE(font.valid());
            std::vector<CanvasGlyph> glyphs;
            double x = 10;
            for (const std::string &name : names) {
                glyphs.push_back(CanvasGlyph{face->glyphForName(name), x, size * 5});
                x += size * 0.6;
            }
            if (throughCanvas) {
                document->canvas().showGlyphs(font, zkc::Colour(0, 0, 0, 1), glyphs, "", {});
            } else {
                cairo_t *cr = cairo_create(document->surface());
                cairo_set_scaled_font(cr, font.scaledFont());
                cairo_show_glyphs(cr, reinterpret_cast<const cairo_glyph_t *>(glyphs.data()), int(glyphs.size()));
                cairo_destroy(cr);
            }
        }
        document->showPage();
        if (throughCanvas && shortenEachPage)
            FreeTypeFace::makeShortenedPrograms({face});
    }
    if (throughCanvas)
        FreeTypeFace::makeShortenedPrograms({face});
    EXPECT_EQ(document->finish(), nullptr);
    document.reset();
    std::fclose(file);
    return embeddedType1Fonts(path);
}

// cairo's subsetter reads a Type 1 program from end to end several times;
// given the program of the glyphs drawn it must embed the very font it
// embeds from the whole program: same name (its tag comes from the glyph
// numbers), same bytes.
TEST(Type1ProgramSubsetOracle, CairoEmbedsTheSameFontFromTheShortenedProgram)
{
    struct Case {
        const char *file;
        std::vector<std::string> names;
    };
    // Latin Modern (hint replacement through othersubrs), cm-super (EC text
    // of LaTeX's T1 encoding), URW Times (the PSNFSS fonts).
    const std::vector<Case> cases = {
        {"lmr10.pfb", {"T", "e", "X", "fi", "ffl", "quotedblleft", "Aogonek", "zcaron", "eight"}},
        {"sfrm1000.pfb", {"A", "b", "c", "eacute", "germandbls", "guillemotleft", "Zdotaccent"}},
        {"utmr8a.pfb", {"W", "o", "r", "d", "s", "ampersand", "florin", "Aacute"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string pfb = kpsewhich(c.file);
        if (pfb.empty())
            ZK_MISSING_ORACLE() << c.file << " is not installed";
        auto bytes = zkc::readDataFromPath(zkc::String(pfb));
        ASSERT_TRUE(bytes);
        // The shortened program really is shorter.
        auto subset = Type1ProgramSubset::make(bytes->bytes(), bytes->length());
        ASSERT_NE(subset, nullptr);
        std::vector<std::string> wanted = c.names;
        wanted.insert(wanted.begin(), ".notdef");
        std::string shortened = subset->programFor(wanted);
        EXPECT_LT(shortened.size(), bytes->length() / 2);
        EXPECT_TRUE(subset->programFor({"no-such-glyph"}).empty());

        Folder folder;
        auto whole = pdfOfGlyphs(folder.path, pfb, {c.names}, false);
        auto fromShortened = pdfOfGlyphs(folder.path, pfb, {c.names}, true);
        ASSERT_EQ(whole.size(), 1u);
        ASSERT_EQ(fromShortened.size(), 1u) << "not embedded as a Type 1 font";
        EXPECT_EQ(fromShortened.begin()->first, whole.begin()->first);
        EXPECT_TRUE(fromShortened.begin()->second == whole.begin()->second) << "the embedded programs differ";
    }
}

// A program shortened for the glyphs of the first page (made meanwhile on a
// font worker, or for a file finished between two pages) is made again for
// the glyphs a later page draws: the file's subsetter always reads every
// glyph the file drew, and embeds the font it embeds from the whole program.
TEST(Type1ProgramSubsetOracle, AProgramShortenedBeforeMoreGlyphsAreDrawnIsShortenedAgain)
{
    std::string pfb = kpsewhich("lmr10.pfb");
    if (pfb.empty())
        ZK_MISSING_ORACLE() << "Latin Modern's Type 1 files are not installed";
    const std::vector<std::vector<std::string>> pages = {{"T", "e"}, {"X", "fi", "Aogonek"}, {"e", "zcaron"}};
    Folder folder;
    auto whole = pdfOfGlyphs(folder.path, pfb, pages, false);
    ASSERT_EQ(whole.size(), 1u);
    for (bool readAgain : {false, true}) {
        SCOPED_TRACE(readAgain ? "read again" : "held");
        FreeTypeFace::BytesReader reader;
        if (readAgain)
            reader = [&] { return zkc::readDataFromPath(zkc::String(pfb)); };
        auto shortened = pdfOfGlyphs(folder.path, pfb, pages, true, reader, true);
        ASSERT_EQ(shortened.size(), 1u) << "not embedded as a Type 1 font";
        EXPECT_EQ(shortened.begin()->first, whole.begin()->first);
        EXPECT_TRUE(shortened.begin()->second == whole.begin()->second) << "the embedded programs differ";
    }
}

// A face whose file is let go of once FreeType has read it reads the file
// again only for the PDF file: once when a page first shows it (its
// shortened program is made from those bytes), and when the file is
// finished with glyphs drawn after that program was made; it embeds the very
// font a face that held the file embeds. Bytes
// read again that are not those it was made from (another program, the same
// one cut short) are not used: the file is still finished, with the glyphs
// drawn.
TEST(Type1ProgramSubsetOracle, AProgramLetGoOfOnceOpenedIsReadAgainWhenTheFileIsFinished)
{
    std::string pfb = kpsewhich("lmr10.pfb"), other = kpsewhich("lmr12.pfb");
    if (pfb.empty() || other.empty())
        ZK_MISSING_ORACLE() << "Latin Modern's Type 1 files are not installed";
    const std::vector<std::vector<std::string>> pages = {{"T", "e", "X"}, {"fi", "quotedblleft", "Aogonek"}};
    Folder folder;
    auto held = pdfOfGlyphs(folder.path, pfb, pages, true, nullptr, true);
    ASSERT_EQ(held.size(), 1u);

    int reads = 0;
    auto again = pdfOfGlyphs(
        folder.path, pfb, pages, true,
        [&] {
            reads++;
            return zkc::readDataFromPath(zkc::String(pfb));
        },
        true);
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.begin()->first, held.begin()->first);
    EXPECT_TRUE(again.begin()->second == held.begin()->second) << "the embedded programs differ";

    auto whole = zkc::readDataFromPath(zkc::String(pfb));
    ASSERT_TRUE(whole);
    const std::vector<std::pair<const char *, std::function<std::shared_ptr<zkc::Data>()>>> wrong = {
        {"another program", [&] { return zkc::readDataFromPath(zkc::String(other)); }},
        {"cut short", [&] { return std::make_shared<zkc::Data>(whole->bytes(), whole->length() / 2); }},
        {"changed after its clear text",
         [&] {
             auto changed = std::make_shared<zkc::Data>(whole->bytes(), whole->length());
             changed->mutableBytes()[changed->length() / 2] ^= 0x5a;
             return changed;
         }},
        {"none", [] { return std::shared_ptr<zkc::Data>(); }},
    };
    for (const auto &entry : wrong) {
        const auto &label = entry.first;
        const auto &reader = entry.second;
        SCOPED_TRACE(label);
        int asked = 0;
        auto fonts = pdfOfGlyphs(
            folder.path, pfb, pages, true,
            [&] {
                asked++;
                return reader();
            },
            true);
        EXPECT_EQ(asked, 1);
        // The glyphs are drawn from their outlines with a font of cairo's
        // own, in a sound file.
        std::string path = folder.path + "/canvas.pdf";
        EXPECT_EQ(std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()), 0);
        EXPECT_TRUE(fonts.empty() || fonts.begin()->first.find("LMRoman10") == std::string::npos);
        std::string listed;
        if (FILE *p = ::popen(("pdffonts '" + path + "' 2>&1").c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
                listed.append(buffer, n);
            ::pclose(p);
        }
        EXPECT_NE(listed.find("CairoFont"), std::string::npos) << listed;
    }
}

// A surrogate map naming `pfb`, with the letters of the alphabet.
std::string letterMap(const std::string &pfb)
{
    std::string map = pfb + "\n";
    for (int code = 0; code < 256; code++) {
        if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z'))
            map += std::to_string(code) + " " + std::string(1, char(code)) + "\n";
        else
            map += "0 -\n";
    }
    return map;
}

// Documents load many fonts they never draw (LaTeX's math fonts at three
// sizes, the sizes of every \selectfont): a font is read and opened only
// when a character of it is first drawn, and only once.
TEST(Type1ProgramSubsetOracle, AFontDeclaredButNeverDrawnIsNeitherReadNorOpened)
{
    std::string drawnFile = kpsewhich("lmr10.pfb"), idleFile = kpsewhich("lmr12.pfb");
    if (drawnFile.empty() || idleFile.empty())
        ZK_MISSING_ORACLE() << "Latin Modern's Type 1 files are not installed";
    Folder folder;
    for (auto [name, pfb] : {std::pair{"zkdrawn", drawnFile}, std::pair{"zkidle", idleFile}}) {
        FILE *f = std::fopen((folder.path + "/" + name + ".k2u").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string map = letterMap(pfb);
        std::fwrite(map.data(), 1, map.size(), f);
        std::fclose(f);
    }
    std::map<std::string, int> reads;
    auto manager = std::make_shared<OutputFontManager>();
    manager->setFileLocator(locatorIn(folder.path), [&reads](const zkc::String &path) {
        reads[path.stdString()]++;
        return zkc::readDataFromPath(path);
    });
    std::vector<std::string> missing;
    OutputFontManager::MissingFileTracker tracker = [&](const zkc::String &name) {
        missing.push_back(name.stdString());
    };
    OutputFontId drawn = manager->identifierForFont("zkdrawn", "", 10 * 65536, 0, OutputFontId::tex, &tracker);
    OutputFontId idle = manager->identifierForFont("zkidle", "", 12 * 65536, 0, OutputFontId::tex, &tracker);
    OutputFontId absent = manager->identifierForFont("zkabsent", "", 10 * 65536, 0, OutputFontId::tex, &tracker);
    // An absent font is still recorded when it is declared.
    EXPECT_EQ(missing, (std::vector<std::string>{"zkabsent.k2u", "zkabsent.gf"}));
    EXPECT_TRUE(reads.empty());

    std::string path = folder.path + "/out.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(manager, zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->pushTypesetFont(OutputFontId::nullFontIdentifier());
    context->pushTypesetFont(drawn);
    context->pushTypesetFont(idle);
    context->pushTypesetFont(absent);
    EXPECT_TRUE(reads.empty());
    context->beginPage(zkc::Size(200, 100));
    OutputPageContext *page = context->pageContext();
    page->concatTransform(Transform::translation(10, 50));
    auto font = manager->outputFontForIdentifier(drawn);
    ASSERT_NE(font, nullptr);
    for (uint32_t c : {uint32_t('T'), uint32_t('e'), uint32_t('X')}) {
        font->writeCharactersToOutput(&c, 1, 1, *page, zkc::Colour(0, 0, 0, 1));
        page->concatTransform(Transform::translation(8, 0));
    }
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);
    // Read when it is opened, and again when the page shows it (the face
    // lets go of it meanwhile), whatever the thread timing: cairo reads the
    // program several times then, and the shortened program is made from
    // those bytes.
    EXPECT_EQ(reads[drawnFile], 2);
    EXPECT_EQ(reads.count(idleFile), 0u);
    EXPECT_EQ(reads.count(folder.path + "/zkidle.k2u"), 0u);
    auto fonts = embeddedType1Fonts(path);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_NE(fonts.begin()->first.find("LMRoman10"), std::string::npos);
}

// A surrogate map is read once for all sizes of its font, whether a size is
// prepared ahead on a font worker or made when first drawn, and its text is
// let go of once its font is made (a document of many fonts would
// otherwise hold the text of every map it drew).
TEST(Type1ProgramSubsetOracle, AMapIsReadOnceForEverySizeAndLetGoOfOnceItsFontIsMade)
{
    std::string pfb = kpsewhich("lmr10.pfb");
    if (pfb.empty())
        ZK_MISSING_ORACLE() << "Latin Modern's Type 1 files are not installed";
    Folder folder;
    const std::string mapPath = folder.path + "/zkmap.k2u";
    {
        FILE *f = std::fopen(mapPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string map = letterMap(pfb);
        std::fwrite(map.data(), 1, map.size(), f);
        std::fclose(f);
    }
    const size_t workersBefore = FontWorkPool::shared().workerCount();
    for (size_t workers : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        FontWorkPool::shared().setWorkerCount(workers);
        std::mutex readsMutex;
        int mapReads = 0;
        std::vector<std::weak_ptr<zkc::Data>> mapTexts;
        auto manager = std::make_shared<OutputFontManager>();
        manager->setFileLocator(locatorIn(folder.path), [&](const zkc::String &path) {
            std::shared_ptr<zkc::Data> data = zkc::readDataFromPath(path);
            if (path.stdString() == mapPath) {
                std::lock_guard<std::mutex> lock(readsMutex);
                mapReads++;
                mapTexts.push_back(data);
            }
            return data;
        });
        // Two sizes prepared together, the first made, then a third
        // prepared and made after it.
        std::vector<OutputFontId> ids;
        for (int points : {10, 12, 17})
            ids.push_back(
                manager->identifierForFont("zkmap", "", int64_t(points) * 65536, 0, OutputFontId::tex, nullptr));
        manager->prepareFonts({ids[0], ids[1]});
        std::vector<std::shared_ptr<OutputFont>> fonts;
        fonts.push_back(manager->outputFontForIdentifier(ids[0]));
        fonts.push_back(manager->outputFontForIdentifier(ids[1]));
        manager->prepareFonts({ids[2]});
        fonts.push_back(manager->outputFontForIdentifier(ids[2]));
        for (size_t k = 0; k < fonts.size(); k++) {
            auto surrogate = std::dynamic_pointer_cast<Type1SurrogateOutputFont>(fonts[k]);
            ASSERT_NE(surrogate, nullptr) << k;
            EXPECT_EQ(surrogate->face(), std::dynamic_pointer_cast<Type1SurrogateOutputFont>(fonts[0])->face());
            EXPECT_EQ(surrogate->glyphForCode('T'), surrogate->face()->glyphForName("T"));
            EXPECT_NE(surrogate->glyphForCode('T'), 0u);
        }
        std::lock_guard<std::mutex> lock(readsMutex);
        EXPECT_EQ(mapReads, 1);
        for (const auto &text : mapTexts)
            EXPECT_TRUE(text.expired()) << "the map's text is still held";
    }
    FontWorkPool::shared().setWorkerCount(workersBefore);
}

// The bytes of a PDF file without what changes from one writing to the next
// (dates and the file identifier).
// The file's objects as qpdf reads them out of their object streams (where
// the dates of the information dictionary lie compressed), without dates.
std::string pdfWithoutDates(const std::string &path)
{
    std::string text;
    FILE *pipe = ::popen(("qpdf --qdf --object-streams=disable --static-id '" + path + "' - 2>/dev/null").c_str(), "r");
    if (!pipe)
        return {};
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    ::pclose(pipe);
    for (std::string key : {"/CreationDate (", "/ModDate (", "/ID ["}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            size_t end = text.find(key.back() == '(' ? ')' : ']', at);
            if (end == std::string::npos)
                break;
            text.replace(at + key.size(), end - at - key.size(), "");
        }
    }
    return text;
}

// A page opens the fonts it draws ahead, on the font workers; the PDF file
// must not depend on which thread opened what, nor when: the same bytes
// with no workers (each font opened by the drawing thread when first drawn)
// as with one or three, whose reading is slowed by turns so that they finish
// in other orders. Fonts of one file share its face at every size; a
// slanted one is a program of its own; a font never drawn is never read.
TEST(Type1ProgramSubsetOracle, FontsOpenedAheadByWorkersGiveTheSamePdfAsFontsOpenedWhenDrawn)
{
    const std::vector<std::string> files = {"lmr10.pfb",  "lmbx10.pfb", "lmri10.pfb", "lmss10.pfb",
                                            "lmtt10.pfb", "lmr7.pfb",   "lmcsc10.pfb"};
    std::map<std::string, std::string> found;
    for (const std::string &file : files) {
        found[file] = kpsewhich(file);
        if (found[file].empty())
            ZK_MISSING_ORACLE() << file << " is not installed";
    }
    Folder folder;
    auto writeMap = [&](const std::string &name, const std::string &pfb, const std::string &effects) {
        std::string map = letterMap(pfb) + effects;
        FILE *f = std::fopen((folder.path + "/" + name + ".k2u").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(map.data(), 1, map.size(), f);
        std::fclose(f);
    };
    for (size_t k = 0; k < files.size(); k++)
        writeMap("zk" + std::to_string(k), found[files[k]], "");
    writeMap("zkslanted", found["lmr10.pfb"], "effects 0.167 1\n");
    writeMap("zkidle", found["lmr7.pfb"], "");
    // Each page: the fonts it draws (map name, size in points), in the order
    // they are drawn; the fonts are prepared in another order.
    const std::vector<std::vector<std::pair<std::string, int>>> pages = {
        {{"zk0", 10}, {"zk1", 10}, {"zk2", 10}, {"zk0", 12}, {"zkslanted", 10}, {"zk3", 9}},
        {{"zk4", 10}, {"zk0", 10}, {"zk5", 7}, {"zk0", 17}, {"zk6", 10}, {"zk1", 14}},
        {{"zk2", 8}, {"zkslanted", 12}, {"zk5", 5}},
    };
    const size_t workersBefore = FontWorkPool::shared().workerCount();
    std::string expected;
    std::map<std::string, int> expectedReads;
    for (size_t workers : {size_t(0), size_t(1), size_t(3), size_t(3)}) {
        SCOPED_TRACE("workers: " + std::to_string(workers));
        FontWorkPool::shared().setWorkerCount(workers);
        std::mutex readsMutex;
        std::map<std::string, int> reads;
        int turn = 0;
        auto manager = std::make_shared<OutputFontManager>();
        manager->setFileLocator(locatorIn(folder.path), [&](const zkc::String &path) {
            int wait;
            {
                std::lock_guard<std::mutex> lock(readsMutex);
                reads[path.stdString()]++;
                wait = (turn++ * 7) % 5;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            return zkc::readDataFromPath(path);
        });
        std::map<std::pair<std::string, int>, OutputFontId> identifiers;
        std::map<std::pair<std::string, int>, uint32_t> numbers;
        std::string path = folder.path + "/out" + std::to_string(workers) + ".pdf";
        auto context = std::make_shared<CoreGraphicsOutputContext>();
        ASSERT_EQ(context->init(manager, zkc::String(path), "", "", ""), nullptr);
        context->begin(true);
        context->pushTypesetFont(OutputFontId::nullFontIdentifier());
        auto declare = [&](const std::pair<std::string, int> &font) {
            if (identifiers.count(font))
                return;
            identifiers[font] = manager->identifierForFont(zkc::String(font.first), "", int64_t(font.second) * 65536, 0,
                                                           OutputFontId::tex, nullptr);
            numbers[font] = uint32_t(numbers.size() + 1);
            context->pushTypesetFont(identifiers[font]);
        };
        declare({"zkidle", 10});
        for (const auto &page : pages)
            for (const auto &font : page)
                declare(font);
        for (const auto &page : pages) {
            std::vector<OutputFontId> ahead;
            for (auto at = page.rbegin(); at != page.rend(); ++at)
                ahead.push_back(identifiers[*at]);
            manager->prepareFonts(ahead);
            context->beginPage(zkc::Size(300, 200));
            OutputPageContext *pageContext = context->pageContext();
            pageContext->concatTransform(Transform::translation(10, 180));
            for (const auto &font : page) {
                auto drawable = manager->outputFontForIdentifier(identifiers[font]);
                ASSERT_NE(drawable, nullptr) << font.first;
                pageContext->saveState();
                for (uint32_t c : {uint32_t('T'), uint32_t('e'), uint32_t('X'), uint32_t(font.first.back())}) {
                    drawable->writeCharactersToOutput(&c, 1, numbers[font], *pageContext, zkc::Colour(0, 0, 0, 1));
                    pageContext->concatTransform(Transform::translation(font.second * 0.7, 0));
                }
                pageContext->restoreState();
                pageContext->concatTransform(Transform::translation(0, -20));
            }
            context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
        }
        context->end();
        ASSERT_EQ(context->result(), nullptr);
        // Each font file is read once when it is opened and once again for
        // the PDF file (lmr10 twice as often, for its slanted program; later
        // pages draw no glyphs of a face that its first page did not), each
        // map once for all sizes, whatever the thread timing; the font never
        // drawn is never read.
        for (const std::string &file : files)
            EXPECT_EQ(reads[found[file]], file == "lmr10.pfb" ? 4 : 2) << file;
        EXPECT_EQ(reads.count(folder.path + "/zkidle.k2u"), 0u);
        EXPECT_EQ(reads[folder.path + "/zk0.k2u"], 1);
        std::string written = pdfWithoutDates(path);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(embeddedType1Fonts(path).size(), files.size() + 1);
        if (expected.empty()) {
            expected = written;
            expectedReads = reads;
        } else {
            EXPECT_TRUE(written == expected) << "the PDF file depends on the font workers";
            EXPECT_EQ(reads, expectedReads);
        }
    }
    FontWorkPool::shared().setWorkerCount(workersBefore);
}

} // namespace
} // namespace zkt

namespace zkt {
namespace {

// A font made for a vector file is the very font cairo draws a PDF page's
// text with, on the page and in a group of it, rather than one beside
// another that cairo makes of its own for each size; the file is the same
// as with a font made for no surface in particular.
TEST(Type1ProgramSubsetOracle, AFontMadeForAVectorFileIsTheFontCairoDrawsThePageWith)
{
    std::string pfb = kpsewhich("lmr10.pfb");
    if (pfb.empty())
        ZK_MISSING_ORACLE() << "Latin Modern's Type 1 files are not installed";
    Folder folder;
    auto [face, error] = FreeTypeFace::open(zkc::String(pfb), zkc::readDataFromPath(zkc::String(pfb)));
    ASSERT_NE(face, nullptr);
    std::string written[2];
    for (bool forVectorFile : {false, true}) {
        SCOPED_TRACE(forVectorFile ? "made for a vector file" : "made for no surface");
        std::string path = folder.path + (forVectorFile ? "/vector.pdf" : "/plain.pdf");
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        auto [document, documentError] = CairoPdfDocument::create(file, 300, 200);
        ASSERT_EQ(documentError, nullptr);
        CairoCanvas &canvas = document->canvas();
        for (bool inGroup : {false, true}) {
            for (double size : {10.0, 17.28}) {
                if (inGroup)
                    canvas.pushGroup();
                CanvasMatrix matrix;
                matrix.xx = matrix.yy = size;
                CanvasFont font(face, matrix, forVectorFile);
                ASSERT_TRUE(font.valid());
                double y = inGroup ? 150 : 60;
                std::vector<CanvasGlyph> glyphs = {{face->glyphForName("T"), 20, y},
                                                   {face->glyphForName("e"), 20 + size * 0.7, y}};
                canvas.showGlyphs(font, zkc::Colour(0, 0, 0, 1), glyphs, "", {});
                if (forVectorFile) {
                    EXPECT_EQ(cairo_get_scaled_font(canvas.context()), font.scaledFont());
                }
                if (inGroup)
                    canvas.popGroupOver(zkc::Colour(1, 1, 1, 0), 300, 200);
            }
        }
        document->showPage();
        EXPECT_EQ(document->finish(), nullptr);
        document.reset();
        std::fclose(file);
        written[forVectorFile] = pdfWithoutDates(path);
    }
    ASSERT_FALSE(written[0].empty());
    EXPECT_TRUE(written[0] == written[1]) << "the file depends on the font's options";
}

} // namespace
} // namespace zkt
