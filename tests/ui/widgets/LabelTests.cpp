// Labels: truncation with "..." (the same result as shortening one character
// at a time, never splitting a character), the layout cache, vertical
// placement, white-out, and the application's text widths against Qt's.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>

#include <chrono>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXAttributedLabel.h"
#include "ui/widgets/QDOSXClickableLabel.h"

namespace {

// Shortening as a reader expects it, done the slow way: drop one whole
// character at a time from the end (after taking off a trailing "...") and
// put "..." there, until the text fits; nothing when not even "..." fits.
QString slowTruncation(const pf::AttributedString &string, double width, double height)
{
    auto fits = [&](const QString &text) { return pf::TextFrame(string.withText(text), width, height).fitsWhole(); };
    if (fits(string.text)) {
        return string.text;
    }
    QString stem = string.text;
    if (stem.endsWith(QStringLiteral("..."))) {
        stem.chop(3);
    }
    while (!stem.isEmpty()) {
        int cut =
            stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() && stem.at(stem.size() - 2).isHighSurrogate()
                ? 2
                : 1;
        stem.chop(cut);
        if (fits(stem + QStringLiteral("..."))) {
            return stem + QStringLiteral("...");
        }
    }
    return QString();
}

struct TruncationCase {
    const char *name;
    QString text;
    double width, height;
};

TEST(Label, TruncationKeepsTheLongestFittingPrefixWithAnEllipsis)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const TruncationCase cases[] = {
        {"fits", QStringLiteral("Short"), 200, 20},
        {"one line", QStringLiteral("A rather long title that will not fit on one line"), 120, 14},
        {"two lines", QStringLiteral("A rather long title that will not fit on two lines of this label either"), 120,
         28},
        {"ends in an ellipsis", QStringLiteral("Already shortened text..."), 60, 14},
        {"only an ellipsis that does not fit", QStringLiteral("..."), 2, 14},
        {"too narrow for anything", QStringLiteral("Nothing fits here"), 3, 14},
        {"too low for a line", QStringLiteral("Nothing fits here"), 200, 3},
        {"characters outside the BMP", emoji.repeated(30), 60, 14},
        {"mixed", QStringLiteral("ab") + emoji + QStringLiteral("cd") + emoji.repeated(10), 40, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDOSXLabel label(pf::Rect(0, 0, c.width, c.height));
        label.setTruncateWithEllipsis(true);
        label.setText(c.text);
        const QString shown = label.textFramesetter().text;
        EXPECT_EQ(shown, slowTruncation(label.adjustedDisplayString(), c.width, c.height));
        for (int i = 0; i < shown.size(); ++i) {
            if (shown.at(i).isHighSurrogate()) {
                ASSERT_TRUE(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) << "split at " << i;
                ++i;
            } else {
                ASSERT_FALSE(shown.at(i).isLowSurrogate()) << "split at " << i;
            }
        }
        // What is shown fits whole.
        EXPECT_EQ(label.fittedLength(), shown.size());
    }
}

// Characters outside the BMP among narrow and wide ones, at every width from
// nothing to the whole text, on one and on two lines: no width splits a
// pair, and each shows what shortening a character at a time shows.
TEST(Label, TruncationNeverSplitsACharacterAtAnyWidth)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    const QString text = QStringLiteral("a") + emoji + QStringLiteral("iW") + emoji + emoji + QStringLiteral("l.") +
                         clef + QStringLiteral("mm") + emoji + QStringLiteral("i") + clef + clef + emoji;
    QDOSXLabel whole(pf::Rect(0, 0, 2000, 14));
    whole.setText(text);
    whole.textFrame();
    const int widest = int(whole.requiredSize().width) + 2;
    ASSERT_GT(widest, 20);
    int shortened = 0;
    for (double height : {14.0, 28.0}) {
        for (int width = 1; width <= widest; ++width) {
            QDOSXLabel label(pf::Rect(0, 0, width, height));
            label.setTruncateWithEllipsis(true);
            label.setText(text);
            const QString shown = label.textFramesetter().text;
            for (int i = 0; i < shown.size(); ++i) {
                if (shown.at(i).isHighSurrogate()) {
                    ASSERT_TRUE(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate())
                        << "width " << width << ", height " << height << ": split at " << i;
                    ++i;
                } else {
                    ASSERT_FALSE(shown.at(i).isLowSurrogate())
                        << "width " << width << ", height " << height << ": split at " << i;
                }
            }
            ASSERT_EQ(shown, slowTruncation(label.adjustedDisplayString(), width, height))
                << "width " << width << ", height " << height;
            shortened += shown != text;
        }
    }
    EXPECT_GT(shortened, widest / 2); // most widths shorten the text
}

