// Included images in the PDF writer: bitmaps drawn once however often they
// are used, JPEG files carried unchanged, and PDF pages copied in as forms
// that keep their drawing and are turned as the page's rotation asks.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

// The PNG cases give their leading fields only; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/tex/driver/TexImageManager.h"
#include "engine/tex/driver/platform/ImageDecoding.h"
#include "tests/engine/output/ImageFixtures.h"

namespace zkt::test {
namespace {

TEST(ImageOutput, BitmapsJpegBytesAndPdfPagesInTheWrittenFile)
{
    auto store = TexImageManager::shared();
    std::string jpeg = jpegFile(16, 8, 1);
    int64_t png = store->addImageContainer(dataOf(pngFile(20, 10)), zkc::String("/t/a.png"), true);
    int64_t jpg = store->addImageContainer(dataOf(jpeg), zkc::String("/t/b.jpg"), true);
    PageSpec turned;
    turned.mediaBox = "0 0 300 200";
    turned.cropBox = "10 20 210 170";
    turned.rotate = 90;
    turned.content = "1 0 0 rg 10 20 100 50 re f";
    int64_t pdf = store->addImageContainer(dataOf(pdfFile({turned})), zkc::String("/t/c.pdf"), false);
    ASSERT_GE(png, 0);
    ASSERT_GE(jpg, 0);
    ASSERT_GE(pdf, 0);

    std::string folder = std::filesystem::temp_directory_path() / ("zk-image-output-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string path = folder + "/out.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    for (int page = 0; page < 2; page++) {
        context->beginPage(zkc::Size(400, 400));
        OutputPageContext &p = *context->pageContext();
        p.saveState();
        p.concatTransform(Transform::translation(10, 10));
        p.outputImage(png, 0, zkc::Rect(0, 0, 20, 10), zkc::Colour::black);
        p.concatTransform(Transform::translation(50, 0));
        p.outputImage(jpg, 0, zkc::Rect(0, 0, 16, 8), zkc::Colour::black);
        p.concatTransform(Transform::translation(50, 0));
        p.outputImage(pdf, 0, zkc::Rect(0, 0, 150, 200), zkc::Colour::black);
        p.restoreState();
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    }
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    QPDF written;
    written.processFile(path.c_str());
    int rgb = 0, dct = 0, placeholders = 0;
    std::vector<QPDFObjectHandle> forms;
    for (QPDFObjectHandle object : written.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
            int width = int(dict.getKey("/Width").getIntValue());
            if (dict.getKey("/Filter").isNameAndEquals("/DCTDecode")) {
                dct++;
                std::shared_ptr<Buffer> raw = object.getRawStreamData();
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()), jpeg);
            } else if (width == 20) {
                rgb++;
            } else if (width == 2) {
                placeholders++;
            }
        } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && dict.hasKey("/Matrix") &&
                   dict.getKey("/BBox").getArrayNItems() == 4 &&
                   dict.getKey("/BBox").getArrayItem(0).getNumericValue() == 10) {
            forms.push_back(object);
        }
    }
    // Each image once, though every page draws it; the placeholders of PDF
    // pages are gone.
    EXPECT_EQ(rgb, 1);
    EXPECT_EQ(dct, 1);
    EXPECT_EQ(placeholders, 0);
    ASSERT_EQ(forms.size(), 1u);
    QPDFObjectHandle form = forms[0];
    std::vector<double> box, matrix;
    for (int k = 0; k < 4; k++)
        box.push_back(form.getDict().getKey("/BBox").getArrayItem(k).getNumericValue());
    for (int k = 0; k < 6; k++)
        matrix.push_back(form.getDict().getKey("/Matrix").getArrayItem(k).getNumericValue());
    EXPECT_EQ(box, (std::vector<double>{10, 20, 210, 170}));
    // Turned a quarter clockwise: the crop box's lower left corner goes to
    // the top left of the unit square, its upper left to the top right.
    auto apply = [&](double x, double y) {
        return std::make_pair(matrix[0] * x + matrix[2] * y + matrix[4], matrix[1] * x + matrix[3] * y + matrix[5]);
    };
    auto lowerLeft = apply(10, 20), upperLeft = apply(10, 170);
    EXPECT_NEAR(lowerLeft.first, 0, 1e-6);
    EXPECT_NEAR(lowerLeft.second, 1, 1e-6);
    EXPECT_NEAR(upperLeft.first, 1, 1e-6);
    EXPECT_NEAR(upperLeft.second, 1, 1e-6);
    std::shared_ptr<Buffer> drawing = form.getStreamData(qpdf_dl_all);
    EXPECT_NE(
        std::string(reinterpret_cast<const char *>(drawing->getBuffer()), drawing->getSize()).find("10 20 100 50 re f"),
        std::string::npos);
    std::filesystem::remove_all(folder);
}

