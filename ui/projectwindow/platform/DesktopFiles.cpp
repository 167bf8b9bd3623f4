#include "ui/projectwindow/platform/DesktopFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace qd::platform {

void revealFile(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage) {
            return;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString mailFileAsAttachment(const QString &path)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        return QStringLiteral("xdg-email is not installed");
    }
    if (!QFileInfo(path).isFile()) {
        return QStringLiteral("%1 does not exist").arg(path);
    }
    // The path is one argument: no shell ever reads it.
    if (!QProcess::startDetached(program, {QStringLiteral("--attach"), QFileInfo(path).absoluteFilePath()})) {
        return QStringLiteral("xdg-email could not be started");
    }
    return QString();
}

QString mailAttachmentFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    QString folder = cache + QStringLiteral("/marqel/mail");
    if (!QDir().mkpath(folder)) {
        return QString();
    }
    // Only the user reads what waits for the mail client.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString runSavePanel(QWidget *parent, const QString &title, const QString &folder, const QString &suggestedName,
                     const QString &suffix)
{
    QFileDialog panel(parent, title, folder);
    panel.setObjectName(QStringLiteral("Save Panel"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    if (!suffix.isEmpty()) {
        panel.setDefaultSuffix(suffix);
        panel.setNameFilters(
            {QStringLiteral("%1 files (*.%2)").arg(suffix.toUpper(), suffix), QStringLiteral("All files (*)")});
    }
    panel.selectFile(suggestedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        return QString();
    }
    return panel.selectedFiles().first();
}

QString runFolderPanel(QWidget *parent, const QString &title, const QString &folder)
{
    QFileDialog panel(parent, title, folder);
    panel.setObjectName(QStringLiteral("Folder Panel"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, title);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        return QString();
    }
    return panel.selectedFiles().first();
}

} // namespace qd::platform
