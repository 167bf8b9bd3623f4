// The kit follows the desktop: a palette switch recolours the wrapped Qt
// fields at once (keeping their text and secure echo), and a desktop font
// change reaches labels and fields, measured against QFontMetricsF.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/Palette.h"
#include "ui/platform/Graphics.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXTextField.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/widgets/QDOSXLabel.h"
#include "support/MissingOracle.h"

namespace {

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The colour seen when `top` is laid over `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Appearance, FieldsTakeTheNewPaletteAndKeepTheirText)
{
    QDOSXView window(pf::Rect(0, 0, 300, 120));
    auto *plain = new QDOSXInputField(pf::Rect(10, 80, 200, 24), QStringLiteral("Search"));
    auto *secure = new QDOSXInputField(pf::Rect(10, 50, 200, 24), QString(), true);
    auto *shown = new QDOSXTextField(pf::Rect(10, 10, 200, 30));
    for (pf::View *view : std::initializer_list<pf::View *>{plain, secure, shown}) {
        window.addSubview(view);
    }
    plain->setText(QStringLiteral("draft.tex"));
    secure->setText(QStringLiteral("secret"));
    shown->setText(QStringLiteral("Read only"));
    window.show();
    const QPalette light = QApplication::palette();
    for (const QPalette &palette : {uitest::darkPalette(), light}) {
        uitest::ScopedPalette scoped(palette);
        uitest::processEvents();
        const QColor background = pf::qColorFromColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
        EXPECT_EQ(background.rgb(), palette.color(QPalette::Base).rgb());
        for (QDOSXInputField *field : {plain, secure}) {
            const QColor text = field->underlyingTextField()->palette().color(QPalette::Active, QPalette::Text);
            EXPECT_GE(contrast(over(text, background), background), 4.5)
                << text.name(QColor::HexArgb).toStdString() << " on " << background.name().toStdString();
        }
        const QColor label = shown->underlyingTextField()->palette().color(QPalette::Active, QPalette::WindowText);
        EXPECT_GE(contrast(over(label, palette.color(QPalette::Window)), palette.color(QPalette::Window)), 4.5);
        EXPECT_EQ(plain->text(), QStringLiteral("draft.tex"));
        EXPECT_EQ(secure->text(), QStringLiteral("secret"));
        EXPECT_EQ(secure->underlyingTextField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(shown->text(), QStringLiteral("Read only"));
    }
}

// Switches the palette from inside its own drawing, once.
class SwitchingView : public QDOSXView {
public:
    using QDOSXView::QDOSXView;
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirty) override
    {
        QDOSXView::drawRect(context, dirty);
        if (!switched) {
            switched = true;
            QApplication::setPalette(uitest::darkPalette());
        }
    }
    bool switched = false;
};

TEST(Appearance, APaletteChangeDuringAPaintIsTakenLater)
{
    const QPalette before = QApplication::palette();
    SwitchingView view(pf::Rect(0, 0, 100, 40));
    view.setBackgroundColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
    auto *field = new QDOSXInputField(pf::Rect(0, 0, 100, 24));
    view.addSubview(field);
    view.show();
    view.repaint();
    uitest::processEvents();
    EXPECT_TRUE(view.switched);
    EXPECT_TRUE(qd::platform::paletteProvider()->appearance() == qd::platform::Appearance::DarkAqua);
    const QImage picture = view.grab().toImage();
    EXPECT_EQ(picture.pixelColor(50, 5).rgb(), uitest::darkPalette().color(QPalette::Base).rgb());
    QApplication::setPalette(before);
    uitest::processEvents();
}

TEST(Appearance, DesktopFontsReachLabelsAndFields)
{
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Serif"))) {
        ZK_MISSING_ORACLE() << "DejaVu Serif is not installed";
    }
    QDOSXLabel label(pf::Rect(0, 0, 400, 40));
    label.setMultiline(false);
    const QString text = QStringLiteral("Typesetting finished in 1.2 s");
    label.setText(text);
    QDOSXInputField field(pf::Rect(0, 0, 200, 24));
    QDOSXPopupButton popup(pf::Rect(0, 0, 120, 24), {QStringLiteral("One")});
    for (double points : {14.0, 9.0}) {
        SCOPED_TRACE(points);
        uitest::ScopedFont scoped(QFont(QStringLiteral("DejaVu Serif"), int(points)));
        uitest::processEvents();
        // The kit's standard size is the desktop's; the others in proportion.
        const QFont standard = pf::qFontFromFont(qd::InterfaceStyle::shared()->standardFont());
        EXPECT_EQ(standard.family(), QStringLiteral("DejaVu Serif"));
        EXPECT_DOUBLE_EQ(standard.pointSizeF(), points);
        const QFont small = pf::qFontFromFont(label.font());
        EXPECT_DOUBLE_EQ(small.pointSizeF(), points * label.font()->pointSize() / pf::kStandardPointSize);
        label.textFrame();
        EXPECT_NEAR(label.requiredSize().width, QFontMetricsF(small).horizontalAdvance(text), 0.5);
        EXPECT_EQ(field.underlyingTextField()->font().family(), QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(popup.popUpButton()->font().family(), QStringLiteral("DejaVu Serif"));
    }
    // "Menlo" is the desktop's fixed-pitch font.
    const QFont menlo = pf::qFontFromFont(qd::Font::create(zkc::String("Menlo"), 12));
    EXPECT_EQ(menlo.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_TRUE(QFontInfo(menlo).fixedPitch());
}

} // namespace
