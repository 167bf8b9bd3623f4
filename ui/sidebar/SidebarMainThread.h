#pragma once

// Observers of the sidebar's views may be told on any thread: the views are
// touched on the main thread, at once when the notice comes there, else
// through the main queue.

#include <functional>

namespace sidebar {

void onMainThread(std::function<void()> work);

} // namespace sidebar
