#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/files/FilesTestSupport.h"
#include "engine/output/ColourStack.h"
#include "engine/pgf/PGFInterpreter.h"
#include "engine/pgf/PGFPicture.h"

namespace zkt {
namespace {

using testing::Record;

// An interpreter with a colour stack, whose reports are collected, and a
// page that records what reaches it.
struct Harness {
    struct Page final : public OutputPageContext {
        std::vector<std::string> calls;
        void concatTransform(const Transform &t) override
        {
            calls.push_back("concat " + std::to_string(t.xw) + " " + std::to_string(t.yw));
        }
        void saveState() override { calls.push_back("save"); }
        void restoreState() override { calls.push_back("restore"); }
        void outputGlyph(uint32_t, uint32_t, const uint32_t *, uint32_t, const zkc::Colour &) override {}
        void outputImage(int64_t, uint64_t, const zkc::Rect &, const zkc::Colour &) override {}
        void outputPicture(std::shared_ptr<PGFPicture> picture) override
        {
            calls.push_back("picture");
            pictures.push_back(picture);
        }
        void outputRule(const zkc::Size &, const zkc::Colour &) override {}
        void outputSyncRect(const SyncRect &) override {}
        void outputNamedDestination(const NamedDestination &) override {}
        void outputGotoRect(const GotoRect &) override {}
        std::vector<std::shared_ptr<PGFPicture>> pictures;
    };

    Harness()
    {
        interpreter->initialise(
            colours, [this](const zkc::String &m) { errors.push_back(m.stdString()); },
            [this](const zkc::String &m) { fatals.push_back(m.stdString()); }, nullptr);
    }

    // Interprets one special; finished pictures are output on the page as
    // the engine does.
    // (`pdfTeXX` and `pdfTeXY` the same place as pdfTeX has it.)
    std::vector<std::shared_ptr<PGFPicture>> special(const std::string &text, double x = 0, double y = 0,
                                                     int64_t pdfTeXX = 0, int64_t pdfTeXY = 0)
    {
        PGFSpecialContext context;
        context.x = x;
        context.y = y;
        context.pdfTeXX = pdfTeXX;
        context.pdfTeXY = pdfTeXY;
        context.currentPage = [this] { return &page; };
        context.savePage = [this] { page.saveState(); };
        context.restorePage = [this] { page.restoreState(); };
        context.pushContext = [](std::shared_ptr<OutputContext>) {};
        context.popContext = [] {};
        interpreter->interpretSpecial(text, context);
        return context.pictures;
    }

