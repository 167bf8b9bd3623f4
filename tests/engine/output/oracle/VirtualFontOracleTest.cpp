// Characters of a virtual font of TeX Live (Times in T1 encoding over its
// raw 8r font) reach the page as characters of the font its packets name,
// each packet played as vftovp lists it, with the raw font's widths as
// tftopl lists them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "../../tex/TexTestSupport.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/CorePageOutput.h"
#include "engine/output/Units.h"
#include "tests/support/MissingOracle.h"

namespace zkt {
namespace {

// Font files from TeX Live, found with kpsewhich.
class TeXLiveFontFiles : public test::MemoryFileServices {
public:
    bool readFontFile(const std::string &name, std::string &bytes) override
    {
        std::string command = "kpsewhich '" + name + "'";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe)
            return false;
        char path[4096] = {0};
        bool found = std::fgets(path, sizeof path, pipe) != nullptr;
        pclose(pipe);
        if (!found)
            return false;
        std::string p(path);
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r'))
            p.pop_back();
        std::ifstream in(p, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream data;
        data << in.rdbuf();
        bytes = data.str();
        return true;
    }
};

class GlyphPositions final : public OutputContext, public OutputPageContext {
public:
    struct Glyph {
        uint32_t font;
        uint32_t code;
        double h;
    };
    std::vector<Glyph> glyphs;
    int saves = 0, restores = 0;

    void begin(bool) override {}
    void beginPage(const zkc::Size &) override { x = 0; }
    void endPage(const zkc::Colour &, const PageRevision &) override {}
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}
    void concatTransform(const Transform &t) override { x += t.xw; }
    void saveState() override
    {
        saved.push_back(x);
        saves++;
    }
    void restoreState() override
    {
        x = saved.back();
        saved.pop_back();
        restores++;
    }
    void outputGlyph(uint32_t f, uint32_t g, const uint32_t *, uint32_t, const zkc::Colour &) override
    {
        glyphs.push_back({f, g, bigPointsToScaledPoints(x - 72)});
    }
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputRule(const zkc::Size &, const zkc::Colour &) override {}
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}

private:
    double x = 0;
    std::vector<double> saved;
};

TEST(VirtualFontOracleTest, TimesCharactersArePlayedFromTheirPackets)
{
    auto files = std::make_shared<TeXLiveFontFiles>();
    files->inputs["main.tex"] = "\n";
    ZKTexCore core(files);
    TexJobSettings job;
    job.inputFilePath = "main.tex";
    auto page = std::make_shared<GlyphPositions>();
    int32_t times = -1, raw = -1;
    scaled widthOfF = 0;
    core.runWithBody(job, [&] {
        core.pageOutput().setRootContext(page);
        times =
            core.read_font_info(frozen_null_font, core.insertStringInCurrentMode("ptmr8t"), core.str(TS::empty), -1000);
        ASSERT_NE(times, null_font);
        auto &entry = core.typesetFontManager->entryAtIndex(size_t(times));
        ASSERT_TRUE(entry.vfFile);
        raw = entry.font->convertFromVfIndexToTexIndex(0);
        widthOfF = core.zktexGetCharacterWidth(times, 'f');
        pointer f = core.get_avail();
        core.font(f) = quarterword(times);
        core.character(f) = 'f';
        pointer x = core.get_avail();
        core.font(x) = quarterword(times);
        core.character(x) = 'x';
        core.link(f) = x;
        pointer box = core.get_box_node();
        core.type(box) = hlist_node;
        core.subtype(box) = 0;
        core.width(box) = 20 * 65536;
        core.height(box) = 10 * 65536;
        core.depth(box) = 0;
        core.shift_amount(box) = 0;
        core.list_ptr(box) = f;
        core.glue_order(box) = normal;
        core.glue_sign(box) = normal;
        core.glue_set(box) = 0.0f;
        core.ship_out(box);
    });
    ASSERT_GE(raw, 0);
    ASSERT_EQ(page->glyphs.size(), 2u);
    EXPECT_EQ(page->glyphs[0].font, uint32_t(raw));
    EXPECT_EQ(page->glyphs[0].code, uint32_t('f'));
    EXPECT_NEAR(page->glyphs[0].h, 0, 1e-6);
    EXPECT_EQ(page->glyphs[1].font, uint32_t(raw));
    EXPECT_EQ(page->glyphs[1].code, uint32_t('x'));
    EXPECT_NEAR(page->glyphs[1].h, widthOfF, 1e-6);
    // Every packet is bracketed by a save and a restore, inside the box's
    // own bracket.
    EXPECT_EQ(page->saves, page->restores);
    EXPECT_GE(page->saves, 2);
}

