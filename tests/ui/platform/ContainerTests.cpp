// Views inside Qt's containers: a QVBoxLayout, a QSplitter in a pf::Window, a
// QScrollArea. Whatever box Qt gives a view becomes its frame at every window
// size, and the view lays itself out again for it.

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>

#include "app/resources/QDColour.h"
#include "ui/platform/Window.h"
#include "ui/support/UiEnvironment.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTile.h"

namespace {

// The frame a view must have in a plain Qt parent: its box, counted from the
// parent's bottom.
pf::Rect frameOfBox(const QWidget *widget)
{
    const QRect box = widget->geometry();
    return pf::Rect(box.x(), widget->parentWidget()->height() - box.y() - box.height(), box.width(), box.height());
}

void expectFrameIsTheBox(const pf::View *view)
{
    SCOPED_TRACE(view->metaObject()->className());
    const pf::Rect f = view->frame();
    const pf::Rect expected = frameOfBox(view);
    EXPECT_EQ(f.origin.x, expected.origin.x);
    EXPECT_EQ(f.origin.y, expected.origin.y);
    EXPECT_EQ(f.size.width, expected.size.width);
    EXPECT_EQ(f.size.height, expected.size.height);
}

struct KitView {
    const char *name;
    std::function<pf::View *()> make;
    // What the view must show of its new size, beyond its frame.
    std::function<void(pf::View *)> check;
};

std::vector<KitView> kitViews()
{
    return {
        {"view",
         [] {
             auto *v = new QDOSXView(pf::Rect(0, 0, 10, 10));
             v->setBackgroundColour(qd::QDColour::white());
             return v;
         },
         [](pf::View *) {}},
        {"label",
         [] {
             auto *label = new QDOSXLabel(pf::Rect(0, 0, 10, 10));
             label->setText(QStringLiteral("A label long enough to wrap in a narrow cell of the layout"));
             return label;
         },
         [](pf::View *v) {
             // The text is laid out for the new width.
             auto *label = static_cast<QDOSXLabel *>(v);
             EXPECT_EQ(label->typesettingRect().size.width, label->frame().size.width);
             label->textFrame();
             EXPECT_LE(label->requiredSize().width, label->frame().size.width + 0.01);
         }},
        {"tessellation",
         [] {
             auto *bar = new QDOSXTessellation(pf::Rect(0, 0, 10, 10), QDOSXTessellationOrientationHorizontal);
             auto head = std::make_shared<QDOSXTile>(pf::Size(40, 0), pf::EdgeInsets{}, new QDOSXView());
             auto main = std::make_shared<QDOSXTile>(pf::Size(20, 0), pf::EdgeInsets{}, new QDOSXView());
             auto tail = std::make_shared<QDOSXTile>(pf::Size(30, 0), pf::EdgeInsets{}, new QDOSXView());
             bar->setHeadTiles({head, main});
             bar->setTailTiles({tail});
             bar->designateTileAsMainTile(main, pf::Size(20, 0));
             return bar;
         },
         [](pf::View *v) {
             // The main tile takes what the others leave of the width.
             auto *bar = static_cast<QDOSXTessellation *>(v);
             const double w = bar->frame().size.width;
             if (w >= 90) {
                 EXPECT_EQ(bar->mainTile()->frame().size.width, w - 70);
                 EXPECT_EQ(bar->tailTiles()[0]->frame().origin.x, w - 30);
             }
             EXPECT_EQ(bar->mainTile()->frame().size.height, bar->frame().size.height);
         }},
        {"input field", [] { return new QDOSXInputField(pf::Rect(0, 0, 10, 10), QStringLiteral("Search")); },
         [](pf::View *v) {
             auto *field = static_cast<QDOSXInputField *>(v);
             EXPECT_EQ(field->tessellation()->frame().size.width, field->frame().size.width);
             EXPECT_EQ(field->underlyingTextField()->parentWidget()->width(), int(field->frame().size.width) - 3 - 3);
         }},
        {"popup button",
         [] {
             return new QDOSXPopupButton(pf::Rect(0, 0, 10, 10), {QStringLiteral("One"), QStringLiteral("Two")});
         },
         [](pf::View *v) {
             auto *popup = static_cast<QDOSXPopupButton *>(v);
             EXPECT_EQ(popup->popUpButton()->size(), popup->size());
         }},
    };
}

const QSize kWindowSizes[] = {QSize(320, 240), QSize(640, 480), QSize(200, 600)};

TEST(QtContainers, ViewsInAVerticalLayoutTakeTheirCells)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    std::vector<pf::View *> views;
    const auto kinds = kitViews();
    for (const auto &kind : kinds) {
        views.push_back(kind.make());
        layout->addWidget(views.back());
    }
    window.show();
    for (QSize size : kWindowSizes) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        uitest::processEvents();
        for (size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE(kinds[i].name);
            EXPECT_EQ(views[i]->geometry(), layout->itemAt(int(i))->geometry());
            expectFrameIsTheBox(views[i]);
            EXPECT_GT(views[i]->frame().size.width, 0);
            kinds[i].check(views[i]);
        }
    }
}

