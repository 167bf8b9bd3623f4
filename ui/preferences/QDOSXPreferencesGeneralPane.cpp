#include "ui/preferences/QDOSXPreferencesGeneralPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "app/core/Alerts.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/resources/LocalisationManager.h"
#include "app/resources/ImageCache.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/platform/PreferencesPlatform.h"

namespace {

void alert(const QString &title, const QString &message)
{
    qd::presentAlert(zkc::stringFromQString(title), zkc::stringFromQString(message));
}

// Whether the JSON object names at least one setting: a backup of this
// application's settings, not some other JSON file.
bool holdsSettings(const QJsonObject &object)
{
    for (const zkc::String &key : qd::Settings::allKeys()) {
        if (object.contains(zkc::qStringFromString(key))) {
            return true;
        }
    }
    return false;
}

} // namespace

QDOSXPreferencesGeneralPane::QDOSXPreferencesGeneralPane(long tag)
    : QDOSXPreferencesSetPane(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    _suppressLocalisation = checkbox(preferencesText("suppressLocalisation", "Suppress localisation"),
                                     [](bool on) { qd::Settings::shared().setSuppressLocalisation(on); });
    _showOrganiser = checkbox(preferencesText("showOSXOrganiserOnLaunch", "Show Organiser window by default"),
                              [](bool on) { qd::Settings::shared().setOsxShowOrganiserOnLaunch(on); });
    QString powerTitle = preferencesText("powerSavePolicy", "Power save policy");
    _powerPolicy =
        popup({preferencesText("powerSavePolicyOptimiseWhenOnBatteryPower", "Optimise power usage when on battery"),
               preferencesText("powerSavePolicyAlwaysRunMarqelAtFullCapacity", "Always run Marqel at full capacity")},
              powerTitle, [](int choice) {
                  if (choice == 0 || choice == 1) {
                      qd::Settings::shared().setPowerSavePolicy(choice);
                  }
              });
    // Value 1 is icons only, listed first.
    _toolbarMode =
        popup({preferencesText("iconsOnly", "Icons Only"), preferencesText("iconsAndTitles", "Icons and Titles")},
              QStringLiteral("Toolbar Style"), [](int choice) {
                  if (choice == 0 || choice == 1) {
                      qd::Settings::shared().setToolbarMode(choice == 0 ? 1 : 0);
                  }
              });
    auto *restore = button(preferencesText("restoreSettingsToFactoryDefaults", "Restore factory settings"),
                           [this] { restoreSettingsToFactoryDefaults(); });
    auto *reset =
        button(preferencesText("resetWorkspaceCache", "Reset workspace cache"), [this] { resetWorkspaceCache(); });
    auto *backup = button(preferencesText("backupSettingsToFile", "Backup settings to a file"),
                          [this] { backupSettingsToFile(); });
    auto *fromFile = button(preferencesText("restoreSettingsFromFile", "Restore settings from file"),
                            [this] { restoreSettingsFromFile(); });

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(4);
    layout->addWidget(itemRow(
        _suppressLocalisation, QString(),
        preferencesText("suppressLocalisationDetail",
                        "When your computer is configured to use a language other than English, Marqel switches to "
                        "using it when the language is supported by it. You may select this option to suppress this "
                        "behaviour. Changing this option requires a restarting of Marqel to take effect.")));
    layout->addWidget(itemRow(
        _showOrganiser, QString(),
        preferencesText("showOSXOrganiserOnLaunchDetail",
                        "Show the Organiser window when Marqel opens. This setting is only applicable when the Marqel "
                        "app is launched and is ignored when the app opens as a result of opening a file.")));
    layout->addWidget(itemRow(_powerPolicy, powerTitle,
                              preferencesText("powerSavePolicyDetail",
                                              "Marqel may be run in power save mode when under battery power. This "
                                              "slows down background tasks such as auto-typeset and parsing of your "
                                              "document to save battery.")));
    layout->addWidget(
        itemRow(_toolbarMode, QStringLiteral("Toolbar Style"),
                QStringLiteral("Choose whether or not you wish titles to be shown under the toolbar icons.")));
    layout->addWidget(heading(preferencesText("troubleshooting", "Troubleshooting")));
    layout->addWidget(itemRow(restore, QString(),
                              preferencesText("restoreSettingsToFactoryDefaultsDetail",
                                              "User preferences may be reset to their factory defaults using this "
                                              "button. Any user customisations will be lost and will need to be "
                                              "re-applied.")));
    layout->addWidget(itemRow(
        reset, QString(),
        preferencesText("resetWorkspaceCacheDetail",
                        "Marqel stores a snapshot of your open projects as a workspace capturing the state of all "
                        "open tabs and PDF locations. This allows it to restore the workspace state next time you open "
                        "the project. Clicking on this button allows you to delete this cache, allowing projects to "
                        "open in a virgin state.")));
    layout->addWidget(itemRow(backup, QString(),
                              preferencesText("backupSettingsToFileDetail",
                                              "Backup all your settings in the form of a text file that may be shared "
                                              "between different installations of Marqel.")));
    layout->addWidget(itemRow(fromFile, QString(),
                              preferencesText("restoreSettingsFromFileDetail",
                                              "Import settings from a previously backed up version. Note that this "
                                              "will replace any customisations made to this window with the backup "
                                              "file.")));
    layout->addStretch(1);
    finishSetup();
}

