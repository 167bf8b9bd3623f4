// Pictures of the sampler for the eye (build/ui-screenshots): the filter
// field in its states and the kinds of cell, in the light and the dark
// palette; each is checked for being drawn at all.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "ui/platform/Application.h"
#include "ui/support/Screenshots.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/table/TableSampler.h"

namespace {

// How many distinct colours the picture has: a picture of only the
// background has one or two.
int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2) {
        for (int x = 0; x < rgb.width(); x += 2) {
            colours.insert(rgb.pixel(x, y));
        }
    }
    return colours.size();
}

TEST(TableScreenshots, FilterStatesAndCellKindsInLightAndDark)
{
    struct Appearance {
        const char *name;
        QPalette palette;
    };
    for (const Appearance &appearance :
         {Appearance{"light", QApplication::palette()}, Appearance{"dark", uitest::darkPalette()}}) {
        SCOPED_TRACE(appearance.name);
        uitest::ScopedPalette palette(appearance.palette);
        uitest::processEvents();
        tabletest::Sampler sampler(200);
        sampler.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sampler.window));
        // A selected badged row shows its emphasised colours.
        sampler.table->selectRow(sampler.table->rootRow()->childRows()[0]->childRows()[0]);
        struct State {
            const char *name;
            const char *text;
        };
        for (const State &state :
             {State{"new", nullptr}, State{"matches", "tex"}, State{"no-match", "zzzz"}, State{"cleared", ""}}) {
            QDOSXFilterField *field = sampler.bar->filterField();
            if (state.text) {
                field->underlyingTextField()->lineEdit()->setFocus();
                field->underlyingTextField()->setStringValue(QString::fromUtf8(state.text));
                field->filterTextChanged();
            }
            uitest::processEvents();
            const QString name =
                QStringLiteral("table-%1-%2").arg(QLatin1String(state.name), QLatin1String(appearance.name));
            const QString path = uitest::saveScreenshot(&sampler.window, name);
            ASSERT_FALSE(path.isEmpty());
            const QImage picture(path);
            EXPECT_GT(distinctColours(picture), 8) << name.toStdString();
            const QImage bar = sampler.bar->grab().toImage();
            EXPECT_GT(distinctColours(bar), 2) << name.toStdString();
        }
    }
}

} // namespace
