// Included images in the PDF writer: bitmaps drawn once however often they
// are used, JPEG files carried unchanged, and PDF pages copied in as forms
// that keep their drawing and are turned as the page's rotation asks.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/tex/driver/TexImageManager.h"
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

} // namespace
} // namespace zkt::test