    std::shared_ptr<ColourStack> colours = std::make_shared<ColourStack>();
    std::shared_ptr<PGFInterpreter> interpreter = std::make_shared<PGFInterpreter>();
    std::vector<std::string> errors, fatals;
    Page page;
};

// The commands that draw (the places of literals aside).
std::vector<PGFPictureCommand> drawingOf(const std::vector<PGFPictureCommand> &commands)
{
    std::vector<PGFPictureCommand> drawing;
    for (const PGFPictureCommand &c : commands)
        if (c.type != PGFPictureCommand::literalPlace)
            drawing.push_back(c);
    return drawing;
}

std::vector<int32_t> typesOf(const std::vector<PGFPictureCommand> &commands)
{
    std::vector<int32_t> types;
    for (const PGFPictureCommand &c : drawingOf(commands))
        types.push_back(c.type);
    return types;
}

std::vector<int32_t> typesOf(const PGFPicture &picture)
{
    return typesOf(picture.commands());
}

// The places of the literals of a picture, in order.
std::vector<std::pair<int64_t, int64_t>> literalPlacesOf(const PGFPicture &picture)
{
    std::vector<std::pair<int64_t, int64_t>> places;
    for (const PGFPictureCommand &c : picture.commands())
        if (c.type == PGFPictureCommand::literalPlace && c.doubleValues.size() == 2)
            places.emplace_back(int64_t(c.doubleValues[0]), int64_t(c.doubleValues[1]));
    return places;
}

TEST(PGFTokeniser, CutsSpecialsIntoTokens)
{
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"0 0 moveto 10 0 lineto stroke", {"0", "0", "moveto", "10", "0", "lineto", "stroke"}},
        {"[3 3] 0 setdash", {"[", "3", "3", "]", "0", "setdash"}},
        {"[1 2]", {"[", "1", "2", "]"}},
        {"[3]", {"[", "3]"}},
        {"  \t\n ", {}},
        {"\"a b  c \"", {"\"a b  c \""}},
        {"x \"y z", {"x", "\"y", "z"}},
        {"a{b}c/d", {"a", "{", "b", "}", "c", "/d"}},
        {"a\nb", {"a\nb"}},
        {"]", {"]"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PGFInterpreter::tokenise(c.text), c.tokens) << c.text;
}

TEST(PGFInterpreter, OperandsSurviveSpecialsAndUnderflowReportsOnce)
{
    Harness h;
    h.special("begin");
    h.special("0 0 moveto 10");
    h.special("0 lineto 'x +1");
    // +1 is no number: outside the operand rules, it is an unknown word.
    ASSERT_EQ(h.interpreter->commandStack().size(), 1u);
    EXPECT_EQ(h.interpreter->commandStack().back().text, "'x");
    // Six operands from a stack of one: one report, the stack emptied, and
    // the curve made of zeros.
    h.special("curveto stroke");
    EXPECT_EQ(h.errors, std::vector<std::string>{"Not enough objects on the stack in the pgf interpreter"});
    EXPECT_TRUE(h.interpreter->commandStack().empty());
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    const PGFPictureCommand *stroke = nullptr;
    for (const auto &c : pictures[0]->commands())
        if (c.type == PGFPictureCommand::fillStrokeClip)
            stroke = &c;
    ASSERT_TRUE(stroke);
    ASSERT_EQ(stroke->path.subPathCount(), 1u);
    const auto &components = stroke->path.subPathAt(0).components;
    ASSERT_EQ(components.size(), 3u);
    EXPECT_EQ(components[1].pos, zkc::Point(10, 0));
    EXPECT_EQ(components[2].type, uint64_t(PGFPathComponent::curveTo));
    EXPECT_EQ(components[2].pos, zkc::Point(0, 0));
}

TEST(PGFInterpreter, RecordsLineStateAsTheWordsSay)
{
    Harness h;
    h.special("begin");
    h.special("[] 0 setdash [0] 0 setdash [2 0] 1.5 setdash 1 setlinejoin -1 setlinejoin 3 setlinecap");
    h.special("2 setlinecap 0.4 setlinewidth 4 setmiterlimit -7 setblendmode");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    std::vector<std::vector<double>> dashes;
    std::vector<std::string> rest;
    for (const auto &c : pictures[0]->commands()) {
        if (c.type == PGFPictureCommand::setDash)
            dashes.push_back(c.doubleValues);
        else if (c.type == PGFPictureCommand::lineJoin)
            rest.push_back("join " + std::to_string(c.join));
        else if (c.type == PGFPictureCommand::lineCap)
            rest.push_back("cap " + std::to_string(c.cap));
        else if (c.type == PGFPictureCommand::blendMode)
            rest.push_back("blend " + std::to_string(c.blend));
    }
    EXPECT_EQ(dashes, (std::vector<std::vector<double>>{{0}, {0}, {2, 0, 1.5}}));
    EXPECT_EQ(rest, (std::vector<std::string>{"join 1", "cap 2", "blend -7"}));
    ASSERT_EQ(h.errors.size(), 2u);
    EXPECT_EQ(h.errors[0], "did not recognise line join type");
}

TEST(PGFInterpreter, UsesPathsWithTheFrameColoursAndAlphas)
{
    Harness h;
    h.colours->push(zkc::Colour(0, 0, 1, 1));
    h.interpreter->setColour(h.colours->currentColour());
    h.special("begin");
    h.special("0 0 10 5 rect fill");
    h.special("save 0.5 setgrayfillcolour 0.5 setfillalpha 1 0 0 setrgbstrokecolour 0.25 setstrokealpha");
    h.special("0 0 moveto 1 1 lineto eofillandstrokeandclip restore");
    h.special("0 0 moveto 1 1 lineto fill");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    std::vector<const PGFPictureCommand *> uses;
    for (const auto &c : pictures[0]->commands())
        if (c.type == PGFPictureCommand::fillStrokeClip)
            uses.push_back(&c);
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses[0]->boolValues, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(uses[0]->colourValues[0], zkc::Colour(0, 0, 1, 1));
    ASSERT_EQ(uses[0]->path.subPathCount(), 1u);
    EXPECT_EQ(uses[0]->path.subPathAt(0).components.size(), 6u);
    EXPECT_EQ(uses[1]->boolValues, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(uses[1]->colourValues[0], zkc::Colour(0.5, 0.5, 0.5, 0.5));
    EXPECT_EQ(uses[1]->colourValues[1], zkc::Colour(1, 0, 0, 0.25));
    // After the restore both colours and alphas are back.
    EXPECT_EQ(uses[2]->colourValues[0], zkc::Colour(0, 0, 1, 1));
    EXPECT_EQ(uses[2]->colourValues[1], zkc::Colour(0, 0, 1, 1));
}

TEST(PGFInterpreter, InvisibleStretchesDropDrawingButKeepClips)
{
    Harness h;
    h.special("begin begininvisible begininvisible endinvisible");
    EXPECT_FALSE(h.interpreter->isVisible());
    h.special("0 0 5 5 rect fill 0 0 5 5 rect clip 1 2 pgfshade 10 20 verticalshade");
    h.special("endinvisible");
    EXPECT_TRUE(h.interpreter->isVisible());
    h.special("endinvisible");
    EXPECT_FALSE(h.interpreter->isVisible());
    EXPECT_EQ(h.errors.back(), "PGFInterpreter::interpretNonPictureStackCommand(): visibility counter dropped below 0");
    h.special("begininvisible");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    std::vector<int32_t> expected{PGFPictureCommand::save, PGFPictureCommand::fillStrokeClip,
                                  PGFPictureCommand::restore};
    EXPECT_EQ(typesOf(*pictures[0]), expected);
    EXPECT_EQ(pictures[0]->commands()[1].boolValues, (std::vector<bool>{false, false, true, false}));
}

TEST(PGFInterpreter, ShadingsTakeTheirSegments)
{
    Harness h;
    h.special("begin");
    // Two segments, the first pushed last: red to green over 0..50, green
    // to blue over 50..100.
    h.special("100 30 50 0 0 1 0 1 0 pgfshade 0 0 1 0 1 0 0 pgfshade verticalshade");
    h.special("100 50 60 100 50 0 0 1 1 1 1 pgfshade 0 0 0 5 radialshade");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    const auto &commands = pictures[0]->commands();
    const PGFPictureCommand *linear = nullptr, *radial = nullptr;
    for (const auto &c : commands) {
        if (c.type == PGFPictureCommand::gradient)
            linear = &c;
        if (c.type == PGFPictureCommand::radialGradient)
            radial = &c;
    }
    ASSERT_TRUE(linear && radial);
    EXPECT_EQ(linear->gradientSize, zkc::Size(30, 100));
    EXPECT_EQ(linear->gradientDirection, 0);
    std::vector<PGFColourStop> stops{PGFColourStop(0, zkc::Colour(1, 0, 0, 1)),
                                     PGFColourStop(50, zkc::Colour(0, 1, 0, 1)),
                                     PGFColourStop(100, zkc::Colour(0, 0, 1, 1))};
    EXPECT_EQ(linear->stopValues, stops);
    EXPECT_EQ(radial->pointValues, (std::vector<zkc::Point>{{50, 60}, {100, 100}}));
    EXPECT_EQ(radial->doubleValues, (std::vector<double>{5, 100}));
    EXPECT_EQ(radial->stopValues.size(), 2u);
    // The radial shading's box covers both circles.
    EXPECT_FALSE(pictures[0]->trivial());
}

TEST(PGFInterpreter, FunctionalShadingsCompileTheirProgramAndReportFaultsOnce)
{
    struct Case {
        const char *operands;
        const char *program;
        bool recorded;
        const char *error; // a part of the one expected report, or null
    } cases[] = {
        {"-5 0 15 20 3", "\"{ pop pop 1 0.5 0 }", true, nullptr},
        {"0 0 10 10 1", "\"{ add 20 div }", true, nullptr},
        {"0 0 10 10 4", "\"0 0 0 1", true, nullptr},
        {"0 0 10 10 3", "\"{ pop pop 1 0 frob }", false, "unknown operator 'frob'"},
        {"0 0 10 10 3", "\"{ pop pop 1 0 0", false, "an opening brace without its closing brace"},
        {"0 0 10 10 2", "\"{ pop pop 1 0 0 }", false, "2 colour components"},
        {"0 0 0 10 3", "\"{ pop pop 1 0 0 }", false, "empty or unreadable domain"},
        {"0 10 5 0 3", "\"{ pop pop 1 0 0 }", false, "empty or unreadable domain"},
        // A fault at one of the points tried is reported once; the
        // shading is still drawn where the program works.
        {"0 0 10 10 3", "\"{ 1 exch div pop pop 0 0 0 }", true, "division by zero in 'div' at (0, 0)"},
        {"0 0 10 10 3", "\"{ pop pop 1 }", true, "leaves 1 value where 3 are expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.operands) + " " + c.program);
        Harness h;
        h.special("begin");
        h.special(c.operands);
        h.special(c.program);
        h.special("functionalshade");
        auto pictures = h.special("end");
        ASSERT_EQ(pictures.size(), 1u);
        const PGFPictureCommand *shading = nullptr;
        for (const auto &command : pictures[0]->commands())
            if (command.type == PGFPictureCommand::functionalShading)
                shading = &command;
        EXPECT_EQ(shading != nullptr, c.recorded);
        EXPECT_TRUE(h.interpreter->commandStack().empty());
        if (c.error) {
            ASSERT_EQ(h.errors.size(), 1u);
            EXPECT_NE(h.errors[0].find(c.error), std::string::npos) << h.errors[0];
        } else {
            EXPECT_TRUE(h.errors.empty()) << h.errors[0];
        }
        if (shading) {
            ASSERT_EQ(shading->pointValues.size(), 2u);
            EXPECT_TRUE(shading->calculator);
            // The picture covers the domain's size from the origin.
            double w = shading->pointValues[1].x - shading->pointValues[0].x;
            EXPECT_NEAR(pictures[0]->size().width, w * 1.06, 1e-9);
        }
    }
    // While invisible the operands go and nothing is recorded.
    Harness h;
    h.special("begin begininvisible 0 0 10 10 3");
    h.special("\"{ pop pop 1 0 0 }");
    h.special("functionalshade endinvisible");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0]->trivial());
    EXPECT_TRUE(h.interpreter->commandStack().empty());
}

TEST(PGFInterpreter, FadingBoxesAreKeptForTheirUses)
{
    Harness h;
    h.special("begin 0 0 moveto 10 0 lineto stroke");
    // The box's material comes in as output to the interpreter between
    // the two words; it is the fading's, not the picture's.
    h.special("fadingboxcoming [1 0 0 1 -5 -4] concat 0 0 10 8 rect clip");
    h.interpreter->saveState();
    h.interpreter->concatTransform(Transform::translation(1, 2));
    const uint32_t letter = 'A';
    h.interpreter->outputGlyph(3, 36, &letter, 1, zkc::Colour(1, 1, 1, 1));
    h.interpreter->restoreState();
    h.special("'f1 fadingfrombox");
    h.special("'f1 2 0 0 2 3 4 usefading 0 0 10 10 rect fill");
    h.special("'missing 1 0 0 1 0 0 usefading");
    EXPECT_EQ(h.errors, std::vector<std::string>{"Use fading, could not find fading: 'missing"});
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0]->inconsistent());
    std::vector<const PGFPictureCommand *> uses;
    size_t glyphs = 0;
    for (const auto &c : pictures[0]->commands()) {
        if (c.type == PGFPictureCommand::useFading)
            uses.push_back(&c);
        glyphs += c.type == PGFPictureCommand::glyph;
    }
    EXPECT_EQ(glyphs, 0u);
    ASSERT_EQ(uses.size(), 1u);
    const Transform &t = uses[0]->transform;
    EXPECT_EQ(std::vector<double>({t.xx, t.xy, t.xw, t.yx, t.yy, t.yw}), std::vector<double>({2, 0, 3, 0, 2, 4}));
    ASSERT_TRUE(uses[0]->fading);
    std::vector<int32_t> fadingTypes = typesOf(*uses[0]->fading);
    using C = PGFPictureCommand;
    EXPECT_EQ(fadingTypes, (std::vector<int32_t>{C::save, C::save, C::transformType, C::fillStrokeClip, C::save,
                                                 C::transformType, C::glyph, C::restore, C::restore, C::restore}));
    // The fading's drawing goes with the picture when it is written and
    // read back, and is part of its identity.
    Record record;
    ASSERT_FALSE(pictures[0]->serialiseTo(record.writer));
    auto back = PGFPicture::create();
    ASSERT_FALSE(back->initWithReader(*record.reader()));
    EXPECT_EQ(back->description(), pictures[0]->description());
    EXPECT_NE(pictures[0]->description().stdString().find("usefading-("), std::string::npos);
    // A stream cut inside the fading's commands fails to read.
    EXPECT_TRUE(PGFPicture::create()->initWithReader(*record.readerOfPrefix(record.data->length() * 2 / 3)));
    // The next job has no fadings.
    h.interpreter->reset();
    h.special("begin 'f1 1 0 0 1 0 0 usefading end");
    EXPECT_EQ(h.errors.back(), "Use fading, could not find fading: 'f1");
}