QString QDOSXPreferencesGeneralPane::title() const
{
    return preferencesText("general", "General");
}

QIcon QDOSXPreferencesGeneralPane::paneIcon() const
{
    return preferencesPaneIcon("preferences-system", qd::ImageCache::shared()->settingsGeneralPane());
}

void QDOSXPreferencesGeneralPane::updateFromSettings()
{
    auto &settings = qd::Settings::shared();
    _suppressLocalisation->setChecked(settings.suppressLocalisation());
    _showOrganiser->setChecked(settings.osxShowOrganiserOnLaunch());
    int64_t policy = settings.powerSavePolicy();
    if (policy == 0 || policy == 1) {
        QDOSXPreferenceControls::selectChoice(_powerPolicy, int(policy));
    }
    int64_t mode = settings.toolbarMode();
    if (mode == 0 || mode == 1) {
        QDOSXPreferenceControls::selectChoice(_toolbarMode, mode == 1 ? 0 : 1);
    }
}

void QDOSXPreferencesGeneralPane::restoreSettingsToFactoryDefaults()
{
    auto restore = qd::Action::create(qd::localised("restoreSettingsToFactoryDefaults", "Restore factory settings"),
                                      zkc::String(), [] { qd::Settings::shared().setDefaults(); });
    auto cancel = qd::Action::create(qd::localised("cancel", "Cancel"), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(qd::localised("confirm", "Confirm"),
                                   qd::localised("restoreSettingsToFactoryDefaultsWarning",
                                                 "Are you sure you would like to reset your settings? This action is "
                                                 "irreversible."),
                                   restore, cancel);
}

void QDOSXPreferencesGeneralPane::resetWorkspaceCache()
{
    zkc::String support = qd::applicationSupportDirectory();
    if (support.isEmpty()) {
        return;
    }
    std::filesystem::path folder = std::filesystem::path(support.stdString()) / "Workspaces";
    std::error_code error;
    auto status = std::filesystem::symlink_status(folder, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return; // nothing saved: nothing to do
    }
    if (status.type() == std::filesystem::file_type::symlink) {
        // The link goes, never what it points to.
        std::filesystem::remove(folder, error);
    } else {
        // remove_all does not follow links inside the folder either.
        std::filesystem::remove_all(folder, error);
    }
    if (error) {
        alert(QStringLiteral("Could Not Reset Workspace Cache"),
              QStringLiteral("The saved workspace states in %1 could not be removed: %2")
                  .arg(QString::fromStdString(folder.string()), QString::fromStdString(error.message())));
    }
}

void QDOSXPreferencesGeneralPane::backupSettingsToFile()
{
    QPointer<QDOSXPreferencesGeneralPane> weak(this);
    QFileDialog *panel = QDOSXPreferencesPlatform::makeSavePanel(
        _view->window(), QStringLiteral("marqel.settings.json"), [weak](const QString &path) {
            if (weak) {
                weak->writeBackup(path);
            }
        });
    panel->open();
}

void QDOSXPreferencesGeneralPane::writeBackup(const QString &path)
{
    QByteArray bytes = zkc::qStringFromString(qd::Settings::shared().jsonString()).toUtf8();
    QString error;
    if (!QDOSXPreferencesPlatform::writeFileAtomically(path, bytes, &error)) {
        alert(QStringLiteral("Backup Failed"),
              QStringLiteral("The settings could not be written to %1: %2").arg(path, error));
    }
}

void QDOSXPreferencesGeneralPane::restoreSettingsFromFile()
{
    QPointer<QDOSXPreferencesGeneralPane> weak(this);
    QFileDialog *panel = QDOSXPreferencesPlatform::makeOpenPanel(_view->window(), [weak](const QString &path) {
        if (weak) {
            weak->restoreFromPath(path);
        }
    });
    panel->open();
}

void QDOSXPreferencesGeneralPane::restoreFromPath(const QString &path)
{
    const QString title = QStringLiteral("Restore Failed");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        alert(title, QStringLiteral("%1 could not be read: %2").arg(path, file.errorString()));
        return;
    }
    if (file.size() > largestRestoreFile()) {
        alert(title, QStringLiteral("%1 is too large to be a settings backup. Nothing was changed.").arg(path));
        return;
    }
    QByteArray bytes = file.readAll();
    QJsonParseError parseError{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        alert(title,
              QStringLiteral("%1 is not a settings backup (it holds no JSON object). Nothing was changed.").arg(path));
        return;
    }
    if (!holdsSettings(document.object())) {
        alert(title, QStringLiteral("%1 holds none of Marqel's settings. Nothing was changed.").arg(path));
        return;
    }
    if (!qd::Settings::shared().restoreFromJSONString(zkc::stringFromQString(QString::fromUtf8(bytes)))) {
        alert(title, QStringLiteral("%1 could not be read as settings. Nothing was changed.").arg(path));
    }
}