// A PDF page whose content stream says FlateDecode but holds plain text.
std::string misencodedPdf()
{
    PageSpec page;
    page.mediaBox = "0 0 200 100";
    page.content = "0 1 0 rg 10 10 50 50 re f";
    std::string pdf = pdfFile({page});
    std::string from = "<< /Length " + std::to_string(page.content.size()) + " >>";
    std::string to = "<< /Length " + std::to_string(page.content.size()) + " /Filter /FlateDecode >>";
    // The same number of bytes moved by the longer dictionary: the reader
    // repairs the cross-reference table, as viewers do.
    pdf.replace(pdf.find(from), from.size(), to);
    return pdf;
}

// The drawing of the file: its content streams and forms (the page draws
// through a form of its own), decoded and joined.
std::string drawingOf(QPDF &pdf)
{
    std::string all;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            continue;
        std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_all);
        all.append(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        all.push_back('\n');
    }
    return all;
}

// Figures that cannot be drawn as asked: drawn at no size (a width or a
// height of 0pt or 1sp, a scaling by 0), a page whose contents cannot be
// decoded, a box of 2e300 big points. Each leaves its box empty; what the
// page draws before and after it (a red and a blue rule) is written, and
// the file is whole.
TEST(ImageOutput, FiguresThatCannotBeDrawnLeaveTheirBoxesEmpty)
{
    auto store = TexImageManager::shared();
    PageSpec page;
    page.mediaBox = "0 0 200 100";
    page.content = "0 1 0 rg 10 10 50 50 re f";
    int64_t pdf = store->addImageContainer(dataOf(pdfFile({page})), zkc::String("/t/figure.pdf"), false);
    int64_t misencoded = store->addImageContainer(dataOf(misencodedPdf()), zkc::String("/t/misencoded.pdf"), false);
    int64_t png = store->addImageContainer(dataOf(pngFile(8, 8)), zkc::String("/t/small.png"), true);
    ASSERT_GE(pdf, 0);
    ASSERT_GE(misencoded, 0);
    ASSERT_GE(png, 0);
    const double sp = 1.0 / 65536 * 72 / 72.27;
    struct Case {
        const char *name;
        int64_t image;
        Transform transform;
    };
    const Case cases[] = {
        {"zero width", pdf, Transform::scale(0, 1)},
        {"zero height", pdf, Transform::scale(1, 0)},
        {"width of 1sp", pdf, Transform::scale(sp / 200, sp / 200)},
        {"scaled by 0", pdf, Transform::scale(0, 0)},
        {"undecodable contents", misencoded, Transform::scale(1, 1)},
        {"bitmap of 2e300 bp", png, Transform::scale(2e300 / 8, 2e300 / 8)},
        {"figure of 2e300 bp", pdf, Transform::scale(1e298, 1e298)},
        {"bitmap scaled by 0", png, Transform::scale(0, 0)},
    };
    std::string folder = std::filesystem::temp_directory_path() / ("zk-hostile-figures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "/out.pdf";
        auto context = std::make_shared<CoreGraphicsOutputContext>();
        ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
        context->begin(true);
        context->beginPage(zkc::Size(400, 400));
        OutputPageContext &p = *context->pageContext();
        p.outputRule(zkc::Size(30, 5), zkc::Colour(1, 0, 0, 1));
        p.saveState();
        p.concatTransform(Transform::translation(50, -50));
        p.concatTransform(c.transform);
        p.outputImage(c.image, 0, zkc::Rect(0, 0, 200, 100), zkc::Colour::black);
        p.restoreState();
        p.concatTransform(Transform::translation(50, 100));
        p.outputRule(zkc::Size(30, 5), zkc::Colour(0, 0, 1, 1));
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
        context->end();
        ASSERT_EQ(context->result(), nullptr);

        QPDF written;
        written.processFile(path.c_str());
        ASSERT_EQ(written.getAllPages().size(), 1u);
        std::string contents = drawingOf(written);
        EXPECT_NE(contents.find("1 0 0 rg"), std::string::npos) << contents;
        EXPECT_NE(contents.find("0 0 1 rg"), std::string::npos) << contents;
        // No placeholder is left, and no form draws the undecodable page.
        for (QPDFObjectHandle object : written.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            EXPECT_FALSE(dict.getKey("/Subtype").isNameAndEquals("/Image") && dict.getKey("/Width").isInteger() &&
                         dict.getKey("/Width").getIntValue() == 2);
            QPDFObjectHandle box = dict.getKey("/BBox");
            bool figureForm = dict.getKey("/Subtype").isNameAndEquals("/Form") && dict.hasKey("/Matrix") &&
                              box.isArray() && box.getArrayNItems() == 4 &&
                              box.getArrayItem(2).getNumericValue() == 200;
            if (c.image == misencoded && figureForm) {
                EXPECT_EQ(object.getStreamData(qpdf_dl_all)->getSize(), 0u);
            }
        }
    }
    std::filesystem::remove_all(folder);
}

