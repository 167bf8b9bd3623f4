#include "FilesTestSupport.h"

#include "core/base/Resources.h"

#include <gtest/gtest.h>

using namespace zkc;
using zkc::testing::LogCapture;
using zkc::testing::ScopedVariable;
using zkc::testing::ScratchFolder;

TEST(Resources, FoundInTheFolderNamedByTheVariable)
{
    ScratchFolder scratch;
    ScopedVariable variable(resourcePathVariable, scratch.path());
    zkc::testing::writeFile(scratch / "symbols.json", "{}");
    ASSERT_EQ(mkdir((scratch / "templates").c_str(), 0700), 0);

    EXPECT_EQ(resourcePath().stdString(), scratch.path());
    EXPECT_EQ(pathForResourceFile(String("symbols.json")).stdString(), scratch / "symbols.json");
    EXPECT_EQ(pathForResourceFile(String("templates")).stdString(), scratch / "templates");
    EXPECT_EQ(pathForResourceFolder(String("templates")).stdString(), scratch / "templates");
    EXPECT_EQ(pathForResourceFolder(String("symbols.json")).stdString(), "");

    LogCapture log;
    EXPECT_EQ(pathForResourceFile(String("missing.txt")).stdString(), "");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"pathForResourceFile(): unable to find 'missing.txt'"});
    EXPECT_EQ(pathForResourceFolder(String("missing")).stdString(), "");
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(Resources, InstalledLayoutBesideTheExecutable)
{
    ScopedVariable variable(resourcePathVariable, std::nullopt);
    char executable[4096];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    ASSERT_GT(length, 0);
    std::string path(executable, static_cast<size_t>(length));
    std::string prefix = path.substr(0, path.rfind('/'));
    prefix = prefix.substr(0, prefix.rfind('/'));
    EXPECT_EQ(resourcePath().stdString(), prefix + "/share/marqel");
}
