#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sched.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include "core/base/File.h"
#include "core/base/Log.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/platform/CairoColourCache.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/SideBySide.h"

namespace zkt {
namespace {

class Messages : public zkc::ILogDestination, public std::enable_shared_from_this<Messages> {
public:
    void write(const zkc::LogMessage &message) override { lines.push_back(message.text.stdString()); }
    void close() override {}
    void flush() override {}
    bool saw(const std::string &text) const
    {
        for (const auto &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

struct Annotation {
    int page;
    std::string action, target;
    std::vector<double> rect;
};

std::vector<Annotation> annotations(QPDF &pdf)
{
    std::vector<Annotation> out;
    int n = 0;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        n++;
        QPDFObjectHandle list = page.getKey("/Annots");
        for (int k = 0; list.isArray() && k < list.getArrayNItems(); k++) {
            QPDFObjectHandle a = list.getArrayItem(k);
            QPDFObjectHandle action = a.getKey("/A");
            std::string kind = action.getKey("/S").getName();
            std::string target =
                kind == "/URI" ? action.getKey("/URI").getStringValue() : action.getKey("/D").getStringValue();
            std::vector<double> rect;
            for (int j = 0; j < 4; j++)
                rect.push_back(a.getKey("/Rect").getArrayItem(j).getNumericValue());
            out.push_back({n, kind, target, rect});
        }
    }
    return out;
}

std::vector<double> numbersOf(QPDFObjectHandle array)
{
    std::vector<double> out;
    for (int k = 0; array.isArray() && k < array.getArrayNItems(); k++)
        out.push_back(array.getArrayItem(k).getNumericValue());
    return out;
}

TEST(PdfLinksTest, LinksAndDestinationsReachTheFileAndLinksToNowhereAreLeftOut)
{
    char folder[] = "/tmp/zk-links-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/links.pdf";
    auto messages = std::make_shared<Messages>();
    zkc::LogCentre::sharedLogCentre()->addDestination(messages);

    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->beginPage(zkc::Size(600, 800));
    OutputPageContext *page = context->pageContext();
    // The first link has the look hyperref gives links (a border, a
    // highlight and its colour), the second none.
    GotoRect bordered(zkc::Rect(100, 700, 50, 10), zkc::String("sec.2"), GotoRect::namedDestination);
    bordered.appearance.hasBorder = true;
    bordered.appearance.border = {0, 0, 1};
    bordered.appearance.dash = {3, 2};
    bordered.appearance.highlight = "I";
    bordered.appearance.hasColour = true;
    bordered.appearance.colour = {1, 0, 0.5};
    page->outputGotoRect(bordered);
    page->outputGotoRect(
        GotoRect(zkc::Rect(100, 650, 80, 12), zkc::String("https://example.org/a?b=1&c"), GotoRect::url));
    page->outputGotoRect(GotoRect(zkc::Rect(100, 600, 80, 12), zkc::String("nowhere"), GotoRect::namedDestination));
    page->outputGotoRect(GotoRect(zkc::Rect(100, 550, 80, 12), zkc::String(""), GotoRect::url));
    // A destination is given from the page's top.
    page->outputNamedDestination(NamedDestination(zkc::String("top"), zkc::Point(72, 100)));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->beginPage(zkc::Size(300, 400));
    context->pageContext()->outputNamedDestination(NamedDestination(zkc::String("sec.2"), zkc::Point(72, 72)));
    // The first of two destinations of one name counts.
    context->pageContext()->outputNamedDestination(NamedDestination(zkc::String("top"), zkc::Point(1, 1)));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    zkc::LogCentre::sharedLogCentre()->removeDestination(messages);
    ASSERT_EQ(context->result(), nullptr);

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto links = annotations(pdf);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].action, "/GoTo");
    EXPECT_EQ(links[0].target, "sec.2");
    EXPECT_EQ(links[0].rect, (std::vector<double>{100, 700, 150, 710}));
    EXPECT_EQ(links[1].action, "/URI");
    EXPECT_EQ(links[1].target, "https://example.org/a?b=1&c");
    // Their looks: as given, and no border at all.
    QPDFObjectHandle firstPage = pdf.getAllPages()[0];
    QPDFObjectHandle first = firstPage.getKey("/Annots").getArrayItem(0);
    QPDFObjectHandle border = first.getKey("/Border");
    ASSERT_EQ(border.getArrayNItems(), 4);
    EXPECT_EQ(numbersOf(border.getArrayItem(3)), (std::vector<double>{3, 2}));
    border.eraseItem(3);
    EXPECT_EQ(numbersOf(border), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(first.getKey("/H").getName(), "/I");
    EXPECT_EQ(numbersOf(first.getKey("/C")), (std::vector<double>{1, 0, 0.5}));
    QPDFObjectHandle second = firstPage.getKey("/Annots").getArrayItem(1);
    EXPECT_EQ(numbersOf(second.getKey("/Border")), (std::vector<double>{0, 0, 0}));
    EXPECT_FALSE(second.hasKey("/H"));
    EXPECT_FALSE(second.hasKey("/C"));
    EXPECT_TRUE(messages->saw("left out a link on page 1 to \"nowhere\", which no page defines"));
    EXPECT_TRUE(messages->saw("CGPDFNodeOutput::didOutputPage: url was junk: "));

    // The name tree, in byte order, with each destination's page and point.
    QPDFObjectHandle names = pdf.getRoot().getKey("/Names").getKey("/Dests").getKey("/Names");
    ASSERT_EQ(names.getArrayNItems(), 4);
    EXPECT_EQ(names.getArrayItem(0).getStringValue(), "sec.2");
    EXPECT_EQ(names.getArrayItem(2).getStringValue(), "top");
    auto pages = pdf.getAllPages();
    QPDFObjectHandle onSecond = names.getArrayItem(1), top = names.getArrayItem(3);
    EXPECT_EQ(onSecond.getArrayItem(0).getObjGen(), pages[1].getObjGen());
    EXPECT_EQ(onSecond.getArrayItem(1).getName(), "/XYZ");
    EXPECT_NEAR(onSecond.getArrayItem(3).getNumericValue(), 400 - 72, 1e-6);
    EXPECT_EQ(top.getArrayItem(0).getObjGen(), pages[0].getObjGen());
    EXPECT_NEAR(top.getArrayItem(2).getNumericValue(), 72, 1e-6);
    EXPECT_NEAR(top.getArrayItem(3).getNumericValue(), 700, 1e-6);

    // qpdf finds nothing wrong with the file.
    if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
        std::string command = "qpdf --check '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    zkc::removeItemAtPath(zkc::String(folder));
}

// Links of a long document share the parts of their annotations that
// repeat; every annotation still reads back with its own values, those that
// differ from another's only in part (a dash more or less, the same numbers
// as a border and as a colour, one coordinate) included.
TEST(PdfLinksTest, AnnotationsThatShareTheirLooksKeepTheirOwnValues)
{
    struct Look {
        std::vector<double> border, dash, colour;
        std::string highlight;
    };
    const std::vector<Look> looks = {
        {{0, 0, 1}, {3, 2}, {1, 0, 0}, "I"},
        {{0, 0, 1}, {}, {1, 0, 0}, "I"},
        {{0, 0, 1}, {3}, {0, 0, 1}, "O"},
        {{0, 0, 1}, {2, 3}, {0, 0, 1}, ""},
        {{}, {}, {0, 0, 1}, "I"},
        {{0, 0, 1}, {3, 2}, {1, 0, 0}, "I"},
        {{}, {}, {}, ""},
    };
    char folder[] = "/tmp/zk-links-looks-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/looks.pdf";
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    for (int pageNumber = 0; pageNumber < 2; pageNumber++) {
        context->beginPage(zkc::Size(600, 800));
        OutputPageContext *page = context->pageContext();
        if (pageNumber == 0)
            page->outputNamedDestination(NamedDestination(zkc::String("there"), zkc::Point(72, 100)));
        for (size_t k = 0; k < looks.size(); k++) {
            // Every link but the last two of a page shares its left edge and
            // height with the others.
            double x = k + 2 < looks.size() ? 100 : 100.25 + double(k);
            GotoRect rect(zkc::Rect(x, 700 - 20 * double(k), 50 + double(pageNumber), 10), zkc::String("there"),
                          GotoRect::namedDestination);
            const Look &look = looks[k];
            rect.appearance.hasBorder = !look.border.empty();
            rect.appearance.border = look.border;
            rect.appearance.dash = look.dash;
            rect.appearance.hasColour = !look.colour.empty();
            rect.appearance.colour = look.colour;
            rect.appearance.highlight = look.highlight;
            page->outputGotoRect(rect);
        }
        context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    }
    context->end();
    ASSERT_EQ(context->result(), nullptr);

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = pdf.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    for (size_t pageNumber = 0; pageNumber < pages.size(); pageNumber++) {
        QPDFObjectHandle list = pages[pageNumber].getKey("/Annots");
        ASSERT_EQ(size_t(list.getArrayNItems()), looks.size());
        for (size_t k = 0; k < looks.size(); k++) {
            SCOPED_TRACE("page " + std::to_string(pageNumber + 1) + ", link " + std::to_string(k + 1));
            QPDFObjectHandle annotation = list.getArrayItem(int(k));
            const Look &look = looks[k];
            double x = k + 2 < looks.size() ? 100 : 100.25 + double(k);
            double y = 700 - 20 * double(k);
            EXPECT_EQ(numbersOf(annotation.getKey("/Rect")),
                      (std::vector<double>{x, y, x + 50 + double(pageNumber), y + 10}));
            QPDFObjectHandle border = annotation.getKey("/Border");
            std::vector<double> expected = look.border.empty() ? std::vector<double>{0, 0, 0} : look.border;
            if (!look.dash.empty()) {
                ASSERT_EQ(border.getArrayNItems(), 4);
                EXPECT_EQ(numbersOf(border.getArrayItem(3)), look.dash);
                std::vector<double> three;
                for (int j = 0; j < 3; j++)
                    three.push_back(border.getArrayItem(j).getNumericValue());
                EXPECT_EQ(three, expected);
            } else {
                EXPECT_EQ(numbersOf(border), expected);
            }
            EXPECT_EQ(numbersOf(annotation.getKey("/C")), look.colour);
            if (look.highlight.empty())
                EXPECT_FALSE(annotation.hasKey("/H"));
            else
                EXPECT_EQ(annotation.getKey("/H").getName(), "/" + look.highlight);
            EXPECT_EQ(annotation.getKey("/A").getKey("/D").getStringValue(), "there");
        }
    }
    if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
        std::string command = "qpdf --check '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    zkc::removeItemAtPath(zkc::String(folder));
}

// Writes a PDF of one blank page through the output context, as the engine
// ends a document.
void writeOneBlankPage(const std::string &path)
{
    auto context = std::make_shared<CoreGraphicsOutputContext>();
    ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
    context->begin(true);
    context->beginPage(zkc::Size(200, 300));
    context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    context->end();
    ASSERT_EQ(context->result(), nullptr);
}

// The steps of the pass over a finished file share one reading and one
// writing of it; a step that fails loses only its own change, and is
// reported; a pass in which nothing changes leaves the file untouched.
TEST(PdfFilePassTest, StepsShareOnePassAndAFailingStepLosesOnlyItsChange)
{
    char folder[] = "/tmp/zk-pass-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/pass.pdf";
    ASSERT_NO_FATAL_FAILURE(writeOneBlankPage(path));

    auto mark = [](const char *key) {
        return [key = std::string(key)](QPDF &pdf) {
            pdf.getRoot().replaceKey(key, QPDFObjectHandle::newInteger(1));
            return true;
        };
    };
    int runs = 0;
    auto failing = [&runs](QPDF &pdf) -> bool {
        runs++;
        pdf.getRoot().replaceKey("/Broken", QPDFObjectHandle::newInteger(1));
        throw std::runtime_error("step went wrong");
    };
    auto error = rewritePdfFile(zkc::String(path), {mark("/First"), failing, mark("/Third")});
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->description().stdString().find("step went wrong"), std::string::npos);
    EXPECT_EQ(runs, 1);
    {
        QPDF pdf;
        pdf.processFile(path.c_str());
        EXPECT_TRUE(pdf.getRoot().hasKey("/First"));
        EXPECT_TRUE(pdf.getRoot().hasKey("/Third"));
        EXPECT_FALSE(pdf.getRoot().hasKey("/Broken"));
        EXPECT_EQ(pdf.getAllPages().size(), 1u);
    }

