#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"

#include <algorithm>

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "app/resources/ImageCache.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"

namespace {

QString externalTabText(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

zkc::String externalTabString(const QString &string)
{
    return zkc::stringFromQString(string);
}

void setExternalTabLabelColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The folder biber keeps its unpacked cache in: TMPDIR, else /tmp.
zkc::String temporaryFolderForBiber()
{
    QByteArray value = qgetenv("TMPDIR");
    zkc::String folder = value.isEmpty() ? zkc::String("/tmp") : zkc::String(value.toStdString());
    return folder.stringByStandardizingPath();
}

const int kExternalTabTagRole = Qt::UserRole + 1;

} // namespace

QStringList typesettingPolicyChoices()
{
    QStringList choices;
    for (int64_t state : qd::allPolicyStates()) {
        choices.append(externalTabText(qd::policyStateName(state)));
    }
    return choices;
}

// ----- the external typesetter tab

QDOSXPreferencesExternalTypesetterTab::QDOSXPreferencesExternalTypesetterTab(
    long tag, std::shared_ptr<qd::TexliveDistributionManager> manager)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView),
      _manager(manager ? std::move(manager) : qd::TexliveDistributionManager::shared())
{
    using namespace QDOSXPreferenceControls;
    _view->setObjectName(QStringLiteral("External Typesetter"));
    _downloadButton = button(QStringLiteral("Get TeX Live"), [] { openDownloadTexDistributionPage(); });
    _distributionListPopup = popup({}, QStringLiteral("Installed LaTeX Distributions"), [this](int index) {
        // The extra entry of a folder set by hand is no choice of its own.
        if (_distributionListPopup->itemData(index, kExternalTabTagRole).toInt() > 0) {
            updateTexBaseDirectory(_distributionListPopup->itemText(index));
        }
    });
    _distributionListPopup->setMinimumWidth(260);
    _customButton = button(preferencesText("setCustomDistribution", "Set Custom Distribution"),
                           [this] { setCustomDistributionButtonPressed(); });
    _deleteBiberButton =
        button(preferencesText("deleteBiberCache", "Delete Biber cache"), [this] { deleteBiberCacheButtonPressed(); });

    // The active distribution: its folder, then its health check.
    _progress = new QProgressBar;
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedSize(24, 12);
    _progress->setAccessibleName(QStringLiteral("Updating the active distribution"));
    _progress->hide();
    _activeDistributionLabel = new QLabel(QStringLiteral("---"));
    _activeDistributionLabel->setTextFormat(Qt::PlainText);
    _activeDistributionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _activeDistributionLabel->setFocusPolicy(Qt::StrongFocus);
    _activeDistributionLabel->setAccessibleName(QStringLiteral("Active LaTeX Distribution"));
    QFont bold = _activeDistributionLabel->font();
    bold.setBold(true);
    _activeDistributionLabel->setFont(bold);
    _healthCheckIcon = new QLabel;
    _healthCheckIcon->setFixedSize(30, 30);
    _healthCheckIcon->setAlignment(Qt::AlignCenter);
    _matrix = new QDOSXPreferencesTypesetDistributionToolMatrix;

    auto *block = new QWidget;
    auto *blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(20, 0, 20, 0);
    blockLayout->setSpacing(5);
    auto *locationRow = new QHBoxLayout;
    auto *spinnerSlot = new QWidget;
    spinnerSlot->setFixedWidth(30);
    auto *spinnerLayout = new QHBoxLayout(spinnerSlot);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(_progress);
    locationRow->addWidget(spinnerSlot);
    QLabel *locationTitle = new QLabel(QStringLiteral("Location on Disk:"));
    locationTitle->setFixedWidth(140);
    locationTitle->setBuddy(_activeDistributionLabel);
    locationRow->addWidget(locationTitle);
    locationRow->addWidget(_activeDistributionLabel, 1);
    blockLayout->addLayout(locationRow);
    auto *healthRow = new QHBoxLayout;
    healthRow->addWidget(_healthCheckIcon, 0, Qt::AlignVCenter);
    QLabel *healthTitle = new QLabel(preferencesText("texDistributionHealthCheck", "Basic Health Check"));
    // Both titles in one column: 140 points, or the longer title's width in
    // the desktop's font.
    const int titleWidth = std::max({140, healthTitle->fontMetrics().horizontalAdvance(healthTitle->text()) + 4,
                                     locationTitle->fontMetrics().horizontalAdvance(locationTitle->text()) + 4});
    healthTitle->setFixedWidth(titleWidth);
    locationTitle->setFixedWidth(titleWidth);
    healthRow->addWidget(healthTitle, 0, Qt::AlignVCenter);
    healthRow->addWidget(_matrix, 1);
    blockLayout->addLayout(healthRow);

    // The shell: the current value, then the shells found on this computer.
    _shellField = new QLineEdit;
    _shellField->setPlaceholderText(QStringLiteral("None"));
    _shellField->setAccessibleName(QStringLiteral("Environment Source Shell Text Field"));
    connect(_shellField, &QLineEdit::textEdited, this,
            [](const QString &value) { qd::Settings::shared().setEnvironmentSourceShell(externalTabString(value)); });
    _shellPopup = popup({}, QStringLiteral("Detected Options"), [this](int index) {
        if (_shellPopup->itemData(index, kExternalTabTagRole).toInt() > 0) {
            qd::Settings::shared().setEnvironmentSourceShell(externalTabString(_shellPopup->itemText(index)));
        }
    });
    auto *environment = new QWidget;
    auto *environmentLayout = new QVBoxLayout(environment);
    environmentLayout->setContentsMargins(0, 0, 0, 0);
    environmentLayout->setSpacing(3);
    environmentLayout->addWidget(new QLabel(QStringLiteral("Current Value:")));
    environmentLayout->addWidget(_shellField);
    environmentLayout->addSpacing(8);
    QLabel *detected = new QLabel(QStringLiteral("Detected Options:"));
    detected->setBuddy(_shellPopup);
    environmentLayout->addWidget(detected);
    environmentLayout->addWidget(_shellPopup);

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(3);
    layout->addWidget(heading(QStringLiteral("TeX Live")));
    layout->addWidget(itemRow(_downloadButton, QString(),
                              QStringLiteral("If you have not yet installed a working LaTeX distribution, we "
                                             "recommend TeX Live.")));
    layout->addWidget(heading(QStringLiteral("LaTeX %1").arg(preferencesText("installations", "Installations"))));
    layout->addWidget(itemRow(
        _distributionListPopup, QStringLiteral("Installed LaTeX Distributions"),
        preferencesText("texDistributionsDetail",
                        "Marqel has found these directories with TeX installations in them. You may select any one "
                        "of them, ensuring the TeX tools you require are indeed part of them as indicated by the "
                        "following checklist.")));
    layout->addWidget(itemRow(
        _customButton, QString(),
        preferencesText("setCustomDistributionDetail",
                        "If your distribution is installed in a location not in the above list, you may enter it "
                        "manually. Note that Marqel will validate this directory before accepting it for use. It is "
                        "recommended not to opt for this.")));
    layout->addWidget(heading(preferencesText("activeTexDistribution", "Active LaTeX Distribution")));
    layout->addWidget(block);
    layout->addWidget(heading(QStringLiteral("Process Environment")));
    layout->addWidget(itemRow(
        environment, QString(),
        QStringLiteral("By default when running external typesetter tools, Marqel uses the environment it was "
                       "launched with. If you wish to use the environment of a shell program instead, you may define "
                       "it here.\n\nThe shell programs detected on your computer are listed as possible options. You "
                       "may choose one from the list, or manually specify the path to your preferred one. Leaving it "
                       "blank would default to the app's launch environment.")));
    layout->addWidget(heading(preferencesText("troubleshooting", "Troubleshooting")));
    layout->addWidget(itemRow(
        _deleteBiberButton, QString(),
        preferencesText("deleteBiberCacheDetail",
                        "Occassionally the bibliography compilation tool 'biber' can find its internal cache "
                        "corrupted, stopping it from compiling bibliographies. Clicking on this button will delete "
                        "this cache, allowing biber to restore itself to a functioning state.")));
    layout->addStretch(1);
    // Every row at its full height: the pane is as tall as its tallest tab.
    _matrix->setMinimumHeight(90);
    environment->setMinimumHeight(110);
    _view->setMinimumHeight(660);

    updateDistributionDropdown();
    updateEnvironmentSourceShellOptionsList();
    QPointer<QDOSXPreferencesExternalTypesetterTab> weak(this);
    if (auto observable = _manager ? _manager->changeObservable() : nullptr) {
        _token = observable->addObserverBlock([weak] {
            typesettingPrefsOnMainThread([weak] {
                if (weak) {
                    weak->updateTexToolValidationLabels();
                }
            });
        });
    }
    finishSetup();
}