TEST(PGFInterpreter, TextAndRulesInPicturesTakeTheFillOpacity)
{
    Harness h;
    h.special("begin 0.25 setfillalpha 0.5 setstrokealpha beginhbox");
    const uint32_t letter = 'x';
    h.interpreter->outputGlyph(1, 2, &letter, 1, zkc::Colour(1, 0, 0, 1));
    h.interpreter->outputRule(zkc::Size(4, 1), zkc::Colour(0, 0, 1, 0.5));
    h.special("endhbox 1 setfillalpha beginhbox");
    h.interpreter->outputGlyph(1, 2, &letter, 1, zkc::Colour(1, 0, 0, 1));
    h.special("endhbox");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    std::vector<double> glyphAlphas, ruleAlphas;
    for (const auto &c : pictures[0]->commands()) {
        if (c.type == PGFPictureCommand::glyph)
            glyphAlphas.push_back(c.colourValues[0].alpha());
        if (c.type == PGFPictureCommand::fillStrokeClip)
            ruleAlphas.push_back(c.colourValues[0].alpha());
    }
    EXPECT_EQ(glyphAlphas, (std::vector<double>{0.25, 1}));
    EXPECT_EQ(ruleAlphas, (std::vector<double>{0.125}));
}

TEST(PGFInterpreter, PatternFillsTileTheirPathAndStayBounded)
{
    Harness h;
    h.special("'p 0 0 4 4 4 4");
    h.special("\"0 0 moveto 4 4 lineto stroke");
    h.special("0 declarepattern");
    h.special("begin 'p 1 0 0 setuncolouredpattern 0 0 8 4 rect fill");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    int tiles = 0, strokes = 0;
    for (const auto &c : pictures[0]->commands()) {
        if (c.type == PGFPictureCommand::fillStrokeClip && c.flag(1)) {
            strokes++;
            EXPECT_EQ(c.colourValues[1], zkc::Colour(1, 0, 0, 1));
        }
        if (c.type == PGFPictureCommand::transformType && c.transform.xx == 1 && c.transform.xw >= 0)
            tiles++;
    }
    EXPECT_EQ(strokes, 2);
    EXPECT_GE(tiles, 2);

    // An unknown pattern is reported and the word goes on as not understood.
    h.special("begin 'q setcolouredpattern end");
    EXPECT_EQ(h.errors.back(), "Could not find pattern: ");

    // A huge area over a tiny step is not tiled.
    h.special("'tiny 0 0 0.001 0.001 0.001 0.001");
    h.special("\"0 0 moveto 1 1 lineto stroke");
    h.special("1 declarepattern begin 'tiny setcolouredpattern 0 0 1000 1000 rect fill");
    pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_LT(pictures[0]->commands().size(), 10u);
    EXPECT_EQ(h.errors.back(), "PGF pattern fill needs too many tiles; the pattern is not drawn");

    // A pattern whose cell fills with itself stops at a bounded depth.
    h.special("'self 0 0 1 1 1 1");
    h.special("\"'self setcolouredpattern 0 0 2 2 rect fill");
    h.special("1 declarepattern begin 'self setcolouredpattern 0 0 2 2 rect fill");
    pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(h.errors.back(), "PGF patterns nest too deeply; the inner pattern is not drawn");
}

