#pragma once

// One plain TCP line to the notification server while a user is signed in:
// it subscribes the user's channel and one channel per cached project, and
// turns the server's "notified <topic>" lines into observable events.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

namespace qdw {

class NotificationClient : public std::enable_shared_from_this<NotificationClient> {
public:
    class Message : public zkc::ILoggable {
    public:
        static std::pair<std::shared_ptr<Message>, std::shared_ptr<zkc::BaseError<>>> create(const zkc::String &line);
        std::shared_ptr<zkc::BaseError<>> init(const zkc::String &line);
        zkc::String description() const override;

        zkc::String topic;
    };

    // Where the server is and how long to wait before connecting again.
    struct Server {
        zkc::String host;
        int port = 3200;
        double reconnectSeconds = 120;
    };

    // Lines longer than this are dropped unread.
    static constexpr size_t kMaximumLineLength = 65536;

    // The server of the built-in table, reconnecting after 120 s.
    static std::pair<std::shared_ptr<NotificationClient>, std::shared_ptr<zkc::BaseError<>>>
    create(long long userId, std::vector<long long> projectIds);
    static std::pair<std::shared_ptr<NotificationClient>, std::shared_ptr<zkc::BaseError<>>>
    create(long long userId, std::vector<long long> projectIds, Server server);
    std::shared_ptr<zkc::BaseError<>> init(long long userId, std::vector<long long> projectIds, Server server);

    // Subscribes the added ids, then unsubscribes the removed ones.
    std::shared_ptr<zkc::BaseError<>> updateProjects(std::vector<long long> newProjectIds);
    // Ends the line for good; a blocked read or a wait ends at once.
    void stop();

    std::shared_ptr<zkc::BaseObservable<>> accountObservable() const { return account; }
    std::shared_ptr<zkc::BaseObservable<long long>> projectObservable() const { return project; }

private:
    void run();
    std::shared_ptr<zkc::BaseError<>> connect();
    std::shared_ptr<Message> readMessage();
    void flushMessageQueue();
    std::shared_ptr<zkc::BaseError<>> subscribeUser();
    std::shared_ptr<zkc::BaseError<>> subscribeProjects(const std::vector<long long> &ids);
    std::shared_ptr<zkc::BaseError<>> unsubscribeProjects(const std::vector<long long> &ids);
    std::shared_ptr<zkc::BaseError<>> writeCommand(const zkc::String &line);
    void closeSocket();
    void waitBeforeReconnecting();

    long long userId = 0;
    std::vector<long long> projectIds;
    int socket = -1;
    std::atomic<bool> running{false};
    std::vector<char> readBuffer;
    bool droppingLongLine = false;
    std::vector<std::shared_ptr<Message>> messageQueue;
    std::mutex socketMutex;
    std::mutex queueMutex;
    std::mutex subscriptionMutex;
    std::shared_ptr<zkc::BaseObservable<>> account;
    std::shared_ptr<zkc::BaseObservable<long long>> project;
    Server server;
};

} // namespace qdw
