// The outline step of the finished file's pass and the engine command that
// feeds it: entries nested by their counts as pdfTeX nests \pdfoutline's,
// the counts readers take (what an item shows below it, negated when it is
// closed), titles read as PDF strings, the three kinds of action, and
// entries that cannot be read reported without losing the tree.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfOutlinePass.h"
#include "engine/tex/driver/EngineCommands.h"

namespace zkt {
namespace {

// A document of `pages` empty pages.
void makePages(QPDF &pdf, int pages)
{
    pdf.emptyPDF();
    for (int k = 0; k < pages; k++) {
        QPDFObjectHandle page = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
        page.replaceKey("/Contents", pdf.newStream(std::string()));
        pdf.addPage(page, false);
    }
}

// The document `pdf` written to a file, finished by a pass of `step` over
// it as a run finishes its file, and read back; whether the step changed
// it in `changed`.
std::unique_ptr<QPDF> finished(QPDF &pdf, const PdfFileStep &step, bool &changed)
{
    char folder[] = "/tmp/zk-outlines-XXXXXX";
    if (!::mkdtemp(folder))
        return nullptr;
    std::string path = std::string(folder) + "/out.pdf";
    {
        QPDFWriter writer(pdf, path.c_str());
        writer.write();
    }
    changed = false;
    PdfFileStep watched = [&](QPDF &document) { return changed = step(document); };
    auto read = std::make_unique<QPDF>();
    // qpdf keeps the file open, and reads from it after it is removed.
    if (rewritePdfFile(zkc::String(path), {watched}) == nullptr)
        read->processFile(path.c_str());
    else
        read.reset();
    std::remove(path.c_str());
    ::rmdir(folder);
    return read;
}

OutlineEntry entry(int32_t count, const std::string &title, const std::string &target = "here")
{
    OutlineEntry made;
    made.count = count;
    made.title = title;
    made.target = target;
    return made;
}

// "level title count" per item, depth first.
void walk(QPDFObjectHandle item, int level, std::vector<std::string> &out)
{
    for (int guard = 0; item.isDictionary() && guard < 100; guard++) {
        std::string count = item.hasKey("/Count") ? std::to_string(item.getKey("/Count").getIntValue()) : "-";
        out.push_back(std::to_string(level) + " " + item.getKey("/Title").getUTF8Value() + " " + count);
        walk(item.getKey("/First"), level + 1, out);
        item = item.getKey("/Next");
    }
}

TEST(PdfOutlines, EntriesNestByTheirCountsWithTheCountsReadersTake)
{
    struct Case {
        const char *what;
        std::vector<OutlineEntry> entries;
        std::vector<std::string> tree;
        int64_t rootCount;
    };
    // clang-format off
    std::vector<Case> cases = {
        {"flat", {entry(0, "A"), entry(0, "B")}, {"0 A -", "0 B -"}, 2},
        // pdfTeX's figures for the bookmark package's test: a closed item
        // counts what it would show, an open one what it shows.
        {"closed over open, open over open",
         {entry(-2, "A"), entry(2, "B"), entry(0, "C"), entry(0, "D"), entry(0, "E"), entry(2, "F"),
          entry(1, "G"), entry(0, "H"), entry(-1, "I"), entry(0, "J")},
         {"0 A -4", "1 B 2", "2 C -", "2 D -", "1 E -", "0 F 3", "1 G 1", "2 H -", "1 I -1", "2 J -"},
         5},
        {"deep then back to the top",
         {entry(1, "A"), entry(1, "B"), entry(1, "C"), entry(0, "D"), entry(0, "E")},
         {"0 A 3", "1 B 2", "2 C 1", "3 D -", "0 E -"}, 5},
        // A count larger than the entries that follow: the item keeps them
        // all and counts what it has.
        {"fewer children than announced", {entry(-5, "A"), entry(0, "B")}, {"0 A -1", "1 B -"}, 1},
        {"escapes and UTF-16 titles",
         {entry(0, "a \\(b\\) c\\\\"), entry(0, "\\376\\377\\000\\374\\000b")}, {"0 a (b) c\\ -", "0 üb -"}, 2},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QPDF written;
        makePages(written, 2);
        std::vector<std::string> dropped;
        bool changed = false;
        std::unique_ptr<QPDF> pdf = finished(written, pdfOutlinesStep(c.entries, &dropped), changed);
        ASSERT_TRUE(pdf);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(dropped.empty()) << dropped.front();
        QPDFObjectHandle root = pdf->getRoot().getKey("/Outlines");
        ASSERT_TRUE(root.isDictionary());
        std::vector<std::string> tree;
        walk(root.getKey("/First"), 0, tree);
        EXPECT_EQ(tree, c.tree);
        EXPECT_EQ(root.getKey("/Count").getIntValue(), c.rootCount);
    }
    QPDF empty;
    makePages(empty, 1);
    EXPECT_FALSE(pdfOutlinesStep({})(empty));
    EXPECT_FALSE(empty.getRoot().hasKey("/Outlines"));
}

TEST(PdfOutlines, ActionsAttributesAndWhatCannotBeRead)
{
    QPDF written;
    makePages(written, 3);
    std::vector<OutlineEntry> entries(6);
    entries[0] = entry(0, "Named", "section.1");
    entries[1] = entry(0, "Page", "/XYZ 0 100 null");
    entries[1].action = OutlineEntry::Action::page;
    entries[1].page = 2;
    entries[1].attributes = "/C[1 0 0]/F 2";
    entries[2] = entry(0, "Web", "<</S/URI/URI(https://example.org/)>>");
    entries[2].action = OutlineEntry::Action::dictionary;
    entries[3] = entry(0, "No such page", "/Fit");
    entries[3].action = OutlineEntry::Action::page;
    entries[3].page = 9;
    entries[4] = entry(0, "Broken action", "<</S/URI");
    entries[4].action = OutlineEntry::Action::dictionary;
    entries[5] = entry(0, "Broken attributes");
    entries[5].attributes = "/C[1 0";
    std::vector<std::string> dropped;
    bool changed = false;
    std::unique_ptr<QPDF> read = finished(written, pdfOutlinesStep(entries, &dropped), changed);
    ASSERT_TRUE(read);
    ASSERT_TRUE(changed);
    QPDF &pdf = *read;
    std::vector<QPDFObjectHandle> items;
    for (auto item = pdf.getRoot().getKey("/Outlines").getKey("/First"); item.isDictionary();
         item = item.getKey("/Next"))
        items.push_back(item);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].getKey("/A").getKey("/S").getName(), "/GoTo");
    EXPECT_EQ(items[0].getKey("/A").getKey("/D").getStringValue(), "section.1");
    QPDFObjectHandle view = items[1].getKey("/A").getKey("/D");
    ASSERT_TRUE(view.isArray());
    EXPECT_EQ(view.getArrayItem(0).getObjGen(), pdf.getAllPages()[1].getObjGen());
    EXPECT_EQ(view.unparse().substr(view.unparse().find('/')), "/XYZ 0 100 null ]");
    EXPECT_EQ(items[1].getKey("/C").unparse(), "[ 1 0 0 ]");
    EXPECT_EQ(items[1].getKey("/F").getIntValue(), 2);
    EXPECT_EQ(items[2].getKey("/A").getKey("/URI").getStringValue(), "https://example.org/");
    // Left without their action or attributes, in their places.
    EXPECT_FALSE(items[3].hasKey("/A"));
    EXPECT_FALSE(items[4].hasKey("/A"));
    EXPECT_FALSE(items[5].hasKey("/C"));
    EXPECT_EQ(items[5].getKey("/Title").getUTF8Value(), "Broken attributes");
    EXPECT_EQ(dropped.size(), 3u);
}

