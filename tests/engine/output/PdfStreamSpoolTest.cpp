#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/base/File.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfStreamSpool.h"

namespace zkt {
namespace {

std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (dirent *entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Pages whose new, deflated text a step puts aside in the spool reach the
// finished file with that text, each its own, whether the step or the
// writer reads it back; the spool's file leaves nothing in the temporary
// folder, during the pass or after it.
TEST(PdfStreamSpoolTest, StreamsPutAsideReachTheFileWithTheirOwnData)
{
    char folder[] = "/tmp/zk-stream-spool-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string temporary = std::string(folder) + "/tmp";
    ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
    std::string path = std::string(folder) + "/pages.pdf";
    constexpr int pages = 300;
    {
        QPDF pdf;
        pdf.emptyPDF();
        for (int k = 0; k < pages; k++) {
            QPDFObjectHandle page = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [ 0 0 200 300 ] /Resources << >> >>"));
            page.replaceKey("/Contents", pdf.newStream("old " + std::to_string(k)));
            pdf.addPage(page, false);
        }
        QPDFWriter writer(pdf, path.c_str());
        writer.write();
    }
    auto text = [](int k) {
        std::string made;
        for (int line = 0; line < 40; line++)
            made += "BT /F1 10 Tf 10 " + std::to_string(line * 7) + " Td (page " + std::to_string(k) + ") Tj ET\n";
        return made;
    };
    const char *oldTemporary = std::getenv("TMPDIR");
    std::string kept = oldTemporary ? oldTemporary : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    std::vector<std::string> seenDuringThePass;
    bool readBack = false;
    auto step = [&](QPDF &pdf) {
        std::shared_ptr<PdfStreamSpool> spool = PdfStreamSpool::make();
        if (!spool)
            return false;
        std::vector<QPDFObjectHandle> all = pdf.getAllPages();
        for (int k = 0; k < pages; k++) {
            std::string plain = text(k), packed;
            if (!deflateStreamBytes(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), packed))
                return false;
            if (!spool->replace(all[size_t(k)].getKey("/Contents"), packed, QPDFObjectHandle::newName("/FlateDecode")))
                return false;
        }
        seenDuringThePass = namesIn(temporary);
        // A step after it reads the new text too.
        std::shared_ptr<Buffer> data = all[7].getKey("/Contents").getStreamData();
        readBack = data && std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()) == text(7);
        return true;
    };
    auto error = rewritePdfFile(zkc::String(path), {step});
    if (oldTemporary)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_EQ(error, nullptr) << error->description().stdString();
    EXPECT_TRUE(readBack);
    EXPECT_TRUE(seenDuringThePass.empty());
    EXPECT_TRUE(namesIn(temporary).empty());

    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<QPDFObjectHandle> all = pdf.getAllPages();
    ASSERT_EQ(all.size(), size_t(pages));
    for (int k = 0; k < pages; k++) {
        std::shared_ptr<Buffer> data = all[size_t(k)].getKey("/Contents").getStreamData();
        ASSERT_TRUE(data) << k;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()), text(k)) << k;
    }
    zkc::removeItemAtPath(zkc::String(folder));
}

} // namespace
} // namespace zkt