    // Nothing changed: the file stays as it is, byte for byte.
    auto before = zkc::readDataFromPath(zkc::String(path));
    EXPECT_EQ(rewritePdfFile(zkc::String(path), {[](QPDF &) { return false; }}), nullptr);
    auto after = zkc::readDataFromPath(zkc::String(path));
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(*before == *after);
    // A file that is not a PDF is an error and stays as it is.
    std::string junk = std::string(folder) + "/junk.pdf";
    ASSERT_EQ(zkc::writeDataAtomically(std::make_shared<zkc::Data>("not a pdf", 9), zkc::String(junk)), nullptr);
    EXPECT_NE(rewritePdfFile(zkc::String(junk), {mark("/First")}), nullptr);
    EXPECT_EQ(zkc::readDataFromPath(zkc::String(junk))->length(), 9u);
    zkc::removeItemAtPath(zkc::String(folder));
}

// What the steps hold (a long document's links, glyph places, font
// programs) is let go of once they have all run, before the file is put
// together, and not before: a step that fails first still has the others
// run again without it. A stream a step adds tells, as the writer takes its
// data, whether what a step held is gone.
TEST(PdfFilePassTest, WhatTheStepsHoldGoesBeforeTheFileIsWritten)
{
    char folder[] = "/tmp/zk-pass-release-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/pass.pdf";
    ASSERT_NO_FATAL_FAILURE(writeOneBlankPage(path));

    auto held = std::make_shared<std::string>("what a step holds");
    std::weak_ptr<std::string> watched = held;
    int runs = 0;
    std::vector<PdfFileStep> steps;
    steps.push_back([held, watched, &runs](QPDF &pdf) {
        runs++;
        QPDFObjectHandle stream = pdf.newStream();
        stream.replaceStreamData(
            [watched](Pipeline *pipeline) {
                std::string said = watched.expired() ? "gone" : "held";
                pipeline->write(reinterpret_cast<const unsigned char *>(said.data()), said.size());
                pipeline->finish();
            },
            QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        pdf.getRoot().replaceKey("/Told", stream);
        return true;
    });
    bool failed = false;
    steps.push_back([&failed](QPDF &) -> bool {
        if (!std::exchange(failed, true))
            throw std::runtime_error("a step that fails once");
        return false;
    });
    held.reset();
    auto error = rewritePdfFile(zkc::String(path), std::move(steps));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->description().stdString().find("a step that fails once"), std::string::npos);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(watched.expired());
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::shared_ptr<Buffer> told = pdf.getRoot().getKey("/Told").getStreamData();
    ASSERT_TRUE(told);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(told->getBuffer()), told->getSize()), "gone");
    zkc::removeItemAtPath(zkc::String(folder));
}

