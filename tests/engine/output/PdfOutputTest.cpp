#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Temporary.h"
#include "engine/fonts/GfFile.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/platform/CairoCanvas.h"
#include "engine/output/platform/FreeTypeFace.h"
#include "engine/output/GfOutputFont.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/PdfTextRaster.h"
#include "engine/output/Type1ProgramEffects.h"
#include "engine/output/Type1SurrogateOutputFont.h"
#include "engine/pdf/PdfBitmapFontPass.h"
#include "engine/pdf/PdfContentFollower.h"
#include "engine/pdf/PdfTeXFontDictionaries.h"
#include "engine/pdf/QpdfFontDescriptors.h"
#include "engine/pdf/PdfTurnedText.h"
#include "support/MissingOracle.h"

namespace zkt {
namespace {

// Collects the messages logged while it is alive.
class LogCapture : public zkc::ILogDestination, public std::enable_shared_from_this<LogCapture> {
public:
    static std::shared_ptr<LogCapture> start()
    {
        auto capture = std::make_shared<LogCapture>();
        zkc::LogCentre::sharedLogCentre()->addDestination(capture);
        return capture;
    }
    void stop() { zkc::LogCentre::sharedLogCentre()->removeDestination(shared_from_this()); }
    void write(const zkc::LogMessage &message) override { messages.push_back(message.text.stdString()); }
    void close() override {}
    void flush() override {}
    bool saw(const std::string &text) const
    {
        for (const auto &m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> messages;
};

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char name[] = "/tmp/zk-pdf-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TemporaryFolder() { zkc::removeItemAtPath(zkc::String(path)); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR *d = ::opendir(path.c_str())) {
            while (dirent *e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    std::string path;
};

std::vector<std::pair<double, double>> mediaBoxes(const std::string &path)
{
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::pair<double, double>> sizes;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle box = page.getKey("/MediaBox");
        sizes.emplace_back(box.getArrayItem(2).getNumericValue() - box.getArrayItem(0).getNumericValue(),
                           box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue());
    }
    return sizes;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string readFile(const std::string &path)
{
    auto data = zkc::readDataFromPath(zkc::String(path));
    return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
}

TEST(CoreGraphicsOutputContextTest, PagesKeepTheirSizesAndOrder)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/two.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "Title", "Author", "Subject"),
              nullptr);
    context->begin(true);
    context->beginPage(zkc::Size(595, 842));
    context->pageContext()->outputRule(zkc::Size(100, 20), zkc::Colour(0, 0, 0, 1));
    context->endPage(zkc::Colour(1, 0, 0, 1), OutputContext::PageRevision());
    context->beginPage(zkc::Size(300, 200));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);
    auto sizes = mediaBoxes(path);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0].first, 595, 1e-6);
    EXPECT_NEAR(sizes[0].second, 842, 1e-6);
    EXPECT_NEAR(sizes[1].first, 300, 1e-6);
    EXPECT_NEAR(sizes[1].second, 200, 1e-6);
    QPDF pdf;
    pdf.processFile(path.c_str());
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Title");
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Author");
    EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "MarqelTeX CoreGraphicsOutputContext backend");
}

// cairo hands a file over a few bytes at a time; the document gathers them
// into large writes. A file of many pages (far more bytes than one write
// holds) is written whole, each page with all its drawing, and a file that
// refuses the bytes makes finishing fail rather than leave a cut file
// reported as written.
TEST(CairoPdfDocumentTest, ManySmallPiecesAreWrittenWholeAndARefusedWriteIsReported)
{
    auto draw = [](CairoPdfDocument &document, int pages, int rules) {
        for (int page = 0; page < pages; page++) {
            for (int k = 0; k < rules; k++) {
                CanvasMatrix at;
                at.x0 = 10 + (k % 50) * 11.25;
                at.y0 = 10 + (k / 50) * 13.5 + page * 0.125;
                document.canvas().fillRectangle(at, 7.5, 3.25, zkc::Colour(0, 0, 0, 1));
            }
            document.showPage();
        }
    };
    TemporaryFolder folder;
    std::string path = folder.path + "/pieces.pdf";
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        auto [document, error] = CairoPdfDocument::create(file, 595, 842);
        ASSERT_EQ(error, nullptr);
        draw(*document, 60, 300);
        EXPECT_EQ(document->finish(), nullptr);
    }
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_GT(readFile(path).size(), size_t(400) << 10);
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 60u);
    for (size_t k : {size_t(0), size_t(31), size_t(59)}) {
        std::string content;
        for (QPDFObjectHandle stream : pages[k].getPageContents())
            if (stream.isStream()) {
                auto data = stream.getStreamData(qpdf_dl_all);
                content.append(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
            }
        for (auto &named : pages[k].getFormXObjects()) {
            auto data = named.second.getStreamData(qpdf_dl_all);
            content.append(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        }
        size_t rectangles = 0;
        for (size_t at = content.find(" re"); at != std::string::npos; at = content.find(" re", at + 3))
            rectangles++;
        // The page's rules and the page's own background.
        EXPECT_GE(rectangles, 300u) << "page " << k + 1;
    }

    FILE *full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "/dev/full cannot be opened";
    {
        auto [document, error] = CairoPdfDocument::create(full, 595, 842);
        ASSERT_EQ(error, nullptr);
        draw(*document, 60, 300);
        EXPECT_NE(document->finish(), nullptr);
    }
    std::fclose(full);
}

TEST(CoreGraphicsOutputContextTest, AnEmptyPathIsAnError)
{
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    auto error = context->init(std::make_shared<OutputFontManager>(), "", "", "", "");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->description().stdString(), "CoreGraphicsOutputContext::init() passed empty path");
}

TEST(CoreGraphicsOutputContextTest, SizesAPdfCannotHoldAreDrawnOnTheLargestPage)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/huge.pdf";
    auto log = LogCapture::start();
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    // 2^31 scaled points and more, and a page of no size.
    context->beginPage(zkc::Size(2147483648.0 / 65781.76 * 1000, 842));
    context->pageContext()->outputRule(zkc::Size(1e30, 1e30), zkc::Colour(0, 0, 0, 1));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->beginPage(zkc::Size(0, -5));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->beginPage(zkc::Size(200, 100));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    log->stop();
    ASSERT_EQ(context->result(), nullptr);
    EXPECT_TRUE(log->saw("cannot be written"));
    auto sizes = mediaBoxes(path);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_NEAR(sizes[0].first, 14400, 1e-6);
    EXPECT_NEAR(sizes[1].first, 1, 1e-6);
    EXPECT_NEAR(sizes[2].first, 200, 1e-6);
}

// Pages are drawn beside TeX. A run begun again before the one before it
// ended writes only its own pages: nothing kept for the pages of the run
// before is drawn into its file. A writer let go of in the middle of a run
// (a stopped job) stops drawing and goes, leaving the file it had begun
// as cairo leaves it: pages of that run, whole.
TEST(CoreGraphicsOutputContextTest, ARunBegunAgainOrLetGoOfDrawsNothingOfTheRunBefore)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/again.pdf";
    auto drawPages = [](CoreGraphicsOutputContext &context, int count, const zkc::Size &size, bool lastEnds) {
        for (int k = 0; k < count; k++) {
            context.beginPage(size);
            for (int i = 0; i < 5000; i++) {
                context.pageContext()->outputRule(zkc::Size(1, 1), zkc::Colour(0, 0, 0, 1));
                context.pageContext()->concatTransform(Transform::translation(0.01, 0.01));
            }
            if (k + 1 < count || lastEnds)
                context.endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
        }
    };
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    drawPages(*context, 8, zkc::Size(595, 842), false);
    context->begin(true);
    drawPages(*context, 2, zkc::Size(300, 200), true);
    context->end();
    ASSERT_EQ(context->result(), nullptr);
    EXPECT_EQ(context->pagesWritten(), 2);
    auto sizes = mediaBoxes(path);
    ASSERT_EQ(sizes.size(), 2u);
    for (const auto &size : sizes) {
        EXPECT_NEAR(size.first, 300, 1e-6);
        EXPECT_NEAR(size.second, 200, 1e-6);
    }

    std::string stopped = folder.path + "/stopped.pdf";
    auto writer = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(writer->init(std::make_shared<OutputFontManager>(), zkc::String(stopped), "", "", ""), nullptr);
    writer->begin(true);
    drawPages(*writer, 8, zkc::Size(595, 842), false);
    writer.reset();
    auto left = mediaBoxes(stopped);
    EXPECT_LE(left.size(), 8u);
    for (const auto &size : left) {
        EXPECT_NEAR(size.first, 595, 1e-6);
        EXPECT_NEAR(size.second, 842, 1e-6);
    }
}

TEST(CoreGraphicsOutputContextTest, GlyphsOfMissingFontsAreSkippedAndTheFontsKeepTheirNumbers)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/fonts.pdf";
    auto log = LogCapture::start();
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->pushTypesetFont(OutputFontId::nullFontIdentifier());
    context->pushTypesetFont(OutputFontId(OutputFontId::tex, BackendFontIdentifier("nosuchfont", "", 10, 0)));
    // A font is looked up when it is first drawn, once.
    const char *notFound = "CoreGraphicsOutputContext::outputCharacter: failed to find the font with id: "
                           "OutputFontId(TeX, BackendFontIdentifier(10, nosuchfont))";
    EXPECT_FALSE(log->saw(notFound));
    context->beginPage(zkc::Size(100, 100));
    uint32_t c = 'A';
    context->pageContext()->outputGlyph(1, c, &c, 1, zkc::Colour(0, 0, 0, 1));
    EXPECT_TRUE(log->saw(notFound));
    size_t before = log->messages.size();
    context->pageContext()->outputGlyph(1, c, &c, 1, zkc::Colour(0, 0, 0, 1));
    EXPECT_EQ(log->messages.size(), before);
    context->pageContext()->outputGlyph(0, c, &c, 1, zkc::Colour(0, 0, 0, 1));
    EXPECT_TRUE(log->saw("CoreGraphicsOutputContext: attempting to set a character in null font"));
    context->pageContext()->outputGlyph(2, c, &c, 1, zkc::Colour(0, 0, 0, 1));
    EXPECT_TRUE(log->saw("CoreGraphicsOutputContext::outputGlyph() outputting a glyph beyond the range of the font "
                         "vector"));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    log->stop();
    EXPECT_EQ(context->result(), nullptr);
    EXPECT_EQ(mediaBoxes(path).size(), 1u);
}

TEST(AtomicPdfWriterContextTest, TheTargetIsReplacedOnlyWhenTheJobEnds)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/doc.pdf";
    writeFile(path, "the last good file");
    {
        // A run that stops before its end: the old file stays, nothing is
        // left beside it.
        auto writer = std::make_shared<AtomicPdfWriterContext>();
        ASSERT_EQ(writer->init(std::make_shared<OutputFontManager>(), zkc::String(path)), nullptr);
        writer->begin(true);
        writer->beginPage(zkc::Size(100, 100));
        writer->pageContext()->outputRule(zkc::Size(10, 10), zkc::Colour(0, 0, 0, 1));
        writer->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
        EXPECT_EQ(readFile(path), "the last good file");
    }
    EXPECT_EQ(readFile(path), "the last good file");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"doc.pdf"});

    auto writer = std::make_shared<AtomicPdfWriterContext>();
    ASSERT_EQ(writer->init(std::make_shared<OutputFontManager>(), zkc::String(path)), nullptr);
    writer->begin(true);
    writer->beginPage(zkc::Size(100, 50));
    writer->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    writer->end();
    EXPECT_EQ(writer->result(), nullptr);
    EXPECT_EQ(readFile(path).substr(0, 5), "%PDF-");
    EXPECT_EQ(mediaBoxes(path).size(), 1u);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"doc.pdf"});
}