TEST(Label, ALabelAsHighAsTheApplicationsLineHeightHoldsOneLine)
{
    for (double size : {11.0, 12.0, 13.0, 18.0}) {
        auto font = qd::Font::systemFont(size);
        QDOSXLabel label(pf::Rect(0, 0, 300, font->lineHeight()));
        label.setFont(font);
        label.setTruncateWithEllipsis(true);
        label.setText(QStringLiteral("One line"));
        EXPECT_EQ(label.textFramesetter().text, QStringLiteral("One line")) << size;
        label.textFrame();
        EXPECT_NEAR(label.requiredSize().width, font->widthOfString(zkc::String("One line")), 0.5) << size;
    }
}

// A one-line label lower than its font's line (a larger desktop font in a
// badge of fixed height) still draws its text, centred and clipped at most;
// a label of several lines that low shows no line, as before.
TEST(Label, AOneLineLabelLowerThanItsLineStillDrawsItsText)
{
    for (double size : {11.0, 13.0, 18.0}) {
        SCOPED_TRACE(size);
        auto font = qd::Font::systemFont(size);
        const double low = std::floor(font->lineHeight() * 0.8);
        QDOSXLabel label(pf::Rect(0, 0, 300, low));
        label.setFont(font);
        label.setMultiline(false);
        label.setTruncateWithEllipsis(true);
        label.setText(QStringLiteral("LIVE"));
        EXPECT_EQ(label.textFramesetter().text, QStringLiteral("LIVE"));
        ASSERT_NE(label.textFrame(), nullptr);
        EXPECT_EQ(label.textFrame()->lineCount(), 1);
        // Ink where the text is drawn.
        label.resize(300, int(low));
        const QImage picture = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb ground = picture.pixel(picture.width() - 1, 0);
        int ink = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                ink += picture.pixel(x, y) != ground;
            }
        }
        EXPECT_GT(ink, 20);

        QDOSXLabel lines(pf::Rect(0, 0, 300, low));
        lines.setFont(font);
        lines.setTruncateWithEllipsis(true);
        lines.setText(QStringLiteral("LIVE"));
        EXPECT_TRUE(lines.textFramesetter().text.isEmpty());
    }
}

TEST(Label, AMegabyteOfTextIsShortenedWithoutDelay)
{
    QString huge;
    huge.reserve(1 << 20);
    while (huge.size() < (1 << 20)) {
        huge += QStringLiteral("All work and no play makes a long label. ");
    }
    QDOSXLabel label(pf::Rect(0, 0, 200, 14));
    label.setTruncateWithEllipsis(true);
    auto started = std::chrono::steady_clock::now();
    label.setText(huge);
    const QString shown = label.textFramesetter().text;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
    EXPECT_LT(shown.size(), 100);
    EXPECT_TRUE(huge.startsWith(shown.left(shown.size() - 3)));
    // A character at a time would lay the text out a million times.
    EXPECT_LT(seconds, 60.0);
    // Without truncation it is laid out once and drawn clipped.
    QDOSXLabel plain(pf::Rect(0, 0, 200, 40));
    plain.setText(huge);
    plain.grab();
    const double spacing = QFontMetricsF(pf::qFontFromFont(plain.font())).lineSpacing();
    EXPECT_EQ(plain.textFrame()->lineCount(), int(40 / spacing));
}