TEST(PGFInterpreter, StructureFaultsAreReportedAndLeaveNoPictureDrawn)
{
    Harness h;
    h.special("save");
    EXPECT_EQ(h.errors.back(), "PGF command outside of picture stack");
    h.special("end");
    EXPECT_EQ(h.fatals.back(), "PGF end command outside of picture stack");
    h.special("begin");
    h.special("endhbox");
    EXPECT_EQ(h.fatals.back(), "Attempting to end hbox that was never started");
    h.special("nosuchword 0 0 1 1 rect fill restore");
    auto pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    // The extra restore leaves saves and restores out of balance.
    EXPECT_TRUE(pictures[0]->inconsistent());
    h.interpreter->contextStack().reset();

    // A truncated number is read as far as it goes.
    h.special("begin 0 0 moveto 1.5e lineto stroke");
    pictures = h.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0]->inconsistent());
    EXPECT_EQ(h.interpreter->pictureStack().size(), 0u);
}

TEST(PGFInterpreter, MarkedPositionsAreInspectedInScaledPoints)
{
    Harness h;
    h.special("'corner markpos", 1234.9, -56.7);
    h.special("a markpos", 1, 2);
    h.special("'a markpos", 3, 4);
    struct Case {
        std::string name;
        int64_t value;
        bool reported;
    } cases[] = {
        {"markpos.corner.x", 1234, false},  {"markpos.corner.y", -56, false}, {"markpos.a.y", 4, false},
        {"markpos.nosuchname.x", 0, false}, {"markpos.a.z", 0, true},         {"pos.a.x", 0, true},
        {"markpos.a.b.x", 0, true},
    };
    for (const Case &c : cases) {
        size_t before = h.errors.size();
        EXPECT_EQ(h.interpreter->inspect(c.name), c.value) << c.name;
        EXPECT_EQ(h.errors.size() > before, c.reported) << c.name;
    }
}