TEST(AtomicPdfWriterContextTest, NotBegunWritesNothingAndAnUnwritableFolderIsReported)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/doc.pdf";
    auto writer = std::make_shared<AtomicPdfWriterContext>();
    ASSERT_EQ(writer->init(std::make_shared<OutputFontManager>(), zkc::String(path)), nullptr);
    writer->begin(false);
    writer->beginPage(zkc::Size(100, 100));
    ASSERT_NE(writer->pageContext(), nullptr);
    writer->pageContext()->outputRule(zkc::Size(10, 10), zkc::Colour(0, 0, 0, 1));
    writer->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    writer->end();
    EXPECT_TRUE(folder.entries().empty());

    auto log = LogCapture::start();
    auto lost = std::make_shared<AtomicPdfWriterContext>();
    ASSERT_EQ(lost->init(std::make_shared<OutputFontManager>(), zkc::String(folder.path + "/no/such/folder/x.pdf")),
              nullptr);
    lost->begin(true);
    lost->beginPage(zkc::Size(100, 100));
    lost->pageContext()->outputRule(zkc::Size(10, 10), zkc::Colour(0, 0, 0, 1));
    lost->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    lost->end();
    log->stop();
    ASSERT_NE(lost->result(), nullptr);
    EXPECT_NE(lost->result()->description().stdString().find("AtomicPdfWriterContext::end(): failed to write PDF: "),
              std::string::npos);
    EXPECT_TRUE(log->saw("failed to write PDF"));
}

// The pages are drawn into a temporary PDF in the process's temporary
// folder, which goes with the writer whether the job ended or not.
TEST(AtomicPdfWriterContextTest, TheTemporaryPdfLiesInTheTemporaryFolderAndGoesWithTheWriter)
{
    std::string root = zkc::temporaryDirectory().stdString() + "/marqeltemp";
    auto pdfsInRoot = [&] {
        size_t n = 0;
        if (DIR *d = ::opendir(root.c_str())) {
            while (dirent *e = ::readdir(d)) {
                std::string name = e->d_name;
                n += name.size() > 4 && name.substr(name.size() - 4) == ".pdf";
            }
            ::closedir(d);
        }
        return n;
    };
    TemporaryFolder folder;
    std::string path = folder.path + "/doc.pdf";
    size_t before = pdfsInRoot();
    for (bool ends : {false, true}) {
        auto writer = std::make_shared<AtomicPdfWriterContext>();
        ASSERT_EQ(writer->init(std::make_shared<OutputFontManager>(), zkc::String(path)), nullptr);
        writer->begin(true);
        writer->beginPage(zkc::Size(200, 100));
        writer->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
        EXPECT_EQ(pdfsInRoot(), before + 1);
        EXPECT_TRUE(folder.entries().empty());
        if (ends) {
            writer->end();
            EXPECT_EQ(writer->result(), nullptr);
        }
        writer.reset();
        EXPECT_EQ(pdfsInRoot(), before);
        EXPECT_EQ(folder.entries(), ends ? std::vector<std::string>{"doc.pdf"} : std::vector<std::string>{});
    }
    EXPECT_EQ(mediaBoxes(path), (std::vector<std::pair<double, double>>{{200, 100}}));
}

std::shared_ptr<zkc::BaseError<>> readSurrogate(const std::string &text, Type1SurrogateOutputFont &font,
                                                Type1SurrogateOutputFont::FileLocator locate)
{
    auto data = std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    zkc::DataReader reader;
    reader.init(data);
    return font.initWithReader(reader, locate, 10);
}

TEST(Type1SurrogateOutputFontTest, MapsThatCannotBeUsed)
{
    Type1SurrogateOutputFont empty;
    auto error = readSurrogate("", empty, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->description().stdString(), "Could not read ttf name from the k2u file");

    Type1SurrogateOutputFont missing;
    error = readSurrogate("nosuch.pfb\n65\n", missing, [](const zkc::String &) { return zkc::String(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->description().stdString(), "Could not find ttf file");

    // A font file that is not a font.
    TemporaryFolder folder;
    std::string junk = folder.path + "/junk.pfb";
    writeFile(junk, "this is not a font");
    Type1SurrogateOutputFont damaged;
    error = readSurrogate("junk.pfb\n", damaged, [&](const zkc::String &) { return zkc::String(junk); });
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->description().stdString().find("not a font file"), std::string::npos);
}

// The map's lines after the effects: the encoding file its glyph names come
// from, and pdfTeX's texts where they are not the lines' code points.
TEST(Type1SurrogateOutputFontTest, EncodingFileAndPdfTeXTexts)
{
    const std::string program = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";
    if (::access(program.c_str(), R_OK) != 0)
        ZK_MISSING_ORACLE() << "no " << program;
    std::string map = program + "\n";
    for (int code = 0; code < 256; code++)
        map += code == 11 ? "64256 ff\n" : code == 65 ? "65 A\n" : code == 66 ? "66 B\n" : "0 -\n";
    auto locate = [&](const zkc::String &) { return zkc::String(program); };
    Type1SurrogateOutputFont plain;
    ASSERT_EQ(readSurrogate(map + "effects 0 1\n", plain, locate), nullptr);
    EXPECT_EQ(plain.encodingFile(), "");
    EXPECT_EQ(plain.pdfTeXText(11), U"\uFB00");
    EXPECT_EQ(plain.pdfTeXText(65), U"A");
    EXPECT_EQ(plain.pdfTeXText(12), U"");

    Type1SurrogateOutputFont mapped;
    ASSERT_EQ(readSurrogate(map + "effects 0 1\nencoding cm-super-t1.enc\ntext 11 00660066\ntext 66 -\n"
                                  "text 65 D835DC00\ntext 300 0041\n",
                            mapped, locate),
              nullptr);
    EXPECT_EQ(mapped.encodingFile(), "cm-super-t1.enc");
    EXPECT_EQ(mapped.pdfTeXText(11), U"ff");
    EXPECT_EQ(mapped.pdfTeXText(65), U"\U0001D400");
    EXPECT_EQ(mapped.pdfTeXText(66), U"");
    EXPECT_EQ(mapped.unicodeForCode(11), 64256);
}

// Every size of a TeX font is made from the font its map made first: the
// font at another size says all that a font read from the map at that size
// says, and draws from the same face.
TEST(Type1SurrogateOutputFontTest, AnotherSizeKeepsAllTheMapSays)
{
    const std::string program = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";
    if (::access(program.c_str(), R_OK) != 0)
        ZK_MISSING_ORACLE() << "no " << program;
    std::string map = program + "\n";
    for (int code = 0; code < 256; code++)
        map += code == 11   ? "64256 ff\n"
               : code == 65 ? "65 A\n"
               : code == 66 ? "66 B\n"
               : code == 67 ? "67\n"
                            : "0 -\n";
    map += "effects 0.167 1.2\nencoding cm-super-t1.enc\ntext 11 00660066\nutext 65 D835DC00\ntext 66 -\n";
    auto locate = [&](const zkc::String &) { return zkc::String(program); };
    Type1SurrogateOutputFont first;
    ASSERT_EQ(readSurrogate(map, first, locate), nullptr);
    auto data = std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(map.data()), map.size());
    zkc::DataReader reader;
    reader.init(data);
    Type1SurrogateOutputFont read;
    ASSERT_EQ(read.initWithReader(reader, locate, 14.4), nullptr);
    std::shared_ptr<Type1SurrogateOutputFont> made = first.atSize(14.4);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->face(), first.face());
    EXPECT_EQ(made->backendIdentifier().size, 14.4);
    EXPECT_EQ(first.backendIdentifier().size, 10);
    EXPECT_EQ(made->backendIdentifier().name, read.backendIdentifier().name);
    EXPECT_EQ(made->backendIdentifier().path, read.backendIdentifier().path);
    EXPECT_EQ(made->encodingFile(), "cm-super-t1.enc");
    EXPECT_EQ(made->slant(), read.slant());
    EXPECT_EQ(made->extend(), read.extend());
    EXPECT_NE(made->face()->programSlant(), 0);
    for (uint32_t code = 0; code < 256; code++) {
        SCOPED_TRACE(code);
        EXPECT_EQ(made->unicodeForCode(code), read.unicodeForCode(code));
        EXPECT_EQ(made->glyphForCode(code), read.glyphForCode(code));
        EXPECT_EQ(made->pdfTeXText(code), read.pdfTeXText(code));
        EXPECT_EQ(made->unicodeModeText(code), read.unicodeModeText(code));
    }
    EXPECT_EQ(made->pdfTeXText(11), U"ff");
    EXPECT_EQ(made->unicodeModeText(65), U"\U0001D400");
    EXPECT_NE(made->glyphForCode(67), 0u);
}

// The effects go into the clear text of a Type 1 program: its font matrix
// and its name, as pdfTeX writes them; the encrypted part stays as it was.
// pdfTeX's placement rules on a made-up line: TeX's places (scaled points
// right of the one-inch origin) against where a reader of pdfTeX's file
// sees each glyph.
// pdfTeX measures a font's descriptor and widths by the size of its Tf
// operators, a few scaled points off the font's own: CharterBT-Bold's H,
// 0.6775 high in bchb8r.tfm (677.4998 thousandths), is 678 at 10pt.
TEST(PdfTextRasterTest, FontObjectsAreMeasuredByTheSizeOfTheTfRaster)
{
    // pdflatex's Tf sizes 9.9626, 10.9091 and 11.9552 at 10pt, 10.95pt and
    // 12pt, in scaled points.
    struct Case {
        int64_t size, pdfSize;
    };
    for (Case c : {Case{655360, 655358}, Case{717619, 717619}, Case{786432, 786434}})
        EXPECT_EQ(pdfTeXFontSize(c.size), c.pdfSize) << c.size;
    // TeX's height of the H at 10pt, truncated from the fix_word 710410.
    const int64_t height = 444006;
    EXPECT_EQ(pdfTeXDivide(height, 655360, 3), 677);
    EXPECT_EQ(pdfTeXDivide(height, pdfTeXFontSize(655360), 3), 678);
    EXPECT_EQ(pdfTeXDivide(-height, pdfTeXFontSize(655360), 3), -678);
    // Widths to a tenth of a unit: 500.049 thousandths is 500.1 at 10pt and
    // 500 at 20pt.
    EXPECT_DOUBLE_EQ(pdfTeXWidth(655360 / 65781.76, 500.049), 500.1);
    EXPECT_DOUBLE_EQ(pdfTeXWidth(1310720 / 65781.76, 500.049), 500.0);
    EXPECT_TRUE(std::isnan(pdfTeXWidth(0, 500)));
}

