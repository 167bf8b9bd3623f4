#include "ui/shell/QDOSXSingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/ApplicationSupport.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"

namespace {

// A request is one line of JSON: a launch's arguments, which the system
// holds to a few MiB. Beyond this it is no request of a launch.
constexpr qint64 kMaxRequestBytes = 8 * 1024 * 1024;
// A launch waits 5 s for its answer: a connection that has not brought a
// whole request by then is no waiting launch, and is closed.
constexpr int kRequestDeadlineMs = 10000;

// A folder that exists, belongs to this user and lets nobody else in (made
// so when missing); false with the reason otherwise.
bool ensurePrivateFolder(const QString &path, QString *error)
{
    QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *error = QStringLiteral("%1 cannot be made private").arg(path);
        return false;
    }
    return true;
}

const char *kQuitting = "quitting";
const char *kDelivered = "ok";

} // namespace

QDOSXSingleInstance::QDOSXSingleInstance(QObject *parent) : QObject(parent) {}

QDOSXSingleInstance::~QDOSXSingleInstance()
{
    stopAccepting();
    if (_lockDescriptor >= 0) {
        ::close(_lockDescriptor);
    }
}

QDOSXSingleInstance::Lock QDOSXSingleInstance::takeLock(QString *error)
{
    if (_lockDescriptor >= 0) {
        return Lock::Taken;
    }
    QString reason;
    QString path = socketPath(&reason);
    if (path.isEmpty()) {
        if (error) {
            *error = reason;
        }
        return Lock::Unavailable;
    }
    path.chop(QStringLiteral(".socket").size());
    path += QStringLiteral(".lock");
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        if (error) {
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        }
        return Lock::Unavailable;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(descriptor);
        if (code == EWOULDBLOCK) {
            return Lock::HeldElsewhere;
        }
        if (error) {
            *error = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(code)));
        }
        return Lock::Unavailable;
    }
    _lockDescriptor = descriptor;
    return Lock::Taken;
}

QString QDOSXSingleInstance::socketPath(QString *error)
{
    QString reason;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        folder = QDir(runtime).filePath(QStringLiteral("marqel"));
    } else {
        folder = QStringLiteral("/tmp/marqel-%1").arg(::getuid());
    }
    if (!ensurePrivateFolder(folder, &reason)) {
        if (error) {
            *error = reason;
        }
        return QString();
    }
    QString name = zkc::qStringFromString(qd::appNamespace().identifier);
    if (name.isEmpty()) {
        name = QStringLiteral("marqel");
    }
    return QDir(folder).filePath(name + QStringLiteral(".socket"));
}

QDOSXSingleInstance::HandOff QDOSXSingleInstance::handOff(const QDOSXLaunchRequest &request, int timeoutMs)
{
    QString path = socketPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return HandOff::NoneRunning;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        // A socket left by a run that ended without removing it.
        return HandOff::NoneRunning;
    }
    QByteArray line = QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact) + '\n';
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return HandOff::Failed;
    }
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine() && timer.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(timeoutMs - static_cast<int>(timer.elapsed()))) {
            break;
        }
    }
    QByteArray answer = socket.readLine().trimmed();
    if (answer == kDelivered) {
        return HandOff::Delivered;
    }
    if (answer == kQuitting) {
        return HandOff::Quitting;
    }
    return HandOff::Failed;
}

bool QDOSXSingleInstance::listen(std::function<void(const QDOSXLaunchRequest &)> handler, QString *error)
{
    QString reason;
    QString path = socketPath(&reason);
    if (path.isEmpty()) {
        if (error) {
            *error = reason;
        }
        return false;
    }
    if (takeLock(&reason) == Lock::HeldElsewhere) {
        if (error) {
            *error = QStringLiteral("another Marqel is running");
        }
        return false;
    }
    _handler = std::move(handler);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(path)) {
        // Nobody answered on it (the caller tried, or holds the lock that
        // every listening instance holds): a stale socket.
        QLocalServer::removeServer(path);
        if (!_server->listen(path)) {
            if (error) {
                *error = _server->errorString();
            }
            delete _server;
            return false;
        }
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (_server && _server->hasPendingConnections()) {
            QLocalSocket *socket = _server->nextPendingConnection();
            // Read no more than one request can be, however much is sent.
            socket->setReadBufferSize(kMaxRequestBytes + 1);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _readRequest(socket); });
            auto *deadline = new QTimer(socket);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [socket] {
                zkc::error("[QDOSXSingleInstance readRequest] a connection that sent no whole request within ",
                           kRequestDeadlineMs / 1000, " s is closed");
                socket->abort();
            });
            deadline->start(kRequestDeadlineMs);
            if (socket->canReadLine()) {
                _readRequest(socket);
            }
        }
    });
    return true;
}

void QDOSXSingleInstance::_readRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) {
            zkc::error("[QDOSXSingleInstance readRequest] a request longer than ", kMaxRequestBytes,
                       " bytes from another launch is refused and its connection closed");
            socket->write("error\n");
            socket->flush();
            socket->abort();
        }
        return;
    }
    // One request per connection: its deadline is met.
    for (auto *deadline : socket->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        deadline->stop();
    }
    QByteArray line = socket->readLine(kMaxRequestBytes + 1);
    if (_quitting) {
        socket->write(QByteArray(kQuitting) + '\n');
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (!document.isObject()) {
        zkc::error("[QDOSXSingleInstance readRequest] an unreadable request from another launch: ",
                   zkc::stringFromQString(parseError.errorString()));
        socket->write("error\n");
        socket->flush();
        socket->disconnectFromServer();
        return;
    }
    socket->write(QByteArray(kDelivered) + '\n');
    socket->flush();
    // A launch that gave up waiting has gone: it told its user nothing was
    // opened, so its request is not taken up late.
    if (socket->state() != QLocalSocket::ConnectedState) {
        zkc::error("[QDOSXSingleInstance readRequest] a request whose launch stopped waiting is dropped");
        return;
    }
    // The answer given, the connection has served its one request.
    socket->disconnectFromServer();
    if (_handler) {
        _handler(QDOSXLaunchRequest::fromJson(document.object()));
    }
}

void QDOSXSingleInstance::stopAccepting()
{
    _quitting = true;
    if (_server) {
        _server->close();
    }
}