QDOSXPreferencesExternalTypesetterTab::~QDOSXPreferencesExternalTypesetterTab() = default;

void QDOSXPreferencesExternalTypesetterTab::openDownloadTexDistributionPage()
{
    QDesktopServices::openUrl(QUrl(texDistributionDownloadPage()));
}

void QDOSXPreferencesExternalTypesetterTab::updateFromSettings()
{
    updateTexToolValidationLabels();
    QString shell = externalTabText(qd::Settings::shared().environmentSourceShell());
    if (_shellField->text() != shell) {
        _shellField->setText(shell);
    }
}

void QDOSXPreferencesExternalTypesetterTab::updateTexToolValidationLabels()
{
    auto active = _manager ? _manager->activeDistribution() : nullptr;
    if (active) {
        setExternalTabLabelColour(_activeDistributionLabel, _view->palette().color(QPalette::WindowText));
        _activeDistributionLabel->setText(externalTabText(active->basePath()));
    } else {
        setExternalTabLabelColour(_activeDistributionLabel, typesettingPrefsOrangeColour());
        _activeDistributionLabel->setText(preferencesText("none", "None"));
    }
    _matrix->updateTexToolValidationLabels(active);
    bool healthy = _matrix->allToolsPresent();
    _healthCheckIcon->setPixmap(
        healthy ? typesettingPrefsPixmap(qd::ImageCache::shared()->settingsDistributionHealthCheckTick(), QSize(20, 20))
                : QPixmap());
    _healthCheckIcon->setAccessibleName(healthy ? QStringLiteral("All tools present")
                                                : QStringLiteral("Some tools missing"));
    _progress->hide();
    _healthCheckIcon->show();
}

