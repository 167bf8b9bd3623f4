// A page of an included PDF file drawn into a texture, as the viewer's
// recording draws it: from the file's pool of opened documents, which is
// made from the bytes the engine measured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "engine/gpu/ImageRasterisable.h"
#include "engine/output/PdfDocumentPool.h"
#include "engine/tex/driver/TexImageManager.h"

using namespace zkt;

namespace {

// A PDF file of 200 x 100 points whose pages are filled with the given
// colours ("r g b").
std::string filledPages(const std::vector<std::string> &colours)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (size_t k = 0; k < colours.size(); k++) {
        size_t page = 3 + 2 * k;
        kids += std::to_string(page) + " 0 R ";
        std::string content = colours[k] + " rg 0 0 200 100 re f";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(page + 1) +
                          " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(colours.size()) + " >>";
    std::string body = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t k = 0; k < objects.size(); k++) {
        offsets.push_back(body.size());
        body += std::to_string(k + 1) + " 0 obj " + objects[k] + " endobj\n";
    }
    size_t xref = body.size();
    body += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        body += line;
    }
    body += "trailer << /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return body;
}

} // namespace

TEST(ImageRasterisable, PdfPagesAreDrawnFromTheFilesPoolOfDocuments)
{
    auto store = std::make_shared<TexImageManager>();
    std::string pdf = filledPages({"1 0 0", "0 0 1"});
    // A path no disk holds: the job's file system named it, and the pages
    // come from the bytes read through it.
    int64_t c = store->addImageContainer(std::make_shared<zkc::Data>(pdf.data(), pdf.size()),
                                         zkc::String("/no such folder/plot.pdf"), false);
    ASSERT_GE(c, 0);
    std::shared_ptr<PdfDocumentWrapperProxy> pool = store->containerSource(c);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->pooledWrappers(), 0u);
    auto second = ImageRasterisable::forImage(store, c, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pixelSize(0.5), std::make_pair(uint64_t(100), uint64_t(50)));
    std::vector<uint8_t> pixels(100 * 50 * 4);
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(second->dumpTexture(100, 50, pixels.data())) << round;
        // Cairo's ARGB32 in the machine's order: blue, green, red, alpha.
        size_t middle = (25 * 100 + 50) * 4;
        EXPECT_EQ(pixels[middle], 255) << round;
        EXPECT_EQ(pixels[middle + 2], 0) << round;
        EXPECT_EQ(pixels[middle + 3], 255) << round;
        // The drawing gave its copy back, and the next one took it again.
        EXPECT_EQ(pool->pooledWrappers(), 1u) << round;
    }
    auto first = ImageRasterisable::forImage(store, c, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->dumpTexture(100, 50, pixels.data()));
    EXPECT_EQ(pixels[(25 * 100 + 50) * 4 + 2], 255);
    EXPECT_EQ(pixels[(25 * 100 + 50) * 4], 0);
    EXPECT_EQ(pool->pooledWrappers(), 1u);
}
