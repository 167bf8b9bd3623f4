#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/output/MultiplexContext.h"
#include "engine/output/SyncTexRecorder.h"

namespace zkt {
namespace {

using Kind = SyncRecord::Kind;

SyncRecord record(Kind kind, int32_t fileId, int32_t line, int64_t h, int64_t v, int64_t width = 0, int64_t height = 0,
                  int64_t depth = 0)
{
    SyncRecord r;
    r.kind = kind;
    r.fileId = fileId;
    r.line = line;
    r.h = h;
    r.v = v;
    r.width = width;
    r.height = height;
    r.depth = depth;
    return r;
}

// File 1 is main.tex in the source folder, file 2 an absolute path, file 3
// has no name (a file the engine does not know).
std::string namer(int32_t fileId)
{
    return fileId == 1 ? "main.tex" : fileId == 2 ? "/inputs/chapter.tex" : "";
}

// The page's part of the text: from "{1" to "}1".
std::string content(const std::string &text)
{
    size_t begin = text.find("{1\n");
    size_t end = text.rfind("}1\n");
    return begin == std::string::npos || end == std::string::npos ? std::string() : text.substr(begin, end + 3 - begin);
}

// Each kind of record in the letters and fields of pdfTeX's file, nested as
// the page gives them, through the multiplexer the job's contexts share;
// the inputs named are those the records use, in the source folder.
TEST(SyncTexRecorderTest, WritesEveryKindOfRecordNestedAsThePageGivesThem)
{
    auto recorder = std::make_shared<SyncTexRecorder>();
    auto multiplex = std::make_shared<MultiplexContext>();
    multiplex->contexts().push_back(recorder);
    multiplex->begin(true);
    multiplex->beginPage(zkc::Size(612, 792));
    OutputPageContext *page = multiplex->pageContext();
    page->outputSyncRecord(record(Kind::vboxBegin, 1, 9, 4736286, 46220574, 100, 200, 0));
    page->outputSyncRecord(record(Kind::hboxBegin, 1, 8, 8799518, 8865054, 22609920, 455111, 127431));
    page->outputSyncRecord(record(Kind::voidHBox, 1, 3, 8799518, 8865054, 983040, 0, 0));
    page->outputSyncRecord(record(Kind::current, 1, 3, 11162458, 8865054));
    page->outputSyncRecord(record(Kind::kern, 2, 4, 11419278, 8865054, -256820));
    page->outputSyncRecord(record(Kind::glue, 2, 5, 12000000, 8865054));
    page->outputSyncRecord(record(Kind::math, 1, 6, 12100000, 8865054));
    page->outputSyncRecord(record(Kind::rule, 1, 7, 12200000, 8865054, 26214, 455111, 0));
    page->outputSyncRecord(record(Kind::voidVBox, 1, 7, 12300000, 8865054, 5, 6, 7));
    page->outputSyncRecord(record(Kind::hboxEnd, 0, 0, 0, 0));
    page->outputSyncRecord(record(Kind::vboxEnd, 0, 0, 0, 0));
    multiplex->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    multiplex->end();

    std::string text = recorder->synctexText(namer, "/project");
    EXPECT_EQ(text.substr(0, text.find("Content:\n")),
              "SyncTeX Version:1\nInput:1:/project/main.tex\nInput:2:/inputs/chapter.tex\nOutput:pdf\n"
              "Magnification:1000\nUnit:1\nX Offset:0\nY Offset:0\n");
    EXPECT_EQ(content(text), "{1\n"
                             "[1,9:4736286,46220574:100,200,0\n"
                             "(1,8:8799518,8865054:22609920,455111,127431\n"
                             "h1,3:8799518,8865054:983040,0,0\n"
                             "x1,3:11162458,8865054\n"
                             "k2,4:11419278,8865054:-256820\n"
                             "g2,5:12000000,8865054\n"
                             "$1,6:12100000,8865054\n"
                             "r1,7:12200000,8865054:26214,455111,0\n"
                             "v1,7:12300000,8865054:5,6,7\n"
                             ")\n"
                             "]\n"
                             "}1\n");
    EXPECT_NE(text.find("Postamble:\nCount:13\nPost scriptum:\n"), std::string::npos) << text;
    EXPECT_EQ(recorder->pageCount(), 1u);
}

// A box of a file with no name is left out with its end, and what it holds
// stays in the box around it; records of no file are left out; a page whose
// boxes never ended has them closed; records outside a page are dropped; a
// new pass starts over.
TEST(SyncTexRecorderTest, LeavesOutWhatNoKnownFileMadeAndKeepsTheNestingWhole)
{
    SyncTexRecorder recorder;
    recorder.begin(true);
    recorder.outputSyncRecord(record(Kind::hboxBegin, 1, 1, 0, 0, 1, 1, 0));
    recorder.beginPage(zkc::Size(612, 792));
    recorder.outputSyncRecord(record(Kind::vboxBegin, 1, 2, 10, 20, 30, 40, 0));
    recorder.outputSyncRecord(record(Kind::hboxBegin, 3, 5, 10, 20, 30, 10, 0));
    recorder.outputSyncRecord(record(Kind::current, 1, 6, 15, 20));
    recorder.outputSyncRecord(record(Kind::glue, 0, 0, 16, 20));
    recorder.outputSyncRecord(record(Kind::hboxEnd, 0, 0, 0, 0));
    recorder.outputSyncRecord(record(Kind::hboxBegin, 1, 7, 10, 30, 30, 10, 0));
    recorder.outputSyncRecord(record(Kind::glue, 1, 7, 12, 30));
    recorder.endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    EXPECT_EQ(content(recorder.synctexText(namer, "/project")), "{1\n"
                                                                "[1,2:10,20:30,40,0\n"
                                                                "x1,6:15,20\n"
                                                                "(1,7:10,30:30,10,0\n"
                                                                "g1,7:12,30\n"
                                                                ")\n"
                                                                "]\n"
                                                                "}1\n");

    recorder.begin(true);
    EXPECT_EQ(recorder.pageCount(), 0u);
    EXPECT_EQ(content(recorder.synctexText(namer, "/project")), "");
}

// A page shipped out while \synctex was 0 keeps its place in the file with
// no records; when the first page was, or no page was shipped, the pass has
// no file at all, as with pdfTeX, though its text still gives the pages.
TEST(SyncTexRecorderTest, PagesShippedWhileSyncTexWasZeroHaveNoRecords)
{
    SyncTexRecorder recorder;
    auto ship = [&](bool off, int32_t line) {
        recorder.beginPage(zkc::Size(612, 792));
        if (off)
            recorder.outputSyncRecord(record(Kind::off, 0, 0, 0, 0));
        recorder.outputSyncRecord(record(Kind::hboxBegin, 1, line, 10, 20, 30, 10, 0));
        recorder.outputSyncRecord(record(Kind::hboxEnd, 0, 0, 0, 0));
        recorder.endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    };
    recorder.begin(true);
    EXPECT_FALSE(recorder.hasFile());
    EXPECT_EQ(recorder.synctexGzipData(namer, "/project"), nullptr);
    ship(false, 1);
    ship(true, 2);
    ship(false, 3);
    ASSERT_TRUE(recorder.hasFile());
    std::string text = recorder.synctexText(namer, "/project");
    std::string pages = text.substr(text.find("Content:\n") + 9);
    EXPECT_EQ(pages, "{1\n(1,1:10,20:30,10,0\n)\n}1\n"
                     "{2\n}2\n"
                     "{3\n(1,3:10,20:30,10,0\n)\n}3\n"
                     "Postamble:\nCount:10\nPost scriptum:\n");
    EXPECT_NE(recorder.synctexGzipData(namer, "/project"), nullptr);

    recorder.begin(true);
    ship(true, 1);
    ship(false, 2);
    EXPECT_EQ(recorder.pageCount(), 2u);
    EXPECT_FALSE(recorder.hasFile());
    EXPECT_EQ(recorder.synctexGzipData(namer, "/project"), nullptr);
    // The text still gives the pages, for a live run's part of a document.
    text = recorder.synctexText(namer, "/project");
    EXPECT_EQ(text.substr(text.find("Content:\n") + 9), "{1\n}1\n"
                                                        "{2\n(1,2:10,20:30,10,0\n)\n}2\n"
                                                        "Postamble:\nCount:6\nPost scriptum:\n");
}

// The inputs named: those noted as named (with or without records), and
// other files the records use unless they were noted only as opened before
// \synctex took effect, whose records stay without a name; a file opened
// again once it took effect is named. A new pass forgets the notes.
TEST(SyncTexRecorderTest, NamesTheInputsOpenedOnceSyncTexTookEffect)
{
    auto recorder = std::make_shared<SyncTexRecorder>();
    auto multiplex = std::make_shared<MultiplexContext>();
    multiplex->contexts().push_back(recorder);
    // 1: main.tex, 2: chapter.tex, 4: an aux file, 5: a class, 6: a file
    // opened before and again after.
    auto names = [](int32_t fileId) -> std::string {
        switch (fileId) {
        case 4: return "main.aux";
        case 5: return "/texmf/article.cls";
        case 6: return "again.tex";
        default: return namer(fileId);
        }
    };
    multiplex->begin(false);
    multiplex->noteSyncInput(1, true);
    multiplex->noteSyncInput(5, false);
    multiplex->noteSyncInput(2, false);
    multiplex->noteSyncInput(6, false);
    multiplex->noteSyncInput(6, true);
    multiplex->noteSyncInput(4, true);
    multiplex->beginPage(zkc::Size(612, 792));
    OutputPageContext *page = multiplex->pageContext();
    page->outputSyncRecord(record(Kind::hboxBegin, 1, 3, 10, 20, 30, 10, 0));
    page->outputSyncRecord(record(Kind::current, 2, 4, 15, 20));
    page->outputSyncRecord(record(Kind::glue, 5, 9, 16, 20));
    page->outputSyncRecord(record(Kind::hboxEnd, 0, 0, 0, 0));
    multiplex->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    std::string text = recorder->synctexText(names, "/project");
    EXPECT_EQ(text.substr(0, text.find("Output:")),
              "SyncTeX Version:1\nInput:1:/project/main.tex\nInput:4:/project/main.aux\n"
              "Input:6:/project/again.tex\n");
    EXPECT_EQ(content(text), "{1\n(1,3:10,20:30,10,0\nx2,4:15,20\ng5,9:16,20\n)\n}1\n");

    recorder->begin(true);
    recorder->beginPage(zkc::Size(612, 792));
    recorder->outputSyncRecord(record(Kind::current, 2, 4, 15, 20));
    recorder->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    text = recorder->synctexText(names, "/project");
    EXPECT_EQ(text.substr(0, text.find("Output:")), "SyncTeX Version:1\nInput:2:/inputs/chapter.tex\n");
}

// A clipped image's form: "f" and its number where it is drawn, no file of
// its own; the glue inside the form comes after the page's boxes.
TEST(SyncTexRecorderTest, WritesFormsAndTheirGlueAfterThePage)
{
    SyncTexRecorder recorder;
    recorder.begin(true);
    recorder.beginPage(zkc::Size(612, 792));
    recorder.outputSyncRecord(record(Kind::hboxBegin, 1, 8, 10, 20, 30, 10, 0));
    recorder.outputSyncRecord(record(Kind::form, 7, 0, 10, 20));
    recorder.outputSyncRecord(record(Kind::formGlue, 1, 8, -328909, 1315635));
    recorder.outputSyncRecord(record(Kind::hboxEnd, 0, 0, 0, 0));
    recorder.outputSyncRecord(record(Kind::formGlue, 3, 8, -5, 6));
    recorder.endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
    std::string text = recorder.synctexText(namer, "/project");
    EXPECT_EQ(text.substr(0, text.find("Output:")), "SyncTeX Version:1\nInput:1:/project/main.tex\n");
    EXPECT_EQ(content(text), "{1\n(1,8:10,20:30,10,0\nf7:10,20\n)\ng1,8:-328909,1315635\n}1\n");
    EXPECT_NE(text.find("Postamble:\nCount:6\n"), std::string::npos) << text;
}

} // namespace
} // namespace zkt
