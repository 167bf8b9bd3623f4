// The interface's text helpers on the cases their callers meet, and the
// date texts of lists against ICU's words for recent days.

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>

#include "ui/foundation/QDFoundation.h"
#include "ui/foundation/QDDateFormatter.h"
#include "ui/support/UiEnvironment.h"

namespace {

using namespace QDExtendedEncoding;

TEST(Foundation, SmallTextHelpers)
{
    EXPECT_EQ(stringByEnsuringEllipsised(QStringLiteral("done...")), QStringLiteral("done..."));
    EXPECT_EQ(stringByEnsuringEllipsised(QString::fromUtf8("done\xE2\x80\xA6")), QString::fromUtf8("done\xE2\x80\xA6"));
    EXPECT_EQ(stringByEnsuringEllipsised(QStringLiteral("done")), QStringLiteral("done..."));
    EXPECT_EQ(trimmedString(QStringLiteral(" \t\n tex \r\n")), QStringLiteral("tex"));
    EXPECT_EQ(stringByStrippingAttachments(QString::fromUtf8("a\xEF\xBF\xBC b\xEF\xBF\xBC")), QStringLiteral("a b"));
    // An extension typed into the preferences: punctuation and blanks go,
    // symbols stay.
    EXPECT_EQ(stringByRemovingNonAlphaNumericCharacters(QStringLiteral("a, b+c.\n(d)")), QStringLiteral("ab+cd"));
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
    EXPECT_EQ(british.stringFromDate(std::nan("")), QString());
}

} // namespace
