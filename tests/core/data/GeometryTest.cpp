#include "core/base/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/json/JSONObject.h"
#include "core/text/String.h"

namespace zkc {
namespace {

std::shared_ptr<Data> newData()
{
    return std::make_shared<Data>();
}

std::vector<double> doublesOf(const Data &data)
{
    std::vector<double> values(data.length() / 8);
    for (size_t i = 0; i < values.size(); ++i) {
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = bits << 8 | data.bytes()[8 * i + b];
        std::memcpy(&values[i], &bits, 8);
    }
    return values;
}

// A writer that accepts a fixed number of bytes.
class LimitedWriter : public Writer {
public:
    explicit LimitedWriter(size_t limit) : _limit(limit) {}
    bool writeByte(uint8_t) override { return _used < _limit ? (++_used, true) : false; }
    bool writeBytes(const void *, size_t count) override
    {
        if (_used + count > _limit)
            return false;
        _used += count;
        return true;
    }

private:
    size_t _limit;
    size_t _used = 0;
};

TEST(Geometry, RectWritesItsSizeFirstAndReadsBack)
{
    auto data = newData();
    DataWriter writer;
    writer.init(data);
    Rect rect(1, 2, 3, 4);
    ASSERT_FALSE(rect.serialiseTo(writer));
    EXPECT_EQ(data->length(), 32u);
    EXPECT_EQ(doublesOf(*data), (std::vector<double>{3, 4, 1, 2}));
    // Little-endian IEEE-754: 3.0 is 0x4008000000000000.
    EXPECT_EQ(data->bytes()[7], 0x40);
    EXPECT_EQ(data->bytes()[6], 0x08);

    Point point(-0.5, 1e300);
    Size size(7, std::numeric_limits<double>::infinity());
    ASSERT_FALSE(point.serialiseTo(writer));
    ASSERT_FALSE(size.serialiseTo(writer));

    DataReader reader;
    reader.init(data);
    Rect rectBack;
    Point pointBack;
    Size sizeBack;
    ASSERT_FALSE(rectBack.initWithReader(reader));
    ASSERT_FALSE(pointBack.initWithReader(reader));
    ASSERT_FALSE(sizeBack.initWithReader(reader));
    EXPECT_EQ(rectBack, rect);
    EXPECT_EQ(pointBack, point);
    EXPECT_EQ(sizeBack, size);
}

TEST(Geometry, SerialisationErrors)
{
    struct Case {
        size_t room;
        const char *message;
    };
    const Case rectCases[] = {
        {0, "Rect::serialiseTo: unable to write size: Size::serialiseTo: unable to write width"},
        {8, "Rect::serialiseTo: unable to write size: Size::serialiseTo: unable to write height"},
        {16, "Rect::serialiseTo: unable to write point: Point::serialiseTo: unable to write x"},
        {24, "Rect::serialiseTo: unable to write point: Point::serialiseTo: unable to write y"},
    };
    for (const Case &c : rectCases) {
        LimitedWriter writer(c.room);
        auto error = Rect(1, 2, 3, 4).serialiseTo(writer);
        ASSERT_TRUE(error) << c.room;
        EXPECT_EQ(error->message, String(c.message));
    }

    const Case readCases[] = {
        {0, "Rect::initWithReader: unable to read size: Size::initWithReader: unable to read width"},
        {12, "Rect::initWithReader: unable to read size: Size::initWithReader: unable to read height"},
        {16, "Rect::initWithReader: unable to read point: Point::initWithReader: unable to read x"},
        {31, "Rect::initWithReader: unable to read point: Point::initWithReader: unable to read y"},
    };
    for (const Case &c : readCases) {
        auto data = std::make_shared<Data>(nullptr, c.room);
        DataReader reader;
        reader.init(data);
        Rect rect;
        auto error = rect.initWithReader(reader);
        ASSERT_TRUE(error) << c.room;
        EXPECT_EQ(error->message, String(c.message));
    }
}

TEST(Geometry, RectQueries)
{
    Rect negative(0, 0, -10, -10);
    EXPECT_EQ(negative.minX(), -10);
    EXPECT_EQ(negative.maxX(), 0);
    EXPECT_EQ(negative.minY(), -10);
    EXPECT_EQ(negative.maxY(), 0);
    EXPECT_TRUE(negative.containsPoint(Point(-5, -5)));
    EXPECT_TRUE(negative.containsPoint(Point(-10, 0)));
    EXPECT_FALSE(negative.containsPoint(Point(1, -5)));
    EXPECT_EQ(negative.centre(), Point(-5, -5));

    Rect rect(1, 2, 3, 4);
    EXPECT_TRUE(rect.containsPoint(Point(4, 6)));
    EXPECT_FALSE(rect.containsPoint(Point(4.0001, 6)));
    double nan = std::nan("");
    EXPECT_FALSE(rect.containsPoint(Point(nan, 3)));
    EXPECT_FALSE(Rect(nan, 0, 1, 1).containsPoint(Point(0.5, 0.5)));
    EXPECT_FALSE(Rect(nan, 0, 1, 1) == Rect(nan, 0, 1, 1));
    EXPECT_TRUE(Rect(nan, 0, 1, 1) != Rect(nan, 0, 1, 1));
    EXPECT_TRUE(rect != Rect(1, 2, 3, 5));

    EXPECT_EQ(Rect::defaultPageRect(), Rect(0, 0, 595.276, 841.89));
    EXPECT_DOUBLE_EQ(Point(1, 1).distanceTo(Point(4, 5)), 5.0);
    EXPECT_TRUE(Point(1, 2) != Point(1, 3));
    EXPECT_FALSE(Point(1, 2) != Point(1, 2));
}

TEST(Geometry, JsonForms)
{
    auto json = Rect(1, 2.5, 3, 4).jsonRepresentation();
    auto dictionary = std::dynamic_pointer_cast<JSONDictionary>(json);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->dictionary.size(), 4u);
    for (const char *key : {"x", "y", "w", "h"}) {
        auto number = std::dynamic_pointer_cast<JSONNumber>(dictionary->dictionary[key]);
        ASSERT_TRUE(number) << key;
        EXPECT_FALSE(number->isInteger()) << key;
    }
    Rect back;
    ASSERT_FALSE(back.initWithJSONRepresentation(json));
    EXPECT_EQ(back, Rect(1, 2.5, 3, 4));