// ---------------------------------------------------------------------------
// Every packet against vftovp's listing.

// A command's standard output; empty when it could not run or failed.
std::string commandOutput(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

// A property list as vftovp and tftopl write it: a head, its atoms and its
// lists, in order.
struct PropertyList {
    std::string head;
    std::vector<std::string> atoms;
    std::vector<PropertyList> lists;
    // The order of atoms and lists together: an index into lists, or -1-i
    // for atoms[i].
    std::vector<int> order;
};

PropertyList parsePropertyList(const std::string &text)
{
    PropertyList root;
    std::vector<PropertyList *> open{&root};
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '(') {
            PropertyList *parent = open.back();
            parent->order.push_back(int(parent->lists.size()));
            parent->lists.emplace_back();
            open.push_back(&parent->lists.back());
            ++i;
        } else if (c == ')') {
            if (open.size() > 1)
                open.pop_back();
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            size_t end = i;
            while (end < text.size() && text[end] != '(' && text[end] != ')' &&
                   !std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
            PropertyList *list = open.back();
            std::string atom = text.substr(i, end - i);
            if (list->head.empty() && list != &root) {
                list->head = atom;
            } else {
                list->order.push_back(-1 - int(list->atoms.size()));
                list->atoms.push_back(atom);
            }
            i = end;
        }
    }
    return root;
}

// A character code as a property list writes it: C, O, D or H and a value.
int characterCode(const std::vector<std::string> &atoms, size_t at = 0)
{
    if (atoms.size() < at + 2)
        return -1;
    const std::string &kind = atoms[at], &value = atoms[at + 1];
    if (kind == "C")
        return static_cast<unsigned char>(value[0]);
    if (kind == "O")
        return int(std::strtol(value.c_str(), nullptr, 8));
    if (kind == "D")
        return int(std::strtol(value.c_str(), nullptr, 10));
    if (kind == "H")
        return int(std::strtol(value.c_str(), nullptr, 16));
    return -1;
}

// A real number of a list (R value), in units of the design size.
double realValue(const std::vector<std::string> &atoms, size_t at = 0)
{
    return atoms.size() > at + 1 && atoms[at] == "R" ? std::strtod(atoms[at + 1].c_str(), nullptr) : NAN;
}

// What a character puts on the page: a glyph or a rule, at a place of the
// box (scaled points right of its reference point and down from it).
struct Mark {
    bool rule = false;
    uint32_t font = 0;
    uint32_t code = 0;
    double h = 0, v = 0;
    double width = 0, height = 0;
};

std::string describe(const Mark &m)
{
    std::ostringstream out;
    if (m.rule)
        out << "rule " << m.width << "x" << m.height;
    else
        out << "glyph " << m.code << " of font " << m.font;
    out << " at (" << m.h << ", " << m.v << ")";
    return out.str();
}

// The page positions of glyphs and rules, one list of marks a page.
class PagedMarks final : public OutputContext, public OutputPageContext {
public:
    std::vector<std::vector<Mark>> pages;

    void begin(bool) override {}
    void beginPage(const zkc::Size &) override
    {
        pages.emplace_back();
        x = y = 0;
        saved.clear();
    }
    void endPage(const zkc::Colour &, const PageRevision &) override {}
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &) override {}
    void concatTransform(const Transform &t) override
    {
        x += t.xw;
        y += t.yw;
    }
    void saveState() override { saved.push_back({x, y}); }
    void restoreState() override
    {
        x = saved.back().first;
        y = saved.back().second;
        saved.pop_back();
    }
    void outputGlyph(uint32_t f, uint32_t g, const uint32_t *, uint32_t, const zkc::Colour &) override
    {
        Mark m;
        m.font = f;
        m.code = g;
        m.h = bigPointsToScaledPoints(x);
        m.v = bigPointsToScaledPoints(y);
        pages.back().push_back(m);
    }
    void outputRule(const zkc::Size &size, const zkc::Colour &) override
    {
        Mark m;
        m.rule = true;
        m.h = bigPointsToScaledPoints(x);
        m.v = bigPointsToScaledPoints(y);
        m.width = bigPointsToScaledPoints(size.width);
        m.height = bigPointsToScaledPoints(size.height);
        pages.back().push_back(m);
    }
    void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
    void outputPicture(std::shared_ptr<PGFPicture>) override {}
    void outputSyncRect(const SyncRect &) override {}
    void outputNamedDestination(const NamedDestination &) override {}
    void outputGotoRect(const GotoRect &) override {}

