#include "app/core/platform/ThreadSignalStack.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

// Every thread is started through the process's own pthread_create, which
// wraps the thread's start in one that first sets the thread's signal
// stack. No other hook sees every thread: Qt's, the standard library's and
// other libraries' threads all come through this one call. Under a sanitizer
// the sanitizer's own wrapper is called in turn, so that it still sees each
// thread.

extern "C" int __interceptor_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)
    __attribute__((weak));

namespace qd::platform {

namespace {

using CreateFunction = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

CreateFunction realCreate()
{
    static const CreateFunction create = [] {
        if (__interceptor_pthread_create) {
            return static_cast<CreateFunction>(__interceptor_pthread_create);
        }
        return reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
    }();
    return create;
}

// One thread's stack: a guard page below it catches a handler that
// overflows it in turn.
struct SignalStackMapping {
    void *base = nullptr;
    size_t length = 0;
    void *stack = nullptr;
};

void releaseMapping(void *value)
{
    auto *mapping = static_cast<SignalStackMapping *>(value);
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == mapping->stack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    ::munmap(mapping->base, mapping->length);
    std::free(mapping);
}

pthread_key_t mappingKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        ::pthread_key_create(&made, releaseMapping);
        return made;
    }();
    return key;
}

struct ThreadStart {
    void *(*routine)(void *);
    void *argument;
};

void *startWithSignalStack(void *value)
{
    ThreadStart start = *static_cast<ThreadStart *>(value);
    std::free(value);
    giveThisThreadASignalStack();
    return start.routine(start.argument);
}

} // namespace

bool thisThreadHasASignalStack()
{
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp &&
           current.ss_size >= kSignalStackSize;
}

void giveThisThreadASignalStack()
{
    if (thisThreadHasASignalStack()) {
        return;
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    auto *mapping = static_cast<SignalStackMapping *>(std::malloc(sizeof(SignalStackMapping)));
    if (!mapping) {
        return;
    }
    mapping->length = kSignalStackSize + page;
    mapping->base =
        ::mmap(nullptr, mapping->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping->base == MAP_FAILED) {
        std::free(mapping);
        return;
    }
    ::mprotect(mapping->base, page, PROT_NONE);
    mapping->stack = static_cast<char *>(mapping->base) + page;
    stack_t alternate{};
    alternate.ss_sp = mapping->stack;
    alternate.ss_size = kSignalStackSize;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(mapping->base, mapping->length);
        std::free(mapping);
        return;
    }
    // Freed as the thread ends (by return, pthread_exit or cancellation).
    if (::pthread_setspecific(mappingKey(), mapping) != 0) {
        // Kept for the thread's life rather than freed under a live handler.
        return;
    }
}

} // namespace qd::platform

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                              void *argument)
{
    const auto create = qd::platform::realCreate();
    if (!create) {
        return EAGAIN;
    }
    auto *start = static_cast<qd::platform::ThreadStart *>(std::malloc(sizeof(qd::platform::ThreadStart)));
    if (!start) {
        return create(thread, attributes, routine, argument);
    }
    start->routine = routine;
    start->argument = argument;
    const int result = create(thread, attributes, qd::platform::startWithSignalStack, start);
    if (result != 0) {
        std::free(start);
    }
    return result;
}
