// On a real (virtual) X display: the sampler window's borders are one device
// pixel wide at every scale, as read back from its screenshots by python3;
// the views' names, roles, texts and press actions reach AT-SPI, and their
// changes reach the accessibility bridge.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Button.h"
#include "ui/platform/Window.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/Screenshots.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXTextField.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/widgets/QDOSXCheckbox.h"
#include "ui/widgets/QDOSXLabel.h"
#include "support/MissingOracle.h"
#include "ui/widgets/QDOSXClickableView.h"

namespace {

using uitest::script;
using uitest::systemPython;

struct Box {
    const char *name;
    pf::Rect frame;
    long long components;
    int shape;
    std::vector<const char *> edges;
};

// clang-format off
const Box kBoxes[] = {
    {"all edges", pf::Rect(10, 10, 60, 40), QDOSXBorderAll, QDOSXOutlineShapeRectangle, {"top", "bottom", "left", "right"}},
    {"bottom only", pf::Rect(90, 10, 60, 40), QDOSXBorderBottom, QDOSXOutlineShapeRectangle, {"bottom"}},
    {"top and left", pf::Rect(170, 10, 60, 40), QDOSXBorderTop | QDOSXBorderLeft, QDOSXOutlineShapeRectangle,
     {"top", "left"}},
    {"none", pf::Rect(10, 70, 60, 40), QDOSXBorderNone, QDOSXOutlineShapeRectangle, {}},
    {"rounded, all", pf::Rect(90, 70, 60, 40), QDOSXBorderAll, QDOSXOutlineShapeRoundedRectangle,
     {"top", "bottom", "left", "right"}},
};
// clang-format on

// Shows the sampler window and saves its picture with a description of its
// boxes; run once in this process and again in a child at each scale.
TEST(DisplaySampler, SavesThePictureOfTheSampler)
{
    ZK_NEED_DISPLAY();
    QDOSXView window(pf::Rect(0, 0, 250, 160));
    window.setBackgroundColour(qd::QDColour::white());
    QDOSXView *first = nullptr;
    for (const Box &b : kBoxes) {
        auto *view = new QDOSXView(b.frame);
        first = first ? first : view;
        view->setBorderColour(qd::QDColour::black());
        view->setBorderComponents(b.components);
        view->setOutlineShape(b.shape);
        window.addSubview(view);
    }
    auto *label = new QDOSXLabel(pf::Rect(170, 70, 70, 40));
    label->setText(QStringLiteral("Sampler"));
    window.addSubview(label);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const double scale = window.backingScaleFactor();
    const double expected =
        qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR") ? 1 : qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    EXPECT_EQ(scale, expected);
    // Hairlines are one device pixel; snapping follows the scale.
    EXPECT_EQ(first->effectiveBorderWidth(), 1 / scale);
    EXPECT_DOUBLE_EQ(window.snapCoordinate(10.3), std::round(10.3 * scale) / scale);
    // Aligned points and rectangles of a view at a fractional place fall on
    // whole device pixels of the window.
    const QPoint at = first->mapTo(&window, QPoint(0, 0));
    const pf::Point corner = first->deviceAlignedPoint(pf::Point(10.3, 7.1));
    const pf::Rect inside = first->deviceAlignedRect(pf::Rect(0.3, 0.3, 20.2, 10.1));
    for (double device : {(at.x() + corner.x) * scale, (at.y() + first->height() - corner.y) * scale,
                          (at.x() + inside.minX()) * scale, (at.x() + inside.maxX()) * scale}) {
        EXPECT_NEAR(device, std::round(device), 1e-6);
    }
    EXPECT_GE(inside.minX(), 0.3);
    EXPECT_LE(inside.maxX(), 20.5);

    const QString name = QStringLiteral("sampler-%1x").arg(scale);
    const QString path = uitest::saveScreenshot(&window, name);
    ASSERT_FALSE(path.isEmpty());
    QJsonArray boxes;
    for (const Box &b : kBoxes) {
        QJsonArray edges;
        for (const char *e : b.edges) {
            edges.append(QLatin1String(e));
        }
        boxes.append(QJsonObject{
            {"name", QLatin1String(b.name)},
            {"frame", QJsonArray{b.frame.origin.x, b.frame.origin.y, b.frame.size.width, b.frame.size.height}},
            {"edges", edges}});
    }
    QFile description(path + QStringLiteral(".json"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    description.write(QJsonDocument(QJsonObject{{"scale", scale}, {"height", 160}, {"boxes", boxes}}).toJson());
}

TEST(DisplayBorders, OneDevicePixelWideAtEveryScale)
{
    ZK_NEED_DISPLAY();
    const QString folder = QStringLiteral(ZK_BINARY_DIR "/ui-screenshots");
    // Fractional scales put views at half device pixels: borders must still
    // cover whole pixels.
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        env.insert(QStringLiteral("ZK_UI_SCREENSHOTS"), folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DisplaySampler.*")});
        ASSERT_TRUE(uitest::waitForChild(child, 60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        const QString picture = folder + QStringLiteral("/sampler-%1x.png").arg(scale);
        auto output = uitest::runOracle(systemPython(), {script("find_borders.py"), picture, picture + ".json"});
        ZK_ORACLE_OR_SKIP(output, "python3 with PIL");
        EXPECT_TRUE(output->contains(" 0 faults")) << output->toStdString();
    }
}

// Each control in the light palette, then in a dark one: the text stays
// readable on its background (contrast of at least 4.5, measured by python3
// on the screenshots).
TEST(DisplayPalette, TextKeepsItsContrastInLightAndDark)
{
    ZK_NEED_DISPLAY();
    const QPalette light = QApplication::palette();
    for (const auto &[appearance, palette] : {std::pair{"light", light}, std::pair{"dark", uitest::darkPalette()}}) {
        SCOPED_TRACE(appearance);
        uitest::ScopedPalette scoped(palette);
        pf::Window window(pf::Size(260, 200), QStringLiteral("Palette sampler"));
        auto *content = new QDOSXView(pf::Rect(0, 0, 260, 200));
        content->setBackgroundColour(qd::InterfaceStyle::shared()->controlBackgroundColour());
        window.setContentView(content);
        auto *field = new QDOSXInputField(pf::Rect(10, 160, 200, 24));
        field->setText(QStringLiteral("draft.tex"));
        auto *secure = new QDOSXInputField(pf::Rect(10, 125, 200, 24), QString(), true);
        secure->setText(QStringLiteral("secret"));
        auto *shown = new QDOSXTextField(pf::Rect(10, 90, 200, 24));
        shown->setText(QStringLiteral("Read only text"));
        auto *label = new QDOSXLabel(pf::Rect(10, 55, 200, 24));
        label->setText(QStringLiteral("Typesetting finished"));
        auto *popup = new QDOSXPopupButton(pf::Rect(10, 15, 160, 28), {QStringLiteral("Choice")});
        const std::vector<std::pair<const char *, pf::View *>> regions{{"input field", field},
                                                                       {"secure field", secure},
                                                                       {"text field", shown},
                                                                       {"label", label},
                                                                       {"popup button", popup}};
        for (const auto &region : regions) {
            content->addSubview(region.second);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        uitest::processEvents();
        const QString path =
            uitest::saveScreenshot(content, QStringLiteral("palette-%1").arg(QLatin1String(appearance)));
        ASSERT_FALSE(path.isEmpty());
        QJsonArray boxes;
        for (const auto &region : regions) {
            // Inside the control's border.
            const pf::Rect f = region.second->frame();
            boxes.append(QJsonObject{
                {"name", QLatin1String(region.first)},
                {"frame", QJsonArray{f.origin.x + 4, f.origin.y + 4, f.size.width - 8, f.size.height - 8}}});
        }
        QFile description(path + QStringLiteral(".json"));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(QJsonDocument(QJsonObject{{"height", 200}, {"regions", boxes}}).toJson());
        description.close();
        auto output = uitest::runOracle(systemPython(), {script("text_contrast.py"), path, path + ".json"});
        ZK_ORACLE_OR_SKIP(output, "python3 with PIL");
        EXPECT_TRUE(output->contains(" 0 faults")) << output->toStdString();
        EXPECT_EQ(field->text(), QStringLiteral("draft.tex"));
        EXPECT_EQ(secure->text(), QStringLiteral("secret"));
    }
}

// Runs a python3 reader of the accessibility tree while this process keeps
// answering its questions (the bridge wakes up when the reader connects);
// its standard output goes to `output`. Skips without python3-pyatspi.
#define RUN_READER(output, ...)                                                                                        \
    {                                                                                                                  \
        QProcess reader;                                                                                               \
        reader.start(systemPython(), QStringList(__VA_ARGS__));                                                        \
        ASSERT_TRUE(reader.waitForStarted(10000));                                                                     \
        QElapsedTimer timer;                                                                                           \
        timer.start();                                                                                                 \
        while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {                                    \
            uitest::waitForEvents();                                                                                   \
        }                                                                                                              \
        const QByteArray errors = reader.readAllStandardError();                                                       \
        if (reader.exitCode() != 0 && errors.contains("No module named")) {                                            \
            ZK_MISSING_ORACLE() << "python3-pyatspi is missing"                                                        \
                                << ": " << errors.toStdString();                                                       \
        }                                                                                                              \
        ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();                                                       \
        output = reader.readAllStandardOutput();                                                                       \
    }

TEST(DisplayAccessibility, NamesAndRolesReachAtSpi)
{
    ZK_NEED_DISPLAY();
    QDOSXView window(pf::Rect(0, 0, 300, 120));
    window.setWindowTitle(QStringLiteral("Accessible sampler"));
    auto *label = new QDOSXLabel(pf::Rect(10, 80, 200, 20));
    label->setText(QStringLiteral("Ready"));
    label->setAccessibilityIdentifier(QStringLiteral("status-label"));
    auto *button = new QDOSXClickableView(pf::Rect(10, 40, 80, 24));
    button->setAccessibilityLabel(QStringLiteral("Typeset"));
    auto *box = new QDOSXCheckbox(pf::Rect(100, 40, 120, 24));
    box->setAccessibilityTitle(QStringLiteral("Typeset continuously"));
    window.addSubview(label);
    window.addSubview(button);
    window.addSubview(box);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QByteArray output;
    RUN_READER(output, {script("accessible_tree.py"), QString::number(::getpid())});
    std::vector<std::pair<std::string, std::string>> seen;
    for (const QByteArray &line : output.split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        seen.emplace_back(entry["role"].toString().toStdString(), entry["name"].toString().toStdString());
    }
    auto has = [&](const std::string &role, const std::string &name) {
        for (const auto &s : seen) {
            if (s.first == role && s.second == name) {
                return true;
            }
        }
        return false;
    };
    std::string all;
    for (const auto &s : seen) {
        all += s.first + " \"" + s.second + "\"\n";
    }
    // A label is read by its text.
    EXPECT_TRUE(has("label", "Ready")) << all;
    EXPECT_TRUE(has("push button", "Typeset")) << all;
    EXPECT_TRUE(has("check box", "Typeset continuously")) << all;
}

TEST(DisplayAccessibility, ReadersReadTextPressButtonsAndHearValueChanges)
{
    ZK_NEED_DISPLAY();
    pf::Window window(pf::Size(320, 140), QStringLiteral("Reader sampler"));
    auto *content = new QDOSXView(pf::Rect(0, 0, 320, 140));
    window.setContentView(content);
    auto *label = new QDOSXLabel(pf::Rect(10, 100, 200, 20));
    label->setText(QStringLiteral("Ready"));
    auto *typeset = new QDOSXClickableView(pf::Rect(10, 60, 80, 24));
    typeset->setAccessibilityLabel(QStringLiteral("Typeset"));
    int presses = 0;
    typeset->setClickHandler([&](QEvent *) {
        ++presses;
        label->setText(QStringLiteral("Typesetting"));
    });
    auto *stop = new pf::Button(QStringLiteral("Stop"));
    int stops = 0;
    stop->setClickHandler([&](pf::Button *) { ++stops; });
    // A progress label that moves on while the reader listens (the bridge
    // sends only what someone listens to, and hears of a new listener a
    // little later).
    auto *progress = new QDOSXLabel(pf::Rect(10, 20, 200, 20));
    progress->setAccessibilityLabel(QStringLiteral("Progress"));
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { progress->setText(QStringLiteral("%1%").arg(++ticks)); });
    ticking.start(250);
    content->addSubview(label);
    content->addSubview(typeset);
    content->addSubview(progress);
    content->addSubview(new pf::WidgetHost(pf::Rect(100, 60, 80, 24), stop));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QByteArray output;
    RUN_READER(output,
               {script("atspi_probe.py"), QString::number(::getpid()), QStringLiteral("--press"),
                QStringLiteral("Typeset"), QStringLiteral("Ready"), QStringLiteral("Typeset"), QStringLiteral("Stop")});
    const QJsonObject result = QJsonDocument::fromJson(output).object();
    const QJsonObject objects = result["objects"].toObject();
    const std::string all = output.toStdString();
    // The label reads "Ready" by name and through its text interface.
    const QJsonObject ready = objects["Ready"].toObject();
    EXPECT_EQ(ready["role"].toString(), QStringLiteral("label")) << all;
    EXPECT_EQ(ready["text"].toString(), QStringLiteral("Ready")) << all;
    // Both buttons take the focus and answer "press".
    for (const char *name : {"Typeset", "Stop"}) {
        const QJsonObject button = objects[QLatin1String(name)].toObject();
        EXPECT_EQ(button["role"].toString(), QStringLiteral("push button")) << name << all;
        EXPECT_TRUE(button["focusable"].toBool()) << name << all;
        bool press = false;
        for (const auto &action : button["actions"].toArray()) {
            press = press || action.toString().compare(QStringLiteral("press"), Qt::CaseInsensitive) == 0;
        }
        EXPECT_TRUE(press) << name << all;
    }
    // The reader's press fired the view once.
    EXPECT_TRUE(result["pressed"].toBool()) << all;
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(label->text(), QStringLiteral("Typesetting"));
    // The labels' new texts came to the reader as value changes.
    bool heard = false;
    for (const auto &event : result["events"].toArray()) {
        heard =
            heard || event.toObject()["type"].toString() == QStringLiteral("object:property-change:accessible-value");
    }
    EXPECT_TRUE(heard) << all;
    EXPECT_EQ(stops, 0);
}

// The events Qt hands to the accessibility bridge while it is active.
std::vector<std::pair<QObject *, QAccessible::Event>> gEvents;

void recordEvent(QAccessibleEvent *event)
{
    gEvents.emplace_back(event->object(), event->type());
}

// Records the events on their way to the bridge.
struct ActiveAccessibility {
    ActiveAccessibility()
    {
        gEvents.clear();
        previous = QAccessible::installUpdateHandler(recordEvent);
    }
    ~ActiveAccessibility() { QAccessible::installUpdateHandler(previous); }
    static int count(QObject *object, QAccessible::Event type)
    {
        return int(std::count(gEvents.begin(), gEvents.end(), std::make_pair(object, type)));
    }
    QAccessible::UpdateHandler previous = nullptr;
};

TEST(DisplayAccessibility, ChangesReachTheBridgeAsValueChanges)
{
    ZK_NEED_DISPLAY();
    // The bridge comes up once a reader has asked for the accessibility
    // bus: ask for it as a reader does, then wait for the bridge.
    if (!QAccessible::isActive()) {
        QByteArray tree;
        RUN_READER(tree, {script("accessible_tree.py"), QString::number(::getpid())});
    }
    QElapsedTimer timer;
    timer.start();
    while (!QAccessible::isActive() && timer.elapsed() < 5000) {
        uitest::waitForEvents();
    }
    ActiveAccessibility active;
    if (!QAccessible::isActive()) {
        ZK_MISSING_ORACLE() << "no accessibility bridge is active";
    }
    QDOSXLabel label(pf::Rect(0, 0, 100, 20));
    label.setText(QStringLiteral("Ready"));
    EXPECT_EQ(active.count(&label, QAccessible::ValueChanged), 1);
    // Its name is its text: that changed too.
    EXPECT_EQ(active.count(&label, QAccessible::NameChanged), 1);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(face->valueInterface(), nullptr);
    EXPECT_EQ(face->valueInterface()->currentValue().toString(), QStringLiteral("Ready"));
    // The same text again announces nothing.
    label.setText(QStringLiteral("Ready"));
    EXPECT_EQ(active.count(&label, QAccessible::ValueChanged), 1);
    // With a label of its own only the value changes.
    label.setAccessibilityLabel(QStringLiteral("Status"));
    const int names = active.count(&label, QAccessible::NameChanged);
    label.setText(QStringLiteral("Done"));
    EXPECT_EQ(active.count(&label, QAccessible::ValueChanged), 2);
    EXPECT_EQ(active.count(&label, QAccessible::NameChanged), names);

    QDOSXView view(pf::Rect(0, 0, 10, 10));
    view.setAccessibilityValue(QStringLiteral("50%"));
    EXPECT_EQ(active.count(&view, QAccessible::ValueChanged), 1);
    EXPECT_EQ(active.count(&view, QAccessible::NameChanged), 0);
}

} // namespace