void QDOSXPreferencesExternalTypesetterTab::updateDistributionDropdown()
{
    auto active = _manager ? _manager->activeDistribution() : nullptr;
    QString activePath = active ? externalTabText(active->basePath()) : QString();
    _distributionListPopup->clear();
    int selected = -1;
    int tag = 1;
    for (const zkc::String &folder : _manager ? _manager->candidateFolders() : std::vector<zkc::String>()) {
        QString path = externalTabText(folder);
        _distributionListPopup->addItem(path);
        _distributionListPopup->setItemData(_distributionListPopup->count() - 1, tag++, kExternalTabTagRole);
        if (!activePath.isEmpty() && path == activePath) {
            selected = _distributionListPopup->count() - 1;
        }
    }
    if (selected < 0 && !activePath.isEmpty()) {
        if (_distributionListPopup->count() > 0) {
            _distributionListPopup->insertSeparator(_distributionListPopup->count());
        }
        _distributionListPopup->addItem(activePath);
        _distributionListPopup->setItemData(_distributionListPopup->count() - 1, 0, kExternalTabTagRole);
        selected = _distributionListPopup->count() - 1;
    }
    QDOSXPreferenceControls::selectChoice(_distributionListPopup, selected);
    if (selected < 0) {
        _distributionListPopup->setCurrentIndex(-1);
    }
    _distributionListPopup->setEnabled(_distributionListPopup->count() > 0);
}

void QDOSXPreferencesExternalTypesetterTab::showUpdatingLook()
{
    _healthCheckIcon->hide();
    _progress->show();
    setExternalTabLabelColour(_activeDistributionLabel, typesettingPrefsOrangeColour());
    _activeDistributionLabel->setText(QStringLiteral("%1...").arg(preferencesText("updating", "Updating")));
}

void QDOSXPreferencesExternalTypesetterTab::updateTexBaseDirectory(const QString &folder)
{
    QString trimmed = folder.trimmed();
    auto active = _manager ? _manager->activeDistribution() : nullptr;
    if (!trimmed.isEmpty() && !(active && externalTabText(active->basePath()) == trimmed) && _manager) {
        showUpdatingLook();
        // A typed "~/..." names a folder of the home.
        zkc::String path = externalTabString(trimmed).stringByExpandingTildeInPath();
        qd::UserDefaults::shared().setString(qd::TexliveDistribution::texbinFolderName(), path);
        // The manager takes the folder when it holds pdflatex; otherwise it
        // removes "texbin" and falls back to the first valid distribution.
        // Its notification redraws the active distribution.
        _manager->updateActiveDistribution();
        updateTexToolValidationLabels();
    }
    updateDistributionDropdown();
}

