#pragma once

#include "app/AppTestSupport.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/LocalFileSystem.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/queue/MainLoop.h"
#include "core/queue/PollMainLoop.h"
#include "tests/support/MissingOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qd::testing {

using zkc::testing::ScopedVariable;

inline zkc::PollMainLoop &mainLoop()
{
    return dynamic_cast<zkc::PollMainLoop &>(zkc::MainLoop::shared());
}

// Runs the main loop on this thread until `done` holds or `seconds` pass.
inline bool pumpUntil(const std::function<bool()> &done, double seconds = 10.0)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        mainLoop().runOnce(0.02);
    }
    return done();
}

inline void pumpFor(double seconds)
{
    pumpUntil([] { return false; }, seconds);
}

inline std::shared_ptr<zkc::Data> dataOf(const std::string &bytes)
{
    return std::make_shared<zkc::Data>(bytes.data(), bytes.size());
}

inline std::string textOf(const std::shared_ptr<zkc::Data> &data)
{
    return data ? std::string(reinterpret_cast<const char *>(data->bytes()), data->length()) : std::string();
}

inline std::string messageOf(const FileSystem::Error &error)
{
    return error ? error->message.stdString() : "(none)";
}

inline bool existsOnDisk(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

inline void makeFolder(const std::string &path)
{
    ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0) << path;
}

// A scratch folder that is also the user's data folder (so the projects
// folder and the Trash lie inside it), and a local file system set up there.
class LocalFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        dataHome = std::make_unique<ScopedVariable>("XDG_DATA_HOME", scratch / "data");
        fs = std::make_shared<LocalFileSystem>();
        ASSERT_FALSE(fs->init());
        ASSERT_FALSE(fs->projectsDirectory().isEmpty());
    }
    void TearDown() override { dataHome.reset(); }

    // The item path (relative to "/") of a file in the scratch folder.
    std::string rel(const std::string &name) const { return (scratch / name).substr(1); }
    std::string at(const std::string &name) const { return scratch / name; }
    FileSystem::Item itemAt(const std::string &path) const { return fs->itemForPath(zkc::String(path)).first; }
    std::string projects() const { return fs->projectsDirectory().stdString(); }

    // The outcome of a write with its callback.
    FileSystem::Error write(const std::string &path, const std::string &bytes, bool replace)
    {
        FileSystem::Error result;
        int calls = 0;
        fs->writeData(dataOf(bytes), zkc::String(path), replace, [&](FileSystem::Error error) {
            result = error;
            calls++;
        });
        EXPECT_EQ(calls, 1);
        return result;
    }

    zkc::testing::ScratchFolder scratch;
    std::unique_ptr<ScopedVariable> dataHome;
    std::shared_ptr<LocalFileSystem> fs;
};

// A local file system under a root folder of its own, with its own identifier.
inline std::shared_ptr<LocalFileSystem> rootedFileSystem(const std::string &identifier, const std::string &root)
{
    auto fs = std::make_shared<LocalFileSystem>();
    fs->FileSystem::init(zkc::String(identifier), zkc::String(identifier), zkc::String(root));
    return fs;
}

// Runs a python3 script with arguments; its standard output.
inline std::string runPython(const std::string &script, const std::vector<std::string> &arguments,
                             int *status = nullptr)
{
    zkc::testing::ScratchFolder folder;
    std::string file = folder / "script.py";
    writeFile(file, script);
    std::string command = python() + " '" + file + "'";
    for (const auto &argument : arguments) {
        command += " '" + argument + "'";
    }
    auto [output, exit] = runCommand(command);
    if (status) {
        *status = exit;
    }
    return output;
}

} // namespace qd::testing

// An outside program the oracle tests compare with: missing, the test is
// skipped, or fails where oracles are required.
#define QD_REQUIRE_ORACLE(program)                                                                                     \
    do {                                                                                                               \
        if (!::qd::testing::haveProgram(program)) {                                                                    \
            ZK_MISSING_ORACLE() << program << " is not installed";                                                     \
        }                                                                                                              \
    } while (0)