// A pass in a process that ends once the file is in place (which need not
// free the document it read) writes the same whole file as one in a process
// that goes on, a failing step's retry included; the file reads back and
// passes qpdf's check.
TEST(PdfFilePassTest, APassInAnEndingProcessWritesTheSameWholeFile)
{
    char folder[] = "/tmp/zk-pass-ending-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    auto mark = [](const char *key, int pages) {
        return [key = std::string(key), pages](QPDF &pdf) {
            pdf.getRoot().replaceKey(key, QPDFObjectHandle::newInteger(pages));
            // A content stream of its own for each new page, given plainly
            // as the steps give theirs.
            QPDFObjectHandle first = pdf.getAllPages().at(0);
            for (int k = 0; k < pages; k++) {
                QPDFObjectHandle page = first.shallowCopy();
                page.replaceKey("/Contents",
                                QPDFObjectHandle::newStream(&pdf, "0 0 " + std::to_string(k + 1) + " 10 re f\n"));
                pdf.addPage(pdf.makeIndirectObject(page), false);
            }
            return true;
        };
    };
    auto failing = [](QPDF &pdf) -> bool {
        pdf.getRoot().replaceKey("/Broken", QPDFObjectHandle::newInteger(1));
        throw std::runtime_error("step went wrong");
    };
    // One file for both passes: a file written in another second has
    // another creation date.
    std::string blank = std::string(folder) + "/blank.pdf";
    ASSERT_NO_FATAL_FAILURE(writeOneBlankPage(blank));
    auto blankBytes = zkc::readDataFromPath(zkc::String(blank));
    ASSERT_TRUE(blankBytes);
    std::map<PdfFileEnding, std::string> written;
    for (PdfFileEnding ending : {PdfFileEnding::processGoesOn, PdfFileEnding::processEnds}) {
        SCOPED_TRACE(ending == PdfFileEnding::processEnds ? "process ends" : "process goes on");
        std::string path = std::string(folder) + "/pass-" + std::to_string(int(ending)) + ".pdf";
        ASSERT_EQ(zkc::writeDataAtomically(blankBytes, zkc::String(path)), nullptr);
        auto error = rewritePdfFile(zkc::String(path), {mark("/First", 40), failing, mark("/Third", 2)}, ending);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->description().stdString().find("step went wrong"), std::string::npos);
        {
            QPDF pdf;
            pdf.processFile(path.c_str());
            EXPECT_EQ(pdf.getRoot().getKey("/First").getIntValue(), 40);
            EXPECT_EQ(pdf.getRoot().getKey("/Third").getIntValue(), 2);
            EXPECT_FALSE(pdf.getRoot().hasKey("/Broken"));
            ASSERT_EQ(pdf.getAllPages().size(), 43u);
            auto last = QPDFObjectHandle(pdf.getAllPages().back()).getKey("/Contents").getStreamData();
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(last->getBuffer()), last->getSize()),
                      "0 0 2 10 re f\n");
            // Every object but the trailer's /ID, as written.
            std::string objects;
            for (QPDFObjectHandle object : pdf.getAllObjects()) {
                objects += object.unparse() + " " + object.unparseResolved() + "\n";
                if (object.isStream()) {
                    auto raw = object.getRawStreamData();
                    objects.append(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
                }
            }
            written[ending] = objects;
        }
        if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
            std::string command = "qpdf --check '" + path + "' >/dev/null 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    EXPECT_FALSE(written[PdfFileEnding::processEnds].empty());
    EXPECT_TRUE(written[PdfFileEnding::processEnds] == written[PdfFileEnding::processGoesOn]);
    zkc::removeItemAtPath(zkc::String(folder));
}