private:
    double x = 0, y = 0;
    std::vector<std::pair<double, double>> saved;
};

TEST(VirtualFontOracleTest, EveryPacketPlaysAsVftovpListsIt)
{
    const std::string vf = commandOutput("kpsewhich ptmr8t.vf 2>/dev/null");
    const std::string tfm = commandOutput("kpsewhich ptmr8t.tfm 2>/dev/null");
    const std::string rawTfm = commandOutput("kpsewhich ptmr8r.tfm 2>/dev/null");
    if (vf.empty() || tfm.empty() || rawTfm.empty() || commandOutput("command -v vftovp").empty() ||
        commandOutput("command -v tftopl").empty())
        ZK_MISSING_ORACLE() << "vftovp, tftopl and Times (texlive-fonts-recommended) are needed";
    auto trimmed = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.pop_back();
        return s;
    };
    // vftovp writes the virtual property list to a file, its character
    // listing to the terminal.
    char folderName[] = "/tmp/zk-vf-oracle-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::filesystem::path folder(folderName);
    const std::string vpl = (folder / "ptmr8t.vpl").string();
    commandOutput("vftovp '" + trimmed(vf) + "' '" + trimmed(tfm) + "' '" + vpl + "' >/dev/null 2>&1");
    std::ifstream vplFile(vpl);
    std::stringstream vplText;
    vplText << vplFile.rdbuf();
    const std::string rawPl = commandOutput("tftopl '" + trimmed(rawTfm) + "' 2>/dev/null");
    std::filesystem::remove_all(folder);
    ASSERT_FALSE(vplText.str().empty()) << "vftovp wrote nothing";
    ASSERT_FALSE(rawPl.empty()) << "tftopl wrote nothing";

    const PropertyList virtualList = parsePropertyList(vplText.str());
    const PropertyList rawList = parsePropertyList(rawPl);
    double designSize = NAN;
    for (const auto &l : virtualList.lists)
        if (l.head == "DESIGNSIZE")
            designSize = realValue(l.atoms) * 65536;
    ASSERT_FALSE(std::isnan(designSize));
    auto widths = [&](const PropertyList &list) {
        std::map<int, double> found;
        for (const auto &l : list.lists)
            if (l.head == "CHARACTER")
                for (const auto &p : l.lists)
                    if (p.head == "CHARWD")
                        found[characterCode(l.atoms)] = realValue(p.atoms) * designSize;
        return found;
    };
    std::map<int, double> rawWidths = widths(rawList);
    const std::map<int, double> virtualWidths = widths(virtualList);
    ASSERT_GT(rawWidths.size(), 100u);
    ASSERT_TRUE(virtualWidths.count('x'));

    // Each character's packet, played as DVI plays it.
    std::map<int, std::vector<Mark>> expected;
    int mapFonts = 0;
    for (const auto &l : virtualList.lists) {
        if (l.head == "MAPFONT") {
            ++mapFonts;
            continue;
        }
        if (l.head != "CHARACTER")
            continue;
        const int code = characterCode(l.atoms);
        std::vector<Mark> marks;
        for (const auto &p : l.lists) {
            if (p.head != "MAP")
                continue;
            double h = 0, v = 0;
            std::vector<std::pair<double, double>> stack;
            for (const auto &op : p.lists) {
                const double amount = realValue(op.atoms) * designSize;
                if (op.head == "SETCHAR") {
                    Mark m;
                    m.code = uint32_t(characterCode(op.atoms));
                    m.h = h;
                    m.v = v;
                    marks.push_back(m);
                    ASSERT_TRUE(rawWidths.count(int(m.code)))
                        << "character " << code << " sets a missing raw character";
                    h += rawWidths[int(m.code)];
                } else if (op.head == "SETRULE") {
                    Mark m;
                    m.rule = true;
                    m.height = amount;
                    m.width = realValue(op.atoms, 2) * designSize;
                    m.h = h;
                    m.v = v;
                    // As in DVI, a rule shows only where both its sides
                    // are positive; it moves on by its width all the same.
                    if (m.height > 0 && m.width > 0)
                        marks.push_back(m);
                    h += m.width;
                } else if (op.head == "MOVERIGHT") {
                    h += amount;
                } else if (op.head == "MOVELEFT") {
                    h -= amount;
                } else if (op.head == "MOVEDOWN") {
                    v += amount;
                } else if (op.head == "MOVEUP") {
                    v -= amount;
                } else if (op.head == "PUSH") {
                    stack.push_back({h, v});
                } else if (op.head == "POP") {
                    ASSERT_FALSE(stack.empty());
                    h = stack.back().first;
                    v = stack.back().second;
                    stack.pop_back();
                } else if (op.head == "SELECTFONT") {
                    ASSERT_EQ(characterCode(op.atoms), 0) << "only the first mapped font is listed";
                } else {
                    ASSERT_TRUE(op.head == "SPECIAL" || op.head == "SPECIALHEX")
                        << "unknown packet command " << op.head;
                }
            }
        }
        expected[code] = marks;
    }
    ASSERT_EQ(mapFonts, 1);
    ASSERT_GE(expected.size(), 200u) << "vftovp listed too few characters";

    // The engine ships each character in a box of its own, after the plain
    // character x of the virtual font, whose packet sets x alone: that glyph
    // is the box's reference point.
    auto files = std::make_shared<TeXLiveFontFiles>();
    files->inputs["main.tex"] = "\n";
    ZKTexCore core(files);
    TexJobSettings job;
    job.inputFilePath = "main.tex";
    auto page = std::make_shared<PagedMarks>();
    int32_t raw = -1;
    std::vector<int> codes;
    core.runWithBody(job, [&] {
        core.pageOutput().setRootContext(page);
        const int32_t times =
            core.read_font_info(frozen_null_font, core.insertStringInCurrentMode("ptmr8t"), core.str(TS::empty), -1000);
        ASSERT_NE(times, null_font);
        raw = core.typesetFontManager->entryAtIndex(size_t(times)).font->convertFromVfIndexToTexIndex(0);
        for (const auto &[code, marks] : expected) {
            codes.push_back(code);
            pointer reference = core.get_avail();
            core.font(reference) = quarterword(times);
            core.character(reference) = 'x';
            pointer c = core.get_avail();
            core.font(c) = quarterword(times);
            core.character(c) = quarterword(code);
            core.link(reference) = c;
            pointer box = core.get_box_node();
            core.type(box) = hlist_node;
            core.subtype(box) = 0;
            core.width(box) = 40 * 65536;
            core.height(box) = 10 * 65536;
            core.depth(box) = 0;
            core.shift_amount(box) = 0;
            core.list_ptr(box) = reference;
            core.glue_order(box) = normal;
            core.glue_sign(box) = normal;
            core.glue_set(box) = 0.0f;
            core.ship_out(box);
        }
    });
    ASSERT_GE(raw, 0);
    ASSERT_EQ(page->pages.size(), codes.size());
    ASSERT_EQ(expected['x'].size(), 1u);
    ASSERT_EQ(expected['x'][0].code, uint32_t('x'));
    // The box moves on by the virtual font's width of x.
    const double widthOfX = virtualWidths.at('x');
    // vftovp writes its reals to six or seven digits: a few scaled points.
    const double slack = 3;
    int compared = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::vector<Mark> &marks = page->pages[i];
        ASSERT_FALSE(marks.empty());
        const Mark &reference = marks[0];
        EXPECT_EQ(reference.code, uint32_t('x'));
        std::vector<Mark> played(marks.begin() + 1, marks.end());
        // Places from the end of the reference glyph; the page's y grows
        // upwards, DVI's v downwards.
        for (Mark &m : played) {
            m.h -= reference.h + widthOfX;
            m.v = reference.v - m.v;
            // A rule's place is its bottom left corner.
        }
        const std::vector<Mark> &want = expected[codes[i]];
        SCOPED_TRACE("character " + std::to_string(codes[i]));
        EXPECT_EQ(played.size(), want.size());
        if (played.size() != want.size())
            continue;
        for (size_t k = 0; k < want.size(); ++k) {
            SCOPED_TRACE("mark " + std::to_string(k) + ": want " + describe(want[k]) + ", got " + describe(played[k]));
            EXPECT_EQ(played[k].rule, want[k].rule);
            if (!want[k].rule) {
                EXPECT_EQ(played[k].font, uint32_t(raw));
                EXPECT_EQ(played[k].code, want[k].code);
            } else {
                EXPECT_NEAR(played[k].width, want[k].width, slack);
                EXPECT_NEAR(played[k].height, want[k].height, slack);
            }
            EXPECT_NEAR(played[k].h, want[k].h, slack);
            EXPECT_NEAR(played[k].v, want[k].v, slack);
            ++compared;
        }
    }
    EXPECT_GE(compared, 200);
}

} // namespace
} // namespace zkt