TEST(PGFInterpreter, SpecialsAwayFromThePictureBeginningAreMovedThere)
{
    Harness h;
    const double bp = 65781.76;
    h.special("begin", 100 * bp, 200 * bp);
    h.special("0 0 1 1 rect fill", 110 * bp, 200 * bp);
    auto pictures = h.special("end", 100 * bp, 200 * bp);
    ASSERT_EQ(pictures.size(), 1u);
    std::vector<int32_t> expected{PGFPictureCommand::save, PGFPictureCommand::transformType,
                                  PGFPictureCommand::fillStrokeClip, PGFPictureCommand::transformType,
                                  PGFPictureCommand::restore};
    // finalise put the placement in front: translation and flip.
    std::vector<int32_t> types = typesOf(*pictures[0]);
    ASSERT_EQ(types.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<int32_t>(types.begin() + 2, types.end()), expected);
    std::vector<PGFPictureCommand> drawing = drawingOf(pictures[0]->commands());
    EXPECT_NEAR(drawing[3].transform.xw, 10, 1e-9);
    EXPECT_NEAR(drawing[5].transform.xw, -10, 1e-9);
}

// pdfTeX's driver writes each special of a picture as a literal, which
// moves its page origin: the picture keeps where they stood, once for a
// run of them at one place with no text in between.
TEST(PGFInterpreter, PicturesKeepThePlacesOfTheirLiterals)
{
    using Places = std::vector<std::pair<int64_t, int64_t>>;
    auto draw = [](Harness &h, int64_t dx) {
        h.special("begin", 0, 0, 5000000 + dx, 40000000);
        h.special("0 0 moveto", 0, 0, 5000000 + dx, 40000000);
        h.special("1 1 lineto", 0, 0, 5000000 + dx, 40000000);
        h.special("0.5 setlinewidth", 0, 0, 5000123 + dx, 40000000);
        h.special("stroke", 0, 0, 5000123 + dx, 39999990);
        // A place saved, and where the picture ends: no literals of pdfTeX's.
        h.special("'here markpos", 0, 0, 7000000 + dx, 40000000);
        h.special("beginhbox", 0, 0, 5000123 + dx, 39999990);
        const uint32_t letter = 'A';
        h.interpreter->outputGlyph(0, 36, &letter, 1, zkc::Colour(0, 0, 0, 1));
        // Text came in between: the same place again, and once only.
        h.special("endhbox", 0, 0, 5000123 + dx, 39999990);
        h.special("0 0 5 5 rect fill", 0, 0, 5000123 + dx, 39999990);
        return h.special("end", 0, 0, 6000000 + dx, 40000000);
    };
    Harness h;
    auto pictures = draw(h, 0);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(literalPlacesOf(*pictures[0]),
              (Places{{5000000, 40000000}, {5000123, 40000000}, {5000123, 39999990}, {5000123, 39999990}}));
    // The places go with the picture when it is written and read back.
    Record record;
    ASSERT_FALSE(pictures[0]->serialiseTo(record.writer));
    auto back = PGFPicture::create();
    ASSERT_FALSE(back->initWithReader(*record.reader()));
    EXPECT_EQ(literalPlacesOf(*back), literalPlacesOf(*pictures[0]));
    // The same drawing elsewhere is the same picture: the places draw
    // nothing.
    Harness other;
    auto moved = draw(other, 700000);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NE(literalPlacesOf(*moved[0]), literalPlacesOf(*pictures[0]));
    EXPECT_EQ(moved[0]->identifier().stdString(), pictures[0]->identifier().stdString());
}