// A Type 1 program's own encoding is written anew for the metric file's
// codes; what lies around it stays.
TEST(PdfTeXFontDictionariesTest, TheProgramsEncodingGivesTheMetricFilesCodes)
{
    const std::string head = "%!PS-AdobeFont-1.0: CMR10\n/FontName /CMR10 def\n";
    const std::string tail = "\ncurrentdict end\ncurrentfile eexec\n";
    std::vector<std::string> names(256);
    names[11] = "ff";
    names[65] = "A";
    for (const std::string &encoding :
         {std::string("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 1 /A put\n"
                      "dup 2 /ff put\nreadonly def"),
          std::string("/Encoding StandardEncoding def")}) {
        std::string rewritten = pdftexfontdetail::withEncoding(head + encoding + tail, names);
        ASSERT_FALSE(rewritten.empty()) << encoding;
        EXPECT_EQ(rewritten.substr(0, head.size()), head);
        EXPECT_EQ(rewritten.substr(rewritten.size() - tail.size()), tail);
        std::vector<std::string> read = pdffontdetail::type1ProgramEncoding(rewritten);
        std::vector<std::string> expected(256);
        expected[11] = "ff";
        expected[65] = "A";
        EXPECT_EQ(read, expected) << rewritten;
    }
    // An encoding whose end is not found before the encrypted part is left.
    EXPECT_EQ(pdftexfontdetail::withEncoding(head + tail + "/Encoding", names), "");
    EXPECT_EQ(pdftexfontdetail::withEncoding(head + "/Encoding 256 array" + tail, names), "");
}

TEST(PdfTeXFontDictionariesTest, CharacterMapOfEveryCodeWithText)
{
    std::vector<std::u32string> texts(256);
    texts[0] = U"`";
    texts[27] = U"ff";
    texts[200] = U"\U0001D400";
    std::string map = pdftexfontdetail::toUnicodeCMap(texts);
    EXPECT_NE(map.find("3 beginbfchar\n<00> <0060>\n<1B> <00660066>\n<C8> <D835DC00>\nendbfchar"), std::string::npos)
        << map;
    EXPECT_NE(map.find("1 begincodespacerange\n<00> <FF>\nendcodespacerange"), std::string::npos);
}

TEST(PdfTextRasterTest, GlyphsGoWherePdfTeXsReadersSeeThem)
{
    auto bp = [](int64_t h) { return (double(h) + 4736286.72) / 65781.76; };
    // One glyph (code 1) 500.049 thousandths wide: pdfTeX's width is 500.1
    // at 10pt and 500.0 at 20pt.
    auto widths = std::make_shared<const std::vector<double>>(std::vector<double>{std::nan(""), 500.049});
    RasterFont small{"cmx", 655360 / 65781.76, widths}, large{"cmx", 1310720 / 65781.76, widths},
        other{"cmy", 655360 / 65781.76, widths};
    auto font = [&](uint32_t n) -> const RasterFont * {
        return n == 0 ? &small : n == 1 ? &large : n == 2 ? &other : nullptr;
    };
    const int64_t w10 = 327712, w20 = 655424; // TeX's widths, 500.049 thousandths
    const double tf10 = 9.9626, tf20 = 19.9253;
    int64_t h = 6553600;
    std::vector<std::vector<RasterGlyph>> pages(1);
    auto add = [&](uint32_t f, int64_t at, double y = 700, bool upright = true, uint64_t object = 0) {
        pages[0].push_back(RasterGlyph{f, 1, bp(at), y, upright, object});
    };
    add(0, h);                               // 0: the text position, to a thousandth of a big point
    add(0, h + w10);                         // 1: 500.1 on, not 500.049
    add(0, h + 2 * w10 + 218625);            // 2: a space of 333.6 thousandths: a move of 334
    add(1, h + 3 * w10 + 218625);            // 3: another size: the position is set anew
    add(1, h + 3 * w10 + 218625 + w20);      // 4: the file's width of the first size, 500.1
    add(2, h + 8000000);                     // 5: another font name
    add(2, h + 8000000 + w10, 700, true, 1); // 6: after a rule
    add(2, h + 9000000, 700, false, 1);      // 7: turned: left where TeX put it
    add(2, h + 9500000, 700, true, 1);       // 8: after a turned glyph, set anew
    add(2, h + 9500000 + w10, 690, true, 1); // 9: another baseline
    std::vector<double> exact;
    for (const auto &g : pages[0])
        exact.push_back(g.x);
    placeGlyphsOnPdfTeXRaster(pages, font);
    const auto &g = pages[0];
    auto thousandthOfBp = [](double x) { return std::round(x * 1000) / 1000; };
    EXPECT_NEAR(g[0].x, thousandthOfBp(exact[0]), 1e-9);
    EXPECT_NEAR(g[1].x - g[0].x, 500.1 * tf10 / 1000, 1e-9);
    EXPECT_NEAR(g[2].x - g[1].x, (500.1 + 334) * tf10 / 1000, 1e-9);
    EXPECT_NEAR(g[3].x, exact[3], 0.0006);
    EXPECT_NEAR(g[4].x - g[3].x, 500.1 * tf20 / 1000, 1e-9);
    EXPECT_NEAR(g[5].x, exact[5], 0.0006);
    EXPECT_NEAR(g[6].x, exact[6], 0.0006);
    EXPECT_EQ(g[7].x, exact[7]);
    EXPECT_NEAR(g[8].x, exact[8], 0.0006);
    EXPECT_NEAR(g[9].x, exact[9], 0.0006);
    // Within a line the places drift from TeX's by the rounded widths.
    EXPECT_NEAR(g[1].x - exact[1], (g[0].x - exact[0]) + 500.1 * tf10 / 1000 - w10 / 65781.76, 1e-9);
    EXPECT_NEAR(g[4].x - exact[4], (500.1 - 500.049) * tf20 / 1000 + (g[3].x - exact[3]), 0.0003);
}

TEST(Type1ProgramEffectsTest, FontMatrixAndNameOfPfaAndPfb)
{
    const std::string clear = "%!PS-AdobeFont-1.0: CMR10 003.002\n/FontName /CMR10 def\n"
                              "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\ncurrentfile eexec\n";
    const std::string secret = "\x01\x02\xff\x80 garbage";
    auto pfb = [&](const std::string &text) {
        std::string out = "\x80\x01";
        for (int k = 0; k < 4; k++)
            out += char((text.size() >> (8 * k)) & 0xFF);
        out += text;
        out += std::string("\x80\x02", 2) + char(secret.size()) + std::string(3, '\0') + secret + "\x80\x03";
        return out;
    };
    struct Case {
        double slant, extend;
        const char *name, *matrix;
    } cases[] = {
        {0.167, 1, "/FontName /CMR10-Slant_167 def", "/FontMatrix [0.001 0 0.000167 0.001 0 0]"},
        {0, 0.85, "/FontName /CMR10-Extend_850 def", "/FontMatrix [0.00085 0 0 0.001 0 0]"},
        {-0.2, 1.2, "/FontName /CMR10-Slant_-200-Extend_1200 def", "/FontMatrix [0.0012 0 -0.0002 0.001 0 0]"},
    };
    for (const Case &c : cases) {
        std::string pfa = clear + secret;
        std::string changed =
            type1ProgramWithEffects(reinterpret_cast<const uint8_t *>(pfa.data()), pfa.size(), c.slant, c.extend);
        EXPECT_NE(changed.find(c.name), std::string::npos) << changed;
        EXPECT_NE(changed.find(c.matrix), std::string::npos) << changed;
        EXPECT_EQ(changed.substr(changed.size() - secret.size()), secret);

        std::string file = pfb(clear);
        changed =
            type1ProgramWithEffects(reinterpret_cast<const uint8_t *>(file.data()), file.size(), c.slant, c.extend);
        ASSERT_GT(changed.size(), 6u);
        size_t length = size_t((unsigned char)changed[2]) | size_t((unsigned char)changed[3]) << 8;
        std::string text = changed.substr(6, length);
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_NE(text.find(c.matrix), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 18), "currentfile eexec\n");
        EXPECT_EQ(changed.substr(6 + length), file.substr(6 + clear.size()));
        EXPECT_EQ(type1NameWithEffects("CMR10", c.slant, c.extend) + " def", std::string(c.name).substr(11));
    }
    // Nothing to change, or nothing it can change: no program.
    std::string pfa = clear + secret;
    auto bytes = reinterpret_cast<const uint8_t *>(pfa.data());
    EXPECT_EQ(type1ProgramWithEffects(bytes, pfa.size(), 0, 1), "");
    for (std::string bad : {std::string("not a font at all"), std::string("%!PS\n/FontName /X def\neexec"),
                            std::string("%!PS\n/FontMatrix [1 0 0] def /FontName /X def\neexec"),
                            std::string("\x80\x01\xff\xff\xff\x0f/FontName", 15), std::string("OTTO")})
        EXPECT_EQ(type1ProgramWithEffects(reinterpret_cast<const uint8_t *>(bad.data()), bad.size(), 0.167, 1), "")
            << bad;
}

std::shared_ptr<GfFile> readGf(const std::vector<uint8_t> &bytes, std::shared_ptr<zkc::BaseError<>> &error)
{
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    zkc::DataReader reader;
    reader.init(data);
    auto file = std::make_shared<GfFile>();
    error = file->initWithReader(reader);
    return file;
}

std::vector<uint8_t> gfPreamble()
{
    return {247, 131, 0};
}

// boc1: code, del_m, max_m, del_n, max_n.
void beginCharacter(std::vector<uint8_t> &b, uint8_t code, uint8_t delM, uint8_t maxM, uint8_t delN, uint8_t maxN)
{
    b.insert(b.end(), {68, code, delM, maxM, delN, maxN});
}

TEST(GfFileTest, BadStartsAndCommands)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {{1, 131, 0}, "Did not find preamble at beginning of file"},
        {{247, 130, 0}, "identification byte wrong"},
        {{247, 131, 0, 247}, "misplaced preamble"},
        {{247, 131, 0, 250}, "unknown command"},
        {{247, 131, 0, 255}, "unknown command"},
    };
    for (const auto &c : cases) {
        std::shared_ptr<zkc::BaseError<>> error;
        readGf(c.bytes, error);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->description().stdString(), c.message);
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto empty = readGf(gfPreamble(), error);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(empty->glyphs.empty());
    EXPECT_EQ(empty->maxGlyphWidth(), 0u);
}

TEST(GfFileTest, PaintingRowsAndLaterRasters)
{
    auto b = gfPreamble();
    // Character 65, columns 0..9, rows 0..1: the top row gets 3 white, then
    // (3, 0, 2) paints five black pixels (the 0 toggles back), the next row
    // starts six columns in, black.
    beginCharacter(b, 65, 9, 9, 1, 1);
    b.insert(b.end(), {3, 3, 0, 2, 80, 1, 69});
    // Character 66 twice: the later raster stays.
    beginCharacter(b, 66, 0, 0, 0, 0);
    b.insert(b.end(), {69});
    beginCharacter(b, 66, 1, 1, 0, 0);
    b.insert(b.end(), {0, 2, 69});
    std::shared_ptr<zkc::BaseError<>> error;
    auto file = readGf(b, error);
    ASSERT_EQ(error, nullptr);
    auto a = file->glyphForCharacter(65);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width(), 10u);
    EXPECT_EQ(a->height(), 2u);
    std::string top, bottom;
    for (uint64_t x = 0; x < 10; x++) {
        top += a->pixelAt(x, 1) ? '*' : '.';
        bottom += a->pixelAt(x, 0) ? '*' : '.';
    }
    EXPECT_EQ(top, "...*****..");
    EXPECT_EQ(bottom, "......*...");
    auto later = file->glyphForCharacter(66);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->width(), 2u);
    EXPECT_TRUE(later->pixelAt(0, 0) && later->pixelAt(1, 0));
    EXPECT_EQ(file->maxGlyphWidth(), 10u);
    EXPECT_EQ(file->maxGlyphHeight(), 2u);
}

