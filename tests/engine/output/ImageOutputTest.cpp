// Included images in the PDF writer: bitmaps drawn once however often they
// are used, JPEG files carried unchanged, and PDF pages copied in as forms
// that keep their drawing and are turned as the page's rotation asks.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <set>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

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
        p.outputImage(png, 0, zkc::Rect(0, 0, 20, 10));
        p.concatTransform(Transform::translation(50, 0));
        p.outputImage(jpg, 0, zkc::Rect(0, 0, 16, 8));
        p.concatTransform(Transform::translation(50, 0));
        p.outputImage(pdf, 0, zkc::Rect(0, 0, 150, 200));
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
        } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && dict.hasKey("/Matrix")
                   && dict.getKey("/BBox").getArrayNItems() == 4
                   && dict.getKey("/BBox").getArrayItem(0).getNumericValue() == 10) {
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
    EXPECT_NE(std::string(reinterpret_cast<const char *>(drawing->getBuffer()), drawing->getSize())
                  .find("10 20 100 50 re f"),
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
        p.outputImage(c.image, 0, zkc::Rect(0, 0, 200, 100));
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
            EXPECT_FALSE(dict.getKey("/Subtype").isNameAndEquals("/Image") && dict.getKey("/Width").isInteger()
                         && dict.getKey("/Width").getIntValue() == 2);
            QPDFObjectHandle box = dict.getKey("/BBox");
            bool figureForm = dict.getKey("/Subtype").isNameAndEquals("/Form") && dict.hasKey("/Matrix")
                              && box.isArray() && box.getArrayNItems() == 4
                              && box.getArrayItem(2).getNumericValue() == 200;
            if (c.image == misencoded && figureForm)
                EXPECT_EQ(object.getStreamData(qpdf_dl_all)->getSize(), 0u);
        }
    }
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
    std::shared_ptr<zkc::Data> file = dataOf(pngFile(1024, 1024));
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
    platform::setBitmapMemoryBudget(saved);
}

} // namespace
} // namespace zkt::test