// PNG files without transparency, gamma correction or more than 8 bits a
// sample go into the PDF as their compressed rows, which the reader
// unfilters; qpdf's own decoding of each stream gives the file's samples.
// Any other file is decoded and drawn from its pixels, and a damaged one is
// refused with the decoder's reason.
TEST(ImageOutput, PngRowsGoIntoThePdfAsTheyAre)
{
    auto gamma = [](uint32_t value) {
        std::string body;
        put32(body, value);
        return chunk("gAMA", body);
    };
    struct Case {
        const char *name;
        PngSpec spec;
        // 1 carried as they are, 0 decoded, -1 refused.
        int outcome;
        const char *colourSpace;
    };
    std::vector<Case> cases = {
        {"colour", {11, 5, 2, 8}, 1, "/DeviceRGB"},
        {"colour in three chunks", {12, 9, 2, 8, 0, false, "", 3}, 1, "/DeviceRGB"},
        {"grey 1 bit", {13, 4, 0, 1}, 1, "/DeviceGray"},
        {"grey 2 bits", {14, 4, 0, 2}, 1, "/DeviceGray"},
        {"grey 4 bits", {15, 4, 0, 4}, 1, "/DeviceGray"},
        {"grey 8 bits", {16, 4, 0, 8}, 1, "/DeviceGray"},
        {"palette of 5 at 4 bits", {17, 4, 3, 4, 5}, 1, "/Indexed"},
        {"palette of 256", {18, 4, 3, 8, 256}, 1, "/Indexed"},
        {"the screen's gamma", {19, 4, 2, 8, 0, false, gamma(45455)}, 1, "/DeviceRGB"},
        {"another gamma", {20, 4, 2, 8, 0, false, gamma(55556)}, 0, nullptr},
        {"transparent colour", {21, 4, 2, 8, 0, false, chunk("tRNS", std::string("\0\1\0\2\0\3", 6))}, 0, nullptr},
        {"16 bits", {22, 4, 2, 16}, 0, nullptr},
        {"grey and alpha", {23, 4, 4, 8}, 0, nullptr},
        {"colour and alpha", {24, 4, 6, 8}, 0, nullptr},
        {"interlaced", {1, 1, 2, 8, 0, true}, 0, nullptr},
    };
    auto store = TexImageManager::shared();
    struct Made {
        const Case *c;
        int64_t container;
        std::string samples, compressed;
    };
    std::vector<Made> made;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Made m{&c, -1, {}, {}};
        std::string file = pngOfKind(c.spec, &m.samples, &m.compressed);
        m.container = store->addImageContainer(dataOf(file), zkc::String("/t/kind.png"), true);
        ASSERT_GE(m.container, 0);
        auto entry = store->platformImage(m.container, 0);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->pngRows() != nullptr, c.outcome == 1);
        EXPECT_EQ(entry->width(), c.spec.width);
        made.push_back(std::move(m));
    }
    // Damage the decoder would find: a checksum that does not match, and
    // a stream cut short under a good checksum.
    {
        std::string file = pngOfKind({25, 4, 2, 8});
        size_t idat = file.find("IDAT");
        std::string badSum = file;
        badSum[idat + 6] = char(badSum[idat + 6] ^ 0x40);
        std::string samples, packed;
        pngOfKind({26, 4, 2, 8}, &samples, &packed);
        std::string cut("\x89PNG\r\n\x1a\n", 8);
        std::string ihdr;
        put32(ihdr, 26);
        put32(ihdr, 4);
        ihdr += std::string("\x08\x02\x00\x00\x00", 5);
        cut += chunk("IHDR", ihdr) + chunk("IDAT", packed.substr(0, packed.size() / 2)) + chunk("IEND", "");
        for (const std::string &bad : {badSum, cut}) {
            std::string reason;
            EXPECT_EQ(store->addImageContainer(dataOf(bad), zkc::String("/t/bad.png"), true, &reason), -1);
            EXPECT_NE(reason.find("PNG"), std::string::npos) << reason;
        }
    }

    std::string folder = std::filesystem::temp_directory_path() / ("zk-png-rows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string path = folder + "/out.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->beginPage(zkc::Size(400, 400));
    OutputPageContext &p = *context->pageContext();
    p.saveState();
    for (const Made &m : made) {
        p.concatTransform(Transform::translation(0, 20));
        p.outputImage(m.container, 0, zkc::Rect(0, 0, 30, 10), zkc::Colour::black);
    }
    p.restoreState();
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    QPDF written;
    written.processFile(path.c_str());
    std::map<long long, QPDFObjectHandle> byWidth;
    for (QPDFObjectHandle object : written.getAllObjects())
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            byWidth[object.getDict().getKey("/Width").getIntValue()] = object;
    EXPECT_EQ(byWidth.count(2), 0u) << "a placeholder is left";
    for (const Made &m : made) {
        SCOPED_TRACE(m.c->name);
        auto found = byWidth.find(m.c->spec.width);
        ASSERT_NE(found, byWidth.end());
        QPDFObjectHandle image = found->second;
        QPDFObjectHandle dict = image.getDict();
        if (m.c->outcome != 1) {
            // Drawn from decoded pixels: 8 bits a sample.
            EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 8);
            continue;
        }
        EXPECT_EQ(dict.getKey("/Height").getIntValue(), m.c->spec.height);
        EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), m.c->spec.depth);
        QPDFObjectHandle space = dict.getKey("/ColorSpace");
        if (std::string(m.c->colourSpace) == "/Indexed") {
            ASSERT_TRUE(space.isArray());
            EXPECT_TRUE(space.getArrayItem(0).isNameAndEquals("/Indexed"));
            EXPECT_EQ(space.getArrayItem(2).getIntValue(), (1 << m.c->spec.depth) - 1);
            EXPECT_EQ(space.getArrayItem(3).getStringValue().size(), size_t(3) << m.c->spec.depth);
        } else {
            EXPECT_TRUE(space.isNameAndEquals(m.c->colourSpace));
        }
        EXPECT_FALSE(dict.hasKey("/SMask"));
        std::shared_ptr<Buffer> raw = image.getRawStreamData();
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()), m.compressed);
        std::shared_ptr<Buffer> decoded = image.getStreamData(qpdf_dl_all);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(decoded->getBuffer()), decoded->getSize()), m.samples);
    }
    for (const Made &m : made)
        store->killContainer(m.container);
    std::filesystem::remove_all(folder);
}

