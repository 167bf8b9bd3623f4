#pragma once

// A time limit for a test that could hang (a deadlock on the main thread
// that no pumping with a timeout can leave): when the test is still running
// after the limit, the program says which test it was and exits with a
// failure, so that a run never waits for ever.
//
//     zktest::TestTimeLimit limit(120);   // for the rest of the scope

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zktest {

class TestTimeLimit {
public:
    explicit TestTimeLimit(double seconds)
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("a test");
        _watcher = std::thread([this, seconds, name] {
            std::unique_lock<std::mutex> lock(_mutex);
            if (_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _done; })) {
                return;
            }
            std::fprintf(stderr, "\n%s did not end within its limit of %.0f s: stopped as failed\n", name.c_str(),
                         seconds);
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~TestTimeLimit()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _cv.notify_all();
        _watcher.join();
    }
    TestTimeLimit(const TestTimeLimit &) = delete;
    TestTimeLimit &operator=(const TestTimeLimit &) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _done = false;
    std::thread _watcher;
};

} // namespace zktest
