#include "ui/projectwindow/platform/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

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

void setApplicationActiveProvider(std::function<bool()> provider) { activeProvider() = std::move(provider); }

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
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << 0u << QString() << title << body.join(QLatin1Char('\n'))
         << QStringList() << QVariantMap() << -1;
    // Sent without waiting: a slow service never holds the window up.
    QDBusPendingCall pending = bus.asyncCall(call);
    Q_UNUSED(pending);
    return true;
}

} // namespace qd::platform
