// Text helpers against outside oracles: python3's str.splitlines for lines,
// urllib.parse for URL encoding, the published FNV-1 vectors.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ui/foundation/QDFoundation.h"
#include "ui/support/UiEnvironment.h"

namespace {

using namespace QDExtendedEncoding;

TEST(Foundation, FnvHashMatchesThePublishedVectors)
{
    // FNV-1, 32 bits: the reference values of the algorithm's authors.
    struct Case {
        const char *text;
        uint32_t hash;
    } cases[] = {
        {"", 0x811c9dc5u}, {"a", 0x050c5d7eu}, {"ab", 0x70772d38u}, {"foobar", 0x31f0b262u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fnvHash(QString::fromUtf8(c.text)), c.hash) << c.text;
    }
    // Over code points: a character outside the BMP counts once, as its value.
    uint32_t h = 0x811c9dc5u;
    h = (h * 0x01000193u) ^ 0x1F600u;
    EXPECT_EQ(fnvHash(QString::fromUtf8("\xF0\x9F\x98\x80")), h);
    // A lone high surrogate at the end is not hashed.
    EXPECT_EQ(fnvHash(QStringLiteral("a") + QChar(0xD83D)), 0x050c5d7eu);
}

TEST(Foundation, LinesAgreeWithPython)
{
    const QStringList texts = {
        QStringLiteral(""), QStringLiteral("ab"), QStringLiteral("ab\r\ncd\nef"), QStringLiteral("ab\n"),
        QStringLiteral("\r\r\n\n"), QStringLiteral("one\rtwo\r"), QStringLiteral("x\n\ny"),
    };
    QJsonArray input;
    for (const QString &t : texts) {
        input.append(t);
    }
    // Python's splitlines(keepends=True) breaks at more characters than LF
    // and CR; these texts hold no others. A text ending in a break has one
    // more (empty) line here than python lists.
    const QByteArray script =
        "import json,sys\n"
        "for t in json.load(sys.stdin):\n"
        "    parts = t.splitlines(True)\n"
        "    if t == '' or t.endswith(('\\n', '\\r')): parts.append('')\n"
        "    print(json.dumps(parts))\n";
    auto output = uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)},
                                    QJsonDocument(input).toJson());
    ZK_ORACLE_OR_SKIP(output, "python3");
    const QList<QByteArray> rows = output->trimmed().split('\n');
    ASSERT_EQ(rows.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        const QString &text = texts[i];
        SCOPED_TRACE(QString(text).replace('\r', "\\r").replace('\n', "\\n").toStdString());
        const QJsonArray lines = QJsonDocument::fromJson(rows[i]).array();
        ASSERT_EQ(numberOfLines(text), lines.size());
        long long location = 0;
        for (int n = 0; n < lines.size(); ++n) {
            const long long length = lines[n].toString().size();
            EXPECT_EQ(rangeOfLine(text, n), (LineRange{location, length})) << "line " << n;
            for (long long index = location; index < location + length; ++index) {
                EXPECT_EQ(lineForIndex(text, index), n) << "index " << index;
            }
            location += length;
        }
        EXPECT_EQ(lineForIndex(text, text.size()), lines.size() - 1);
        EXPECT_EQ(rangeOfLine(text, lines.size()).location, kNotFound);
        EXPECT_EQ(lineForIndex(text, text.size() + 1), kNotFound);
        EXPECT_EQ(lineForIndex(text, -1), kNotFound);
    }
}

TEST(Foundation, UrlEncodingAgreesWithPython)
{
    const QStringList texts = {
        QStringLiteral("plain"), QStringLiteral("a b&c=d"), QString::fromUtf8("caf\xC3\xA9"),
        QStringLiteral("~-_.!*'();:@+$,/?#[]"), QString::fromUtf8("\xF0\x9F\x98\x80 \xE2\x88\x91"), QString(),
    };
    QJsonArray input;
    for (const QString &t : texts) {
        input.append(t);
    }
    const QByteArray script = "import json,sys,urllib.parse as u\n"
                              "for t in json.load(sys.stdin):\n"
                              "    print(json.dumps([u.quote_plus(t, safe='~'), u.quote(t, safe='~')]))\n";
    auto output = uitest::runOracle(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)},
                                    QJsonDocument(input).toJson());
    ZK_ORACLE_OR_SKIP(output, "python3");
    const QList<QByteArray> rows = output->trimmed().split('\n');
    ASSERT_EQ(rows.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        const QJsonArray pair = QJsonDocument::fromJson(rows[i]).array();
        EXPECT_EQ(qdURLEncodeWithPluses(texts[i], true), pair[0].toString()) << texts[i].toStdString();
        EXPECT_EQ(qdURLEncodeWithPluses(texts[i], false), pair[1].toString()) << texts[i].toStdString();
    }
    EXPECT_EQ(correctlyURLEncodedStringPlusSpaces(QString::fromUtf8("a \xC3\xA9&")), QStringLiteral("a+%C3%A9%26"));
}