// Decoded bitmaps share one budget of memory: a bitmap that would pass it
// is refused with the reason (the document reports the image and goes on),
// and what a dropped bitmap held is free again.
TEST(ImageOutput, DecodedBitmapsKeepToOneBudget)
{
    auto store = TexImageManager::shared();
    const uint64_t saved = platform::bitmapMemoryBudget();
    const uint64_t before = platform::bitmapMemoryInUse();
    const uint64_t picture = 1024 * 1024 * 4;
    // Room for two pictures and the decoder's copy of a third.
    platform::setBitmapMemoryBudget(before + 3 * picture);
    // A gamma other than the screen's: decoded when read.
    std::string gamma;
    put32(gamma, 55556);
    PngSpec spec{1024, 1024, 2, 8, 0, false, chunk("gAMA", gamma)};
    std::shared_ptr<zkc::Data> file = dataOf(pngOfKind(spec));
    EXPECT_LT(file->length(), 64u * 1024);
    int64_t first = store->addImageContainer(file, zkc::String("/t/one.png"), true);
    int64_t second = store->addImageContainer(file, zkc::String("/t/two.png"), true);
    std::string reason;
    int64_t third = store->addImageContainer(file, zkc::String("/t/three.png"), true, &reason);
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    EXPECT_EQ(third, -1);
    EXPECT_NE(reason.find("the image would take 4 MB of memory"), std::string::npos) << reason;
    EXPECT_EQ(platform::bitmapMemoryInUse(), before + 2 * picture);
    store->killContainer(first);
    int64_t again = store->addImageContainer(file, zkc::String("/t/three.png"), true);
    EXPECT_GE(again, 0);
    store->killContainer(second);
    if (again >= 0)
        store->killContainer(again);
    EXPECT_EQ(platform::bitmapMemoryInUse(), before);

    // A file whose rows a PDF carries holds nothing until something draws
    // its pixels.
    spec.extra.clear();
    int64_t carried = store->addImageContainer(dataOf(pngOfKind(spec)), zkc::String("/t/rows.png"), true);
    ASSERT_GE(carried, 0);
    EXPECT_EQ(platform::bitmapMemoryInUse(), before);
    auto entry = store->platformImage(carried, 0);
    ASSERT_TRUE(entry && entry->pngRows());
    auto pixels = entry->sharedBitmap();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->pixels.size(), size_t(1024) * 1024);
    EXPECT_EQ(platform::bitmapMemoryInUse(), before + picture);
    EXPECT_EQ(entry->sharedBitmap(), pixels);
    pixels.reset();
    entry.reset();
    store->killContainer(carried);
    EXPECT_EQ(platform::bitmapMemoryInUse(), before);
    platform::setBitmapMemoryBudget(saved);
}

} // namespace
} // namespace zkt::test
