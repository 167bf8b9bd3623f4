#include "cloud/NotificationClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "app/core/ApplicationSupport.h"
#include "core/base/Log.h"
#include "core/text/CharacterSet.h"

namespace qdw {

namespace {

// A connection attempt gives up after this long.
constexpr int kConnectTimeoutMilliseconds = 10000;

std::shared_ptr<zkc::BaseError<>> socketClosedError()
{
    return zkc::makeError("Socket must be open before subscribing using notification client.");
}

} // namespace

std::pair<std::shared_ptr<NotificationClient::Message>, std::shared_ptr<zkc::BaseError<>>>
NotificationClient::Message::create(const zkc::String &line)
{
    auto message = std::make_shared<Message>();
    if (auto error = message->init(line)) {
        return {nullptr, error};
    }
    return {message, nullptr};
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::Message::init(const zkc::String &line)
{
    zkc::String trimmed = line;
    trimmed.trimWhitespaceAndNewlines();
    if (trimmed.hasPrefix("notified ")) {
        topic = trimmed.substringFromIndex(9);
        if (!topic.isEmpty()) {
            return nullptr;
        }
    }
    return zkc::makeError("Message does not have a notified prefix.");
}

zkc::String NotificationClient::Message::description() const
{
    return zkc::String("NotificationClient::Message::{") +
           zkc::String(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this))) + "}(" + topic + ")";
}

std::pair<std::shared_ptr<NotificationClient>, std::shared_ptr<zkc::BaseError<>>>
NotificationClient::create(long long user, std::vector<long long> projects)
{
    return create(user, std::move(projects), Server{qd::notifyServerHost(), qd::notifyServerPort(), 120});
}

std::pair<std::shared_ptr<NotificationClient>, std::shared_ptr<zkc::BaseError<>>>
NotificationClient::create(long long user, std::vector<long long> projects, Server where)
{
    auto client = std::make_shared<NotificationClient>();
    if (auto error = client->init(user, std::move(projects), std::move(where))) {
        return {nullptr, error};
    }
    return {client, nullptr};
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::init(long long user, std::vector<long long> projects,
                                                           Server where)
{
    userId = user;
    projectIds = std::move(projects);
    server = std::move(where);
    socket = -1;
    readBuffer.clear();
    std::shared_ptr<zkc::BaseError<>> error;
    account = zkc::BaseObservable<>::create(error);
    if (!account) {
        return zkc::makeError(zkc::String("Failed to create an account observable: ") + error->message);
    }
    project = zkc::BaseObservable<long long>::create(error);
    if (!project) {
        return zkc::makeError(zkc::String("Failed to create a project observable: ") + error->message);
    }
    running = true;
    auto self = shared_from_this();
    std::thread([self] { self->run(); }).detach();
    return nullptr;
}

void NotificationClient::run()
{
    bool connectedBefore = false;
    while (running) {
        std::shared_ptr<zkc::BaseError<>> error;
        bool lineWasUp = false;
        {
            std::lock_guard<std::mutex> lock(socketMutex);
            if (!running) {
                break;
            }
            error = connect();
            if (error) {
                // A line the server took and closed before the subscriptions
                // were written has ended like any other line.
                lineWasUp = socket >= 0;
                closeSocket();
            }
        }
        if (error && !lineWasUp) {
            // A connection that could not be made (no socket, no such host,
            // nobody listening) is not tried again: the client ends here.
            zkc::error(zkc::String("Failed to connect: ") + error->message);
            return;
        }
        if (error) {
            zkc::error(zkc::String("The notification line ended while subscribing: ") + error->message);
            readBuffer.clear();
            droppingLongLine = false;
            waitBeforeReconnecting();
            continue;
        }
        if (connectedBefore) {
            // What the server sent while the line was down is lost: the
            // account's observers fetch everything again.
            account->notifyObservers();
        }
        connectedBefore = true;
        while (running) {
            auto message = readMessage();
            if (!message) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                break;
            }
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                messageQueue.push_back(message);
            }
            flushMessageQueue();
        }
        {
            std::lock_guard<std::mutex> lock(socketMutex);
            closeSocket();
        }
        readBuffer.clear();
        droppingLongLine = false;
        waitBeforeReconnecting();
    }
}

void NotificationClient::waitBeforeReconnecting()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(server.reconnectSeconds);
    while (running && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(
            static_cast<int>(std::min(500.0, std::max(1.0, server.reconnectSeconds * 1000)))));
    }
}

