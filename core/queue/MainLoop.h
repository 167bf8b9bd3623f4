#pragma once

#include <functional>
#include <memory>

namespace zkc {

// The loop of the main thread, on which the main queue's tasks run. The
// process installs one implementation before the main queue is first used:
// the poll loop of our own (PollMainLoop) for tools and tests, or the
// interface's event loop. Without an installation, first use installs a
// PollMainLoop over the steady clock.
class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Runs `task` on the loop's thread, one task at a time, after
    // `delaySeconds` (0 or less: as soon as possible). Tasks that are due run
    // in the order they became due; a delayed task joins the queue behind
    // what is already waiting when its time comes. Any thread may post.
    virtual void post(std::function<void()> task, double delaySeconds) = 0;

    // Runs tasks on the calling thread until stop is called. Runs nest: stop
    // ends the innermost run; a stop while nothing runs is ignored.
    virtual void run() = 0;
    virtual void stop() = 0;

    static MainLoop &shared();
    // Installs the process's loop; false when one is already in place.
    static bool install(std::shared_ptr<MainLoop> loop);
};

} // namespace zkc
