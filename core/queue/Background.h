#pragma once

#include <functional>

namespace zkc {

// Runs `function` on a fresh serial queue of its own, concurrently with every
// other call. The caller need keep nothing: the posted task holds its queue.
void runBlockInBackground(std::function<void()> function);

} // namespace zkc
