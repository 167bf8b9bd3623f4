#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfFileWriter.h"
#include "engine/pdf/PdfObjectTexts.h"

namespace zkt {
namespace {

std::string bytesOf(const std::shared_ptr<Buffer> &buffer)
{
    return buffer ? std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize()) : "";
}

// A document as qpdf shows it in its QDF form, with its identifier fixed:
// every object under the number a reading of the file gives it, in the
// object stream it is in, each stream's data decoded. Also whether reading
// and showing the file warned of anything (a fault in its layout, which
// qpdf then reads around).
std::string qdfForm(const std::string &path, bool &warned)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setQDFMode(true);
    writer.setStaticID(true);
    writer.write();
    warned = pdf.anyWarnings();
    std::string form = bytesOf(writer.getBufferSharedPointer());
    // The first half of the identifier is kept from the file read.
    size_t id = form.find("\n  /ID [");
    if (id != std::string::npos)
        form.erase(id, form.find('\n', id + 1) - id);
    return form;
}

// What a finishing step may leave in a document: more objects than one
// object stream holds, streams without a filter (the steps' rewritten
// pages), an already deflated one with its parameters, XMP metadata, an
// empty stream, a stream whose length is an object of its own, references
// to objects the file does not have, null values, names and strings that
// must be escaped, a signature (never packed), and an information
// dictionary.
bool addObjects(QPDF &pdf)
{
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle many = QPDFObjectHandle::newArray();
    for (int k = 0; k < 250; k++) {
        QPDFObjectHandle item = QPDFObjectHandle::newDictionary();
        item.replaceKey("/N", QPDFObjectHandle::newInteger(k));
        item.replaceKey("/X", QPDFObjectHandle::newReal(k / 7.0, 5));
        if (k % 50 == 0)
            item.replaceKey("/Stream", pdf.makeIndirectObject(QPDFObjectHandle::newStream(
                                           &pdf, std::string(size_t(400 + k), char('a' + k % 26)))));
        many.appendItem(pdf.makeIndirectObject(item));
    }
    root.replaceKey("/Many", pdf.makeIndirectObject(many));

    QPDFObjectHandle page = pdf.getAllPages().at(0);
    std::string text;
    for (int k = 0; k < 200; k++)
        text += "BT /F1 12 Tf " + std::to_string(k) + " 700 Td (line " + std::to_string(k) + ") Tj ET\n";
    QPDFObjectHandle plain = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, text));
    plain.getDict().replaceKey("/Length", pdf.makeIndirectObject(QPDFObjectHandle::newInteger(int64_t(text.size()))));
    auto packed = zkc::Data(text.data(), text.size()).deflatedData();
    QPDFObjectHandle deflated = pdf.makeIndirectObject(QPDFObjectHandle::newStream(
        &pdf, std::string(reinterpret_cast<const char *>(packed->bytes()), packed->length())));
    deflated.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    QPDFObjectHandle empty = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, std::string()));
    page.replaceKey("/Contents", QPDFObjectHandle::newArray({plain, deflated, empty}));

    QPDFObjectHandle metadata = pdf.makeIndirectObject(
        QPDFObjectHandle::newStream(&pdf, "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);

    QPDFObjectHandle odd = QPDFObjectHandle::parse(
        &pdf, "<< /Gone 9999 0 R /Also [ 9998 0 R 1 (a \\(b\\) c) <00ff10> ] /Null null /A#20B /E#28F >>");
    odd.replaceKey("/Indirect", pdf.makeIndirectObject(QPDFObjectHandle::newInteger(7)));
    root.replaceKey("/Odd", pdf.makeIndirectObject(odd));
    QPDFObjectHandle signature = QPDFObjectHandle::parse(
        &pdf, "<< /Type /Sig /ByteRange [ 0 10 20 30 ] /Contents <0102> /Filter /Adobe.PPKLite >>");
    root.replaceKey("/Signature", pdf.makeIndirectObject(signature));

    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("A title \xc3\xa9"));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
    return true;
}