// The pass reads the file for qpdf a window at a time: lines ended by \r,
// \n or both, a stream far longer than a window, and a cross-reference
// table that points nowhere (qpdf then finds every object by reading the
// file line by line) read as qpdf's own reading of the same bytes does.
TEST(PdfFilePassTest, ReadsTheFileAsQpdfDoesAcrossWindowsAndLineEnds)
{
    char folder[] = "/tmp/zk-pass-window-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string content;
    const char *ends[] = {"\r", "\n", "\r\n", "\n\r\n"};
    for (int k = 0; content.size() < 300000; k++)
        content += std::to_string(k % 500) + " " + std::to_string(k % 700) + " m " + std::to_string(k % 311) +
                   " 20 l S" + ends[k % 4];
    std::string file = "%PDF-1.4\r%\xe2\xe3\xcf\xd3\r\n";
    file += "1 0 obj\r<< /Type /Catalog /Pages 2 0 R >>\rendobj\r\n";
    file += "2 0 obj\n\r\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    file += "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>\r\nendobj\r";
    file += "4 0 obj\r\n<< /Length " + std::to_string(content.size()) + " >>\r\nstream\r\n" + content +
            "\r\nendstream\r\nendobj\r\n";
    file += "xref\r\n0 5\r\n0000000000 65535 f\r\n";
    for (int k = 1; k < 5; k++)
        file += "0000000003 00000 n\r\n";
    file += "trailer << /Size 5 /Root 1 0 R >>\r\nstartxref\r\n" + std::to_string(file.size() + 999) + "\r\n%%EOF\r\n";
    std::string path = std::string(folder) + "/windows.pdf";
    ASSERT_EQ(zkc::writeDataAtomically(std::make_shared<zkc::Data>(file.data(), file.size()), zkc::String(path)),
              nullptr);

    // What qpdf finds in the same bytes held in memory.
    QPDF expected;
    expected.setSuppressWarnings(true);
    expected.processMemoryFile("same bytes", file.data(), file.size());
    ASSERT_EQ(expected.getAllPages().size(), 1u);
    std::shared_ptr<Buffer> expectedData =
        QPDFObjectHandle(expected.getAllPages()[0]).getKey("/Contents").getStreamData();
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(expectedData->getBuffer()), expectedData->getSize()), content);

    size_t objects = 0, pages = 0;
    std::string seen;
    auto step = [&](QPDF &pdf) {
        objects = pdf.getAllObjects().size();
        pages = pdf.getAllPages().size();
        if (pages == 1) {
            std::shared_ptr<Buffer> data = QPDFObjectHandle(pdf.getAllPages()[0]).getKey("/Contents").getStreamData();
            seen.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        }
        pdf.getRoot().replaceKey("/Marked", QPDFObjectHandle::newInteger(1));
        return true;
    };
    ASSERT_EQ(rewritePdfFile(zkc::String(path), {step}), nullptr);
    EXPECT_EQ(objects, expected.getAllObjects().size());
    EXPECT_EQ(pages, 1u);
    EXPECT_TRUE(seen == content) << seen.size() << " bytes read of " << content.size();
    QPDF written;
    written.processFile(path.c_str());
    EXPECT_TRUE(written.getRoot().hasKey("/Marked"));
    std::shared_ptr<Buffer> data = QPDFObjectHandle(written.getAllPages().at(0)).getKey("/Contents").getStreamData();
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()) == content);
    if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
        std::string command = "qpdf --check '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    zkc::removeItemAtPath(zkc::String(folder));
}

