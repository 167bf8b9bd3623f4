#pragma once

#include "app/core/BackupManager.h"
#include "core/queue/Queue.h"

#include <condition_variable>
#include <mutex>

namespace qd::testing {

// Waits until the backup queue has run everything posted to it so far.
inline void flushBackupQueue()
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    qd::BackupManager::backupQueue()->async([&] {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
}

} // namespace qd::testing
