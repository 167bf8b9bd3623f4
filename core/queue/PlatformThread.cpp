#include "core/queue/PlatformThread.h"

#include "core/text/String.h"

namespace zkc {

namespace {
thread_local char threadMarker;
}

const void *currentThreadIdentity()
{
    return &threadMarker;
}

void setCurrentThreadName(const std::string &name)
{
    constexpr size_t maxBytes = 15;
    std::string cut = name;
    if (cut.size() > maxBytes) {
        size_t length = maxBytes;
        // Do not split a UTF-8 sequence: back up over continuation bytes.
        while (length > 0 && (static_cast<unsigned char>(cut[length]) & 0xC0) == 0x80) {
            --length;
        }
        cut.resize(length);
    }
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::string currentThreadName()
{
    char buffer[64] = {0};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    return buffer;
}

String PlatformThreadNix::nameForStackSize(uint64_t stackSize)
{
    return String::format("PThreadQueueBackend(stacksize = %i)", stackSize);
}

void PlatformThreadNix::startWithStackSize(uint64_t stackSize, std::function<void()> function)
{
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackSize));
    body = [stackSize, function = std::move(function)] {
        setCurrentThreadName(nameForStackSize(stackSize).stdString());
        function();
    };
    // The new thread takes this reference over, so the object outlives its
    // owner's pointer for as long as the body runs.
    startReference = shared_from_this();
    if (pthread_create(&thread, &attributes, &PlatformThreadNix::threadEntry, this) != 0) {
        startReference.reset();
    }
}

void *PlatformThreadNix::threadEntry(void *object)
{
    auto *raw = static_cast<PlatformThreadNix *>(object);
    std::shared_ptr<PlatformThreadNix> self = std::move(raw->startReference);
    self->threadIdentity.store(currentThreadIdentity());
    std::function<void()> run = self->body;
    run();
    self.reset();
    return nullptr;
}

int PlatformThreadNix::join()
{
    return pthread_join(thread, nullptr);
}

void PlatformThreadNix::destroyAttributes()
{
    pthread_attr_destroy(&attributes);
}

bool PlatformThreadNix::isCurrentThread()
{
    return threadIdentity.load() == currentThreadIdentity();
}

} // namespace zkc