void QDOSXPreferencesExternalTypesetterTab::setCustomDistributionButtonPressed()
{
    QPointer<QDOSXPreferencesExternalTypesetterTab> weak(this);
    auto ok = qd::Action::create(externalTabString(preferencesText("ok", "OK")), zkc::String(), [] {});
    auto cancel = qd::Action::create(externalTabString(preferencesText("cancel", "Cancel")), zkc::String(), [] {});
    auto input = qd::ActionWithInput::create(zkc::String(), [weak](zkc::String typed) {
        typesettingPrefsOnMainThread([weak, typed] {
            if (weak) {
                weak->updateTexBaseDirectory(externalTabText(typed));
            }
        });
    });
    qd::presentAlertWithTwoActionsAndInput(
        externalTabString(QStringLiteral("%1:").arg(preferencesText(
            "enterCustomTexDistributionPath", "Please enter a path to the directory containing a valid LaTeX "
                                              "distribution"))),
        externalTabString(
            preferencesText("enterCustomTexDistributionPathDetail",
                            "This directory will be minimally validated by checking that it contains the pdflatex "
                            "tool.")),
        ok, cancel, input);
}

// ----- Biber's cache

void QDOSXPreferencesExternalTypesetterTab::deleteBiberCacheButtonPressed()
{
    if (_biberWork.load() > 0 || !_manager) {
        return;
    }
    ++_biberWork;
    _deleteBiberButton->setEnabled(false);
    QPointer<QDOSXPreferencesExternalTypesetterTab> weak(this);
    auto manager = _manager;
    zkc::String temporary = temporaryFolderForBiber();
    // Biber, a packed program, may take seconds to answer (or never): the
    // window goes on answering meanwhile.
    std::thread([weak, manager, temporary] {
        zkc::String folder = manager->biberCacheFolder();
        bool deletable = qd::BiberOperation::isDeletableBiberCache(folder, temporary);
        QString answer = externalTabText(folder);
        typesettingPrefsOnMainThread([weak, answer, deletable] {
            if (weak) {
                weak->biberCacheFolderAnswered(answer, deletable);
            }
        });
    }).detach();
}

void QDOSXPreferencesExternalTypesetterTab::biberCacheFolderAnswered(const QString &folder, bool deletable)
{
    biberWorkEnded();
    const QString notDeleted = QStringLiteral("Biber's cache was not deleted");
    if (!deletable) {
        QString reason;
        if (folder.isEmpty()) {
            reason = QStringLiteral("Biber named no cache folder: the active distribution has no biber, or it did "
                                    "not answer.");
        } else if (!folder.startsWith(QLatin1Char('/'))) {
            reason = QStringLiteral("Biber has no cache folder to delete. It answered:\n\n%1").arg(folder);
        } else {
            reason = QStringLiteral("Biber named \"%1\", which is not a cache folder of biber in the temporary "
                                    "folder, so it was left alone.")
                         .arg(folder);
        }
        zkc::debug("Biber's cache not deleted: ", externalTabString(reason));
        qd::presentAlert(externalTabString(notDeleted), externalTabString(reason));
        return;
    }
    QPointer<QDOSXPreferencesExternalTypesetterTab> weak(this);
    auto remove = qd::Action::create(zkc::String("Delete"), zkc::String(), [weak, folder] {
        typesettingPrefsOnMainThread([weak, folder] {
            if (weak) {
                weak->deleteBiberCacheFolder(folder);
            }
        });
    });
    auto keep = qd::Action::create(externalTabString(preferencesText("cancel", "Cancel")), zkc::String(), [] {});
    qd::presentAlertWithTwoActions(
        zkc::String("Delete Biber's cache?"),
        externalTabString(
            QStringLiteral("The folder \"%1\" and everything in it will be deleted. Biber makes it again at its "
                           "next run.")
                .arg(folder)),
        remove, keep);
}

