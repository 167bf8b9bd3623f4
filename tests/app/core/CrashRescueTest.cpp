#include "tests/app/document/DocumentTestSupport.h"

#include "app/core/CrashRescue.h"
#include "app/core/platform/ThreadSignalStack.h"
#include "core/queue/PlatformThreadQueueBackend.h"
#include "core/queue/Queue.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crashrescuetest {

using namespace qd;
using namespace qd::testing;

namespace {

// A backend whose path, once `blocking` is set, is read only through `gate`:
// a lock another thread may hold when the fault comes.
class GatedBackend : public FakeBackend {
public:
    using FakeBackend::FakeBackend;
    zkc::String filePath() override
    {
        if (blocking) {
            std::lock_guard<std::mutex> hold(gate);
        }
        return FakeBackend::filePath();
    }
    std::atomic<bool> blocking{false};
    std::mutex gate;
};

std::shared_ptr<DocumentCommon> openWith(std::shared_ptr<FakeBackend> backend, const std::string &text)
{
    auto document = DocumentCommon::create(std::move(backend), nullptr, false);
    EXPECT_EQ(document->readFromData(bytesOf(text)), nullptr);
    return document;
}

// A text long enough that copying it as one string asks the allocator's
// shared heap (not a thread's small cache) for memory; `typed` is put in
// front as an edit, so that no copy of the whole text is kept by the model.
std::string longText(const std::string &marker)
{
    std::string text;
    while (text.size() < 40000) {
        text += marker + " caf\xc3\xa9 \xce\xb1\xce\xb2 line\n";
    }
    return text;
}

void typeInto(const std::shared_ptr<DocumentCommon> &document, const std::string &typed)
{
    document->replaceTextInModel(zkc::Range(0, 0), zkc::String(typed.c_str()));
}

std::string readAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Ending {
    int status = 0;
    bool ended = false;
    std::string output;
};

// Runs `fault` in a child process of the test (the rescue installed there,
// its standard error kept), and waits up to two minutes for it to end.
Ending runFaultingChild(const std::string &support, const std::function<void()> &fault)
{
    const std::string outputPath = support + "/stderr.txt";
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        // The application always runs threads beside the main one.
        std::thread([] {}).join();
        installCrashRescue(zkc::String(support.c_str()));
        fault();
        ::_exit(99);
    }
    Ending ending;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ending.ended && std::chrono::steady_clock::now() < end) {
        ending.ended = ::waitpid(child, &ending.status, WNOHANG) == child;
        if (!ending.ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!ending.ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &ending.status, 0);
    }
    ending.output = readAll(outputPath);
    return ending;
}

// The files of the one rescue folder of `support`, by name.
std::map<std::string, std::string> rescued(const std::string &support, std::string *folder)
{
    std::map<std::string, std::string> files;
    int folders = 0;
    for (const auto &entry : std::filesystem::directory_iterator(support)) {
        if (entry.path().filename().string().rfind("Emergency-Backup_", 0) == 0) {
            ++folders;
            *folder = entry.path().string();
            for (const auto &file : std::filesystem::directory_iterator(entry.path())) {
                files[file.path().filename().string()] = readAll(file.path());
            }
        }
    }
    EXPECT_EQ(folders, 1);
    return files;
}

// Calls itself until the thread's stack is gone (each frame keeps a page of
// its own, so that no optimisation folds the calls).
[[gnu::noinline]] int exhaustStack(volatile char *above, long depth)
{
    volatile char frame[1024];
    frame[0] = above ? static_cast<char>(above[0] + 1) : 0;
    if (depth == 1L << 40) {
        return frame[0];
    }
    return exhaustStack(frame, depth + 1) + frame[1023];
}

void *exhaustStackOnPosixThread(void *)
{
    exhaustStack(nullptr, 0);
    return nullptr;
}

} // namespace

class CrashRescueTest : public DocumentFixture {};

