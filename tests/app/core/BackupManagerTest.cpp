#include "app/core/BackupManager.h"

#include "app/AppTestSupport.h"
#include "app/core/BackupTestSupport.h"
#include "app/core/MainLoopFixture.h"
#include "core/base/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using qd::testing::ScratchFolder;
using zkc::String;

// The editor side, as the editor controller will give it.
class FakeSource : public qd::IBackupSource {
public:
    bool hasCurrentDocument() override { return shown; }
    String currentDocumentPathOnDisk() override { return String(path); }
    String displayedText() override { return String(text); }

    bool shown = true;
    std::string path;
    std::string text;
};

class BackupManagerTest : public qd::testing::MainLoopFixture {
protected:
    void SetUp() override {
        MainLoopFixture::SetUp();
        archive = scratch / "Editor-Archive";
        source = std::make_shared<FakeSource>();
        manager = std::make_shared<qd::BackupManager>(String(archive), source);
        manager->setClock([this] { return now; });
    }
    // Runs the backup queue's work, then the writes it posted to the main queue.
    void settle() {
        qd::testing::flushBackupQueue();
        advance(0);
    }
    // Every file below the archive, relative, sorted, with its content.
    std::vector<std::string> files() {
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
    double now = 1000.5;
};

TEST_F(BackupManagerTest, CopyMirrorsTheDocumentPath) {
    source->path = "/a/b.tex";
    source->text = "caf\xc3\xa9";
    manager->backup();
    settle();
    EXPECT_EQ(files(), std::vector<std::string>({"a/b.1000.500000.tex=caf\xc3\xa9"}));

    source->path = "/a/notes";
    source->text = "no extension";
    now = 1000.25;
    manager->backup();
    settle();
    EXPECT_EQ(files(), std::vector<std::string>({"a/b.1000.500000.tex=caf\xc3\xa9", "a/notes.1000.250000.=no extension"}));
}

TEST_F(BackupManagerTest, TicksCopyOnlyChangedTextAndStopAtASwitch) {
    source->path = "/p/main.tex";
    source->text = "one";
    manager->didSetEditorControllerDocument();
    settle();
    EXPECT_EQ(files().size(), 1u);

    now += 900;
    advance(900); // a tick with the text unchanged: no new copy
    settle();
    EXPECT_EQ(files().size(), 1u);

    source->text = "two";
    now += 900;
    advance(900);
    settle();
    EXPECT_EQ(files(), std::vector<std::string>({"p/main.1000.500000.tex=one", "p/main.2800.500000.tex=two"}));

    // Switching to another document: one copy before, one after, and the
    // ticking starts anew from the switch.
    now += 100;
    advance(100);
    manager->willSetEditorControllerDocument();
    source->path = "/p/other.tex";
    source->text = "other";
    manager->didSetEditorControllerDocument();
    settle();
    auto afterSwitch = files();
    EXPECT_EQ(afterSwitch.size(), 3u); // main.tex unchanged: no copy; other.tex: one
    EXPECT_EQ(afterSwitch.back(), "p/other.2900.500000.tex=other");
    source->text = "other, edited";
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
    source->text = "edited again";
    now += 900;
    advance(1800);
    settle();
    EXPECT_EQ(files().size(), 4u);
}

TEST_F(BackupManagerTest, FailuresAreLoggedAndCopyNothing) {
    struct Case {
        std::function<void()> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { source->path = ""; }, "BackupManager::_backup(): doc path empty"},
        {[&] {
             source->path = "/blocked/x.tex";
             ASSERT_FALSE(zkc::ensureFolderExists(String(archive)));
             std::ofstream(archive + "/blocked") << "a file where the folder goes";
         },
         "BackupManager::_backup(): Parent directory could not be created for backup"},
        {[&] {
             source->path = "/taken/x.tex";
             source->text = "changed";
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
    source->path = "/fine/x.tex";
    source->shown = false;
    manager->backup();
    manager->didSetEditorControllerDocument();
    settle();
    source->shown = true;
    source.reset();
    manager->backup();
    settle();
    EXPECT_FALSE(zkc::isDirectoryAtPath(String(archive + "/fine")));
}

TEST(BackupArchiveTest, LeavesCoverTheLastFourWeeks) {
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
