#include "core/platform/qt/QtBridge.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QDateTime>

#include <gtest/gtest.h>

#include <thread>

namespace zkc {
namespace {

TEST(QtBridgeStrings, SupplementaryCharacterCountsOnceHereAndTwiceInQt)
{
    String face(char32_t(0x1F600));
    EXPECT_EQ(face.length(), 1u);
    QString q = qStringFromString(face);
    ASSERT_EQ(q.size(), 2);
    EXPECT_EQ(q.at(0).unicode(), 0xD83D);
    EXPECT_EQ(q.at(1).unicode(), 0xDE00);

    String back = stringFromQString(q);
    EXPECT_EQ(back.length(), 1u);
    EXPECT_EQ(back.codepointAtIndex(0), char32_t(0x1F600));
    EXPECT_EQ(back, face);
}

TEST(QtBridgeStrings, BasicPlaneTextIsReadWithoutDecoding)
{
    QString q = QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich");
    String s = stringFromQString(q);
    auto *storage = dynamic_cast<QStringStringStorage *>(s.storage.get());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->mode(), 0);
    EXPECT_EQ(s.length(), (unsigned long long)q.size());
    EXPECT_EQ(s, String("gr\xc3\xbc\xc3\x9f dich"));
    EXPECT_EQ(s.substringFromIndex(3), String("\xc3\x9f dich"));

    QString mixed = QString::fromUtf8("a\xf0\x9d\x84\x9e"
                                      "b");
    String mixedString = stringFromQString(mixed);
    auto *decoded = dynamic_cast<QStringStringStorage *>(mixedString.storage.get());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->mode(), 2);
    EXPECT_EQ(mixedString.length(), 3u);
}

TEST(QtBridgeStrings, RoundTripSharesTheQStringAndLaterChangesDoNotLeak)
{
    QString q = QString::fromUtf8("shared text");
    String s = stringFromQString(q);
    QString back = qStringFromString(s);
    EXPECT_TRUE(back.isSharedWith(q));
    EXPECT_EQ(back.constData(), q.constData());

    q[0] = QChar('S');
    EXPECT_EQ(s, String("shared text"));

    // A change to the zkc string copies it away from the QString.
    String changed = s;
    changed.append(String("!"));
    EXPECT_EQ(changed, String("shared text!"));
    EXPECT_EQ(s, String("shared text"));
}

TEST(QtBridgeStrings, EmptyAndNull)
{
    EXPECT_TRUE(stringFromQString(QString()).isEmpty());
    EXPECT_TRUE(stringFromQString(QString("")).isEmpty());
    QString q = qStringFromString(String());
    EXPECT_TRUE(q.isEmpty());
    EXPECT_FALSE(q.isNull());
}

TEST(QtBridgeStrings, LoneSurrogateCountsAsOneCodePoint)
{
    QString q;
    q.append(QChar(char16_t(0xD800)));
    q.append(QChar('x'));
    String s = stringFromQString(q);
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(s.codepointAtIndex(0), char32_t(0xD800));
}

TEST(QtBridgeStrings, ThreadsReadOneStorageAtOnce)
{
    QString q;
    for (int i = 0; i < 2000; ++i)
        q.append(QChar(char16_t('a' + i % 26)));
    String s = stringFromQString(q);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            String copy = s;
            unsigned long long sum = 0;
            copy.iterateOverCodepoints(Range(0, copy.length()), [&](unsigned long long, char32_t c) {
                sum += c;
                return true;
            });
            if (sum > 0)
                good++;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
}

TEST(QtBridgeStrings, FormatTakesQStringArguments)
{
    EXPECT_EQ(String::format("[%@] %d", QStringLiteral("caf\u00e9"), 3), String("[caf\xc3\xa9] 3"));
}

TEST(QtBridgeData, CopiesBothWays)
{
    auto data = std::make_shared<Data>("a\0b", 3);
    QByteArray bytes = qByteArrayFromData(data);
    EXPECT_EQ(bytes, QByteArray("a\0b", 3));
    EXPECT_TRUE(qByteArrayFromData(nullptr).isNull());
    auto back = dataFromQByteArray(bytes);
    ASSERT_EQ(back->length(), 3u);
    EXPECT_EQ(std::memcmp(back->bytes(), "a\0b", 3), 0);
    EXPECT_EQ(dataFromQByteArray(QByteArray())->length(), 0u);
}

TEST(QtBridgeJSON, ValuesFromQtKeepTheirKinds)
{
    struct Case {
        QVariant variant;
        int type; // -1: no JSON form
        bool integer;
    };
    const Case cases[] = {
        {QVariant(true), JSONTypeBoolean, false},
        {QVariant(1), JSONTypeNumber, true},
        {QVariant(qlonglong(1) << 40), JSONTypeNumber, true},
        {QVariant(1.5), JSONTypeNumber, false},
        {QVariant::fromValue(nullptr), JSONTypeNull, false},
        {QVariant(QStringLiteral("x")), JSONTypeString, false},
        {QVariant(QDateTime::currentDateTime()), -1, false},
        {QVariant(), -1, false},
    };
    for (const Case &c : cases) {
        auto node = jsonObjectFromQVariant(c.variant);
        if (c.type < 0) {
            EXPECT_EQ(node, nullptr) << c.variant.typeName();
            continue;
        }
        ASSERT_NE(node, nullptr) << c.variant.typeName();
        EXPECT_EQ(node->type(), c.type) << c.variant.typeName();
        if (c.type == JSONTypeNumber) {
            EXPECT_EQ(static_cast<JSONNumber &>(*node).isInteger(), c.integer) << c.variant.typeName();
        }
    }

    EXPECT_TRUE(static_cast<JSONNumber &>(*jsonObjectFromQJsonValue(QJsonValue(7))).isInteger());
    EXPECT_FALSE(static_cast<JSONNumber &>(*jsonObjectFromQJsonValue(QJsonValue(7.25))).isInteger());
    EXPECT_EQ(jsonObjectFromQJsonValue(QJsonValue(QJsonValue::Undefined)), nullptr);
}

