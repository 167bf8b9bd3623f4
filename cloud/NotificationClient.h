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
        static std::pair<std::shared_ptr<Message>, std::shared_ptr<zkc::BaseError<>>> create(const zkc::String& line);
        std::shared_ptr<zkc::BaseError<>> init(const zkc::String& line);
        zkc::String description() const override;

        zkc::String topic;
    };

    // Where the server is and how the client connects again. After a failed
    // attempt, or a line that ended, the client waits and tries again: the
    // first wait is `firstRetrySeconds`, each further failed attempt doubles
    // it up to `reconnectSeconds`, and each wait is shortened by a random
    // part of up to half, so that clients dropped together do not all come
    // back at once. A line counts as up once it has stayed open for
    // `settleSeconds` or brought a line of text; one the server closes
    // before that is a failed attempt, however the close shows (a refused
    // subscription write or an ended read).
    struct Server {
        zkc::String host;
        int port = 3200;
        double reconnectSeconds = 120;
        double firstRetrySeconds = 5;
        double settleSeconds = 1;
    };

    // Lines longer than this are dropped unread.
    static constexpr size_t kMaximumLineLength = 65536;

    // The server of the built-in table, reconnecting after 120 s.
    static std::pair<std::shared_ptr<NotificationClient>, std::shared_ptr<zkc::BaseError<>>> create(
        long long userId, std::vector<long long> projectIds);
    static std::pair<std::shared_ptr<NotificationClient>, std::shared_ptr<zkc::BaseError<>>> create(
        long long userId, std::vector<long long> projectIds, Server server);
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
    // The next message; none when the line ended or, with a time limit
    // (milliseconds, -1 for none), when nothing came in that time
    // (`timedOut` then set).
    std::shared_ptr<Message> readMessage(int timeoutMilliseconds, bool& timedOut);
    void flushMessageQueue();
    std::shared_ptr<zkc::BaseError<>> subscribeUser();
    std::shared_ptr<zkc::BaseError<>> subscribeProjects(const std::vector<long long>& ids);
    std::shared_ptr<zkc::BaseError<>> unsubscribeProjects(const std::vector<long long>& ids);
    std::shared_ptr<zkc::BaseError<>> writeCommand(const zkc::String& line);
    void closeSocket();
    // Waits for the `failures`-th retry's time; false once stopped.
    void waitBeforeReconnecting(int failures);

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