void NotificationClient::closeSocket()
{
    if (socket >= 0) {
        // Shut down first: a read blocked in the reader thread returns.
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        socket = -1;
    }
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::connect()
{
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        return zkc::makeError("Error opening socket when connecting to notification server.");
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(server.host.cString(), nullptr, &hints, &found) != 0 || !found) {
        ::close(descriptor);
        return zkc::makeError(zkc::String("No such host when connecting to notification server: ") + server.host);
    }
    sockaddr_in address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(server.port));

    // Connect without blocking, so that an address that never answers gives
    // up after the time limit.
    int flags = ::fcntl(descriptor, F_GETFL, 0);
    ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd waiting{descriptor, POLLOUT, 0};
        result = -1;
        if (::poll(&waiting, 1, kConnectTimeoutMilliseconds) == 1) {
            int problem = 0;
            socklen_t length = sizeof problem;
            if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &problem, &length) == 0 && problem == 0) {
                result = 0;
            }
        }
    }
    if (result != 0) {
        ::close(descriptor);
        return zkc::makeError("Failed to connect to the notification server");
    }
    ::fcntl(descriptor, F_SETFL, flags);
    socket = descriptor;
    if (auto error = subscribeUser()) {
        return error;
    }
    std::lock_guard<std::mutex> lock(subscriptionMutex);
    return subscribeProjects(projectIds);
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::writeCommand(const zkc::String &line)
{
    if (socket < 0) {
        return socketClosedError();
    }
    std::string bytes = line.stdString() + "\n";
    // MSG_NOSIGNAL: a server that has gone away gives an error, not SIGPIPE.
    ssize_t written = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < static_cast<ssize_t>(bytes.size())) {
        return zkc::makeError(zkc::String("Failed to write user susbscribe command (") + zkc::String(errno) + ").");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::subscribeUser()
{
    return writeCommand(zkc::String("subscribe qdc.v1.user.") + zkc::String(userId));
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::subscribeProjects(const std::vector<long long> &ids)
{
    for (long long id : ids) {
        if (auto error = writeCommand(zkc::String("subscribe qdc.v1.project.") + zkc::String(id))) {
            return error;
        }
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::unsubscribeProjects(const std::vector<long long> &ids)
{
    if (socket < 0) {
        return socketClosedError();
    }
    for (long long id : ids) {
        if (auto error = writeCommand(zkc::String("unsubscribe qdc.v1.project.") + zkc::String(id))) {
            return error;
        }
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> NotificationClient::updateProjects(std::vector<long long> newProjectIds)
{
    // The socket's lock first: the reader or stop may otherwise close the
    // descriptor (and another file take its number) while lines go out.
    std::lock_guard<std::mutex> socketLock(socketMutex);
    std::lock_guard<std::mutex> lock(subscriptionMutex);
    std::vector<long long> added;
    std::vector<long long> removed;
    for (long long id : newProjectIds) {
        if (std::find(projectIds.begin(), projectIds.end(), id) == projectIds.end()) {
            added.push_back(id);
        }
    }
    for (long long id : projectIds) {
        if (std::find(newProjectIds.begin(), newProjectIds.end(), id) == newProjectIds.end()) {
            removed.push_back(id);
        }
    }
    // The list is kept whatever happens on the line: every connection, the
    // first or the next after a failure, subscribes the whole list.
    projectIds = std::move(newProjectIds);
    if (socket < 0) {
        return nullptr;
    }
    if (auto error = subscribeProjects(added)) {
        return zkc::makeError("Error subscribing for projects", error);
    }
    if (auto error = unsubscribeProjects(removed)) {
        return zkc::makeError("Error unsubscribing for projects", error);
    }
    return nullptr;
}

void NotificationClient::stop()
{
    running = false;
    // Shut down only: the reader thread, whose read this wakes, closes the
    // descriptor itself, so no other file can take its number while the
    // reader still holds it.
    std::lock_guard<std::mutex> lock(socketMutex);
    if (socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
    }
}

std::shared_ptr<NotificationClient::Message> NotificationClient::readMessage()
{
    for (;;) {
        for (;;) {
            auto end =
                std::find_if(readBuffer.begin(), readBuffer.end(), [](char c) { return c == '\r' || c == '\n'; });
            if (end == readBuffer.end()) {
                break;
            }
            std::string line(readBuffer.begin(), end);
            readBuffer.erase(readBuffer.begin(), end + 1);
            if (droppingLongLine) {
                droppingLongLine = false; // the end of a line that was too long
                continue;
            }
            auto [message, error] = Message::create(zkc::String(line));
            if (message) {
                return message;
            }
            zkc::error(zkc::String("Error reading message: ") + error->message);
        }
        if (readBuffer.size() > kMaximumLineLength) {
            // A line that does not end would grow the buffer without bound.
            zkc::error(zkc::String("Dropping a notification line longer than ") +
                       zkc::String(static_cast<unsigned long long>(kMaximumLineLength)) + " bytes.");
            readBuffer.clear();
            droppingLongLine = true;
        }
        int descriptor;
        {
            std::lock_guard<std::mutex> lock(socketMutex);
            descriptor = socket;
        }
        if (descriptor < 0 || !running) {
            return nullptr;
        }
        char buffer[1024];
        ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return nullptr;
        }
        readBuffer.insert(readBuffer.end(), buffer, buffer + count);
    }
}

void NotificationClient::flushMessageQueue()
{
    static const zkc::String projectPrefix("qdc.v1.project.");
    static const zkc::String userPrefix("qdc.v1.user.");
    std::lock_guard<std::mutex> lock(queueMutex);
    while (!messageQueue.empty()) {
        auto message = messageQueue.back();
        const zkc::String &topic = message->topic;
        if (topic.hasPrefix(projectPrefix)) {
            long long id = std::atol(topic.substringFromIndex(projectPrefix.length()).cString());
            if (id >= 1) {
                project->notifyObservers(id);
            } else {
                zkc::error(
                    zkc::String("(NotificationClient::flushMessageQueue) Error in project notification message: ") +
                    message->description());
            }
        } else if (topic.hasPrefix(userPrefix)) {
            account->notifyObservers();
        } else {
            zkc::error(zkc::String("(NotificationClient::flushMessageQueue) Faied to parse message: ") +
                       message->description());
        }
        messageQueue.pop_back();
    }
}

} // namespace qdw