// The faulting thread holds the allocator's lock (glibc stops a double free
// inside its heap lock): the copy must not need that lock, and every text
// comes out whole, under its own name, same names kept apart.
TEST_F(CrashRescueTest, AFaultInsideTheAllocatorStillCopiesEveryOpenText)
{
    ScratchFolder scratch;
    const std::string support = scratch.path();
    auto first = openWith(std::make_shared<FakeBackend>(zkc::String("/p/a/rescue-chapter.tex")), longText("first"));
    auto second = openWith(std::make_shared<FakeBackend>(zkc::String("/p/b/rescue-chapter.tex")), longText("second"));
    auto third =
        openWith(std::make_shared<FakeBackend>(zkc::String("/p/c/r\xc3\xa9sum\xc3\xa9 rescue.tex")), longText("third"));
    auto image = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String("/p/rescue-fig.png")), nullptr, true);
    typeInto(first, "typed in first\n");
    typeInto(second, "typed in second\n");
    typeInto(third, "typed in third\n");

    Ending ending = runFaultingChild(support, [] {
        void *volatile block = std::malloc(4000);
        void *volatile after = std::malloc(4000);
        std::free(block);
        std::free(block);
        std::free(after);
    });
    ASSERT_TRUE(ending.ended) << "the faulting process never ended: " << ending.output;
    EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGABRT)
        << "status " << ending.status << ": " << ending.output;

    std::string folder;
    auto files = rescued(support, &folder);
    const std::string firstText = "typed in first\n" + longText("first");
    const std::string secondText = "typed in second\n" + longText("second");
    std::set<std::string> chapters = {files["rescue-chapter.tex"], files["rescue-chapter-2.tex"]};
    EXPECT_TRUE(chapters.count(firstText)) << "files: " << files.size() << "; " << ending.output;
    EXPECT_TRUE(chapters.count(secondText));
    EXPECT_EQ(files["r\xc3\xa9sum\xc3\xa9 rescue.tex"], "typed in third\n" + longText("third"));
    EXPECT_FALSE(files.count("rescue-fig.png"));
    // (Documents that other tests of this program left open are rescued
    // too; only the rescue's own part-files are looked for.)
    for (const auto &[name, text] : files) {
        EXPECT_NE(name.rfind(".partial-", 0), 0u) << "a part-written file is left: " << name;
        EXPECT_NE(name.rfind(".text-", 0), 0u) << "a part-written file is left: " << name;
    }
    EXPECT_NE(ending.output.find("the open documents' texts are in \"" + folder + "\"."), std::string::npos)
        << ending.output;
    EXPECT_EQ(takeLastCrashRescueFolder(zkc::String(support.c_str())).stdString(), folder);
    EXPECT_TRUE(takeLastCrashRescueFolder(zkc::String(support.c_str())).isEmpty());
}

