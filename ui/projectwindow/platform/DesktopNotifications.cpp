#include "ui/projectwindow/platform/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QPointer>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include <utility>

#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"

namespace qd::platform {

namespace {
std::function<bool()> &activeProvider()
{
    static std::function<bool()> provider;
    return provider;
}
} // namespace

bool applicationIsActive()
{
    if (activeProvider()) {
        return activeProvider()();
    }
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void setApplicationActiveProvider(std::function<bool()> provider)
{
    activeProvider() = std::move(provider);
}

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The notices shown now, by title: a new notice with the same title takes
// the place of the one shown (the service's replaces_id). A notice whose
// id has not come back yet holds the next of its title until it does, so
// that two quick ones never stand side by side.
class NoticeBoard : public QObject {
public:
    static NoticeBoard *shared()
    {
        static QPointer<NoticeBoard> board;
        if (!board) {
            board = new NoticeBoard();
            if (auto *application = QCoreApplication::instance()) {
                board->setParent(application);
            }
        }
        return board;
    }

    void post(const QString &title, const QString &body)
    {
        Notice &notice = _notices[title];
        if (notice.waiting) {
            notice.queuedBody = body;
            notice.queued = true;
            return;
        }
        send(title, body);
    }

private:
    struct Notice {
        uint id = 0;
        bool waiting = false;
        bool queued = false;
        QString queuedBody;
    };

    // The service answers an id it no longer shows as a new notice, so a
    // notice the user closed needs no bookkeeping here.
    void send(const QString &title, const QString &body)
    {
        Notice &notice = _notices[title];
        QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                           kNotificationsService, QStringLiteral("Notify"));
        call << QCoreApplication::applicationName() << notice.id << QString() << title << body << QStringList()
             << QVariantMap() << -1;
        notice.waiting = true;
        // Sent without waiting: a slow service never holds the window up.
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        QPointer<NoticeBoard> self(this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, title](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            if (!self) {
                return;
            }
            QDBusPendingReply<uint> reply = *finished;
            Notice &notice = self->_notices[title];
            notice.waiting = false;
            if (reply.isError()) {
                zkc::error("[QDOSXAppDelegate postUserNotificationWithTitle:subtitle:text:] the notification "
                           "service did not take the notice: ",
                           zkc::stringFromQString(reply.error().message()));
                notice.id = 0;
            } else {
                notice.id = reply.value();
            }
            if (notice.queued) {
                notice.queued = false;
                self->send(title, std::exchange(notice.queuedBody, QString()));
            }
        });
    }

    QHash<QString, Notice> _notices;
};

} // namespace

bool postUserNotification(const QString &title, const QString &subtitle, const QString &text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        zkc::error("[QDOSXAppDelegate postUserNotificationWithTitle:subtitle:text:] no session bus");
        return false;
    }
    QStringList body;
    for (const QString &line : {subtitle, text}) {
        if (!line.isEmpty()) {
            body << line.toHtmlEscaped();
        }
    }
    NoticeBoard::shared()->post(title, body.join(QLatin1Char('\n')));
    return true;
}

} // namespace qd::platform
