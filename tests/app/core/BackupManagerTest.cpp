#include "app/core/BackupManager.h"

#include "app/AppTestSupport.h"
#include "app/core/BackupTestSupport.h"
#include "app/core/MainLoopFixture.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <fstream>
#include <sstream>

namespace {

using qd::testing::ScratchFolder;
using zkc::String;

// The editor side, as the editor controller gives it (read on the main thread
// when a copy is asked for; guarded all the same).
class FakeSource : public qd::IBackupSource {
public:
    bool hasCurrentDocument() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    String currentDocumentPathOnDisk() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return String(path);
    }
    String displayedText() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return String(text);
    }
    void show(const std::string &newPath, const std::string &newText)
    {
        std::lock_guard<std::mutex> lock(mutex);
        path = newPath;
        text = newText;
    }
    void setText(const std::string &newText)
    {
        std::lock_guard<std::mutex> lock(mutex);
        text = newText;
    }
    void setShown(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        shown = value;
    }

private:
    std::mutex mutex;
    bool shown = true;
    std::string path;
    std::string text;
};

class BackupManagerTest : public qd::testing::MainLoopFixture {
protected:
    void SetUp() override
    {
        MainLoopFixture::SetUp();
        archive = scratch / "Editor-Archive";
        source = std::make_shared<FakeSource>();
        manager = std::make_shared<qd::BackupManager>(String(archive), source);
        manager->setClock([this] { return now.load(); });
    }
    // Runs the backup queue's work, then the writes it posted to the main queue.
    void settle()
    {
        qd::testing::flushBackupQueue();
        advance(0);
    }
    // Every file below the archive, relative, sorted, with its content.
    std::vector<std::string> files()
    {
        std::vector<std::string> out;
        zkc::iterateOverFolder(String(archive), [&](String relative, bool isFolder) {
            if (!isFolder) {
                std::ifstream in(archive + "/" + relative.stdString());
                std::stringstream content;
                content << in.rdbuf();
                out.push_back(relative.stdString() + "=" + content.str());
            }
            return zkc::IterationAction::Continue;
        });
        std::sort(out.begin(), out.end());
        return out;
    }

    ScratchFolder scratch;
    std::string archive;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<qd::BackupManager> manager;
    std::atomic<double> now{1000.5};
};

TEST_F(BackupManagerTest, CopyMirrorsTheDocumentPath)
{
    source->show("/a/b.tex", "caf\xc3\xa9");
    manager->backup();
    settle();
    EXPECT_EQ(files(), std::vector<std::string>({"a/b.1000.500000.tex=caf\xc3\xa9"}));

    source->show("/a/notes", "no extension");
    now = 1000.25;
    manager->backup();
    settle();
    EXPECT_EQ(files(),
              std::vector<std::string>({"a/b.1000.500000.tex=caf\xc3\xa9", "a/notes.1000.250000.=no extension"}));
}

TEST_F(BackupManagerTest, TicksCopyOnlyChangedTextAndStopAtASwitch)
{
    source->show("/p/main.tex", "one");
    manager->didSetEditorControllerDocument();
    settle();
    EXPECT_EQ(files().size(), 1u);

    now += 900;
    advance(900); // a tick with the text unchanged: no new copy
    settle();
    EXPECT_EQ(files().size(), 1u);

    source->setText("two");
    now += 900;
    advance(900);
    settle();
    EXPECT_EQ(files(), std::vector<std::string>({"p/main.1000.500000.tex=one", "p/main.2800.500000.tex=two"}));

    // Switching to another document: one copy before, one after, and the
    // ticking starts anew from the switch.
    now += 100;
    advance(100);
    manager->willSetEditorControllerDocument();
    // The editor switches at once, before the backup queue has run: the copy
    // asked for before the switch is still of the document shown then.
    source->show("/p/other.tex", "other");
    manager->didSetEditorControllerDocument();
    settle();
    auto afterSwitch = files();
    ASSERT_EQ(afterSwitch.size(), 3u); // main.tex unchanged: no copy; other.tex: one
    EXPECT_EQ(afterSwitch.back(), "p/other.2900.500000.tex=other");
    source->setText("other, edited");
    now += 800;
    advance(800); // 900 s after the first document's start, but not after the switch
    settle();
    EXPECT_EQ(files().size(), 3u);
    now += 100;
    advance(100);
    settle();
    EXPECT_EQ(files().size(), 4u);

    // Ticks stop while the switch goes on.
    manager->willSetEditorControllerDocument();
    settle();
    source->setText("edited again");
    now += 900;
    advance(1800);
    settle();
    EXPECT_EQ(files().size(), 4u);
}

TEST_F(BackupManagerTest, ACopyHoldsTheDocumentShownWhenItWasAskedFor)
{
    source->show("/a/one.tex", "first");
    manager->backup();
    source->show("/a/two.tex", "second");
    settle();
    EXPECT_EQ(files(), std::vector<std::string>({"a/one.1000.500000.tex=first"}));
}

TEST_F(BackupManagerTest, FailuresAreLoggedAndCopyNothing)
{
    struct Case {
        std::function<void()> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { source->show("", "text"); }, "BackupManager::_backup(): doc path empty"},
        {[&] {
             source->show("/blocked/x.tex", "text");
             ASSERT_FALSE(zkc::ensureFolderExists(String(archive)));
             std::ofstream(archive + "/blocked") << "a file where the folder goes";
         },
         "BackupManager::_backup(): Parent directory could not be created for backup"},
        {[&] {
             source->show("/taken/x.tex", "changed");
             ASSERT_FALSE(zkc::ensureFolderExists(String(archive + "/taken/x.1000.500000.tex")));
         },
         "BackupManager::_backup(): Failed to write backup data"},
    };
    for (const auto &c : cases) {
        c.arrange();
        zkc::testing::LogCapture log;
        manager->backup();
        settle();
        auto messages = log.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
    }
    // Nothing to copy: no document, or the editor is gone.
    source->show("/fine/x.tex", "text");
    source->setShown(false);
    manager->backup();
    manager->didSetEditorControllerDocument();
    settle();
    source->setShown(true);
    source.reset();
    manager->backup();
    settle();
    EXPECT_FALSE(zkc::isDirectoryAtPath(String(archive + "/fine")));
}

TEST(BackupArchiveTest, LeavesCoverTheLastFourWeeks)
{
    const uint64_t r = 1800000000;
    qd::BackupArchive archive(String("d/x.tex"), String("/arch"), r);
    ASSERT_EQ(archive.leaves.size(), 32u);
    EXPECT_EQ(archive.leaves.front()->start, r - 2419200);
    EXPECT_EQ(archive.leaves.back()->end, r - 3600);
    for (size_t i = 1; i < archive.leaves.size(); ++i) {
        EXPECT_EQ(archive.leaves[i]->start, archive.leaves[i - 1]->end) << i;
    }
    EXPECT_EQ(archive.pathForTimestamp(1000.25).stdString(), "/arch/d/x.1000.250000.tex");
}

} // namespace
