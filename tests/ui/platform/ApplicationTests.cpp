// The core's main loop over Qt's: tasks from any thread run on the main
// thread in order, delayed ones when due; runs nest; the desktop palette
// becomes the system colours; the graphics device is found.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/resources/platform/Palette.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"
#include "ui/platform/Graphics.h"
#include "ui/platform/View.h"
#include "ui/support/UiEnvironment.h"

namespace {

TEST(QtMainLoop, TasksFromOtherThreadsRunOnTheMainThreadInOrder)
{
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnMain = true;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            zkc::Queue::mainQueue()->async([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
            });
        }
    });
    poster.join();
    zkc::Queue::mainQueue()->async([] { zkc::MainLoop::shared().stop(); });
    zkc::MainLoop::shared().run();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_TRUE(allOnMain);
}

TEST(QtMainLoop, DelayedTasksRunWhenDueAndRunsNest)
{
    std::vector<std::string> order;
    QElapsedTimer timer;
    timer.start();
    qint64 lateRan = 0;
    zkc::Queue::mainQueue()->asyncAfter(
        [&] {
            order.push_back("late");
            lateRan = timer.elapsed();
            zkc::MainLoop::shared().stop();
        },
        0.12);
    zkc::Queue::mainQueue()->asyncAfter(
        [&] {
            order.push_back("early");
            // A nested run ends with its own stop; the outer one goes on.
            zkc::Queue::mainQueue()->async([&] {
                order.push_back("inner");
                zkc::MainLoop::shared().stop();
            });
            zkc::MainLoop::shared().run();
            order.push_back("after inner");
        },
        0.03);
    zkc::Queue::mainQueue()->async([&] { order.push_back("now"); });
    zkc::MainLoop::shared().run();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "inner", "after inner", "late"}));
    EXPECT_GE(lateRan, 115);
}

class AppearanceView : public pf::View {
public:
    using pf::View::View;
    void viewDidChangeEffectiveAppearance() override { ++changes; }
    int changes = 0;
};

TEST(QtPalette, DesktopPaletteBecomesTheSystemColours)
{
    AppearanceView view(pf::Rect(0, 0, 10, 10));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Highlight, QColor(0, 120, 215));
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark);
    uitest::processEvents();
    auto provider = qd::platform::paletteProvider();
    EXPECT_TRUE(pf::Application::paletteIsDark(dark));
    EXPECT_TRUE(qd::platform::isDarkAppearance(provider->appearance()));
    const zkc::Colour label = provider->colour(qd::platform::SystemColour::Label);
    EXPECT_NEAR(label.red(), 240 / 255.0, 1e-6);
    EXPECT_NEAR(provider->colour(qd::platform::SystemColour::ControlAccent).blue(), 215 / 255.0, 1e-6);
    EXPECT_NEAR(provider->colour(qd::platform::SystemColour::SecondaryLabel).alpha(), 0.5, 1e-6);
    EXPECT_GE(view.changes, 1); // views hear of the new appearance

    QApplication::setPalette(before);
    uitest::processEvents();
    EXPECT_EQ(qd::platform::isDarkAppearance(qd::platform::paletteProvider()->appearance()),
              pf::Application::paletteIsDark(before));
}

} // namespace

// A machine's graphics device is a DRM node or NVIDIA's device; a devices
// folder without either leaves OpenGL to the processor.
TEST(GraphicsDevice, ADrmNodeOrNvidiasDeviceIsAGraphicsDevice)
{
    namespace fs = std::filesystem;
    struct Case {
        std::vector<std::string> files;
        bool device;
    };
    const Case cases[] = {
        {{}, false},
        {{"null", "zero", "tty0"}, false},
        {{"dri/renderD128"}, true},
        {{"dri/card0"}, true},
        {{"dri/by-path/pci-0000:00:02.0-card"}, false},
        {{"nvidia0", "nvidiactl"}, true},
        {{"nvidiactl"}, false},
    };
    for (const Case &c : cases) {
        fs::path folder = fs::temp_directory_path() / ("zk-devices-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string listed;
        for (const auto &file : c.files) {
            fs::create_directories((folder / file).parent_path());
            std::ofstream(folder / file).put('\n');
            listed += file + " ";
        }
        EXPECT_EQ(pf::graphicsDeviceAvailable(folder.string()), c.device) << listed;
        fs::remove_all(folder);
    }
}