TEST(GfFileTest, DamagedBoxesAreRefused)
{
    auto b = gfPreamble();
    // boc with max_m below min_m.
    b.insert(b.end(), {67, 0, 0, 0, 65, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::shared_ptr<zkc::BaseError<>> error;
    readGf(b, error);
    EXPECT_NE(error, nullptr);
    // A box of 2^31 by 2^31 pixels.
    b = gfPreamble();
    b.insert(b.end(), {67,   0,    0,    0,    65,   0, 0, 0, 0,    0x80, 0,    0,   0,
                       0x7f, 0xff, 0xff, 0xff, 0x80, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff});
    readGf(b, error);
    EXPECT_NE(error, nullptr);
}

TEST(GfOutputFontTest, WritesOneCharacterAtATime)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto bytes = gfPreamble();
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    zkc::DataReader reader;
    reader.init(data);
    GfOutputFont font;
    ASSERT_EQ(font.initWithReader(reader, 10), nullptr);
    EXPECT_EQ(font.backendIdentifier().name.stdString(), "unknowngffont");
    auto log = LogCapture::start();
    NullPageContext page;
    uint32_t two[] = {65, 66};
    font.writeCharactersToOutput(two, 2, 1, page, zkc::Colour(0, 0, 0, 1));
    log->stop();
    EXPECT_TRUE(log->saw("GfOutputFont::writeCharactersToOutput: can only write 1 character at a time"));
}

void putWord(std::vector<uint8_t> &b, uint32_t w)
{
    b.insert(b.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
}

// A GF file of a 10pt font at 600dpi: "A" a black box of 4 by 3 pixels
// standing on the baseline one pixel to the right of its origin, and a
// blank " " with an escapement but no raster.
std::vector<uint8_t> boxFontGf()
{
    auto b = gfPreamble();
    beginCharacter(b, 'A', 3, 4, 2, 2);
    b.insert(b.end(), {0, 4, 70, 0, 4, 70, 0, 4, 69});
    b.push_back(248);
    putWord(b, 0);
    putWord(b, 10u << 20);
    putWord(b, 0);
    uint32_t pixelsPerPoint = uint32_t(std::lround(600 / 72.27 * 65536));
    putWord(b, pixelsPerPoint);
    putWord(b, pixelsPerPoint);
    for (uint32_t w : {1u, 4u, 0u, 2u})
        putWord(b, w);
    for (uint8_t code : {uint8_t('A'), uint8_t(' ')}) {
        b.insert(b.end(), {246, code, uint8_t(code == 'A' ? 5 : 3)});
        putWord(b, 0);
        putWord(b, 0);
    }
    b.push_back(249);
    return b;
}

TEST(GfOutputFontTest, APdfGetsOneType3FontOfTheRastersPerSizeShownAsText)
{
    TemporaryFolder folder;
    std::string path = folder.path + "/bitmaps.pdf";
    auto bytes = boxFontGf();
    auto manager = std::make_shared<OutputFontManager>();
    manager->setFileLocator(
        [](const zkc::String &name) { return name == "zkbox.gf" ? zkc::String("/zkbox.gf") : zkc::String(); },
        [&](const zkc::String &) { return std::make_shared<zkc::Data>(bytes.data(), bytes.size()); });
    // The font at its design size and at twice it, with TeX's widths.
    OutputFontId ten = manager->identifierForFont("zkbox", "", 10 * 65536, 0, OutputFontId::tex, nullptr);
    OutputFontId twenty = manager->identifierForFont("zkbox", "", 20 * 65536, 0, OutputFontId::tex, nullptr);
    OutputFontManager::TexFontMetrics metrics;
    metrics.widths.assign(128, std::nan(""));
    metrics.widths['A'] = 750;
    metrics.widths[' '] = 400;
    manager->noteTexFontMetrics(ten, metrics);
    manager->noteTexFontMetrics(twenty, metrics);
    ASSERT_TRUE(std::dynamic_pointer_cast<GfOutputFont>(manager->outputFontForIdentifier(ten)));

    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(manager, zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->pushTypesetFont(OutputFontId::nullFontIdentifier());
    context->pushTypesetFont(ten);
    context->pushTypesetFont(twenty);
    context->beginPage(zkc::Size(200, 200));
    OutputPageContext &page = *context->pageContext();
    zkc::Colour black(0, 0, 0, 1);
    auto show = [&](uint32_t font, uint32_t code) { page.outputGlyph(font, code, &code, 1, black); };
    page.concatTransform(Transform::translation(20, 100));
    show(1, 'A');
    page.concatTransform(Transform::translation(7.5, 0));
    show(1, ' ');
    page.concatTransform(Transform::translation(4, 0));
    show(2, 'A');
    // Turned a quarter: the same font, turned by the text's matrix.
    page.saveState();
    page.concatTransform(Transform::rotation(M_PI / 2));
    show(1, 'A');
    page.restoreState();
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    QPDF pdf;
    pdf.processFile(path.c_str());
    int type3 = 0;
    std::set<double> advances;
    std::set<std::string> encodings, glyphs;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        if (!dictionary.isDictionary())
            continue;
        // Not painted as pictures.
        EXPECT_FALSE(dictionary.getKey("/Subtype").isName() && dictionary.getKey("/Subtype").getName() == "/Image");
        if (!dictionary.getKey("/Subtype").isName() || dictionary.getKey("/Subtype").getName() != "/Type3")
            continue;
        type3++;
        // As pdfTeX makes it: the glyphs named by their codes, which give
        // their texts (no character map), glyph space in pixels, and each
        // glyph an image mask.
        EXPECT_FALSE(dictionary.hasKey("/ToUnicode"));
        encodings.insert(std::to_string(dictionary.getKey("/FirstChar").getIntValue()) + " " +
                         std::to_string(dictionary.getKey("/LastChar").getIntValue()) + " " +
                         dictionary.getKey("/Encoding").getKey("/Differences").unparse());
        EXPECT_EQ(dictionary.getKey("/Resources").unparse(), "<< /ProcSet [ /PDF /ImageB ] >>");
        // A pixel over the size, to five decimals: 600dpi at 10pt, and at
        // 20pt with the same bitmaps, whose pixels are then twice as large.
        double pixel = dictionary.getKey("/FontMatrix").getArrayItem(0).getNumericValue();
        EXPECT_NEAR(pixel, 72.0 / 600 / (10 * 72 / 72.27), 0.000006);
        EXPECT_EQ(pixel, std::round(pixel * 1e5) / 1e5);
        QPDFObjectHandle procedures = dictionary.getKey("/CharProcs");
        ASSERT_TRUE(procedures.isDictionary());
        for (const std::string &key : procedures.getKeys())
            glyphs.insert(key);
        bool mask = false;
        for (const std::string &key : procedures.getKeys()) {
            auto data = procedures.getKey(key).getStreamData(qpdf_dl_all);
            std::string program(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
            mask = mask || (program.find("/IM true") != std::string::npos && program.find(" d1") != std::string::npos);
        }
        EXPECT_TRUE(mask);
        // TeX's widths, in ems through the font matrix.
        double scale = std::fabs(dictionary.getKey("/FontMatrix").getArrayItem(0).getNumericValue());
        QPDFObjectHandle widths = dictionary.getKey("/Widths");
        for (int i = 0; i < widths.getArrayNItems(); i++)
            if (widths.getArrayItem(i).getNumericValue() != 0)
                advances.insert(std::round(widths.getArrayItem(i).getNumericValue() * scale * 1000));
    }
    EXPECT_EQ(type3, 2);
    // The codes drawn at each size, the turned one among them.
    EXPECT_EQ(encodings, (std::set<std::string>{"32 65 [ 32 /a32 33 /.notdef 65 /a65 ]", "65 65 [ 65 /a65 ]"}));
    EXPECT_EQ(glyphs, (std::set<std::string>{"/a32", "/a65"}));
    EXPECT_EQ(advances, (std::set<double>{400, 750}));
}

// A page as the writer makes it: a Type 3 font of ems, upright in a y-up
// space, two glyphs of it, a word of another font going on from where they
// end, and a glyph of the Type 3 font on the next line.
std::string bitmapTextPage(QPDF &pdf, std::string content = "BT\n10 0 0 10 100 200 Tm\n/f-0-0 1 Tf\n[<00>-100<01>]TJ\n"
                                                            "/H 12 Tf\n(ab)Tj\n0 -2 Td\n/f-0-0 1 Tf\n<01>Tj\nET\n")
{
    pdf.emptyPDF();
    QPDFObjectHandle type3 = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 -1 0 0] /FirstChar 0 /LastChar 1"
        " /Widths [0.5 0.6] /Encoding << /Type /Encoding /Differences [0 /0 /1] >> /CharProcs << >>"
        " /Resources << >> >>"));
    QPDFObjectHandle other =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/f-0-0", type3);
    fonts.replaceKey("/H", other);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 300] >>"));
    page.replaceKey("/Contents", pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, content)));
    page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    return content;
}