// The pass's writer writes the same document as qpdf's own writer does (in
// the settings the pass had it write in), object for object, each under the
// same number in the same object stream, in a file qpdf reads without a
// fault, its plain streams deflated (XMP metadata aside) to about the same
// size.
TEST(PdfFileWriterTest, WritesTheDocumentQpdfsWriterWrites)
{
    char folder[] = "/tmp/zk-file-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string blank = std::string(folder) + "/blank.pdf";
    {
        QPDF pdf;
        pdf.emptyPDF();
        pdf.addPage(pdf.makeIndirectObject(
                        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [ 0 0 200 300 ] /Resources << >> >>")),
                    false);
        QPDFWriter writer(pdf, blank.c_str());
        writer.write();
    }

    std::string theirs = std::string(folder) + "/qpdf.pdf";
    {
        QPDF pdf;
        pdf.processFile(blank.c_str());
        addObjects(pdf);
        QPDFWriter writer(pdf, theirs.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
    }
    std::string ours = std::string(folder) + "/pass.pdf";
    {
        QPDF pdf;
        pdf.processFile(blank.c_str());
        addObjects(pdf);
        ASSERT_NO_THROW(writePdfFile(pdf, ours));
    }

    bool theirsWarned = true, oursWarned = true;
    std::string expected = qdfForm(theirs, theirsWarned);
    std::string written = qdfForm(ours, oursWarned);
    EXPECT_FALSE(theirsWarned);
    EXPECT_FALSE(oursWarned);
    ASSERT_NE(expected.find("/Type /ObjStm"), std::string::npos);
    EXPECT_GT(expected.size(), 20000u);
    if (written != expected) {
        size_t at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at])
            at++;
        size_t from = at > 300 ? at - 300 : 0;
        ADD_FAILURE() << "the files differ from byte " << at << "; qpdf's writer's:\n"
                      << expected.substr(from, 600) << "\nthe pass's:\n"
                      << written.substr(from, 600);
    }

    QPDF pdf;
    pdf.processFile(ours.c_str());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    QPDFObjectHandle contents = page.getKey("/Contents");
    ASSERT_TRUE(contents.isArray());
    EXPECT_EQ(contents.getArrayItem(0).getDict().getKey("/Filter").unparse(), "/FlateDecode");
    EXPECT_EQ(contents.getArrayItem(1).getDict().getKey("/Filter").unparse(), "/FlateDecode");
    EXPECT_EQ(bytesOf(contents.getArrayItem(0).getStreamData()), bytesOf(contents.getArrayItem(1).getStreamData()));
    EXPECT_TRUE(pdf.getRoot().getKey("/Metadata").getDict().getKey("/Filter").isNull());
    struct stat theirInfo {
    }, ourInfo{};
    ASSERT_EQ(::stat(theirs.c_str(), &theirInfo), 0);
    ASSERT_EQ(::stat(ours.c_str(), &ourInfo), 0);
    EXPECT_LT(double(ourInfo.st_size), double(theirInfo.st_size) * 1.02);
    zkc::removeItemAtPath(zkc::String(folder));
}

// A chain of objects that refer to each other both ways (as an outline's
// items do), to a page and to an object of qpdf's own, with strings and
// names to escape, numbers, and arrays and dictionaries inside them: made
// as qpdf's objects when `texts` is null, else given to the document as
// their text, each numbered where qpdf's object would have been.
void addChain(QPDF &pdf, PdfObjectTexts *texts)
{
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    QPDFObjectHandle own = pdf.makeIndirectObject(QPDFObjectHandle::newInteger(7));
    std::vector<QPDFObjectHandle> items, references;
    for (int k = 0; k < 150; k++) {
        QPDFObjectHandle reference =
            texts ? PdfObjectTexts::reserve(pdf) : pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle item = texts ? QPDFObjectHandle::newDictionary() : reference;
        item.replaceKey("/Title", QPDFObjectHandle::newString("item (" + std::to_string(k) + ") \\ \xc3\xa9"));
        item.replaceKey("/A B", QPDFObjectHandle::newName("/E(F"));
        QPDFObjectHandle view = QPDFObjectHandle::newArray();
        view.appendItem(page);
        view.appendItem(QPDFObjectHandle::newName("/XYZ"));
        view.appendItem(QPDFObjectHandle::newReal(k / 7.0, 3, true));
        view.appendItem(QPDFObjectHandle::newNull());
        QPDFObjectHandle inner = QPDFObjectHandle::newDictionary();
        inner.replaceKey("/Own", own);
        inner.replaceKey("/Up", references.empty() ? own : references.front());
        view.appendItem(inner);
        item.replaceKey("/D", view);
        if (!references.empty()) {
            item.replaceKey("/Prev", references.back());
            items.back().replaceKey("/Next", reference);
        }
        items.push_back(item);
        references.push_back(reference);
    }
    if (texts)
        for (size_t k = 0; k < items.size(); k++)
            texts->give(references[k], items[k]);
    QPDFObjectHandle named = QPDFObjectHandle::newArray({QPDFObjectHandle::newString("first"), references.front()});
    pdf.getRoot().replaceKey("/Chain", texts ? texts->add(pdf, named) : pdf.makeIndirectObject(named));
}