TEST(PdfOutlines, TheEngineCommandReadsItsFourArguments)
{
    auto args = [](const char *count, const char *action, const char *attributes, const char *title) {
        return std::vector<zkc::String>{zkc::String(count), zkc::String(action), zkc::String(attributes),
                                        zkc::String(title)};
    };
    struct Case {
        std::vector<zkc::String> arguments;
        bool ok;
        int32_t count;
        OutlineEntry::Action action;
        std::string target;
        int32_t page;
    };
    std::vector<Case> cases = {
        {args("-3", "name section.1", "", "T"), true, -3, OutlineEntry::Action::name, "section.1", 0},
        {args("", "name  Doc-Start ", "", "T"), true, 0, OutlineEntry::Action::name, "Doc-Start", 0},
        {args("-0", "page 3 /XYZ 0 0 null", "", "T"), true, 0, OutlineEntry::Action::page, "/XYZ 0 0 null", 3},
        {args("2", "page 1", "", "T"), true, 2, OutlineEntry::Action::page, "/Fit", 1},
        {args("0", "user <</S/Named/N/LastPage>>", "", "T"), true, 0, OutlineEntry::Action::dictionary,
         "<</S/Named/N/LastPage>>", 0},
        {args("x", "name a", "", "T"), false, 0, {}, "", 0},
        {args("99999999999", "name a", "", "T"), false, 0, {}, "", 0},
        {args("1", "page 0 /Fit", "", "T"), false, 0, {}, "", 0},
        {args("1", "goto a", "", "T"), false, 0, {}, "", 0},
        {args("1", "name", "", "T"), false, 0, {}, "", 0},
        {{zkc::String("1")}, false, 0, {}, "", 0},
    };
    for (const auto &c : cases) {
        OutlineEntry made;
        std::string message;
        bool ok = OutlineCommand::entryFor(c.arguments, made, message);
        std::string shown = c.arguments.size() > 1 ? c.arguments[1].stdString() : "one argument";
        EXPECT_EQ(ok, c.ok) << shown << ": " << message;
        if (!ok) {
            EXPECT_FALSE(message.empty()) << shown;
            continue;
        }
        EXPECT_EQ(made.count, c.count) << shown;
        EXPECT_EQ(made.action, c.action) << shown;
        EXPECT_EQ(made.target, c.target) << shown;
        EXPECT_EQ(made.page, c.page) << shown;
        EXPECT_EQ(made.title, "T");
    }
    // The command hands a good entry on and reports a bad one; it expands
    // to nothing either way.
    std::vector<OutlineEntry> got;
    std::vector<std::string> errors;
    OutlineCommand command([&](const OutlineEntry &e) { got.push_back(e); },
                           [&](const std::string &m) { errors.push_back(m); });
    EXPECT_EQ(command.expand(args("0", "name a", "/F 1", "\\376\\377")).length(), 0u);
    EXPECT_EQ(command.expand(args("0", "nowhere", "", "T")).length(), 0u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].attributes, "/F 1");
    EXPECT_EQ(got[0].title, "\\376\\377");
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
} // namespace zkt
