#pragma once

#include <cstddef>

namespace qd::platform {

// The size of the stack a fault's handler runs on.
constexpr size_t kSignalStackSize = 256 * 1024;

// Gives the calling thread a stack of its own for signal handlers (kept when
// it has one as large already), so that a handler still runs after the
// thread's own stack overflowed. Every thread the process starts through
// pthread_create (std::thread, Qt's threads and pools, the engine's and the
// queues' workers, libraries' threads) gets one as it starts, freed as it
// ends; the main thread asks for its own.
void giveThisThreadASignalStack();

// Whether the calling thread has an enabled signal stack of at least
// kSignalStackSize bytes.
bool thisThreadHasASignalStack();

} // namespace qd::platform
