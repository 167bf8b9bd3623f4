#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/base/File.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFont.h"
#include "engine/output/OutputFontManager.h"
#include "engine/pgf/PGFPicture.h"
#include "support/Command.h"
#include "support/MissingOracle.h"
#include "support/TexTreeFiles.h"

namespace zkt {
namespace {

bool toolExists(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Page `page` (from 1) drawn by pdftoppm at 72 pixels an inch (a pixel a
// big point): its RGB bytes, empty when it could not be drawn.
std::vector<unsigned char> renderedPage(const std::string &pdf, int page, const std::string &stem, int &width,
                                        int &height)
{
    std::string number = std::to_string(page);
    std::string command = "pdftoppm -r 72 -f " + number + " -l " + number + " -singlefile " + pdf + " " + stem;
    std::vector<unsigned char> pixels;
    if (std::system(command.c_str()) != 0)
        return pixels;
    auto data = zkc::readDataFromPath(zkc::String(stem + ".ppm"));
    if (!data)
        return pixels;
    std::string bytes(reinterpret_cast<const char *>(data->bytes()), data->length());
    int maximum = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 || maximum != 255)
        return pixels;
    size_t start = size_t(consumed) + 1;
    if (bytes.size() < start + size_t(width) * size_t(height) * 3)
        return pixels;
    pixels.assign(bytes.begin() + long(start), bytes.begin() + long(start + size_t(width) * size_t(height) * 3));
    return pixels;
}

std::shared_ptr<PGFPicture> square(double side, const zkc::Colour &colour)
{
    PGFPictureCommand fill(PGFPictureCommand::fillStrokeClip);
    fill.boolValues = {true, false, false, false};
    fill.colourValues = {colour, colour};
    fill.path.moveTo({0, 0});
    fill.path.lineTo({side, 0});
    fill.path.lineTo({side, side});
    fill.path.lineTo({0, side});
    fill.path.closePath();
    auto picture = PGFPicture::create();
    picture->appendCommand(std::move(fill));
    picture->finalise(false);
    return picture;
}

// The pages are drawn beside TeX, from what it gave them: each page's
// drawing lands on its own page, in the order it was given, across many
// pages (more than are let wait to be drawn) and across the thousands of
// moves after which what a page was given so far goes to be drawn; a
// picture, drawn once what came before it is, lies over what came before
// and under what comes after, which keeps its colour.
TEST(PdfPageDrawingOracleTest, PagesDrawnBesideTeXKeepTheirOrderAndPlaces)
{
    if (!toolExists("pdftoppm"))
        ZK_MISSING_ORACLE() << "pdftoppm (poppler-utils) is not installed";
    char name[] = "/tmp/zk-page-drawing-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    std::string folder = name;
    std::shared_ptr<void> removal(nullptr, [folder](void *) { zkc::removeItemAtPath(zkc::String(folder)); });
    std::string path = folder + "/pages.pdf";

    const int pages = 12;
    const zkc::Colour green(0, 0.6, 0, 1), blue(0, 0, 1, 1);
    auto pageColour = [](int k) { return zkc::Colour(0.2 + 0.05 * k, 0.1, 0.1, 1); };
    auto picture = square(40, blue);
    double margin = (picture->size().width - 40) / 2;

    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    for (int k = 1; k <= pages; k++) {
        context->beginPage(zkc::Size(100, 100));
        OutputPageContext &page = *context->pageContext();
        page.outputRule(zkc::Size(100, 100), pageColour(k));
        // Half across the page in 20000 small moves.
        for (int i = 0; i < 20000; i++)
            page.concatTransform(Transform::translation(0.0025, 0));
        page.outputRule(zkc::Size(50, 100), green);
        page.concatTransform(Transform::translation(-50, 0));
        page.saveState();
        page.concatTransform(Transform::translation(0, 100));
        page.outputPicture(picture);
        page.restoreState();
        page.concatTransform(Transform::translation(margin + 10, 100 - margin - 30));
        page.outputRule(zkc::Size(10, 10), green);
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    }
    context->end();
    ASSERT_EQ(context->result(), nullptr);
    EXPECT_EQ(context->pagesWritten(), pages);

    auto component = [](double v) { return int(std::lround(v * 255)); };
    for (int k = 1; k <= pages; k++) {
        SCOPED_TRACE("page " + std::to_string(k));
        int width = 0, height = 0;
        std::vector<unsigned char> pixels = renderedPage(path, k, folder + "/page", width, height);
        ASSERT_FALSE(pixels.empty()) << "pdftoppm drew nothing of page " << k << " of " << path;
        ASSERT_EQ(width, 100);
        ASSERT_EQ(height, 100);
        struct Case {
            double across, down;
            zkc::Colour colour;
            const char *what;
        };
        const Case cases[] = {
            {25, 90, pageColour(k), "the page's own first rule"},
            {75, 50, green, "the rule after the moves, half across"},
            {margin + 30, margin + 10, blue, "the picture over the first rule"},
            {margin + 15, margin + 25, green, "the rule after the picture, over it"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            size_t at = (size_t(std::lround(c.down)) * size_t(width) + size_t(std::lround(c.across))) * 3;
            EXPECT_NEAR(pixels[at], component(c.colour.red()), 3);
            EXPECT_NEAR(pixels[at + 1], component(c.colour.green()), 3);
            EXPECT_NEAR(pixels[at + 2], component(c.colour.blue()), 3);
        }
    }
}

// TeX loads fonts as a document goes on (each section's, each size a
// \selectfont asks for) while the pages it shipped before are still being
// drawn: every page shows its text in the font TeX set it in, however far
// the table of fonts has grown since the page was given. Each page here
// uses a font TeX loaded just before it, of one of several Latin Modern
// files at a size of its own, and one loaded before any page.
TEST(PdfPageDrawingOracleTest, FontsLoadedWhileEarlierPagesAreDrawnKeepToTheirPages)
{
    for (const char *tool : {"pdffonts", "pdftotext"})
        if (!toolExists(tool))
            ZK_MISSING_ORACLE() << tool << " (poppler-utils) is not installed";
    // Each file and the PostScript name pdffonts gives its embedded font.
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> files = {
        {"lmr10.pfb", "LMRoman10-Regular"}, {"lmbx10.pfb", "LMRoman10-Bold"},
        {"lmri10.pfb", "LMRoman10-Italic"}, {"lmss10.pfb", "LMSans10-Regular"},
        {"lmtt10.pfb", "LMMono10-Regular"},
    };
    // clang-format on
    char name[] = "/tmp/zk-page-fonts-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    std::string folder = name;
    std::shared_ptr<void> removal(nullptr, [folder](void *) { zkc::removeItemAtPath(zkc::String(folder)); });
    for (size_t f = 0; f < files.size(); f++) {
        std::string pfb = zktest::kpsewhich(files[f].first);
        if (pfb.empty())
            ZK_MISSING_ORACLE() << files[f].first << " (Latin Modern) is not installed";
        // The letters, by their own codes.
        std::string map = pfb + "\n";
        for (int code = 0; code < 256; code++)
            map += std::isalpha(code) ? std::to_string(code) + " " + char(code) + "\n" : "0 -\n";
        FILE *file = std::fopen((folder + "/zk" + std::to_string(f) + ".k2u").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(map.data(), 1, map.size(), file);
        std::fclose(file);
    }
    auto manager = std::make_shared<OutputFontManager>();
    // The maps in the folder; the programs where the maps name them.
    manager->setFileLocator([folder](const zkc::String &file) {
        std::string path = file.stdString();
        if (path.empty() || path[0] != '/')
            path = folder + "/" + path;
        return zkc::isFileAtPath(zkc::String(path)) ? zkc::String(path) : zkc::String();
    });
    auto identifier = [&](size_t file, int points) {
        return manager->identifierForFont(zkc::String("zk" + std::to_string(file)), "", int64_t(points) * 65536, 0,
                                          OutputFontId::tex, nullptr);
    };

    std::string path = folder + "/fonts.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(manager, zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->pushTypesetFont(OutputFontId::nullFontIdentifier());
    context->pushTypesetFont(identifier(0, 10));
    const int pages = 40, lines = 20;
    std::vector<std::string> words;
    for (int k = 0; k < pages; k++) {
        size_t file = size_t(k) % files.size();
        int points = 6 + k / int(files.size());
        OutputFontId loaded = identifier(file, points);
        context->pushTypesetFont(loaded);
        uint32_t number = uint32_t(k + 2);
        auto font = manager->outputFontForIdentifier(loaded);
        auto first = manager->outputFontForIdentifier(identifier(0, 10));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(first, nullptr);
        std::string word = std::string("Page") + char('a' + k % 26) + char('A' + k / 26);
        words.push_back(word);
        context->beginPage(zkc::Size(300, 400));
        OutputPageContext &page = *context->pageContext();
        for (int line = 0; line < lines; line++) {
            page.saveState();
            page.concatTransform(Transform::translation(20, 30 + 18 * line));
            for (char c : word) {
                uint32_t code = uint8_t(c);
                font->writeCharactersToOutput(&code, 1, number, page, zkc::Colour(0, 0, 0, 1));
                page.concatTransform(Transform::translation(points * 0.8, 0));
            }
            page.restoreState();
        }
        // The first font again, last on the page.
        page.concatTransform(Transform::translation(20, 10));
        uint32_t code = 'Z';
        first->writeCharactersToOutput(&code, 1, 1, page, zkc::Colour(0, 0, 0, 1));
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    }
    context->end();
    ASSERT_EQ(context->result(), nullptr);
    ASSERT_EQ(context->pagesWritten(), pages);

    for (int k = 0; k < pages; k++) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        std::string number = std::to_string(k + 1);
        std::string range = " -f " + number + " -l " + number + " '" + path + "'";
        std::string fonts = zktest::commandOutput("pdffonts" + range + " 2>&1");
        // The page's own font and the first font (one font of the file for
        // the sizes of one metric file).
        const std::string &own = files[size_t(k) % files.size()].second;
        std::multiset<std::string> listed;
        for (size_t at = fonts.find('+'); at != std::string::npos; at = fonts.find('+', at + 1))
            listed.insert(fonts.substr(at + 1, fonts.find(' ', at) - at - 1));
        std::multiset<std::string> expected = {own};
        if (own != files[0].second)
            expected.insert(files[0].second);
        EXPECT_EQ(listed, expected) << fonts;
        std::string text = zktest::commandOutput("pdftotext -layout" + range + " - 2>&1");
        std::string expectedText;
        for (int line = 0; line < lines; line++)
            expectedText += words[size_t(k)];
        expectedText += "Z";
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(uint8_t(c)); }),
                   text.end());
        EXPECT_EQ(text, expectedText);
    }
}

} // namespace
} // namespace zkt