    Point point;
    ASSERT_FALSE(point.initWithJSONRepresentation(Point(-1, 8).jsonRepresentation()));
    EXPECT_EQ(point, Point(-1, 8));

    // Integers are accepted; a missing member names itself and keeps what
    // was read before it.
    auto partial = std::make_shared<JSONDictionary>();
    partial->dictionary["x"] = std::make_shared<JSONNumber>(5);
    Point target(9, 9);
    auto error = target.initWithJSONRepresentation(partial);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.hasPrefix(String("Point::initWithJSONRepresentation: failed to deserialise y: ")))
        << error->message;
    EXPECT_EQ(target, Point(5, 9));

    partial->dictionary["y"] = std::make_shared<JSONNumber>(6.0);
    partial->dictionary["w"] = std::make_shared<JSONNumber>(7.0);
    Rect rectTarget(0, 0, 1, 1);
    error = rectTarget.initWithJSONRepresentation(partial);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.hasPrefix(String("Rect::initWithJSONRepresentation: failed to deserialise h: ")))
        << error->message;
    EXPECT_EQ(rectTarget, Rect(5, 6, 1, 1));
}

TEST(Flags, CombineTriStateTable)
{
    const int expected[3][3] = {{0, 0, 2}, {0, 1, 2}, {2, 2, 2}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(combineTriState(a, b), expected[a][b]) << a << "," << b;
    EXPECT_EQ(combineTriState(5, 0), 2);
    EXPECT_EQ(combineFlags(0x5, 0x12), 0x17u);
}

} // namespace
} // namespace zkc
