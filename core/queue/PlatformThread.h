#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/text/String.h"

namespace zkc {

// A thread started once with a chosen stack size. Concrete threads are made
// with std::make_shared and must stay owned by a shared pointer until the
// thread has started.
class PlatformThread {
public:
    virtual void startWithStackSize(uint64_t stackSize, std::function<void()> function) = 0;
    // Waits for the thread to end; returns the platform's result code.
    virtual int join() = 0;
    virtual void destroyAttributes() = 0;
    // Whether the caller runs on this thread.
    virtual bool isCurrentThread() = 0;

protected:
    ~PlatformThread() = default;
};

class PlatformThreadNix : public PlatformThread, public std::enable_shared_from_this<PlatformThreadNix> {
public:
    PlatformThreadNix() = default;
    PlatformThreadNix(const PlatformThreadNix &) = delete;
    PlatformThreadNix &operator=(const PlatformThreadNix &) = delete;

    // The thread names itself "PThreadQueueBackend(stacksize = N)" (cut to
    // what the system allows), then runs `function`.
    void startWithStackSize(uint64_t stackSize, std::function<void()> function) override;
    int join() override;
    void destroyAttributes() override;
    bool isCurrentThread() override;

    // The name a thread of this stack size gives itself, before the system
    // cuts it.
    static String nameForStackSize(uint64_t stackSize);

private:
    static void *threadEntry(void *object);

    pthread_t thread{};
    pthread_attr_t attributes{};
    std::function<void()> body;
    std::shared_ptr<PlatformThreadNix> startReference;
    std::atomic<const void *> threadIdentity{nullptr};
};

// Sets the calling thread's name; Linux keeps at most 15 bytes, so longer
// names are cut there (at a UTF-8 character boundary).
void setCurrentThreadName(const std::string &name);
std::string currentThreadName();

// An address unique to the calling thread among live threads.
const void *currentThreadIdentity();

} // namespace zkc