TEST(Label, LayoutIsCachedUntilSomethingThatMattersChanges)
{
    QDOSXLabel label(pf::Rect(0, 0, 100, 20));
    label.setText(QStringLiteral("Cached"));
    label.grab();
    const long long built = label.framesetterBuilds();
    EXPECT_EQ(built, 1);
    label.setText(QStringLiteral("Cached")); // the same text: nothing
    label.setVerticalAlignment(0);           // redraws with the cached frame
    label.setHorizontalPadding(0);
    label.grab();
    EXPECT_EQ(label.framesetterBuilds(), built);
    label.setFont(label.font()); // a font always rebuilds
    label.grab();
    EXPECT_EQ(label.framesetterBuilds(), built + 1);
    label.setFrameOrigin(pf::Point(1, 0)); // a move alone drops the frame too
    label.grab();
    EXPECT_EQ(label.framesetterBuilds(), built + 2);
    label.setTextColour(qd::QDColour::withRGBA(1, 0, 0, 1));
    label.setTextColour(qd::QDColour::withRGBA(1, 0, 0, 1)); // equal: nothing more
    label.grab();
    EXPECT_EQ(label.framesetterBuilds(), built + 3);
}

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Rows (from the top) that hold a pixel darker than mid-grey.
std::pair<int, int> inkedRows(const QImage &image)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0) {
                    first = y;
                }
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST(Label, TextIsCentredVerticallyOrSetAgainstTheTop)
{
    QDOSXLabel label(pf::Rect(0, 0, 120, 60));
    label.setTextColour(qd::QDColour::black());
    label.setFont(qd::Font::systemFont(20));
    label.setText(QStringLiteral("Hxg"));
    // The application's own measure of a line, by which owners size labels.
    const double lineHeight = qd::Font::systemFont(20)->lineHeight();

    auto [top, bottom] = inkedRows(render(label));
    const double lineTop = std::round(0.5 * (60 - lineHeight));
    // The ink of "Hxg" lies within the centred line box.
    EXPECT_GE(top, lineTop - 1);
    EXPECT_LE(bottom, lineTop + lineHeight + 1);
    EXPECT_NEAR(label.requiredSize().height, lineHeight, 0.5);

    label.setVerticalAlignment(0);
    auto [topTop, bottomTop] = inkedRows(render(label));
    EXPECT_GE(topTop, 0);
    EXPECT_LE(bottomTop, lineHeight + 1);
    EXPECT_LT(topTop, top);
    EXPECT_EQ(label.verticalAlignment(), 0);
}

TEST(Label, WhiteoutDrawsEveryCharacterWhite)
{
    QDOSXAttributedLabel label(pf::Rect(0, 0, 120, 30));
    label.setBackgroundColour(qd::QDColour::black());
    pf::AttributedString string;
    string.text = QStringLiteral("Red and blue");
    string.font = pf::qFontFromFont(qd::Font::systemFont(16));
    QTextLayout::FormatRange red{0, 3, {}}, blue{8, 4, {}};
    red.format.setForeground(QColor(255, 0, 0));
    blue.format.setForeground(QColor(0, 0, 255));
    string.formats = {red, blue};
    label.setAttributedString(string);

    auto colouredPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QRgb p = image.pixel(x, y);
                count += (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(colouredPixels(render(label)), 10);
    label.setWhiteout(true);
    QImage white = render(label);
    EXPECT_EQ(colouredPixels(white), 0);
    EXPECT_EQ(inkedRows(white).first, 0); // the black background stays
    label.setWhiteout(false);
    EXPECT_GT(colouredPixels(render(label)), 10);

    // A nil string draws nothing but the background.
    label.setAttributedString(std::nullopt);
    label.setBackgroundColour(nullptr);
    EXPECT_EQ(inkedRows(render(label)).first, -1);
}

TEST(Label, ApplicationWidthsAgreeWithQtWithinHalfAPoint)
{
    const char *texts[] = {"",
                           "i",
                           "Typeset",
                           "The quick brown fox jumps over the lazy dog",
                           "WAVE AVA 1234567890",
                           "Ünïcödé façade",
                           "∑ x² ≤ ∞",
                           "(parenthesised) [bracketed] {braced}"};
    for (double size : {11.0, 12.0, 13.0, 20.0}) {
        auto font = qd::Font::systemFont(size);
        const QFontMetricsF metrics(pf::qFontFromFont(font));
        for (const char *text : texts) {
            const QString q = QString::fromUtf8(text);
            EXPECT_NEAR(font->widthOfString(zkc::String(text)), metrics.horizontalAdvance(q), 0.5)
                << '"' << text << "\" at " << size;
        }
    }
    // "Menlo" stands for the monospaced face.
    auto menlo = qd::Font::create(zkc::String("Menlo"), 12);
    const QFontMetricsF mono(pf::qFontFromFont(menlo));
    EXPECT_DOUBLE_EQ(mono.horizontalAdvance(QStringLiteral("iiii")), mono.horizontalAdvance(QStringLiteral("MMMM")));
}

TEST(Label, AccessibleAsStaticTextNamedByItsTextWithItAsValue)
{
    QDOSXLabel label(pf::Rect(0, 0, 100, 20));
    label.setText(QStringLiteral("Ready"));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    // Readers call it by its text; the kind of view is its identifier.
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Ready"));
    EXPECT_EQ(label.accessibilityIdentifier(), QStringLiteral("Marqel Label Field"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("Ready"));
    label.setText(QString()); // nil becomes the empty text
    EXPECT_EQ(label.text(), QString(""));
    EXPECT_EQ(face->text(QAccessible::Value), QString());

    QDOSXClickableLabel link(pf::Rect(0, 0, 100, 20));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&link)->role(), QAccessible::Button);
}

} // namespace