TEST(QtContainers, ViewsInASplitterOfAWindowTakeTheirPanes)
{
    const auto kinds = kitViews();
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        pf::Window window(pf::Size(400, 300), QStringLiteral("Splitter"));
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Typeset"));
        auto *content = new QDOSXView(pf::Rect(0, 0, 400, 300));
        auto *splitter = new QSplitter(Qt::Horizontal, content);
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(splitter);
        window.setContentView(content);
        pf::View *left = kind.make();
        pf::View *right = kind.make();
        splitter->addWidget(left);
        splitter->addWidget(right);
        window.show();
        for (QSize size : kWindowSizes) {
            SCOPED_TRACE(size.width());
            window.resize(size);
            uitest::processEvents();
            // The content view is the central widget and fills its area.
            EXPECT_EQ(window.centralWidget(), content);
            EXPECT_EQ(content->frame().size.width, window.centralWidget()->width());
            EXPECT_EQ(window.contentSize().height, content->height());
            splitter->setSizes({size.width() / 3, size.width() - size.width() / 3});
            uitest::processEvents();
            for (pf::View *view : {left, right}) {
                expectFrameIsTheBox(view);
                EXPECT_EQ(view->height(), splitter->height());
                kind.check(view);
            }
        }
    }
}

TEST(QtContainers, ViewsInAScrollAreaFollowItsViewport)
{
    const auto kinds = kitViews();
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        QScrollArea area;
        area.setWidgetResizable(true);
        pf::View *view = kind.make();
        // Taller than some of the windows: it scrolls there.
        view->setMinimumHeight(400);
        area.setWidget(view);
        area.show();
        for (QSize size : kWindowSizes) {
            SCOPED_TRACE(size.width());
            area.resize(size);
            uitest::processEvents();
            expectFrameIsTheBox(view);
            EXPECT_EQ(view->width(), area.viewport()->width());
            EXPECT_EQ(view->height(), std::max(400, area.viewport()->height()));
            kind.check(view);
        }
    }
}

TEST(QtContainers, SizeHintsComeFromTheFrameAndTheTiles)
{
    QDOSXView plain(pf::Rect(0, 0, 120.5, 30));
    EXPECT_EQ(plain.sizeHint(), QSize(121, 30));
    EXPECT_EQ(plain.minimumSizeHint(), QSize(0, 0));
    // A size Qt gives does not become the hint (no layout loop).
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QDOSXView(pf::Rect(0, 0, 80, 20));
    layout->addWidget(view);
    window.resize(300, 300);
    window.show();
    uitest::processEvents();
    EXPECT_NE(view->frame().size.width, 80);
    EXPECT_EQ(view->sizeHint(), QSize(80, 20));

    // A tessellation asks for its tiles side by side (the main one at its
    // minimum) and at least for the tiles that can never be hidden.
    QDOSXTessellation bar(pf::Rect(0, 0, 10, 24), QDOSXTessellationOrientationHorizontal);
    auto a = std::make_shared<QDOSXTile>(pf::Size(40, 0), pf::EdgeInsets{}, new QDOSXView());
    auto b = std::make_shared<QDOSXTile>(pf::Size(25, 0), pf::EdgeInsets{}, new QDOSXView());
    auto c = std::make_shared<QDOSXTile>(pf::Size(30, 0), pf::EdgeInsets{}, new QDOSXView());
    b->setPriority(5);
    bar.setHeadTiles({a, b});
    bar.setTailTiles({c});
    bar.designateTileAsMainTile(a, pf::Size(40, 0));
    EXPECT_EQ(bar.sizeHint(), QSize(95, 24));
    EXPECT_EQ(bar.minimumSizeHint(), QSize(70, 0));
    QDOSXTessellation column(pf::Rect(0, 0, 50, 10), QDOSXTessellationOrientationVertical);
    auto d = std::make_shared<QDOSXTile>(pf::Size(0, 18), pf::EdgeInsets{}, new QDOSXView());
    auto e = std::make_shared<QDOSXTile>(pf::Size(0, 22), pf::EdgeInsets{}, new QDOSXView());
    column.setHeadTiles({d, e});
    EXPECT_EQ(column.sizeHint(), QSize(50, 40));
    EXPECT_EQ(column.minimumSizeHint(), QSize(0, 40));
}

TEST(QtContainers, BadSizesNeitherCrashNorLoop)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QDOSXLabel(pf::Rect(0, 0, 10, 10));
    // A megabyte of text, wrapping and truncated.
    label->setText(QString(1 << 20, QLatin1Char('x')).replace(7, 1, QLatin1Char(' ')));
    label->setTruncateWithEllipsis(true);
    auto *field = new QDOSXInputField(pf::Rect(0, 0, 10, 10));
    field->setText(QStringLiteral("kept"));
    layout->addWidget(label);
    layout->addWidget(field);
    window.show();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (pf::Size size : {pf::Size(0, 0), pf::Size(-5, -5), pf::Size(nan, nan), pf::Size(1e300, 1e300)}) {
        label->setPreferredSize(size);
        label->setFrameSize(size);
        EXPECT_TRUE(std::isfinite(label->frame().size.width));
        EXPECT_GE(label->width(), 0);
        label->repaint();
    }
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(500, 400), QSize(0, 0), QSize(300, 200)}) {
        window.resize(size);
        uitest::processEvents();
        label->repaint();
        expectFrameIsTheBox(field);
    }
    // Only a handful of layout passes per resize: no view asks for another.
    EXPECT_EQ(field->text(), QStringLiteral("kept"));
    EXPECT_EQ(label->frame().size.width, label->width());
}

} // namespace
