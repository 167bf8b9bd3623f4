#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/queue/QueueTask.h"

namespace zkc {

class DispatchQueue;

// Runs a queue's tasks on a serial dispatch queue (a private one, or the main
// queue's).
class LibDispatchQueueBackend : public QueueBackend, public std::enable_shared_from_this<LibDispatchQueueBackend> {
public:
    explicit LibDispatchQueueBackend(std::shared_ptr<DispatchQueue> queue);

    void enqueue(const QueueTask &task) override;
    void killAndCall(const std::function<void()> &completion) override;
    int state() override;

private:
    void runTask(const QueueTask &task);
    void finishKill();

    std::mutex mutex;
    std::function<void()> currentOnKill;
    bool running = false;
    int currentState = kRunning;
    std::vector<std::function<void()>> killCallbacks;
    std::shared_ptr<DispatchQueue> queue;
};

} // namespace zkc
