#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/base/File.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/pgf/PGFPicture.h"
#include "support/MissingOracle.h"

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

} // namespace
} // namespace zkt
