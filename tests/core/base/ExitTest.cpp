#include "core/base/Environment.h"
#include "core/base/Resources.h"
#include "core/base/Temporary.h"
#include "core/blob/BlobDB.h"
#include "core/net/platform/CurlTransport.h"
#include "core/text/CharacterSet.h"
#include "core/text/PathString.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace zkc;

namespace {

// Uses every process-wide object of the library that a detached thread may
// still touch while the process exits.
void useProcessWideObjects()
{
    static const ComparisonOptions relaxed{false, false, false};
    for (;;) {
        bool ok =
            CharacterSet::alphanumerics().contains(U'a') && CharacterSet::whitespaceAndNewlines().contains(U' ') &&
            codepointsEquivalent(relaxed, 0xFF26, U'f') && pathSeparatorSet().contains(U'/') &&
            slashString().length() == 1 && String("a,b").commaSeparatedComponents().size() == 2 &&
            !String("a b").urlEncodedString(false).isEmpty() && !computerName().isEmpty() &&
            emptyBlobHash().size() == 40 && !reasonPhraseForStatusCode(404).empty() && !temporaryDirectory().isEmpty();
        webServerURL();
        pathForResourceFolder(String("no-such-folder"));
        if (!ok)
            std::_Exit(3);
    }
}

} // namespace

// A thread that goes on using the library's process-wide objects while the
// main thread exits must find them intact: the process ends with the main
// thread's status (a destroyed object would crash it, or be reported by the
// sanitizers).
TEST(ProcessExit, DetachedThreadsMayUseProcessWideObjectsDuringExit)
{
    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::atomic<int> started{0};
            for (int t = 0; t < 4; ++t)
                std::thread([&started] {
                    started++;
                    useProcessWideObjects();
                }).detach();
            while (started.load() < 4)
                std::this_thread::yield();
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
}