// Objects a step gives as their text are written as qpdf's writer writes
// the objects they stand for: the same file, object for object, with the
// references in the text under the file's numbers.
TEST(PdfFileWriterTest, ObjectsGivenAsTheirTextAreWrittenAsTheObjectsTheyStandFor)
{
    char folder[] = "/tmp/zk-file-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    auto blank = [&](const std::string &path) {
        QPDF pdf;
        pdf.emptyPDF();
        pdf.addPage(pdf.makeIndirectObject(
                        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [ 0 0 200 300 ] /Resources << >> >>")),
                    false);
        QPDFWriter writer(pdf, path.c_str());
        writer.write();
    };
    std::string theirs = std::string(folder) + "/qpdf.pdf", ours = std::string(folder) + "/pass.pdf";
    blank(theirs);
    blank(ours);
    {
        QPDF pdf;
        pdf.processFile(theirs.c_str());
        addChain(pdf, nullptr);
        QPDFWriter writer(pdf, theirs.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(true);
        writer.write();
    }
    auto step = [](QPDF &pdf) {
        PdfObjectTexts *texts = PdfObjectTexts::of(pdf);
        if (!texts)
            throw std::runtime_error("the pass gave the document no table of texts");
        addChain(pdf, texts);
        return true;
    };
    auto error = rewritePdfFile(zkc::String(ours), {step});
    ASSERT_EQ(error, nullptr) << error->description().stdString();

    bool theirsWarned = true, oursWarned = true;
    std::string expected = qdfForm(theirs, theirsWarned);
    std::string written = qdfForm(ours, oursWarned);
    EXPECT_FALSE(theirsWarned);
    EXPECT_FALSE(oursWarned);
    ASSERT_NE(expected.find("(item \\(149\\)"), std::string::npos);
    if (written != expected) {
        size_t at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at])
            at++;
        size_t from = at > 300 ? at - 300 : 0;
        ADD_FAILURE() << "the files differ from byte " << at << "; qpdf's writer's:\n"
                      << expected.substr(from, 600) << "\nthe pass's:\n"
                      << written.substr(from, 600);
    }
    zkc::removeItemAtPath(zkc::String(folder));
}

// A file the pass cannot write, or a document it will not write (an
// object numbered beyond what a PDF file may have, for which it would make
// tables of that length), is an error that says why, and the file read
// stays as it was.
TEST(PdfFileWriterTest, AFileThatCannotBeWrittenLeavesTheOldOne)
{
    struct Case {
        const char *name;
        bool folderInTheWay;
        std::string reference;
        const char *said;
    };
    const std::vector<Case> cases{
        {"the new file's place is taken by a folder", true, "", "pass.pdf.pass"},
        {"an object numbered past the limit", false, "[ 9000000 0 R ]", "numbered 9000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char folder[] = "/tmp/zk-file-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        std::string path = std::string(folder) + "/pass.pdf";
        {
            QPDF pdf;
            pdf.emptyPDF();
            pdf.addPage(pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [ 0 0 200 300 ] >>")),
                        false);
            QPDFWriter writer(pdf, path.c_str());
            writer.write();
        }
        auto before = zkc::readDataFromPath(zkc::String(path));
        ASSERT_TRUE(before);
        if (c.folderInTheWay) {
            ASSERT_EQ(::mkdir((path + ".pass").c_str(), 0700), 0);
        }
        auto step = [&c](QPDF &pdf) {
            addObjects(pdf);
            if (!c.reference.empty())
                pdf.getRoot().replaceKey("/Far", QPDFObjectHandle::parse(&pdf, c.reference));
            return true;
        };
        auto error = rewritePdfFile(zkc::String(path), {step});
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->description().stdString().find(c.said), std::string::npos) << error->description().stdString();
        auto after = zkc::readDataFromPath(zkc::String(path));
        ASSERT_TRUE(after);
        EXPECT_TRUE(*before == *after);
        // No part of a new file is left beside it.
        EXPECT_EQ(::access((path + ".pass").c_str(), F_OK) == 0, c.folderInTheWay);
        ::rmdir((path + ".pass").c_str());
        zkc::removeItemAtPath(zkc::String(folder));
    }
}

} // namespace
} // namespace zkt