std::string pageContent(QPDF &pdf)
{
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    auto data = page.getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

TEST(PdfBitmapFontsTest, OneFontReplacesTheWritersAndItsGlyphsGoWhereThePageDrewThem)
{
    // A font of 10 pixels per bp at 10 bp: a pixel is a hundredth of its
    // size. The file's code 0 is 'A' (a 2 by 2 raster), 1 is 'B' (blank).
    PdfBitmapFont font;
    font.size = 10;
    font.pixelsAcross = font.pixelsUp = 10;
    font.glyphs['A'] = PdfBitmapGlyph{2, 2, std::string("\xC0\x40", 2), 1, -1, 0.5};
    font.glyphs['B'] = PdfBitmapGlyph{0, 0, "", 0, 0, 0.6};
    // B lies 0.003 bp further right than the file's rounded position says.
    std::vector<PdfBitmapMark> marks{{0, 'A', 100, 200, {10, 0}, {0, -10}},
                                     {0, 'B', 106.003, 200, {10, 0}, {0, -10}},
                                     {0, 'B', 100, 180, {10, 0}, {0, -10}}};
    QPDF pdf;
    bitmapTextPage(pdf);
    ASSERT_TRUE(pdfBitmapFontsStep({font}, {marks})(pdf));
    // The other font's word starts where the glyphs ended (112), and the
    // next line where the file's line matrix puts it, both now set whole.
    EXPECT_EQ(pageContent(pdf), "BT\n10 0 0 10 100 200 Tm\n\n/F1 10 Tf\n1 0 0 -1 100 200 Tm\n[<41> -100.3<42>]TJ\n"
                                "/H 12 Tf\n10 0 0 10 112 200 Tm\n(ab)Tj\n10 0 0 10 100 180 Tm\n\n"
                                "/F1 10 Tf\n1 0 0 -1 100 180 Tm\n[<42>]TJ\nET\n");
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKey("/Font");
    EXPECT_EQ(fonts.getKeys(), (std::set<std::string>{"/F1", "/H"}));
    QPDFObjectHandle made = fonts.getKey("/F1");
    EXPECT_EQ(made.getKey("/FontMatrix").unparse(), "[ 0.01 0 0 0.01 0 0 ]");
    EXPECT_EQ(made.getKey("/FontBBox").unparse(), "[ 1 -1 4 1 ]");
    EXPECT_EQ(made.getKey("/Widths").unparseResolved(), "[ 50 60 ]");
    EXPECT_EQ(made.getKey("/Encoding").getKey("/Differences").unparse(), "[ 65 /a65 /a66 ]");
    auto proc = made.getKey("/CharProcs").getKey("/a65").getStreamData(qpdf_dl_all);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(proc->getBuffer()), proc->getSize()),
              "50 0 1 -1 4 1 d1\nq\n2 0 0 2 1 -1 cm\nBI\n/W 2\n/H 2\n/IM true\n/BPC 1\n/D [1 0]\nID \xC0\x40\nEI\nQ\n");

    // A glyph the page did not draw there, or drawn at another size: the
    // file is left as it is. So is a Type 3 font none of whose glyphs the
    // page drew as a bitmap font's (another kind of Type 3 font).
    for (auto change : std::vector<std::function<void(std::vector<PdfBitmapMark> &)>>{
             [](std::vector<PdfBitmapMark> &m) { m[2].x += 1; },
             [](std::vector<PdfBitmapMark> &m) { m[2].across[0] = 12, m[2].up[1] = -12; },
             [](std::vector<PdfBitmapMark> &m) { m.clear(); }}) {
        auto moved = marks;
        change(moved);
        QPDF other;
        std::string content = bitmapTextPage(other);
        EXPECT_FALSE(pdfBitmapFontsStep({font}, {moved})(other));
        EXPECT_EQ(pageContent(other), content);
    }

    // The same text written otherwise: literal strings with escapes, a
    // comment, a marked span with a dictionary, and an inline image before
    // it (whose two bytes of data are "EI") is read as it is.
    const std::string rewritten = "/F1 10 Tf\n1 0 0 -1 100 200 Tm\n[<41> -100.3<42>]TJ\n";
    for (const std::string &written :
         {std::string("q 16 0 0 1 0 0 cm BI /W 16 /H 1 /BPC 1 /IM true ID EI EI Q\n"
                      "BT\n10 0 0 10 100 200 Tm % a comment ) [\n/f-0-0 1 Tf\n[(\\000)-100(\\1)]TJ\n"
                      "/H 12 Tf\n(ab)Tj\n0 -2 Td\n/f-0-0 1 Tf\n<01>Tj\nET\n"),
          std::string("/Span << /ActualText (\\)) /N [1 <</A 2>>] >> BDC\nBT\n10 0 0 10 100 200 Tm\n/f-0-0 1 Tf\n"
                      "[< 0 0 >-100.0 (\\001)]TJ\n/H 12 Tf\n(ab)Tj\n0 -2 Td\n/f-0-0 1 Tf\n<01>Tj\nET\nEMC\n")}) {
        QPDF other;
        bitmapTextPage(other, written);
        EXPECT_TRUE(pdfBitmapFontsStep({font}, {marks})(other)) << written;
        EXPECT_NE(pageContent(other).find(rewritten), std::string::npos) << pageContent(other);
    }
    // Content that cannot be read for sure leaves the file as it is: an
    // inline image with a filter (its data's length unknown), brackets
    // that do not close or close what is not open, PostScript braces, a
    // number no writer writes, a name with a bad escape.
    for (const std::string &unreadable : {
             std::string("BI /W 16 /H 1 /BPC 1 /IM true /F /AHx ID 4> EI\n"),
             std::string("[<00>-100<01>TJ\n"),
             std::string("<00> ] Tj\n"),
             std::string(">> Tj\n"),
             std::string("{ 1 } pop\n"),
             std::string("(unclosed Tj\n"),
             std::string("<0g> Tj\n"),
             std::string("1.2.3 0 Td\n"),
             std::string("/f#zz 1 Tf\n"),
         }) {
        QPDF other;
        std::string content =
            bitmapTextPage(other, "BT\n10 0 0 10 100 200 Tm\n/f-0-0 1 Tf\n[<00>-100<01>]TJ\n/H 12 Tf\n(ab)Tj\n"
                                  "0 -2 Td\n/f-0-0 1 Tf\n<01>Tj\nET\n" +
                                      unreadable);
        EXPECT_FALSE(pdfBitmapFontsStep({font}, {marks})(other)) << unreadable;
        EXPECT_EQ(pageContent(other), content);
    }
}

// The glyph places of the pages wait outside memory from the end of their
// page; each page reads back exactly as it was given (every bit of every
// number), each key's places in increasing order, whether they went to a
// file or (where none can be made) stayed in memory.
// The driver's turns of a page go through the spool with its glyph places
// (whose lists it sorts) and come back field for field, in order; a turn
// that names a later one as its parent ends the list.
TEST(PdfGlyphPlaceSpoolTest, DriverTurnsComeBackAsTheyWereGiven)
{
    std::vector<PdfDriverTurn> turns(3);
    turns[0] = {11942738,
                43007293,
                {0.49998, -0.86601, 0.86601, 0.49998},
                -1,
                0.49998,
                0.86601,
                0.86601,
                -0.49998,
                181.5509150256849,
                138.21248808180269,
                791.99998601436027,
                {{190, 150}, {185, 140}, {-3, 7}}};
    turns[1] = {17324970, -5, {-1, 0, 0, 1}, -1, -1, 0, -0.0, -1, 263.37, 138.2, 792, {}};
    turns[2] = {17480622, 43007293, {0.93968, 0.34201, -0.34201, 0.93968},
                1,        -0.93968, 0.34201,
                -0.34201, -0.93968, 261.0,
                138.2,    792,      {{250, 134}}};
    // A picture's box, moved as well as turned.
    turns[2].shiftX = 58.49637;
    turns[2].shiftY = -17.2;
    PdfPageGlyphs page{{"CMR10/a", {{3, 4}, {1, 2}}}};
    addDriverTurns(page, turns);
    PdfGlyphPlaceSpool spool;
    PdfPageGlyphs given = page;
    spool.addPage(given);
    PdfPageGlyphs read;
    ASSERT_TRUE(spool.readPage(0, read));
    std::vector<PdfDriverTurn> back = driverTurns(read);
    ASSERT_EQ(back.size(), turns.size());
    for (size_t n = 0; n < turns.size(); n++) {
        const PdfDriverTurn &a = turns[n], &b = back[n];
        EXPECT_EQ(a.pivotX, b.pivotX);
        EXPECT_EQ(a.pivotY, b.pivotY);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(a.matrix[k], b.matrix[k]);
        EXPECT_EQ(a.parent, b.parent);
        const double fieldsA[] = {a.xx, a.xy, a.yx, a.yy, a.x0, a.y0, a.pageHeight, a.shiftX, a.shiftY};
        const double fieldsB[] = {b.xx, b.xy, b.yx, b.yy, b.x0, b.y0, b.pageHeight, b.shiftX, b.shiftY};
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(fieldsA[k], fieldsB[k]) << "turn " << n << " field " << k;
        auto sortedGlyphs = a.glyphs;
        std::sort(sortedGlyphs.begin(), sortedGlyphs.end());
        EXPECT_EQ(b.glyphs, sortedGlyphs);
    }
    EXPECT_EQ(read.at("CMR10/a"), (std::vector<std::pair<double, double>>{{1, 2}, {3, 4}}));
    turns[0].parent = 2;
    PdfPageGlyphs bad;
    addDriverTurns(bad, turns);
    EXPECT_TRUE(driverTurns(bad).empty());
}

TEST(PdfGlyphPlaceSpoolTest, PagesReadBackExactlyAsTheyWereGiven)
{
    std::vector<PdfPageGlyphs> given(4);
    given[0] = {{"LMRoman10-Regular/a", {{300.125, 72.5}, {100.1 + 0.2, 72.5}, {-0.0, 1e-300}}},
                {"LMRoman10-Regular/fi", {{123456.789012345, 1.0 / 3.0}}}};
    // An empty page, then one with a key of bytes outside ASCII.
    given[2] = {{std::string("Font/\xc3\xa9\0x", 9), {{5, 6}}}, {"#17", {{7, 8}, {7, 7.5}}}};
    for (int k = 0; k < 5000; k++)
        given[3]["Many/g" + std::to_string(k % 97)].emplace_back(double(k) * 0.7071, 800 - double(k % 41) / 7.0);
    std::vector<PdfPageGlyphs> sorted = given;
    for (auto &page : sorted)
        for (auto &[key, places] : page)
            std::sort(places.begin(), places.end());

    const char *before = std::getenv("TMPDIR");
    std::string saved = before ? before : "";
    for (const char *folder : {"", "/nonexistent/zk-spool-folder"}) {
        SCOPED_TRACE(*folder ? "in memory" : "in a file");
        if (*folder)
            ::setenv("TMPDIR", folder, 1);
        PdfGlyphPlaceSpool spool;
        if (before)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        for (const auto &page : given) {
            PdfPageGlyphs copy = page;
            spool.addPage(copy);
            EXPECT_TRUE(copy.empty());
        }
        ASSERT_EQ(spool.pages(), given.size());
        // Read out of order and twice.
        for (size_t k : {3u, 0u, 2u, 1u, 0u}) {
            PdfPageGlyphs page{{"left over", {{1, 1}}}};
            ASSERT_TRUE(spool.readPage(k, page));
            ASSERT_EQ(page.size(), sorted[k].size()) << "page " << k;
            for (const auto &[key, places] : sorted[k]) {
                auto found = page.find(key);
                ASSERT_NE(found, page.end()) << key;
                ASSERT_EQ(found->second.size(), places.size());
                EXPECT_EQ(std::memcmp(found->second.data(), places.data(), places.size() * sizeof places[0]), 0) << key;
            }
        }
        PdfPageGlyphs past{{"left over", {{1, 1}}}};
        EXPECT_FALSE(spool.readPage(given.size(), past));
        EXPECT_TRUE(past.empty());
    }
}

// The spool writes pages behind the drawing: many pages given at once come
// back whole, each as it was given, read as soon as the last is given; and
// a spool let go of with pages still to write ends at once.
TEST(PdfGlyphPlaceSpoolTest, PagesGivenAheadOfTheWritingComeBackWhole)
{
    constexpr size_t pages = 300;
    auto pageOf = [](size_t k) {
        PdfPageGlyphs page;
        for (size_t g = 0; g < 40; g++)
            page["Font/g" + std::to_string((k + g) % 53)].emplace_back(double(1000 - g), double(k) + 0.5);
        return page;
    };
    {
        PdfGlyphPlaceSpool spool;
        for (size_t k = 0; k < pages; k++) {
            PdfPageGlyphs page = pageOf(k);
            spool.addPage(page);
            EXPECT_TRUE(page.empty());
        }
        ASSERT_EQ(spool.pages(), pages);
        for (size_t k : {pages - 1, size_t(0), pages / 2}) {
            PdfPageGlyphs expected = pageOf(k), read;
            for (auto &[key, places] : expected)
                std::sort(places.begin(), places.end());
            ASSERT_TRUE(spool.readPage(k, read)) << "page " << k;
            EXPECT_EQ(read, expected) << "page " << k;
        }
    }
    PdfGlyphPlaceSpool left;
    for (size_t k = 0; k < pages; k++) {
        PdfPageGlyphs page = pageOf(k);
        left.addPage(page);
    }
}

} // namespace
} // namespace zkt