// A step gives the streams it rewrites plainly; the pass deflates each of
// them once as the file is written (many streams, so several threads share
// them, and each must get its own data back), to the very bytes the writer
// or a step would have made of it, also for a stream that does not shrink,
// whether other threads deflate or the writer's alone (one processor); it
// leaves XMP metadata plain and streams that have a filter as they were.
TEST(PdfFilePassTest, PlainStreamsAreDeflatedOnceEachWithItsOwnData)
{
    char folder[] = "/tmp/zk-pass-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/plain.pdf";
    ASSERT_NO_FATAL_FAILURE(writeOneBlankPage(path));

    // Some 1.5 MB in all: the streams are deflated in several parts.
    constexpr int count = 64;
    auto textOf = [](int k) {
        std::string text;
        for (int line = 0; line < 400 + k; line++)
            text += "BT /F" + std::to_string(k) + " 10 Tf " + std::to_string(line * 12) + " 700 Td (stream " +
                    std::to_string(k) + ") Tj ET\n";
        return text;
    };
    // Bytes that do not shrink when deflated.
    std::string noise;
    uint32_t state = 12345;
    for (int i = 0; i < 4096; i++) {
        state = state * 1103515245u + 12345u;
        noise.push_back(char(state >> 24));
    }
    const std::string metadata = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta/><?xpacket end='w'?>";
    auto add = [&](QPDF &pdf) {
        QPDFObjectHandle list = QPDFObjectHandle::newArray();
        for (int k = 0; k < count; k++)
            list.appendItem(QPDFObjectHandle::newStream(&pdf, textOf(k)));
        pdf.getRoot().replaceKey("/TestStreams", list);
        pdf.getRoot().replaceKey("/TestNoise", QPDFObjectHandle::newStream(&pdf, noise));
        QPDFObjectHandle xmp = QPDFObjectHandle::newStream(&pdf, metadata);
        xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        pdf.getRoot().replaceKey("/Metadata", xmp);
        return true;
    };
    auto text = [](QPDFObjectHandle stream) {
        std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    };
    auto filter = [](QPDFObjectHandle stream) {
        QPDFObjectHandle f = stream.getDict().getKey("/Filter");
        return f.isName() ? f.getName() : std::string();
    };
    // Before any writing: the plain streams are deflated in the document
    // itself; the noise, which would grow, and the metadata are not.
    {
        QPDF pdf;
        pdf.emptyPDF();
        add(pdf);
        QPDFObjectHandle already = QPDFObjectHandle::newStream(&pdf);
        already.replaceStreamData("not really deflated", QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
        pdf.getRoot().replaceKey("/TestFiltered", already);
        EXPECT_EQ(deflatePlainStreams(pdf), size_t(count));
        QPDFObjectHandle list = pdf.getRoot().getKey("/TestStreams");
        for (int k = 0; k < count; k++) {
            EXPECT_EQ(filter(list.getArrayItem(k)), "/FlateDecode") << k;
            EXPECT_EQ(text(list.getArrayItem(k)), textOf(k)) << k;
        }
        // A step that deflates a stream itself gives it the very bytes the
        // pass would have.
        for (int k : {0, count - 1}) {
            std::string packed;
            std::string plain = textOf(k);
            ASSERT_TRUE(
                deflateStreamBytes(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), packed));
            auto raw = list.getArrayItem(k).getRawStreamData();
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()), packed) << k;
        }
        EXPECT_EQ(filter(pdf.getRoot().getKey("/TestNoise")), "");
        EXPECT_EQ(filter(pdf.getRoot().getKey("/Metadata")), "");
        auto raw = pdf.getRoot().getKey("/TestFiltered").getRawStreamData();
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()), "not really deflated");
        EXPECT_EQ(deflatePlainStreams(pdf), 0u);
    }
    auto deflated = [](const std::string &plain) {
        std::string packed;
        EXPECT_TRUE(deflateStreamBytes(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), packed));
        return packed;
    };
    auto raw = [](QPDFObjectHandle stream) {
        std::shared_ptr<Buffer> data = stream.getRawStreamData();
        return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    };
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &original))
        first++;
    ASSERT_LT(first, CPU_SETSIZE);
    for (bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "every processor");
        ASSERT_NO_FATAL_FAILURE(writeOneBlankPage(path));
        cpu_set_t set = original;
        if (one) {
            CPU_ZERO(&set);
            CPU_SET(first, &set);
        }
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        // And a stream made indirect once more: one stream under two numbers.
        auto addTwice = [&](QPDF &pdf) {
            QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, textOf(1));
            pdf.getRoot().replaceKey("/TestTwice",
                                     QPDFObjectHandle::newArray({stream, pdf.makeIndirectObject(stream)}));
            return true;
        };
        auto result = rewritePdfFile(zkc::String(path), {add, addTwice});
        ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
        ASSERT_EQ(result, nullptr);
        QPDF pdf;
        pdf.processFile(path.c_str());
        QPDFObjectHandle list = pdf.getRoot().getKey("/TestStreams");
        ASSERT_TRUE(list.isArray());
        ASSERT_EQ(list.getArrayNItems(), count);
        for (int k = 0; k < count; k++) {
            QPDFObjectHandle stream = list.getArrayItem(k);
            EXPECT_EQ(filter(stream), "/FlateDecode") << k;
            EXPECT_EQ(text(stream), textOf(k)) << k;
            EXPECT_TRUE(raw(stream) == deflated(textOf(k))) << k;
            EXPECT_LT(stream.getRawStreamData()->getSize(), textOf(k).size() / 4) << k;
        }
        QPDFObjectHandle twice = pdf.getRoot().getKey("/TestTwice");
        ASSERT_TRUE(twice.isArray());
        for (int k = 0; k < 2; k++)
            EXPECT_EQ(text(twice.getArrayItem(k)), textOf(1)) << k;
        QPDFObjectHandle noisy = pdf.getRoot().getKey("/TestNoise");
        EXPECT_EQ(text(noisy), noise);
        EXPECT_EQ(filter(noisy), "/FlateDecode");
        EXPECT_TRUE(raw(noisy) == deflated(noise));
        QPDFObjectHandle xmp = pdf.getRoot().getKey("/Metadata");
        EXPECT_EQ(filter(xmp), "");
        EXPECT_EQ(text(xmp), metadata);
    }

    // A second pass copies the deflated streams as they are, byte for byte.
    std::string before;
    {
        QPDF pdf;
        pdf.processFile(path.c_str());
        auto raw = pdf.getRoot().getKey("/TestStreams").getArrayItem(7).getRawStreamData();
        before.assign(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
    }
    ASSERT_EQ(rewritePdfFile(zkc::String(path), {[](QPDF &pdf) {
                                 pdf.getRoot().replaceKey("/Again", QPDFObjectHandle::newInteger(1));
                                 return true;
                             }}),
              nullptr);
    {
        QPDF pdf;
        pdf.processFile(path.c_str());
        auto raw = pdf.getRoot().getKey("/TestStreams").getArrayItem(7).getRawStreamData();
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()), before);
        EXPECT_TRUE(pdf.getRoot().hasKey("/Again"));
    }
    zkc::removeItemAtPath(zkc::String(folder));
}

