#include "core/base/Colour.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/text/String.h"

namespace zkc {
namespace {

void expectColour(const Colour &colour, double r, double g, double b, double a, const char *what)
{
    EXPECT_NEAR(colour.red(), r, 1e-12) << what;
    EXPECT_NEAR(colour.green(), g, 1e-12) << what;
    EXPECT_NEAR(colour.blue(), b, 1e-12) << what;
    EXPECT_NEAR(colour.alpha(), a, 1e-12) << what;
}

TEST(Colour, Construction)
{
    expectColour(Colour(), 0, 0, 0, 0, "default");
    expectColour(Colour(0.25), 0.25, 0.25, 0.25, 1, "grey");
    expectColour(Colour(0.1, 0.2, 0.3), 0.1, 0.2, 0.3, 1, "rgb");
    expectColour(Colour(0.1, 0.2, 0.3).colourWithAlpha(0.5), 0.1, 0.2, 0.3, 0.5, "with alpha");
    expectColour(Colour::black, 0, 0, 0, 1, "black");
    expectColour(Colour(2, -1, 0), 2, -1, 0, 1, "not clamped");
}

TEST(Colour, ParseHexColour)
{
    struct Case {
        const char *text;
        const char *error;
        double r, g, b, a;
    };
    const Case cases[] = {
        {"FF8000", nullptr, 1, 128 / 255.0, 0, 1},
        {"00000080", nullptr, 0, 0, 0, 128 / 255.0},
        {" \t ff8000\n", nullptr, 1, 128 / 255.0, 0, 1},
        {"aBcDeF", nullptr, 0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1},
        {"#FF8000", "Colour::parseHexColour: wrong length string", 0, 0, 0, 0},
        {"#FF80001", "Colour::parseHexColour: bad chars in hex string", 0, 0, 0, 0},
        {"ff80zz", "Colour::parseHexColour: bad chars in hex string", 0, 0, 0, 0},
        {"", "Colour::parseHexColour: wrong length string", 0, 0, 0, 0},
        {"fff", "Colour::parseHexColour: wrong length string", 0, 0, 0, 0},
        {"ff 800", "Colour::parseHexColour: bad chars in hex string", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        auto [colour, error] = Colour::parseHexColour(String(c.text));
        if (c.error) {
            ASSERT_TRUE(error) << c.text;
            EXPECT_EQ(error->message, String(c.error)) << c.text;
        } else {
            EXPECT_FALSE(error) << c.text;
        }
        expectColour(colour, c.r, c.g, c.b, c.a, c.text);
    }
}

TEST(Colour, FromHSB)
{
    struct Case {
        double h, s, v;
        bool ok;
        double r, g, b;
    };
    // clang-format off
    const Case cases[] = {
        {0.5, 1, 1, true, 0, 1, 1},
        {1.0, 1, 1, true, 1, 0, 0},          // a full turn is sector 0
        {0, 1, 1, true, 1, 0, 0},
        {1 / 6.0, 1, 1, true, 1, 1, 0},
        {2 / 3.0, 1, 1, true, 0, 0, 1},
        {0.9, 1, 0.5, true, 0.5, 0, 0.3},
        {0.25, 0.5, 0.8, true, 0.6, 0.8, 0.4},
        {0.3, 0, 1, false, 9, 9, 9},         // saturation 0: unchanged
        {-0.1, 1, 1, false, 9, 9, 9},        // negative hue: unchanged
    };
    // clang-format on
    for (const Case &c : cases) {
        Colour out(9, 9, 9, 9);
        EXPECT_EQ(Colour::colourFromHSB(out, c.h, c.s, c.v), c.ok) << c.h;
        expectColour(out, c.r, c.g, c.b, c.ok ? 1 : 9, "hsb");
    }
}

TEST(Colour, FromCMYK)
{
    expectColour(Colour::colourFromCMYK(0, 0, 0, 1), 0, 0, 0, 1, "black");
    expectColour(Colour::colourFromCMYK(0, 0, 0, 0), 1, 1, 1, 1, "white");
    expectColour(Colour::colourFromCMYK(1, 0, 0, 0), 0, 1, 1, 1, "cyan");
    expectColour(Colour::colourFromCMYK(0, 1, 1, 0), 1, 0, 0, 1, "red");
    expectColour(Colour::colourFromCMYK(0, 0, 0, 0.5), 0.5, 0.5, 0.5, 1, "grey");
    expectColour(Colour::colourFromCMYK(0.2, 0.4, 0.6, 0.5), 0.4, 0.3, 0.2, 1, "mixed");
}

TEST(Colour, Rgba32OrderAndSerialisation)
{
    EXPECT_EQ(Colour(1, 0.5, 0, 1).rgba32(), 0xFF8000FFu);
    EXPECT_EQ(Colour(2, -1, 0.5, 1).rgba32(), 0xFF0080FFu);
    EXPECT_EQ(Colour(std::nan(""), 0, 0, 0).rgba32(), 0u);

    EXPECT_TRUE(Colour(0, 1, 0, 0) < Colour(0.5, 0, 0, 0));
    EXPECT_FALSE(Colour(0.5, 0, 0, 0) < Colour(0, 1, 0, 0));
    EXPECT_TRUE(Colour(0, 0, 0, 0.1) < Colour(0, 0, 0, 0.2));
    EXPECT_FALSE(Colour(0.1, 0.2, 0.3) < Colour(0.1, 0.2, 0.3));
    EXPECT_TRUE(Colour(0.1, 0.2, 0.3) == Colour(0.1, 0.2, 0.3, 1));
    EXPECT_TRUE(Colour(0.1, 0.2, 0.3) != Colour(0.1, 0.2, 0.3, 0.5));

    auto data = std::make_shared<Data>();
    DataWriter writer;
    writer.init(data);
    ASSERT_FALSE(Colour(0.1, 0.2, 0.3, 0.4).serialiseTo(writer));
    EXPECT_EQ(data->length(), 32u);
    DataReader reader;
    reader.init(data);
    Colour back;
    ASSERT_FALSE(back.initWithReader(reader));
    EXPECT_EQ(back, Colour(0.1, 0.2, 0.3, 0.4));

    const char *messages[] = {
        "Colour::initWithReader: failed to read red", "Colour::initWithReader: failed to read green",
        "Colour::initWithReader: failed to read blue", "Colour::initWithReader: failed to read alpha"};
    for (int fields = 0; fields < 4; ++fields) {
        DataReader shortReader;
        shortReader.init(std::make_shared<Data>(data->bytes(), 8 * fields + 3));
        Colour partial(9, 9, 9, 9);
        auto error = partial.initWithReader(shortReader);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, String(messages[fields]));
        // Fields read before the failure are set; the rest stay.
        EXPECT_EQ(partial.red(), fields > 0 ? 0.1 : 9);
        EXPECT_EQ(partial.alpha(), 9);
    }
}

} // namespace
} // namespace zkc