namespace zkt {
namespace {

// The glyphs of an embedded Type 1 font by code, as its program's clear-text
// part sets them up; what follows "eexec" never counts.
TEST(PdfFontMetricsTest, EncodingOfAnEmbeddedType1Program)
{
    struct Case {
        std::string program;
        std::vector<std::pair<int, std::string>> named;
    };
    const Case cases[] = {
        {"/FontName /F def\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
         "dup 1 /A put\ndup 2 /parenleftBig put\ndup 255 /Omega put\nreadonly def\ncurrentfile eexec\ndup 3 /B put",
         {{1, "A"}, {2, "parenleftBig"}, {255, "Omega"}}},
        {"/Encoding StandardEncoding def\ncurrentfile eexec", {}},
        {"/Encoding 256 array\ndup 300 /A put dup 7 /x\nput dup  8\t/y.alt put dup 9 /z def", {{7, "x"}, {8, "y.alt"}}},
        {"dup 1 /A put /Encoding", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names = pdffontdetail::type1ProgramEncoding(c.program);
        ASSERT_EQ(names.size(), 256u);
        std::vector<std::pair<int, std::string>> named;
        for (int code = 0; code < 256; code++)
            if (!names[size_t(code)].empty())
                named.emplace_back(code, names[size_t(code)]);
        EXPECT_EQ(named, c.named) << c.program;
    }
}

// Every code whose glyph stands for a text gets it as UTF-16 (a pair of
// surrogates beyond the first plane); glyphs without a text get no entry.
TEST(PdfFontMetricsTest, CharacterMapOfTheGlyphTexts)
{
    std::vector<std::string> names(256);
    names[1] = "A";
    names[2] = "ff";
    names[3] = "u1D49C";
    names[4] = "parenleftBig";
    std::map<std::string, std::u32string> texts{{"A", U"A"}, {"ff", U"ff"}, {"u1D49C", U"\U0001D49C"}};
    std::string map = pdffontdetail::toUnicodeCMap(names, texts);
    EXPECT_NE(map.find("3 beginbfchar\n<01> <0041>\n<02> <00660066>\n<03> <D835DC9C>\nendbfchar\n"), std::string::npos)
        << map;
    EXPECT_EQ(map.find("<04>"), std::string::npos);
    EXPECT_NE(map.find("1 begincodespacerange\n<00> <FF>\nendcodespacerange"), std::string::npos);
    // Blocks of at most a hundred entries.
    std::vector<std::string> many(256, "A");
    std::string big = pdffontdetail::toUnicodeCMap(many, texts);
    EXPECT_NE(big.find("100 beginbfchar"), std::string::npos);
    EXPECT_NE(big.find("56 beginbfchar"), std::string::npos);
    EXPECT_EQ(pdffontdetail::formatNumber(-26.80000001), "-26.8");
    EXPECT_EQ(pdffontdetail::formatNumber(0.0004), "0");
    EXPECT_EQ(pdffontdetail::formatNumber(333), "333");
}

// The moves of the metric files' font dictionaries are written with the
// digits printf's "%.3f" gives, trailing zeros left out: halfway cases on
// both sides of the binary value, negative zero, large and tiny values.
TEST(PdfOutput, MetricFileMovesAreWrittenAsPrintfRoundsThem)
{
    auto printed = [](double v) {
        char text[400];
        std::snprintf(text, sizeof text, "%.3f", v);
        std::string s = text;
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s == "-0" ? std::string("0") : s;
    };
    std::vector<double> values{0,        -0.0,      0.0005, -0.0005, 1.0005, 2.6745,  0.0004999,
                               -0.0004,  333,       -26.8,  1e15,    -1e20,  1e300,   1.25e-7,
                               999.9995, -999.9995, 0.125,  12.3456, 4096.5, -7.0625, 1234567.8915};
    // Every half thousandth over a range, where the decimal rounding of the
    // binary value decides, and thirds, whose digits run on.
    for (int k = -4000; k <= 4000; k++) {
        values.push_back(k / 2000.0 + 0.0);
        values.push_back(k / 3.0);
    }
    for (double v : values) {
        std::string out = "[";
        pdftexfontdetail::appendNumber(out, v);
        EXPECT_EQ(out, "[" + printed(v)) << v;
    }
}

// Text shown in a font whose widths change is written again so that every
// glyph lands where it was drawn; everything else in the stream (other
// fonts, strings with escapes, marked content with its properties, inline
// images with binary data, comments) is copied byte for byte, and a stream
// that cannot be read is left alone.
TEST(PdfFontMetricsTest, TextShowsAreRewrittenForNewWidths)
{
    pdffontdetail::FontWidthChange single;
    single.before.assign(256, 500);
    single.after.assign(256, 500.4);
    single.exact.assign(256, 500.4);
    pdffontdetail::FontWidthChange pairs;
    pairs.codeBytes = 2;
    pairs.before.assign(4, 600);
    pairs.after.assign(4, 600.25);
    pairs.exact.assign(4, 600.25);
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &single}, {"/F#2", &pairs}};
    struct Case {
        std::string content, expected;
    };
    const std::string image = "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01"
                              "EI\xff EI\n";
    const Case cases[] = {
        // The first glyph lies where the text position was set; the second
        // within two and a half units of where the file puts it follows at
        // the exact width; after an adjustment a glyph keeps its place.
        {"BT /F1 1 Tf [(ab)-300(c)]TJ ET", "BT /F1 1 Tf [(ab)-299.2(c)]TJ ET"},
        {"BT /F1 1 Tf (abc) Tj ET", "BT /F1 1 Tf [(abc)]TJ ET"},
        // Strings written with escapes are read as their bytes and written
        // back escaped; bytes outside printable ASCII as hex.
        {"BT /F1 1 Tf (a\\)\\050\\\nb) Tj ET", "BT /F1 1 Tf [(a\\)\\(b)]TJ ET"},
        {"BT /F1 1 Tf <61 ff> Tj ET", "BT /F1 1 Tf [<61ff>]TJ ET"},
        // Two-byte codes of a composite font, named with an escape.
        {"BT /F#232 1 Tf <00010002> Tj ET", "BT /F#232 1 Tf [<00010002>]TJ ET"},
        // Other fonts, comments, marked content and inline images stay.
        {"BT /F9 1 Tf (ab) Tj % (ab) Tj\n/Span << /ActualText <feff0066> /X [(]) 1] >> BDC /F1 1 Tf (a) Tj EMC ET",
         "BT /F9 1 Tf (ab) Tj % (ab) Tj\n/Span << /ActualText <feff0066> /X [(]) 1] >> BDC /F1 1 Tf [(a)]TJ EMC ET"},
        {"q " + image + "Q BT /F1 1 Tf (a) Tj ET", "q " + image + "Q BT /F1 1 Tf [(a)]TJ ET"},
        // A font switched inside q ... Q is the outer one again after Q.
        {"BT /F9 1 Tf q /F1 1 Tf Q (a) Tj ET", ""},
        // Nothing to change, and streams that cannot be read.
        {"BT /F9 1 Tf (a) Tj ET", ""},
        {"BT /F1 1 Tf (a Tj ET", ""},
        {"BT /F1 1 Tf [(a) Tj ET", ""},
        {"BT /F1 1 Tf (a) Tj ] ET", ""},
        {"BI /W 1 ID \x01\x02", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdffontdetail::rewriteTextShows(c.content, fonts), c.expected) << c.content;
    // A long word placed at exact widths the file's widths cut short (as
    // cairo writes system fonts) keeps every glyph at its exact place: no
    // adjustment between them once the font carries the exact widths.
    pdffontdetail::FontWidthChange cut;
    cut.before.assign(256, 500.4);
    cut.after = cut.exact = cut.before;
    std::string word(40, 'a');
    std::string rewritten =
        pdffontdetail::rewriteTextShows("BT /F3 1 Tf [(" + word + ")-300(a)]TJ ET", {{"/F3", &cut}});
    EXPECT_EQ(rewritten, "BT /F3 1 Tf [(" + word + ")-300(a)]TJ ET");
}

// A second rewriting that follows the first one operation at a time (as
// the metric files' font dictionaries follow the new widths) makes of the
// stream read once what it makes of the first rewriting's text read again:
// it meets the same operations, with the shows as the first one wrote them
// (the moves of ' and " before their arrays), and what it replaces stands
// in their place.
TEST(PdfFontMetricsTest, AFollowerReadsTheRewrittenTextInTheSameReading)
{
    // Renames the fonts, shows every string backwards with the adjustments
    // doubled, and notes each operator it meets.
    class Follower : public PdfContentFollower {
    public:
        std::vector<std::string> met;
        bool unread = false;
        bool follow(const std::vector<PdfContentObject> &operands, size_t count, std::string_view data,
                    std::string &replacement) override
        {
            const PdfContentObject &op = operands[count];
            met.push_back(op.text);
            replacement.clear();
            if (op.text == "Tf" && count == 2) {
                replacement = "/G" + operands[0].text.substr(2) + " ";
                replacement += data.substr(operands[1].start, operands[1].end - operands[1].start);
                replacement += " Tf";
                return true;
            }
            if (op.text == "Tw" && count == 1) {
                replacement = "(";
                replacement += data.substr(operands[0].start, op.end - operands[0].start);
                replacement += ")";
                return true;
            }
            if (op.text != "TJ" || count != 1 || operands[0].kind != PdfContentObject::array)
                return false;
            replacement = "[";
            for (const auto &e : operands[0].elements) {
                if (e.isNumber) {
                    replacement += " ";
                    pdftexfontdetail::appendNumber(replacement, 2 * e.value);
                    replacement += " ";
                } else {
                    appendPdfString(replacement, std::string(e.bytes.rbegin(), e.bytes.rend()));
                }
            }
            replacement += "]TJ";
            return true;
        }
        void unreadable() override { unread = true; }
        std::string rewrite(std::string_view data) override
        {
            PdfContentScanner scanner(data);
            std::vector<PdfContentObject> operands(8);
            size_t count = 0;
            std::string out, replacement;
            size_t copied = 0;
            while (scanner.nextOperation(operands, count))
                if (follow(operands, count, data, replacement)) {
                    size_t start = count ? operands[0].start : operands[count].start;
                    out.append(data, copied, start - copied);
                    out += replacement;
                    copied = operands[count].end;
                }
            if (scanner.failed) {
                unreadable();
                return {};
            }
            if (copied == 0)
                return {};
            return out.append(data, copied, std::string::npos);
        }
    };
    pdffontdetail::FontWidthChange font;
    font.before.assign(256, 500);
    font.after = font.exact = std::vector<double>(256, 500.4);
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &font}};
    Follower once;
    EXPECT_EQ(pdffontdetail::rewriteTextShows("BT /F1 12 Tf [(ab)-300(c)]TJ ET", fonts, nullptr, nullptr, nullptr,
                                              false, &once),
              "BT /G1 12 Tf [(ba) -598.4 (c)]TJ ET");
    EXPECT_EQ(once.met, (std::vector<std::string>{"BT", "Tf", "TJ", "ET"}));
    for (const std::string stream : {
             "BT /F1 1 Tf 1 0 0 1 72 700 Tm (abc) Tj 0 -12 Td [(ab)-3(c)]TJ ET",
             "BT /F1 1 Tf 12 TL (a) Tj (bc) ' 0.5 -0.25 (d) \" ET",
             "BT /F9 1 Tf (a) Tj /F1 2 Tf [(b)]TJ q /F9 3 Tf Q (c) ' ET",
             // No font of the first.
             "BT /F9 1 Tf (a) Tj 2 Tw ET",
         }) {
        SCOPED_TRACE(stream);
        Follower fused, second;
        std::string first = pdffontdetail::rewriteTextShows(stream, fonts);
        std::string after = second.rewrite(first.empty() ? stream : first);
        EXPECT_EQ(pdffontdetail::rewriteTextShows(stream, fonts, nullptr, nullptr, nullptr, false, &fused),
                  after.empty() ? first : after);
        EXPECT_EQ(fused.met, second.met);
        EXPECT_FALSE(fused.unread);
    }
    // A stream that cannot be read changes in neither.
    Follower unread;
    EXPECT_EQ(pdffontdetail::rewriteTextShows("BT /F1 1 Tf (a) Tj [(b) Tj ET", fonts, nullptr, nullptr, nullptr, false,
                                              &unread),
              "");
    EXPECT_TRUE(unread.unread);
}