// A worker thread holds a lock the first document's reading needs at the
// fault: that document's copy is ended at its limit with its text already
// written (named for what it is), and the documents after it are copied all
// the same; the process still ends with its fault.
TEST_F(CrashRescueTest, ADocumentWhoseReadingWaitsOnAnotherThreadCostsOnlyItself)
{
    ScratchFolder scratch;
    const std::string support = scratch.path();
    auto gated = std::make_shared<GatedBackend>(zkc::String("/p/g/rescue-stuck.tex"));
    auto stuck = openWith(gated, "the stuck document's text\n");
    auto after = openWith(std::make_shared<FakeBackend>(zkc::String("/p/h/rescue-after.tex")), longText("after"));
    auto last =
        openWith(std::make_shared<FakeBackend>(zkc::String("/p/i/rescue-last.txt")), "plain text \xe2\x82\xac\n");
    typeInto(stuck, "typed ");
    typeInto(after, "typed ");

    const auto started = std::chrono::steady_clock::now();
    Ending ending = runFaultingChild(support, [gated] {
        std::atomic<bool> holding{false};
        std::thread([gated, &holding] {
            gated->gate.lock();
            holding = true;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }).detach();
        while (!holding) {
            std::this_thread::yield();
        }
        gated->blocking = true;
        ::raise(SIGSEGV);
    });
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(ending.ended) << ending.output;
    EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGSEGV)
        << "status " << ending.status << ": " << ending.output;
    EXPECT_LT(seconds, 60.0);

    std::string folder;
    auto files = rescued(support, &folder);
    EXPECT_EQ(files["rescue-after.tex"], "typed " + longText("after")) << ending.output;
    EXPECT_EQ(files["rescue-last.txt"], "plain text \xe2\x82\xac\n");
    // The stuck document's text, under a name of its own.
    std::string stuckName;
    for (const auto &[name, text] : files) {
        if (text == "typed the stuck document's text\n") {
            stuckName = name;
        }
    }
    EXPECT_EQ(stuckName.rfind("Untitled-", 0), 0u) << "the stuck document's text was not kept";
    EXPECT_NE(ending.output.find("the open documents' texts are in \"" + folder + "\"."), std::string::npos)
        << ending.output;
}

// A thread whose stack overflows is rescued as the main thread is, however
// it was started: each thread the process starts has a stack of its own for
// the handler, and the copy, the note and the fault's own end follow.
TEST_F(CrashRescueTest, AStackOverflowOnAnyThreadStillCopiesEveryOpenText)
{
    const std::map<std::string, std::function<void()>> starts = {
        {"std::thread", [] { std::thread([] { exhaustStack(nullptr, 0); }).join(); }},
        {"pthread_create with a stack size",
         [] {
             pthread_attr_t attributes;
             pthread_attr_init(&attributes);
             pthread_attr_setstacksize(&attributes, 512 * 1024);
             pthread_t thread;
             pthread_create(&thread, &attributes, exhaustStackOnPosixThread, nullptr);
             pthread_join(thread, nullptr);
         }},
        {"a typeset job's thread (a queue over a thread of a chosen stack size)",
         [] {
             auto backend = std::make_shared<zkc::PlatformThreadQueueBackend>();
             backend->init(16 * 1024 * 1024);
             auto queue = std::make_shared<zkc::Queue>();
             queue->init(backend, nullptr);
             queue->async([] { exhaustStack(nullptr, 0); });
             for (;;) {
                 std::this_thread::sleep_for(std::chrono::seconds(1));
             }
         }},
    };
    auto document = openWith(std::make_shared<FakeBackend>(zkc::String("/p/o/rescue-overflow.tex")), "the body\n");
    typeInto(document, "typed before the overflow\n");
    for (const auto &[kind, start] : starts) {
        SCOPED_TRACE(kind);
        ScratchFolder scratch;
        const std::string support = scratch.path();
        Ending ending = runFaultingChild(support, start);
        EXPECT_TRUE(ending.ended) << ending.output;
        EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGSEGV)
            << "status " << ending.status << ": " << ending.output;
        std::string folder;
        auto files = rescued(support, &folder);
        EXPECT_EQ(files["rescue-overflow.tex"], "typed before the overflow\nthe body\n") << ending.output;
        EXPECT_EQ(takeLastCrashRescueFolder(zkc::String(support.c_str())).stdString(), folder);
    }
}

// Every thread started through the standard library or POSIX has its
// signal stack, whether or not the rescue is installed.
TEST_F(CrashRescueTest, EveryStartedThreadHasASignalStack)
{
    bool has = false;
    std::thread([&has] { has = platform::thisThreadHasASignalStack(); }).join();
    EXPECT_TRUE(has);
    has = false;
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void *result) -> void * {
            *static_cast<bool *>(result) = platform::thisThreadHasASignalStack();
            return nullptr;
        },
        &has);
    pthread_join(thread, nullptr);
    EXPECT_TRUE(has);
}

} // namespace crashrescuetest