void QDOSXPreferencesExternalTypesetterTab::deleteBiberCacheFolder(const QString &folder)
{
    ++_biberWork;
    _deleteBiberButton->setEnabled(false);
    QPointer<QDOSXPreferencesExternalTypesetterTab> weak(this);
    zkc::String path = externalTabString(folder);
    zkc::String temporary = temporaryFolderForBiber();
    std::thread([weak, path, temporary] {
        QString outcome;
        bool removed = false;
        // Asked again: the folder may have changed since the question.
        if (!qd::BiberOperation::isDeletableBiberCache(path, temporary)) {
            outcome = QStringLiteral("\"%1\" is no longer a cache folder of biber; nothing was deleted.")
                          .arg(externalTabText(path));
        } else {
            std::error_code error;
            // remove_all removes links, never what they point to.
            std::filesystem::remove_all(path.stdString(), error);
            if (error) {
                outcome = QStringLiteral("\"%1\" could not be deleted: %2")
                              .arg(externalTabText(path), QString::fromStdString(error.message()));
            } else {
                removed = true;
                outcome = QStringLiteral("\"%1\" was deleted.").arg(externalTabText(path));
            }
        }
        if (!removed) {
            zkc::error("Deleting Biber's cache: ", zkc::stringFromQString(outcome));
        }
        typesettingPrefsOnMainThread([weak, removed, outcome] {
            if (weak) {
                weak->biberWorkEnded();
            }
            qd::presentAlert(zkc::String(removed ? "Biber's cache was deleted" : "Biber's cache was not deleted"),
                             zkc::stringFromQString(outcome));
        });
    }).detach();
}

void QDOSXPreferencesExternalTypesetterTab::biberWorkEnded()
{
    if (_biberWork.load() > 0) {
        --_biberWork;
    }
    _deleteBiberButton->setEnabled(_biberWork.load() == 0);
}

// ----- the shell

std::vector<std::vector<QString>> QDOSXPreferencesExternalTypesetterTab::shellCandidateGroups()
{
    return {
        {QStringLiteral("/usr/local/bin/bash"), QStringLiteral("/usr/local/bin/zsh"),
         QStringLiteral("/usr/local/bin/fish"), QStringLiteral("/usr/local/bin/pwsh")},
        {QStringLiteral("/usr/local/bin/tcsh"), QStringLiteral("/usr/local/bin/ksh"),
         QStringLiteral("/usr/local/bin/oksh"), QStringLiteral("/usr/local/bin/rksh"),
         QStringLiteral("/usr/local/bin/pfksh"), QStringLiteral("/usr/local/bin/csh"),
         QStringLiteral("/usr/local/bin/rush")},
        {QStringLiteral("/bin/bash"), QStringLiteral("/bin/zsh")},
        {QStringLiteral("/bin/csh"), QStringLiteral("/bin/dash"), QStringLiteral("/bin/ksh"), QStringLiteral("/bin/sh"),
         QStringLiteral("/bin/tcsh")},
    };
}

std::vector<QString>
QDOSXPreferencesExternalTypesetterTab::possibleSourceShellOptions(const std::vector<std::vector<QString>> &groups)
{
    std::vector<QString> options;
    for (const auto &group : groups) {
        std::vector<QString> present;
        for (const QString &path : group) {
            QFileInfo info(path);
            if (info.exists() && !info.isDir()) {
                present.push_back(path);
            }
        }
        if (!present.empty()) {
            options.push_back(QStringLiteral("--"));
            options.insert(options.end(), present.begin(), present.end());
        }
    }
    return options;
}

void QDOSXPreferencesExternalTypesetterTab::updateEnvironmentSourceShellOptionsList(
    const std::vector<std::vector<QString>> &groups)
{
    std::vector<QString> options = possibleSourceShellOptions(groups);
    _shellPopup->clear();
    if (options.empty()) {
        _shellPopup->addItem(QStringLiteral("No options found"));
        _shellPopup->setItemData(0, -1, kExternalTabTagRole);
        if (auto *model = qobject_cast<QStandardItemModel *>(_shellPopup->model())) {
            model->item(0)->setEnabled(false);
        }
        _shellPopup->setEnabled(true);
        return;
    }
    QString current = externalTabText(qd::Settings::shared().environmentSourceShell());
    _shellPopup->addItem(QStringLiteral("Select an option..."));
    _shellPopup->setItemData(0, 0, kExternalTabTagRole);
    int tag = 1;
    int selected = 0;
    for (const QString &option : options) {
        if (option == QStringLiteral("--")) {
            _shellPopup->insertSeparator(_shellPopup->count());
            continue;
        }
        _shellPopup->addItem(option);
        _shellPopup->setItemData(_shellPopup->count() - 1, tag++, kExternalTabTagRole);
        if (option == current) {
            selected = _shellPopup->count() - 1;
        }
    }
    QDOSXPreferenceControls::selectChoice(_shellPopup, selected);
    _shellPopup->setEnabled(true);
}