// A line whose text position a move from the line before ("Td") sets a
// few millionths of a big point off the baseline that a text matrix later
// in the stream sets for other words of it (after a turn or a change of
// size) is put on that very baseline, with that matrix's own number: text
// extractors order the words of a line by the slightest difference. A move
// to another baseline, or under another transformation, stays.
TEST(PdfFontMetricsTest, LineMovesLandOnTheBaselineOfTheLinesOtherWords)
{
    pdffontdetail::FontWidthChange font;
    font.before.assign(256, 500);
    font.after = font.exact = font.before;
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &font}};
    const std::string head = "BT 9.96264 0 0 -9.96264 100 200 Tm /F1 1 Tf [(a)]TJ ";
    struct Case {
        std::string rest, expected;
    } cases[] = {
        // 0 -1.95275 Td lands at 219.45454526.
        {"0 -1.95275 Td [(b)]TJ 9.96264 0 0 -9.96264 130 219.454541 Tm [(c)]TJ ET",
         "9.96264 0 0 -9.96264 100 219.454541 Tm [(b)]TJ 9.96264 0 0 -9.96264 130 219.454541 Tm [(c)]TJ ET"},
        {"0 -1.95275 Td [(b)]TJ 7.044483 -7.044483 -7.044483 -7.044483 130 219.454541 Tm [(c)]TJ ET",
         "9.96264 0 0 -9.96264 100 219.454541 Tm [(b)]TJ 7.044483 -7.044483 -7.044483 -7.044483 130 219.454541 Tm "
         "[(c)]TJ ET"},
        {"0 -1.95275 Td [(b)]TJ 9.96264 0 0 -9.96264 130 219.46 Tm [(c)]TJ ET",
         "0 -1.95275 Td [(b)]TJ 9.96264 0 0 -9.96264 130 219.46 Tm [(c)]TJ ET"},
        {"0 -1.95275 Td [(b)]TJ ET q 1 0 0 1 0 0.5 cm BT 9.96264 0 0 -9.96264 130 218.954541 Tm /F1 1 Tf [(c)]TJ ET Q",
         "0 -1.95275 Td [(b)]TJ ET q 1 0 0 1 0 0.5 cm BT 9.96264 0 0 -9.96264 130 218.954541 Tm /F1 1 Tf [(c)]TJ ET "
         "Q"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdffontdetail::rewriteTextShows(head + c.rest, fonts), head + c.expected) << c.rest;
}

// Where the page drew each glyph is known, the text operators put it there
// to within a twentieth of a thousandth of the size and half a thousandth
// of a big point (with numbers of as few decimals as that allows), whatever
// the file's writer rounded or left out; a place off the line, or too far from where the file puts the glyph,
// is not taken, and such glyphs are fitted as before.
TEST(PdfFontMetricsTest, TextShowsTakeTheDrawnPlaces)
{
    pdffontdetail::FontWidthChange font;
    font.before.assign(256, 500);
    font.after = font.exact = font.before;
    font.glyphKeyPrefix = "Serif/";
    font.names.assign(256, "");
    for (char c : std::string("abcd"))
        font.names[size_t(c)] = std::string(1, c);
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &font}};
    // A 10 bp font drawn as cairo writes it: upright, y downwards, the size
    // in the text matrix; b and c lie 0.0123 bp further right than the
    // file's rounded positions say, and d follows c at its width.
    const std::string stream = "q 1 0 0 1 0 0 cm BT 10 0 0 -10 100 200 Tm /F1 1 Tf [(ab)-3(cd)]TJ ET Q";
    PdfPageGlyphs drawn{{"Serif/a", {{100, 200}}},
                        {"Serif/b", {{105.0123, 200}}},
                        {"Serif/c", {{110.0246, 200}}},
                        {"Serif/d", {{115.0246, 200}, {300, 200}}}};
    EXPECT_EQ(pdffontdetail::rewriteTextShows(stream, fonts, &drawn),
              "q 1 0 0 1 0 0 cm BT 10 0 0 -10 100 200 Tm /F1 1 Tf [(a)-1.2(b)-1.3(cd)]TJ ET Q");
    // The same after a move of the line and of the whole drawing.
    EXPECT_EQ(pdffontdetail::rewriteTextShows(
                  "q 1 0 0 1 50 0 cm BT 10 0 0 -10 40 220 Tm 1 2 Td /F1 1 Tf [(ab)-3(cd)]TJ ET Q", fonts, &drawn),
              "q 1 0 0 1 50 0 cm BT 10 0 0 -10 40 220 Tm 1 2 Td /F1 1 Tf [(a)-1.2(b)-1.3(cd)]TJ ET Q");
    // Places on another line (half a point lower) or a whole glyph away are
    // not taken.
    std::string fitted = pdffontdetail::rewriteTextShows(stream, fonts);
    PdfPageGlyphs elsewhere{{"Serif/b", {{105.0123, 200.5}}}, {"Serif/c", {{112, 200}}}};
    EXPECT_EQ(pdffontdetail::rewriteTextShows(stream, fonts, &elsewhere), fitted);
    EXPECT_NE(fitted, pdffontdetail::rewriteTextShows(stream, fonts, &drawn));
}

// Glyphs drawn a few millionths of the size further apart than the file's
// widths put them (a text matrix at TeX's exact size, widths as pdfTeX
// writes them): each stays within half a thousandth of a big point of where
// the page drew it, but an adjustment is written only where the drift
// reaches that, not before every glyph. Bytes outside printable ASCII go
// into the literal strings as octal escapes.
// Text upright in turns of the graphics driver is written as pdfTeX writes
// it. The stream, turns and places are the engine's for "Before
// \rotatebox{-60}{\textit{down} the page} and
// \reflectbox{\rotatebox{20}{both}}." (cairo's codes: 1-4 "down" in the
// italic font, 6 7 2 "the", 8 9 10 2 "page", 13 4 6 7 "both"); the expected
// operators are pdflatex's for that line, number for number. A run with a
// glyph away from its turn's places, or followed by anything but a text
// matrix or the end of the text, stays as it is; the font a rewritten run
// set is set again after it, and so is a colour set between two of its
// runs, which goes inside its text object.
TEST(PdfTurnedTextTest, TextUprightInTurnsGetsPdfTeXsOperators)
{
    pdffontdetail::FontWidthChange roman, italic;
    roman.after = {500,   708.3, 444.4, 305.6, 500,   391.7, 388.9, 555.6,
                   555.6, 500,   500,   555.6, 555.6, 555.6, 277.8, 500};
    italic.after = {500, 511.1, 511.1, 664.4, 562.2};
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/f-0-1", &roman}, {"/f-1-1", &italic}};
    std::vector<PdfDriverTurn> turns(3);
    const double height = 791.99998601436027;
    turns[0] = {11942738,
                43007293,
                {0.49998, -0.86601, 0.86601, 0.49998},
                -1,
                0.49998,
                0.86601,
                0.86601,
                -0.49998,
                181.5509150256849,
                138.21248808180269,
                height,
                {{181.55095751114294, 138.21256167040926},
                 {184.09679810344574, 142.62218487801783},
                 {186.64263869574853, 147.03180808562644},
                 {189.95208203271974, 152.76405942418083},
                 {194.79542771114293, 161.15316657040927},
                 {196.73257779204016, 164.50848346620066},
                 {199.50007736762896, 169.30203982336624},
                 {203.37238508912415, 176.00922253045866},
                 {206.13988466471295, 180.80277888762424},
                 {208.63043503871293, 185.11663450062429},
                 {211.12098541271291, 189.4304901136243}}};
    turns[1] = {17324970, 43007293,           {-1, 0, 0, 1},      -1,     -1, 0, 0,
                -1,       263.37043460071607, 138.21248808180269, height, {}};
    turns[2] = {17480622,
                43007293,
                {0.93968, 0.34201, -0.34201, 0.93968},
                1,
                -0.93968,
                0.34201,
                -0.34201,
                -0.93968,
                261.00424676992526,
                138.21248808180269,
                height,
                {{247.21885356348361, 133.19509670331735},
                 {250.85960156943881, 134.52019910574873},
                 {255.5404295534388, 136.22385351874871},
                 {261.0038919763636, 138.21235894960236}}};
    const std::string before = "q\n0 0 0 rg /a0 gs\nBT\n9.96264 0 0 -9.96264 148.712329 138.212488 Tm\n/f-0-1 1 Tf\n"
                               "[<010203040502>]TJ\n";
    const std::string down = "4.981121 8.627746 8.627746 -4.981121 181.550915 138.212488 Tm\n/f-1-1 1 Tf\n"
                             "[-0.009<01>0.003<02>0.002<03>0.002<04>]TJ\n";
    const std::string thePage =
        "/f-0-1 1 Tf\n[-410.14<06>0.001<07>0.003<02>-332.997<08>0.002<09>0.002<0a>0.002<02>]TJ\n";
    const std::string andText = "9.96264 0 0 -9.96264 222.648873 138.212488 Tm\n[<090b0c>]TJ\n";
    const std::string both = "-9.361694 -3.407323 3.407323 -9.361694 261.004247 138.212488 Tm\n"
                             "[-0.038<0d>-27.998<04>0.002<06>0.002<07>]TJ\n";
    const std::string after = "9.96264 0 0 -9.96264 263.370435 138.212488 Tm\n[<0e>]TJ\n3.991193 -56.653922 Td\n"
                              "[<0f>]TJ\nET\nQ\n";
    const std::string page = "q 1 0 0 -1 0 791.999986 cm\n";
    const std::string downPdfTeX = "ET\n" + page +
                                   "1 0 0 1 181.551 653.788 cm\nq\n.49998 -.86601 .86601 .49998 0 0 cm\n"
                                   "1 0 0 1 -181.551 -653.788 cm\nBT\n"
                                   "/f-1-1 9.9626 Tf 181.551 653.788 Td [(\\001\\002\\003\\004)]TJ\n"
                                   "/f-0-1 9.9626 Tf 26.49 0 Td [(\\006\\007\\002)-333(\\010\\011\\012\\002)]TJ\nET\n"
                                   "1 0 0 1 181.551 653.788 cm\nQ\nQ\nBT\n";
    const std::string bothPdfTeX = "ET\n" + page +
                                   "1 0 0 1 263.37 653.788 cm\nq\n-1 0 0 1 0 0 cm\n1 0 0 1 2.367 0 cm\nq\n"
                                   ".93968 .34201 -.34201 .93968 0 0 cm\n1 0 0 1 -265.737 -653.788 cm\nBT\n"
                                   "/f-0-1 9.9626 Tf 265.737 653.788 Td [(\\015)-28(\\004\\006\\007)]TJ\nET\n"
                                   "1 0 0 1 265.737 653.788 cm\nQ\n1 0 0 1 -2.367 0 cm\nQ\nQ\nBT\n";
    const std::string stream = before + down + thePage + andText + both + after;
    EXPECT_EQ(pdffontdetail::writeTurnedText(stream, turns, fonts), before + downPdfTeX + andText + bothPdfTeX + after);

    // The turned run without "the page": the italic font it set is the
    // stream's for "and".
    EXPECT_EQ(pdffontdetail::writeTurnedText(before + down + andText + after, turns, fonts),
              before + "ET\n" + page +
                  "1 0 0 1 181.551 653.788 cm\nq\n.49998 -.86601 .86601 .49998 0 0 cm\n"
                  "1 0 0 1 -181.551 -653.788 cm\nBT\n"
                  "/f-1-1 9.9626 Tf 181.551 653.788 Td [(\\001\\002\\003\\004)]TJ\nET\n"
                  "1 0 0 1 181.551 653.788 cm\nQ\nQ\nBT\n/f-1-1 1 Tf\n" +
                  andText + after);

    // "the page" in red, after the writer ended the text for the colour:
    // one text object with the colour inside it, set again after it.
    const std::string redThePage = "ET\n1 0 0 rg\nBT\n4.981121 8.627746 8.627746 -4.981121 194.795428 161.153167 Tm\n"
                                   "/f-0-1 1 Tf\n[<06>0.001<07>0.003<02>-332.997<08>0.002<09>0.002<0a>0.002<02>]TJ\n";
    std::string redPdfTeX = downPdfTeX;
    redPdfTeX.insert(redPdfTeX.find("/f-0-1 9.9626 Tf"), "1 0 0 rg\n");
    redPdfTeX += "1 0 0 rg\n";
    EXPECT_EQ(pdffontdetail::writeTurnedText(before + down + redThePage + andText + after, turns, fonts),
              before + redPdfTeX + andText + after);

    // The turn of a picture's box, which the picture moved as well: the
    // move goes into the turn's matrix, to the thousandth of a big point
    // (the glyphs' places in the turn, and so the text object, stay).
    auto picture = turns;
    picture[0].shiftX = 58.49637;
    picture[0].shiftY = -17.2004;
    std::string movedPdfTeX = downPdfTeX;
    const std::string unmoved = ".49998 -.86601 .86601 .49998 0 0 cm";
    movedPdfTeX.replace(movedPdfTeX.find(unmoved), unmoved.size(), ".49998 -.86601 .86601 .49998 58.496 -17.2 cm");
    EXPECT_EQ(pdffontdetail::writeTurnedText(before + down + thePage + andText + after, picture, fonts),
              before + movedPdfTeX + andText + after);

    // A glyph a hundredth of a point away from every place of its turn; a
    // colour set after the run; no turns at all.
    auto moved = turns;
    moved[0].glyphs[3].first += 0.01;
    EXPECT_EQ(pdffontdetail::writeTurnedText(before + down + andText + after, moved, fonts), "");
    EXPECT_EQ(pdffontdetail::writeTurnedText(before + down + "1 0 0 rg\n" + andText + after, turns, fonts), "");
    EXPECT_EQ(pdffontdetail::writeTurnedText(stream, {}, fonts), "");
}