TEST(PGFPicture, FinaliseSizesAndPlacesOutermostPictures)
{
    auto picture = PGFPicture::create();
    PGFPictureCommand fill(PGFPictureCommand::fillStrokeClip);
    fill.boolValues = {true, false, false, false};
    fill.path.moveTo({0, 0});
    fill.path.lineTo({100, 0});
    fill.path.lineTo({100, 50});
    fill.path.lineTo({0, 50});
    fill.path.closePath();
    picture->appendCommand(fill);
    picture->finalise(false);
    EXPECT_FALSE(picture->trivial());
    EXPECT_NEAR(picture->size().width, 106, 1e-9);
    EXPECT_NEAR(picture->size().height, 53, 1e-9);
    EXPECT_NEAR(picture->preInsertTransform().xw, -3, 1e-9);
    EXPECT_NEAR(picture->preInsertTransform().yw, 51.5, 1e-9);
    ASSERT_EQ(picture->commands().size(), 3u);
    EXPECT_NEAR(picture->commands()[0].transform.xw, 3, 1e-9);
    EXPECT_NEAR(picture->commands()[0].transform.yw, 51.5, 1e-9);
    EXPECT_EQ(picture->commands()[1].transform.yy, -1);

    // Stroked with width 2: the box grows by 1 before the 3 %.
    auto stroked = PGFPicture::create();
    PGFPictureCommand width(PGFPictureCommand::lineWidth);
    width.doubleValues = {2};
    stroked->appendCommand(width);
    fill.boolValues = {false, true, false, false};
    stroked->appendCommand(fill);
    stroked->finalise(false);
    EXPECT_NEAR(stroked->size().width, 102 * 1.06, 1e-9);

    // Only state changes: nothing to draw.
    auto empty = PGFPicture::create();
    empty->appendCommand(PGFPictureCommand(PGFPictureCommand::save));
    empty->appendCommand(width);
    empty->appendCommand(PGFPictureCommand(PGFPictureCommand::restore));
    empty->finalise(false);
    EXPECT_TRUE(empty->trivial());

    // An open transparency group is out of balance.
    auto open = PGFPicture::create();
    open->appendCommand(PGFPictureCommand(PGFPictureCommand::beginTransparency));
    open->appendCommand(fill);
    open->finalise(false);
    EXPECT_TRUE(open->inconsistent());
    EXPECT_EQ(open->commands().size(), 2u);
}