// The passes' threads: no more than the processors the run may use, and
// what the calling thread's own part throws comes back only once every
// thread has done its share (a thread still running as the failure leaves
// would end the program).
TEST(PdfFilePassTest, SideBySideRunsKeepToTheProcessorsAndEndBeforeAFailureReturns)
{
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &original))
            allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(availableProcessors(), unsigned(allowed.size()));
    for (size_t count : {size_t(1), size_t(2)}) {
        if (count > allowed.size())
            continue;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (size_t k = 0; k < count; k++)
            CPU_SET(allowed[k], &fewer);
        ASSERT_EQ(::sched_setaffinity(0, sizeof fewer, &fewer), 0);
        EXPECT_EQ(availableProcessors(), unsigned(count));
        ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    }

    constexpr size_t items = 2000;
    std::vector<int> done(items, 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next++; k < items; k = next++)
            done[k]++;
    };
    // Without a failure, `first` runs once and every item once.
    int firsts = 0;
    runSideBySide(3, work, [&] { firsts++; });
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(std::count(done.begin(), done.end(), 1), long(items));
    // A failure of `first`: the other threads still take every item.
    std::fill(done.begin(), done.end(), 0);
    next = 0;
    EXPECT_THROW(runSideBySide(3, work, [] { throw std::runtime_error("read failed"); }), std::runtime_error);
    EXPECT_EQ(std::count(done.begin(), done.end(), 1), long(items));
}

} // namespace
} // namespace zkt