TEST(QtBridgeJSON, TreesRoundTripAndIntegersReachQtAsDoubles)
{
    auto tree = std::make_shared<JSONDictionary>();
    auto list = std::make_shared<JSONArray>();
    list->array.push_back(std::make_shared<JSONNumber>(3));
    list->array.push_back(std::make_shared<JSONBoolean>(false));
    list->array.push_back(nullptr);
    tree->dictionary[String("list")] = list;
    tree->dictionary[String("name")] = std::make_shared<JSONString>(String("\xf0\x9f\x98\x80"));
    tree->dictionary[String("none")] = std::make_shared<JSONNull>();

    QJsonValue json = qJsonValueFromJSONObject(tree);
    ASSERT_TRUE(json.isObject());
    QJsonArray array = json.toObject().value("list").toArray();
    ASSERT_EQ(array.size(), 3);
    EXPECT_TRUE(array.at(0).isDouble());
    EXPECT_EQ(array.at(0).toDouble(), 3.0);
    EXPECT_TRUE(array.at(1).isBool());
    EXPECT_TRUE(array.at(2).isUndefined() || array.at(2).isNull());
    EXPECT_EQ(json.toObject().value("name").toString().size(), 2);

    QVariant variant = qVariantFromJSONObject(tree);
    auto back = jsonObjectFromQVariant(variant);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->type(), JSONTypeDictionary);
    auto &d = static_cast<JSONDictionary &>(*back).dictionary;
    auto &elements = static_cast<JSONArray &>(*d[String("list")]).array;
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(static_cast<JSONNumber &>(*elements[0]).asDouble(), 3.0);
    EXPECT_FALSE(static_cast<JSONNumber &>(*elements[0]).isInteger());
    EXPECT_EQ(elements[1]->type(), JSONTypeBoolean);
    EXPECT_EQ(elements[2], nullptr);
    EXPECT_EQ(static_cast<JSONString &>(*d[String("name")]).string, String("\xf0\x9f\x98\x80"));
    EXPECT_EQ(d[String("none")]->type(), JSONTypeNull);
}

TEST(QtBridgeCollections, ConvertElementByElement)
{
    std::vector<String> v = {String("b"), String("A"), String("c")};
    QStringList list = qStringListFromStringVector(v);
    EXPECT_EQ(list, QStringList({"b", "A", "c"}));
    EXPECT_EQ(stringVectorFromQStringList(list), v);
    EXPECT_EQ(stringSortedList(list), QStringList({"A", "b", "c"}));

    std::set<String> set = {String("x"), String("y")};
    EXPECT_EQ(stringSetFromQStringSet(qStringSetFromStringSet(set)), set);
    auto map = qStringMapFromStringMap({{String("k"), String("v")}});
    EXPECT_EQ(map.value("k"), QStringLiteral("v"));
    EXPECT_EQ(qListFromInts({1, 2, 3}), QList<int>({1, 2, 3}));
}

TEST(QtBridgeGeometry, CopiesAndFitting)
{
    Rect r = rectFromQRectF(QRectF(1, 2, 3, 4));
    EXPECT_EQ(qRectFFromRect(r), QRectF(1, 2, 3, 4));
    EXPECT_EQ(qPointFFromPoint(pointFromQPointF(QPointF(5, 6))), QPointF(5, 6));
    EXPECT_EQ(qSizeFFromSize(sizeFromQSizeF(QSizeF(7, 8))), QSizeF(7, 8));

    EXPECT_EQ(sizeScaledToFitInSize(QSizeF(200, 100), QSizeF(100, 100)), QSizeF(100, 50));
    EXPECT_EQ(sizeScaledToFitInSize(QSizeF(100, 400), QSizeF(100, 100)), QSizeF(25, 100));
    EXPECT_EQ(sizeScaledToFitInSize(QSizeF(400, 800), QSizeF(100, 100)), QSizeF(50, 100));
    EXPECT_EQ(sizeScaledToFitInSize(QSizeF(10, 20), QSizeF(100, 100)), QSizeF(10, 20));
    EXPECT_EQ(rectCentredInRect(QSizeF(10, 20), QRectF(0, 0, 100, 100)), QRectF(45, 40, 10, 20));
}

TEST(QtBridgeStrings, PathsBecomeFileURLs)
{
    QUrl url = qUrlFromPath(String("/tmp/a b.tex"));
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), QStringLiteral("/tmp/a b.tex"));
}

} // namespace
} // namespace zkc
