#pragma once

// One running Marqel per user and run namespace: the first launch takes a
// lock file and listens on a local socket, both in a folder only its user may
// enter ($XDG_RUNTIME_DIR/marqel, or a private folder under /tmp without it);
// a later launch finds the lock held, hands its request to the first over
// that socket and ends. The lock is held until the process ends, so that a
// launch never runs beside a running one that is too busy to answer.

#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <functional>

#include "ui/shell/QDOSXCommandLine.h"
#include "ui/shell/QDOSXLaunchRequest.h"

class QDOSXSingleInstance : public QObject {
    Q_OBJECT
public:
    // The answers a running instance gives.
    enum class HandOff { Delivered, NoneRunning, Quitting, Failed };

    explicit QDOSXSingleInstance(QObject *parent = nullptr);
    ~QDOSXSingleInstance() override;

    // The socket's path for this user and run namespace; empty (with
    // `error`) when no private folder can be had for it.
    static QString socketPath(QString *error = nullptr);

    // The lock of this user and run namespace, beside the socket.
    enum class Lock { Taken, HeldElsewhere, Unavailable };
    Lock takeLock(QString *error = nullptr);
    bool holdsLock() const { return _lockDescriptor >= 0; }

    // Sends the request to a running instance and waits for its answer.
    static HandOff handOff(const QDOSXLaunchRequest &request, int timeoutMs = 5000);

    // Takes the lock and starts listening; each request that arrives is
    // passed to the handler on the main thread. False (with `error`) when
    // another instance holds the lock or the socket cannot be made.
    bool listen(std::function<void(const QDOSXLaunchRequest &)> handler, QString *error = nullptr);
    // From now on requests are answered "quitting" and not handled; the
    // socket goes away.
    void stopAccepting();
    bool isListening() const { return _server && _server->isListening(); }

private:
    void _readRequest(class QLocalSocket *socket);

    QPointer<QLocalServer> _server;
    std::function<void(const QDOSXLaunchRequest &)> _handler;
    bool _quitting = false;
    int _lockDescriptor = -1;
};