namespace zkt {
namespace {

TEST(CanvasColourCache, OnePatternPerColourForTheWholeProcess)
{
    cairo_pattern_t *red = cachedCanvasColour(zkc::Colour(1, 0, 0, 1));
    cairo_pattern_t *again = cachedCanvasColour(zkc::Colour(1, 0, 0, 1));
    cairo_pattern_t *halfRed = cachedCanvasColour(zkc::Colour(1, 0, 0, 0.5));
    cairo_pattern_t *nan = cachedCanvasColour(zkc::Colour(std::nan(""), 0, 0, 1));
    cairo_pattern_t *black = cachedCanvasColour(zkc::Colour(0, 0, 0, 1));
    EXPECT_EQ(red, again);
    EXPECT_NE(red, halfRed);
    // A component that is not a number is 0, and keeps the map ordered.
    EXPECT_EQ(nan, black);
    double r, g, b, a;
    ASSERT_EQ(cairo_pattern_get_rgba(halfRed, &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(a, 0.5);
    // Each caller has its own reference; the cache keeps one more.
    EXPECT_GE(cairo_pattern_get_reference_count(red), 3u);
    for (cairo_pattern_t *p : {red, again, halfRed, nan, black})
        cairo_pattern_destroy(p);
    EXPECT_GE(cairo_pattern_get_reference_count(red), 1u);
}

} // namespace
} // namespace zkt

namespace zkt {
namespace {

// The page's transform reaches the canvas as it maps points: x' = xx x +
// xy y + xw, y' = yx x + yy y + yw (then turned into the canvas's top-down
// space), not with its off-diagonal terms exchanged.
TEST(CanvasTransform, PointsLandWhereTheTransformPutsThem)
{
    const double height = 800;
    CGContextWrapper wrapper(nullptr, height);
    Transform t(1, 2, 5, 3, 4, 6, 0, 0, 1);
    CanvasMatrix m = wrapper.deviceMatrixFor(t);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {2.5, -3.0}}) {
        zkc::Point page = t.applyToPoint(zkc::Point(x, y));
        EXPECT_NEAR(m.xx * x + m.xy * y + m.x0, page.x, 1e-12);
        EXPECT_NEAR(m.yx * x + m.yy * y + m.y0, height - page.y, 1e-12);
    }
    // A quarter turn sends the x axis up the page (up the canvas is -y).
    CanvasMatrix turn = wrapper.deviceMatrixFor(Transform::rotation(std::acos(-1.0) / 2));
    EXPECT_NEAR(turn.xx, 0, 1e-12);
    EXPECT_NEAR(turn.yx, -1, 1e-12);
}

} // namespace
} // namespace zkt
