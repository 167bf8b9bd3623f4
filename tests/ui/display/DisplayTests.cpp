// On a real (virtual) X display: the sampler window's borders are one device
// pixel wide at scale 1 and 2, as read back from its screenshots by python3;
// the views' names and roles reach AT-SPI.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include "app/resources/QDColour.h"
#include "ui/support/DisplaySupport.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"

namespace {

struct Box {
    const char *name;
    pf::Rect frame;
    long long components;
    int shape;
    std::vector<const char *> edges;
};

const Box kBoxes[] = {
    {"all edges", pf::Rect(10, 10, 60, 40), QDOSXBorderAll, QDOSXOutlineShapeRectangle, {"top", "bottom", "left", "right"}},
    {"bottom only", pf::Rect(90, 10, 60, 40), QDOSXBorderBottom, QDOSXOutlineShapeRectangle, {"bottom"}},
    {"top and left", pf::Rect(170, 10, 60, 40), QDOSXBorderTop | QDOSXBorderLeft, QDOSXOutlineShapeRectangle,
     {"top", "left"}},
    {"none", pf::Rect(10, 70, 60, 40), QDOSXBorderNone, QDOSXOutlineShapeRectangle, {}},
    {"rounded, all", pf::Rect(90, 70, 60, 40), QDOSXBorderAll, QDOSXOutlineShapeRoundedRectangle,
     {"top", "bottom", "left", "right"}},
};

// Shows the sampler window and saves its picture with a description of its
// boxes; run once in this process and once more in a child at scale 2.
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
    const double expected = qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR") ? 1 : qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    EXPECT_EQ(scale, expected);
    // Hairlines are one device pixel; snapping follows the scale.
    EXPECT_EQ(first->effectiveBorderWidth(), 1 / scale);
    EXPECT_EQ(window.snapCoordinate(10.3), scale == 2 ? 10.5 : 10);

    const QString name = QStringLiteral("sampler-%1x").arg(scale);
    const QString path = pf::saveScreenshot(&window, name);
    ASSERT_FALSE(path.isEmpty());
    QJsonArray boxes;
    for (const Box &b : kBoxes) {
        QJsonArray edges;
        for (const char *e : b.edges) {
            edges.append(QLatin1String(e));
        }
        boxes.append(QJsonObject{{"name", QLatin1String(b.name)},
                                 {"frame", QJsonArray{b.frame.origin.x, b.frame.origin.y, b.frame.size.width,
                                                      b.frame.size.height}},
                                 {"edges", edges}});
    }
    QFile description(path + QStringLiteral(".json"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    description.write(QJsonDocument(QJsonObject{{"scale", scale}, {"height", 160}, {"boxes", boxes}}).toJson());
}

TEST(DisplayBorders, OneDevicePixelWideAtScaleOneAndTwo)
{
    ZK_NEED_DISPLAY();
    const QString folder = QStringLiteral(ZK_BINARY_DIR "/ui-screenshots");
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        env.insert(QStringLiteral("ZK_UI_SCREENSHOTS"), folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DisplaySampler.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        const QString picture = folder + QStringLiteral("/sampler-%1x.png").arg(scale);
        auto output = uitest::runOracle(uitest::systemPython(), {uitest::script("find_borders.py"), picture, picture + ".json"});
        ZK_ORACLE_OR_SKIP(output, "python3 with PIL");
        EXPECT_TRUE(output->contains(" 0 faults")) << output->toStdString();
    }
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
    // The reader runs while this process answers its questions (the bridge
    // wakes up when the reader connects).
    QProcess reader;
    reader.start(uitest::systemPython(), {uitest::script("accessible_tree.py"), QString::number(::getpid())});
    ASSERT_TRUE(reader.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (reader.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitCode() != 0 && errors.contains("No module named")) {
        if (uitest::inCI()) {
            FAIL() << errors.toStdString();
        }
        GTEST_SKIP() << "python3-pyatspi is missing";
    }
    ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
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
    EXPECT_TRUE(has("label", "Marqel Label Field")) << all;
    EXPECT_TRUE(has("push button", "Typeset")) << all;
    EXPECT_TRUE(has("check box", "Typeset continuously")) << all;
}

} // namespace