TEST(PictureBounds, ClipsTransformsAndRadialShadings)
{
    PictureBoundsCalculator bounds;
    PGFPictureCommand clip(PGFPictureCommand::fillStrokeClip);
    clip.boolValues = {true, false, true, false};
    clip.path.moveTo({0, 0});
    clip.path.lineTo({10, 10});
    bounds.handleCommand(PGFPictureCommand(PGFPictureCommand::save));
    bounds.handleCommand(clip);
    EXPECT_TRUE(bounds.empty);
    PGFPictureCommand big(PGFPictureCommand::fillStrokeClip);
    big.boolValues = {true, false, false, false};
    big.path.moveTo({-50, -50});
    big.path.lineTo({100, 100});
    bounds.handleCommand(big);
    EXPECT_EQ(bounds.minX, 0);
    EXPECT_EQ(bounds.maxY, 10);
    bounds.handleCommand(PGFPictureCommand(PGFPictureCommand::restore));
    PGFPictureCommand radial(PGFPictureCommand::radialGradient);
    radial.pointValues = {{0, 0}, {10, 0}};
    radial.doubleValues = {5, 2};
    bounds.handleCommand(radial);
    EXPECT_EQ(bounds.minX, -5);
    EXPECT_EQ(bounds.maxX, 12);
    EXPECT_EQ(bounds.minY, -5);
    EXPECT_EQ(bounds.maxY, 10);
}

