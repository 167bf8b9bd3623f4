#include "ui/preferences/platform/PreferencesPlatform.h"

#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace QDOSXPreferencesPlatform {

QString desktopFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists() && QDir(desktop) != QDir::home()) {
        return desktop;
    }
    return QDir::homePath();
}

QFileDialog *makeSavePanel(QWidget *parent, const QString &fileName, std::function<void(const QString &)> chosen)
{
    auto *panel = new QFileDialog(parent, QString(), desktopFolder());
    panel->setObjectName(QStringLiteral("Backup Settings Panel"));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("JSON (*.json)"));
    panel->setDefaultSuffix(QStringLiteral("json"));
    panel->selectFile(fileName);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [chosen = std::move(chosen)](const QString &path) { chosen(path); });
    return panel;
}

QFileDialog *makeOpenPanel(QWidget *parent, std::function<void(const QString &)> chosen)
{
    auto *panel = new QFileDialog(parent, QString(), desktopFolder());
    panel->setObjectName(QStringLiteral("Restore Settings Panel"));
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::fileSelected, panel,
                     [chosen = std::move(chosen)](const QString &path) { chosen(path); });
    return panel;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QStringList dyslexicFontFamilies()
{
    QStringList found;
    for (const QString &family : QFontDatabase::families()) {
        if (family.contains(QStringLiteral("dyslexic"), Qt::CaseInsensitive)) {
            found.append(family);
        }
    }
    return found;
}

namespace {
QPointer<QFontDialog> &panelSlot()
{
    static QPointer<QFontDialog> panel;
    return panel;
}
} // namespace

QFontDialog *fontPanel(QWidget *parent, const QFont &font, std::function<void(const QFont &)> chosen)
{
    QPointer<QFontDialog> &panel = panelSlot();
    if (!panel) {
        panel = new QFontDialog(parent);
        panel->setObjectName(QStringLiteral("Font Panel"));
        panel->setOption(QFontDialog::DontUseNativeDialog, true);
        panel->setOption(QFontDialog::NoButtons, false);
        panel->setModal(false);
    }
    QObject::disconnect(panel, &QFontDialog::fontSelected, nullptr, nullptr);
    QObject::connect(panel, &QFontDialog::fontSelected, panel,
                     [chosen = std::move(chosen)](const QFont &picked) { chosen(picked); });
    panel->setCurrentFont(font);
    return panel;
}

QFontDialog *existingFontPanel()
{
    return panelSlot();
}

} // namespace QDOSXPreferencesPlatform