TEST(PdfFontMetricsTest, TextShowsCarryDriftsNoReaderSeesToTheNextAdjustment)
{
    pdffontdetail::FontWidthChange font;
    font.before.assign(256, 500);
    font.after = font.exact = font.before;
    font.glyphKeyPrefix = "Serif/";
    font.names.assign(256, "");
    // 60 glyphs of 20 different codes (one a control code), each
    // 0.00002 bp (0.002 thousandths of the 10 bp size) further on.
    std::string codes;
    for (int k = 0; k < 60; k++)
        codes.push_back(char(k % 20 == 7 ? 0x1c : 'a' + k % 20));
    PdfPageGlyphs drawn;
    const double step = 5.00002;
    for (int k = 0; k < 60; k++) {
        unsigned char c = static_cast<unsigned char>(codes[size_t(k)]);
        font.names[c] = std::string(1, char('A' + c % 26)) + std::to_string(c);
        drawn["Serif/" + font.names[c]].emplace_back(100 + k * step, 200);
    }
    for (auto &[key, places] : drawn)
        std::sort(places.begin(), places.end());
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &font}};
    std::string escaped;
    for (char c : codes)
        escaped += c == 0x1c ? std::string("\\034") : std::string(1, c);
    const std::string stream = "BT 10 0 0 -10 100 200 Tm /F1 1 Tf (" + escaped + ") Tj ET";
    std::string out = pdffontdetail::rewriteTextShows(stream, fonts, &drawn);
    ASSERT_FALSE(out.empty());
    // The reader's place of each glyph, from the rewritten TJ array.
    size_t open = out.find('['), close = out.rfind(']');
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    std::vector<double> places;
    int adjustments = 0;
    double at = 0; // thousandths of the size
    for (size_t i = open + 1; i < close;) {
        if (out[i] == '(') {
            for (i++; out[i] != ')'; i++) {
                if (out[i] == '\\') {
                    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(out[i + 1]))) << out;
                    i += 3;
                }
                places.push_back(100 + at / 100);
                at += 500;
            }
            i++;
        } else if (out[i] == '<') {
            ADD_FAILURE() << "hex string where a literal is as short: " << out;
            break;
        } else {
            size_t used = 0;
            double n = std::stod(out.substr(i), &used);
            at -= n;
            adjustments++;
            i += used;
        }
    }
    ASSERT_EQ(places.size(), 60u) << out;
    for (int k = 0; k < 60; k++)
        EXPECT_NEAR(places[size_t(k)], 100 + k * step, 0.0005) << k << ": " << out;
    // 0.0012 bp of drift in all: two or three adjustments, not 59.
    EXPECT_GE(adjustments, 1) << out;
    EXPECT_LE(adjustments, 3) << out;
}

// A system font's subset numbers its glyphs anew, in two-byte codes: a code
// without a known glyph is reported, with where the file puts it, the first
// time it is shown; once given its glyph, the glyphs go to their drawn
// places, with adjustments to within half a thousandth of a big point in
// two-byte strings.
TEST(PdfFontMetricsTest, CompositeFontGlyphsAreLearntAndTakeTheDrawnPlaces)
{
    pdffontdetail::FontWidthChange font;
    font.codeBytes = 2;
    font.before.assign(4, 600);
    font.after = font.exact = font.before;
    font.glyphKeyPrefix = "Sans/";
    font.learnsNames = true;
    font.names.assign(4, "");
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &font}};
    const std::string stream = "BT 10 0 0 -10 100 200 Tm /F1 1 Tf [<00010002>-3<0003>]TJ ET";
    PdfPageGlyphs drawn{{"Sans/#7", {{100, 200}}}, {"Sans/#9", {{106.0123, 200}}}, {"Sans/#12", {{112.0456, 200}}}};
    struct Shown {
        unsigned code;
        double x, y, size;
    };
    std::vector<Shown> shown;
    const char *glyphs[] = {"", "#7", "#9", "#12"};
    pdffontdetail::ShownGlyph learn = [&](const pdffontdetail::FontWidthChange &f, unsigned code, double x, double y,
                                          double size) {
        EXPECT_EQ(&f, &font);
        shown.push_back({code, x, y, size});
        font.names[code] = glyphs[code];
    };
    const std::string exact = "BT 10 0 0 -10 100 200 Tm /F1 1 Tf [<0001>-1.2<0002>-3.4<0003>]TJ ET";
    EXPECT_EQ(pdffontdetail::rewriteTextShows(stream, fonts, &drawn, &learn), exact);
    ASSERT_EQ(shown.size(), 3u);
    const Shown expected[] = {{1, 100, 200, 10}, {2, 106, 200, 10}, {3, 112.03, 200, 10}};
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(shown[k].code, expected[k].code);
        EXPECT_NEAR(shown[k].x, expected[k].x, 1e-9) << k;
        EXPECT_NEAR(shown[k].y, expected[k].y, 1e-9) << k;
        EXPECT_NEAR(shown[k].size, expected[k].size, 1e-9) << k;
    }
    // Known codes are not reported again.
    EXPECT_EQ(pdffontdetail::rewriteTextShows(stream, fonts, &drawn, &learn), exact);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(nativeGlyphKey(12), "#12");
}

// Text shown with a font that moves to another (a system font's simple
// font made part of its composite font) is shown with the other font's
// two-byte codes, each glyph where the file put it with the other font's
// widths; a string with a code that has no new code stays, and is reported
// as unread, as is a stream that cannot be read.
TEST(PdfFontMetricsTest, TextShowsMoveToAnotherFontsCodes)
{
    pdffontdetail::FontWidthChange latin;
    latin.before.assign(256, 0);
    latin.before['a'] = 500.4;
    latin.before['b'] = 611.2;
    latin.exact = latin.before;
    latin.after = latin.before;
    latin.after['a'] = 500;
    latin.after['b'] = 611;
    latin.recode.assign(256, pdffontdetail::FontWidthChange::noCode);
    latin.recode['a'] = 0x0123;
    latin.recode['b'] = 0x4A5B;
    std::map<std::string, const pdffontdetail::FontWidthChange *> fonts{{"/F1", &latin}};
    struct Case {
        std::string content, expected;
        bool unread;
    };
    const Case cases[] = {
        // The second glyph lies 500.4 units on; the reader's width is 500.
        // (Printable bytes are written as they are.)
        {"BT /F1 1 Tf (ab) Tj ET", "BT /F1 1 Tf [<0123>-0.4(J[)]TJ ET", false},
        {"BT /F1 1 Tf [(a)-100(b)]TJ ET", "BT /F1 1 Tf [<0123>-100.4(J[)]TJ ET", false},
        // Another font's text stays as it is.
        {"BT /F2 1 Tf (ab) Tj /F1 1 Tf (a) Tj ET", "BT /F2 1 Tf (ab) Tj /F1 1 Tf [<0123>]TJ ET", false},
        // A code without a new one, and a stream that cannot be read.
        {"BT /F1 1 Tf (ac) Tj ET", "", true},
        {"BT /F1 1 Tf (a Tj ET", "", true},
    };
    for (const Case &c : cases) {
        bool unread = false;
        std::string out = pdffontdetail::rewriteTextShows(c.content, fonts, nullptr, nullptr, &unread);
        EXPECT_EQ(out, c.expected) << c.content;
        EXPECT_EQ(unread, c.unread) << c.content;
    }
}

} // namespace
} // namespace zkt
