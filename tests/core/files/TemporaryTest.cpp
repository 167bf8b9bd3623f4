#include "FilesTestSupport.h"

#include "core/base/File.h"
#include "core/base/Temporary.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>

using namespace zkc;
using zkc::testing::exists;
using zkc::testing::writeFile;

TEST(Temporary, PrivateFolderOfItsOwn) {
    std::string folder = temporaryDirectory().stdString();
    EXPECT_EQ(folder, temporaryDirectory().stdString());
    struct stat status;
    ASSERT_EQ(lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_NE(folder, "/tmp");
    EXPECT_NE(folder.find("/marqel-"), std::string::npos);
}

TEST(Temporary, NamesAreUniqueAndShaped) {
    auto first = TemporaryFileSystemItem::create(String("pdf"));
    auto second = TemporaryFileSystemItem::create(String("pdf"));
    auto folder = TemporaryFileSystemItem::create(String());
    std::string root = temporaryDirectory().stdString() + "/marqeltemp/";
    std::regex file(std::regex_replace(root, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + R"(file-\d+-(\d+)\.pdf)");
    std::smatch a, b;
    std::string pa = first->path().stdString(), pb = second->path().stdString();
    ASSERT_TRUE(std::regex_match(pa, a, file)) << pa;
    ASSERT_TRUE(std::regex_match(pb, b, file)) << pb;
    EXPECT_NE(a[1], b[1]);
    std::string pf = folder->path().stdString();
    EXPECT_EQ(pf.rfind(root + "folder-", 0), 0u) << pf;
    EXPECT_EQ(pf.find('.', root.size()), std::string::npos);
    EXPECT_TRUE(isDirectoryAtPath(String(root)));

    // Many threads at once still get distinct names.
    std::set<std::string> names;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; i++) {
                auto item = TemporaryFileSystemItem::create(String("dat"));
                std::lock_guard<std::mutex> lock(mutex);
                names.insert(item->path().stdString());
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(names.size(), 400u);
}

TEST(Temporary, ReleasingTheLastOwnerRemovesWhatIsThere) {
    std::string folderPath;
    {
        auto folder = TemporaryFileSystemItem::create(String());
        folderPath = folder->path().stdString();
        ASSERT_FALSE(ensureFolderExists(folder->path()));
        ASSERT_FALSE(ensureFolderExists(String(folderPath + "/inner")));
        writeFile(folderPath + "/inner/file", "x");
        auto copy = folder;
        folder.reset();
        EXPECT_TRUE(exists(folderPath + "/inner/file"));
    }
    EXPECT_FALSE(exists(folderPath));

    zkc::testing::ScratchFolder scratch;
    std::string movedTo = scratch / "moved";
    {
        auto file = TemporaryFileSystemItem::create(String("pdf"));
        writeFile(file->path().stdString(), "pdf");
        ASSERT_FALSE(movePath(file->path(), String(movedTo), false));
    }
    EXPECT_EQ(zkc::testing::readFile(movedTo), "pdf");
}
