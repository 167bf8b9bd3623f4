#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

PGFPictureCommand rectangle(double x, double y, double w, double h, const zkc::Colour &colour, bool clip = false)
{
    PGFPictureCommand use(PGFPictureCommand::fillStrokeClip);
    use.boolValues = {!clip, false, clip, false};
    use.colourValues = {colour, colour};
    use.path.moveTo({x, y});
    use.path.lineTo({x + w, y});
    use.path.lineTo({x + w, y + h});
    use.path.lineTo({x, y + h});
    use.path.closePath();
    return use;
}

PGFPictureCommand fadingUse(std::vector<PGFPictureCommand> drawing, double scale)
{
    PGFPictureCommand use(PGFPictureCommand::useFading);
    use.transform = Transform::scale(scale, scale);
    use.fading = std::make_shared<std::vector<PGFPictureCommand>>(std::move(drawing));
    return use;
}

// The page drawn by pdftoppm at 72 pixels an inch (a pixel a big point):
// its RGB bytes, empty when it could not be drawn.
std::vector<unsigned char> renderedPage(const std::string &pdf, const std::string &stem, int &width, int &height)
{
    std::string command = "pdftoppm -r 72 -singlefile " + pdf + " " + stem;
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

// Whether the form draws an image, itself or through the forms it draws.
bool drawsImage(QPDFObjectHandle form, std::set<QPDFObjGen> &seen)
{
    if (!form.isStream() || (form.isIndirect() && !seen.insert(form.getObjGen()).second))
        return false;
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
    if (!xobjects.isDictionary())
        return false;
    for (const std::string &key : xobjects.getKeys()) {
        QPDFObjectHandle value = xobjects.getKey(key);
        if (!value.isStream())
            continue;
        if (value.getDict().getKey("/Subtype").isNameAndEquals("/Image") || drawsImage(value, seen))
            return true;
    }
    return false;
}

// A fading in a PDF file is a soft mask by the luminosity of the fading's
// drawing, kept as vectors, as pdfTeX writes PGF's fadings: white shows
// what it fades, mid gray half of it, black and where the drawing does not
// reach nothing, and a fading within the drawing of a fading masks that
// drawing in turn.
TEST(PdfFadingOracleTest, FadingsAreVectorSoftMasksByLuminosity)
{
    if (!toolExists("pdftoppm"))
        ZK_MISSING_ORACLE() << "pdftoppm (poppler-utils) is not installed";
    char name[] = "/tmp/zk-fading-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    std::string folder = name;
    std::shared_ptr<void> removal(nullptr, [folder](void *) { zkc::removeItemAtPath(zkc::String(folder)); });
    std::string path = folder + "/fadings.pdf";

    // The fading: white, mid gray and black squares side by side, drawn
    // twice their size: (0, 0)-(60, 20) of the picture, y upwards.
    std::vector<PGFPictureCommand> squares = {
        rectangle(0, 0, 10, 10, zkc::Colour(1, 1, 1, 1)),
        rectangle(10, 0, 10, 10, zkc::Colour(0.5, 0.5, 0.5, 1)),
        rectangle(20, 0, 10, 10, zkc::Colour(0, 0, 0, 1)),
    };
    auto picture = PGFPicture::create();
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::save));
    picture->appendCommand(fadingUse(squares, 2));
    picture->appendCommand(rectangle(0, 0, 80, 20, zkc::Colour(1, 0, 0, 1)));
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::restore));
    // After the restore the fading no longer holds.
    picture->appendCommand(rectangle(0, 30, 80, 10, zkc::Colour(0, 0, 1, 1)));
    // A fading whose white square is itself faded: white on its left
    // half, black on its right.
    std::vector<PGFPictureCommand> inner = {
        rectangle(0, 0, 5, 10, zkc::Colour(1, 1, 1, 1)),
        rectangle(5, 0, 5, 10, zkc::Colour(0, 0, 0, 1)),
    };
    std::vector<PGFPictureCommand> faded = {
        PGFPictureCommand(PGFPictureCommand::save),
        fadingUse(inner, 1),
        rectangle(0, 0, 10, 10, zkc::Colour(1, 1, 1, 1)),
        PGFPictureCommand(PGFPictureCommand::restore),
    };
    PGFPictureCommand move(PGFPictureCommand::transformType);
    move.transform = Transform::translation(0, 50);
    picture->appendCommand(move);
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::save));
    picture->appendCommand(fadingUse(faded, 2));
    picture->appendCommand(rectangle(0, 0, 20, 20, zkc::Colour(0, 0.5, 0, 1)));
    picture->appendCommand(PGFPictureCommand(PGFPictureCommand::restore));
    picture->finalise(false);

    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->beginPage(zkc::Size(100, 100));
    context->pageContext()->concatTransform(Transform::translation(0, 100));
    context->pageContext()->outputPicture(picture);
    // The picture's top left corner (its drawing's, widened on each side
    // by its margin) lies at the page's: a point of the picture's space
    // (y upwards) lies this far from the page's left and top edges.
    double margin = (picture->size().width - 80) / 2;
    auto across = [&](double x) { return int(std::lround(x + margin)); };
    auto down = [&](double y) { return int(std::lround(70 + margin - y)); };
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    // The masks as the file holds them: by luminosity, in gray, drawn with
    // no image (no pixels, and the finishing's marks taken out).
    QPDF pdf;
    pdf.processFile(path.c_str());
    int luminosity = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        QPDFObjectHandle mask = object.isDictionary() ? object.getKey("/SMask") : QPDFObjectHandle();
        if (!mask.isDictionary())
            continue;
        SCOPED_TRACE(object.unparse());
        EXPECT_TRUE(mask.getKey("/S").isNameAndEquals("/Luminosity"));
        QPDFObjectHandle group = mask.getKey("/G");
        ASSERT_TRUE(group.isStream());
        QPDFObjectHandle attributes = group.getDict().getKey("/Group");
        EXPECT_TRUE(attributes.isDictionary() && attributes.getKey("/CS").isNameAndEquals("/DeviceGray"));
        std::set<QPDFObjGen> seen;
        EXPECT_FALSE(drawsImage(group, seen));
        luminosity++;
    }
    EXPECT_EQ(luminosity, 3);
    for (QPDFObjectHandle object : pdf.getAllObjects())
        EXPECT_FALSE(object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            << object.unparse();

    int width = 0, height = 0;
    std::vector<unsigned char> pixels = renderedPage(path, folder + "/page", width, height);
    ASSERT_FALSE(pixels.empty()) << "pdftoppm drew nothing of " << path;
    ASSERT_EQ(width, 100);
    ASSERT_EQ(height, 100);
    struct Case {
        int x, y;
        int red, green, blue;
        const char *what;
    };
    const Case cases[] = {
        {10, 10, 255, 0, 0, "under white: the fill itself"},
        {30, 10, 255, 128, 128, "under mid gray: half the fill over the page"},
        {50, 10, 255, 255, 255, "under black: nothing"},
        {70, 10, 255, 255, 255, "beyond the fading's drawing: nothing"},
        {40, 35, 0, 0, 255, "after the restore: no fading"},
        {5, 60, 0, 128, 0, "under the white half of the faded white"},
        {15, 60, 255, 255, 255, "under the black half of the faded white"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int x = across(c.x), y = down(c.y);
        ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height);
        const unsigned char *p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
        EXPECT_NEAR(p[0], c.red, 4);
        EXPECT_NEAR(p[1], c.green, 4);
        EXPECT_NEAR(p[2], c.blue, 4);
    }
}

} // namespace
} // namespace zkt