TEST(Foundation, SmallTextHelpers)
{
    EXPECT_EQ(stringByEnsuringEllipsised(QStringLiteral("done...")), QStringLiteral("done..."));
    EXPECT_EQ(stringByEnsuringEllipsised(QString::fromUtf8("done\xE2\x80\xA6")), QString::fromUtf8("done\xE2\x80\xA6"));
    EXPECT_EQ(stringByEnsuringEllipsised(QStringLiteral("done")), QStringLiteral("done..."));
    EXPECT_EQ(stringByStrippingTrailingSlashes(QStringLiteral("a//")), QStringLiteral("a/"));
    EXPECT_EQ(stringByStrippingOuterSlashes(QStringLiteral("/a/")), QStringLiteral("a"));
    EXPECT_EQ(ZKBridge::encodeAsHex(QByteArray("\x0a\xff", 2)), QStringLiteral("0aff"));
    EXPECT_EQ(ZKBridge::encodeAsHex(QByteArray()), QString(""));
    EXPECT_EQ(leadingWhitespace(QStringLiteral(" \t x ")), QStringLiteral(" \t "));
    EXPECT_EQ(lastLine(QStringLiteral("a\nb\r\nlast")), QStringLiteral("last"));
    EXPECT_EQ(commaSeparatedComponents(QStringLiteral("a, b,,c\nd ")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_FALSE(containsNonASCIIChars(QString()));
    EXPECT_TRUE(containsNonASCIIChars(QString::fromUtf8("\xC3\xA9")));
    const QString first = QDUtils::dummyMarqelNotificationName();
    const QString second = QDUtils::dummyMarqelNotificationName();
    EXPECT_TRUE(first.startsWith(QStringLiteral("dummyMarqelNotification-")));
    EXPECT_NE(first, second);
}

TEST(Foundation, CharacterSetsAndUnions)
{
    EXPECT_EQ(stringByRemovingNonAlphaNumericCharacters(QStringLiteral("a, b+c.\n(d)")), QStringLiteral("ab+cd"));
    EXPECT_EQ(stringByKeepingOnlyCharactersIn(QStringLiteral("a1b2c3"), QStringLiteral("0123456789")),
              QStringLiteral("123"));
    EXPECT_EQ(stringByStrippingCharactersIn(QStringLiteral("a1b2c3"), QStringLiteral("0123456789")),
              QStringLiteral("abc"));
    EXPECT_TRUE(containsCharactersFromCharacterSet(QStringLiteral("abc"), QStringLiteral("xc")));
    EXPECT_FALSE(containsCharactersFromCharacterSet(QStringLiteral("abc"), QStringLiteral("xyz")));
    QStringList list{QStringLiteral("a"), QStringLiteral("b")};
    QDUtils::unionObjects(list, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("c")});
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(ZKDate::defaultDateFormatterString(0).contains(QStringLiteral("1970")) ||
                ZKDate::defaultDateFormatterString(0).contains(QStringLiteral("1969")));
}

TEST(Foundation, ExtendedEncodingsRoundTripAndRefuse)
{
    const uint32_t kUTF8 = 0x08000100, kLatin1 = 0x0201, kMacRoman = 0;
    auto latin = dataUsingExtendedEncoding(QString::fromUtf8("caf\xC3\xA9"), kLatin1);
    ASSERT_TRUE(latin);
    EXPECT_EQ(*latin, QByteArray("caf\xe9"));
    EXPECT_FALSE(dataUsingExtendedEncoding(QString::fromUtf8("\xE2\x88\x91"), kLatin1)); // no loss byte
    auto roman = dataUsingExtendedEncoding(QString::fromUtf8("\xC3\xA9"), kMacRoman);
    ASSERT_TRUE(roman);
    EXPECT_EQ(*roman, QByteArray("\x8e"));
    EXPECT_EQ(stringWithDataExtendedEncoding(QByteArray("\x8e"), kMacRoman), QString::fromUtf8("\xC3\xA9"));
    EXPECT_FALSE(stringWithDataExtendedEncoding(QByteArray("\xff\xfe\xfd"), kUTF8));

    // Files: written atomically in the encoding, read back; a missing file
    // fills the error, undecodable bytes do not.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("latin.tex"));
    EXPECT_TRUE(writeToFileExtendedEncoding(QString::fromUtf8("\xC3\xA9t\xC3\xA9"), path, true, kLatin1));
    EXPECT_FALSE(writeToFileExtendedEncoding(QString::fromUtf8("\xE2\x88\x91"), path, true, kLatin1));
    QString error;
    EXPECT_EQ(stringWithContentsOfFileExtendedEncoding(path, kLatin1, &error), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(stringWithContentsOfFileExtendedEncoding(path, kUTF8, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(stringWithContentsOfFileExtendedEncoding(folder.filePath(QStringLiteral("missing")), kUTF8, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Foundation, DatesUseRelativeWordsOrOnBeforeAnAbsoluteDate)
{
    const double now = QDateTime::currentSecsSinceEpoch();
    QDDateFormatter british(false, "en_GB");
    EXPECT_EQ(british.stringFromDate(now), QStringLiteral("Today"));
    EXPECT_EQ(british.stringFromDate(now - 86400), QStringLiteral("Yesterday"));
    // 14 Mar 2021 in British order begins with a digit.
    EXPECT_EQ(british.stringFromTimestamp(1615723200), QStringLiteral("on 14 Mar 2021"));
    QDDateFormatter american(false, "en_US");
    EXPECT_EQ(american.stringFromTimestamp(1615723200), QStringLiteral("Mar 14, 2021"));
    EXPECT_EQ(daysSinceDate(now - 36 * 3600), 1);
    EXPECT_EQ(daysSinceDate(now + 36 * 3600), -1);
    EXPECT_EQ(british.stringFromDate(std::nan("")), QString());
}

} // namespace
