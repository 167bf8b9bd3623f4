// A device, FIFO or socket under the name of a document, an included file or
// a state file of the support folder: every reader refuses it without
// opening it (a FIFO would wait for a writer, a device give bytes without
// end), with one log line naming the path and saying what it is, and the
// feature goes on with its defaults.

#include "app/core/AppState.h"
#include "app/core/CrashRescue.h"
#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "app/core/UserFiles.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteLookup.h"
#include "app/editor/BaseAutocompleteDatabase.h"
#include "app/filesystem/FileSystemTypesetAdapter.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/pdf/DisplayablePDF.h"
#include "app/sharedlocations/LocalSharedFileSystemCache.h"
#include "app/AppTestSupport.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qd {
namespace {

using qd::testing::LogCapture;
using qd::testing::ScratchFolder;
using zkc::testing::ScopedVariable;

// One kind of special file, made at the path.
struct SpecialKind {
    const char *word; // as the readers name it
    std::function<bool(const std::string &)> make;
};

bool makeUnixSocket(const std::string &path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd); // the socket's entry stays
    return bound;
}

const std::vector<SpecialKind> &specialKinds()
{
    static const std::vector<SpecialKind> kinds = {
        {"a FIFO", [](const std::string &path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a socket", makeUnixSocket},
        // A link to a device, as a user's project may hold one.
        {"a device", [](const std::string &path) { return ::symlink("/dev/null", path.c_str()) == 0; }},
    };
    return kinds;
}

size_t linesNamingPath(LogCapture &log, const std::string &path, const std::string &word)
{
    size_t count = 0;
    for (const std::string &message : log.messages()) {
        count += message.find(path) != std::string::npos &&
                 message.find("not a regular file but " + word) != std::string::npos;
    }
    return count;
}

size_t linesNamingAnywhere(LogCapture &log, const std::string &path)
{
    size_t count = 0;
    for (const std::string &message : log.messages()) {
        count += message.find(path) != std::string::npos;
    }
    return count;
}

// Runs the read on a thread of its own: a reader that opens a FIFO and waits
// for a writer fails the test instead of hanging it (a writer that opens and
// closes at once lets it go).
void readsWithoutWaiting(const std::function<void()> &read, const std::string &path)
{
    std::promise<void> finished;
    auto future = finished.get_future();
    std::thread reader([&] {
        read();
        finished.set_value();
    });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader waited on " << path;
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    reader.join();
}

bool existsAsEntry(const std::string &path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

bool setAsideBeside(const std::string &folder, const std::string &name)
{
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(zkc::String(folder));
    for (const zkc::String &entry : entries) {
        if (entry.lastPathComponent().stdString().rfind(name + ".bad-", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(SpecialFileReaders, EachReaderRefusesWithOneLineNamingThePath)
{
    // What becomes of the special file once it has been refused.
    enum class Afterwards { left, setAside, removed };
    struct Reader {
        const char *name; // the file's name in the folder
        Afterwards afterwards;
        // Reads the path as the application does; true when nothing of it
        // was used (no data, no document, the defaults).
        std::function<bool(const std::string &path, const std::string &folder)> refused;
    } readers[] = {
        {"chapter.tex", Afterwards::left,
         [](const std::string &path, const std::string &) {
             return FileDocumentBackend::openDocument(zkc::String(path)).first == 2;
         }},
        {"project.tex", Afterwards::left,
         [](const std::string &path, const std::string &) {
             auto fs = std::make_shared<LocalFileSystem>();
             if (fs->init()) {
                 return false;
             }
             bool refused = false;
             fs->readData(zkc::String(path), [&](std::shared_ptr<zkc::Data> data, FileSystem::Error error) {
                 refused = !data && error && error->message.stdString().find(path) != std::string::npos &&
                           error->message.stdString().find("not a regular file") != std::string::npos;
             });
             return refused;
         }},
        // The project's files as the built-in engine's live runs read them.
        {"typeset.tex", Afterwards::left,
         [](const std::string &, const std::string &folder) {
             auto adapter = std::make_shared<FileSystemTypesetAdapter>();
             adapter->setFolder(folder);
             zkc::Path name = zkc::Path::fromString(zkc::String("typeset.tex"));
             return !adapter->openFileForReading(name).file && !adapter->metadataForPath(name);
         }},
        // The PDF found beside the project, as the viewer loads it.
        {"main.pdf", Afterwards::left,
         [](const std::string &path, const std::string &) {
             std::shared_ptr<zkc::BaseError<>> error;
             return !DisplayablePDF::create(zkc::String(path), false, error) && error &&
                    error->description().stdString().find(path) != std::string::npos;
         }},
        {"snippet.txt", Afterwards::left,
         [](const std::string &path, const std::string &) { return !readUTF8File(zkc::String(path), "snippet"); }},
        {"autocompleted_commands.txt", Afterwards::left,
         [](const std::string &path, const std::string &folder) {
             const std::string shipped = folder + "/shipped.txt";
             qd::testing::writeFile(shipped, "begin:proof\n");
             auto lookup = AutocompleteLookup::lookupForPath(zkc::String(folder + "/priority.db"));
             auto database =
                 BaseAutocompleteDatabase::createFromPaths({zkc::String(path), zkc::String(shipped)}, lookup, nullptr);
             // The shipped commands are still offered.
             return database && database->container()->argumentItemsForCommand(zkc::String("begin")).size() == 1;
         }},
        {".marqel.settings.json", Afterwards::setAside,
         [](const std::string &path, const std::string &) {
             return Settings::createWithPath(zkc::String(path))->fontName() == zkc::String("Source Code Pro");
         }},
        {"userdefaults.json", Afterwards::setAside,
         [](const std::string &path, const std::string &) {
             return UserDefaults::createWithPath(zkc::String(path))
                        ->stringForKey(zkc::String("key"), zkc::String("none")) == zkc::String("none");
         }},
        {"appstate.json", Afterwards::setAside,
         [](const std::string &path, const std::string &) {
             return AppState::createWithPath(zkc::String(path))->recentItems().empty();
         }},
        {"shared-locations.json", Afterwards::setAside,
         [](const std::string &path, const std::string &) {
             return LocalSharedFileSystemCache::create(zkc::String(path)).first != nullptr;
         }},
        {"last-crash-backup", Afterwards::removed,
         [](const std::string &, const std::string &folder) {
             return takeLastCrashRescueFolder(zkc::String(folder)).isEmpty();
         }},
    };
    for (const SpecialKind &kind : specialKinds()) {
        for (const Reader &reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " as " + kind.word);
            ScratchFolder scratch;
            ScopedVariable dataHome("XDG_DATA_HOME", scratch / "data");
            const std::string path = scratch / reader.name;
            ASSERT_TRUE(kind.make(path));
            LogCapture log;
            bool refused = false;
            readsWithoutWaiting([&] { refused = reader.refused(path, scratch.path()); }, path);
            EXPECT_TRUE(refused);
            EXPECT_EQ(linesNamingPath(log, path, kind.word), 1u);
            EXPECT_EQ(linesNamingAnywhere(log, path), 1u);
            switch (reader.afterwards) {
            case Afterwards::left: EXPECT_TRUE(existsAsEntry(path)); break;
            case Afterwards::setAside:
                // A new file may be written in its place.
                EXPECT_FALSE(zkc::isSpecialFileAtPath(zkc::String(path)));
                EXPECT_TRUE(setAsideBeside(scratch.path(), reader.name));
                break;
            case Afterwards::removed: EXPECT_FALSE(existsAsEntry(path)); break;
            }
        }
    }
}

// The readers of the core library: the whole-file read says why it gave
// nothing, and the stream reader never waits on a FIFO.
TEST(SpecialFileReaders, CoreReadersSayWhyAndNeverWait)
{
    ScratchFolder scratch;
    for (const SpecialKind &kind : specialKinds()) {
        SCOPED_TRACE(kind.word);
        const std::string path = scratch / (std::string("special-") + kind.word[2]);
        ASSERT_TRUE(kind.make(path));
        zkc::ReadRefusal why = zkc::ReadRefusal::none;
        readsWithoutWaiting([&] { EXPECT_FALSE(zkc::readDataFromPath(zkc::String(path), UINT64_MAX, &why)); }, path);
        EXPECT_EQ(why, zkc::ReadRefusal::notRegular);
        EXPECT_EQ(zkc::notRegularFileReason(zkc::String(path)).stdString(),
                  std::string("not a regular file but ") + kind.word);
        readsWithoutWaiting([&] { EXPECT_FALSE(zkc::makeFileReader(zkc::String(path))); }, path);
    }
    // The other refusals keep their own reasons.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
        uint64_t limit;
        zkc::ReadRefusal why;
    } cases[] = {
        {"missing", [](const std::string &) {}, UINT64_MAX, zkc::ReadRefusal::missing},
        {"folder", [](const std::string &path) { ::mkdir(path.c_str(), 0700); }, UINT64_MAX, zkc::ReadRefusal::folder},
        {"large", [](const std::string &path) { qd::testing::writeFile(path, "12345"); }, 4,
         zkc::ReadRefusal::tooLarge},
        {"plain", [](const std::string &path) { qd::testing::writeFile(path, "12345"); }, 5, zkc::ReadRefusal::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / c.name;
        c.make(path);
        zkc::ReadRefusal why = zkc::ReadRefusal::failed;
        auto data = zkc::readDataFromPath(zkc::String(path), c.limit, &why);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(bool(data), c.why == zkc::ReadRefusal::none);
    }
}

} // namespace
} // namespace qd