TEST(PGFPicture, IdentityTellsNumbersApartAndIgnoresPlacement)
{
    auto make = [](double x) {
        auto p = PGFPicture::create();
        PGFPictureCommand width(PGFPictureCommand::lineWidth);
        width.doubleValues = {x};
        p->appendCommand(PGFPictureCommand(PGFPictureCommand::save));
        p->appendCommand(width);
        p->appendCommand(PGFPictureCommand(PGFPictureCommand::restore));
        return p;
    };
    auto a = make(0.4), b = make(0.4), c = make(0.40000001);
    EXPECT_EQ(a->description().stdString(), "save-linewidth-0.40000000000000002-restore-");
    EXPECT_EQ(a->identifier().stdString(), b->identifier().stdString());
    // Numbers alike in six digits are still different pictures.
    EXPECT_NE(a->identifier().stdString(), c->identifier().stdString());
    std::string id = a->identifier().stdString();
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(PGFInterpreterRecord, AResumedPicturePlacesItsSpecialsFromWhereItBegan)
{
    const double bp = 65781.76;
    Harness h;
    h.special("begin", 100 * bp, 200 * bp);
    Record record;
    ASSERT_FALSE(h.interpreter->serialiseTo(record.writer));
    Harness back;
    ASSERT_FALSE(back.interpreter->restoreFrom(*record.reader()));
    back.special("0 0 1 1 rect fill", 110 * bp, 230 * bp);
    auto pictures = back.special("end", 100 * bp, 200 * bp);
    ASSERT_EQ(pictures.size(), 1u);
    const PGFPictureCommand *shift = nullptr;
    for (const auto &c : pictures[0]->commands())
        if (c.type == PGFPictureCommand::fillStrokeClip)
            break;
        else if (c.type == PGFPictureCommand::transformType)
            shift = &c;
    ASSERT_TRUE(shift);
    EXPECT_NEAR(shift->transform.xw, 10, 1e-9);
    EXPECT_NEAR(shift->transform.yw, 30, 1e-9);
    // A stream cut within the origins fails to read.
    Harness cut;
    EXPECT_TRUE(cut.interpreter->restoreFrom(*record.readerOfPrefix(record.data->length() - 4)));
}

TEST(PGFInterpreterRecord, OpenPicturesAndTablesRoundTrip)
{
    Harness h;
    h.special("'pat 0 0 1 1 1 1");
    h.special("\"0 0 1 1 rect fill");
    h.special("1 declarepattern 'b markpos 'aa markpos begin 0.25 setfillalpha 0.75 setstrokealpha");
    h.special("0 0 moveto 5 5 lineto 2 setlinecap 7 'left");
    Record record;
    ASSERT_FALSE(h.interpreter->serialiseTo(record.writer));

    Harness back;
    ASSERT_FALSE(back.interpreter->restoreFrom(*record.reader()));
    EXPECT_EQ(back.interpreter->pictureStack().size(), 1u);
    EXPECT_EQ(back.interpreter->commandStack().size(), 2u);
    EXPECT_EQ(back.interpreter->markposTable().size(), 2u);
    back.special("fillandstroke");
    auto pictures = back.special("end");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0]->inconsistent());
    // Both opacities came back with the graphics state.
    const PGFPictureCommand *use = nullptr;
    for (const auto &c : pictures[0]->commands())
        if (c.type == PGFPictureCommand::fillStrokeClip)
            use = &c;
    ASSERT_TRUE(use);
    EXPECT_EQ(use->colourValues[0].alpha(), 0.25);
    EXPECT_EQ(use->colourValues[1].alpha(), 0.75);
    back.special("begin 'pat setcolouredpattern 0 0 2 2 rect fill end");
    EXPECT_TRUE(back.errors.empty());

    // Every shorter stream fails with an error and nothing crashes.
    for (size_t n = 0; n < record.data->length(); n += 7) {
        Harness cut;
        EXPECT_TRUE(cut.interpreter->restoreFrom(*record.readerOfPrefix(n))) << n;
    }
    testing::LimitedWriter full(0);
    EXPECT_EQ(h.interpreter->serialiseTo(full)->message.stdString(),
              "PGFInterpreter::serialiseTo: failed to serialise visibility counter");

    // A picture with its commands written and read back.
    auto picture = PGFPicture::create();
    PGFPictureCommand fill(PGFPictureCommand::fillStrokeClip);
    fill.boolValues = {true, false, false, false};
    fill.colourValues = {zkc::Colour(1, 0, 0, 1), zkc::Colour(0, 0, 0, 1)};
    fill.path.moveTo({0, 0});
    fill.path.lineTo({3, 4});
    fill.path.closePath();
    picture->appendCommand(fill);
    picture->finalise(false);
    Record pictureRecord;
    ASSERT_FALSE(picture->serialiseTo(pictureRecord.writer));
    auto read = PGFPicture::create();
    ASSERT_FALSE(read->initWithReader(*pictureRecord.reader()));
    EXPECT_EQ(read->description().stdString(), picture->description().stdString());
    EXPECT_EQ(read->size(), picture->size());
    EXPECT_EQ(read->preInsertTransform(), picture->preInsertTransform());
}

TEST(PGFInterpreter, AMillionPathSegmentsFinish)
{
    Harness h;
    std::string text = "begin 0 0 moveto";
    text.reserve(16 * 1000000);
    for (int k = 0; k < 1000000; k++)
        text += k % 2 ? " 1 0 lineto" : " 0 1 lineto";
    text += " stroke end";
    auto pictures = h.special(text);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0]->trivial());
    EXPECT_NEAR(pictures[0]->size().width, 2 * 1.06, 1e-6);
}

} // namespace
} // namespace zkt
