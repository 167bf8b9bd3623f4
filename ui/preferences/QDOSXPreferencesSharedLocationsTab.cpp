#include "ui/preferences/QDOSXPreferencesSharedLocationsTab.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/FolderAccessSlideshows.h"
#include "ui/preferences/QDDirectoryPathToken.h"
#include "ui/preferences/QDOSXPreferencesSharedLocationInputView.h"

namespace {

QString sharedLocationText(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

zkc::String sharedLocationString(const QString &string)
{
    return zkc::stringFromQString(string);
}

struct SharedLocationKind {
    const char *titleKey;
    const char *title;
    const char *detailKey;
    const char *detail;
};

const SharedLocationKind kSharedLocationKinds[3] = {
    {"sharedTEXFiles", "Shared TEX files", "sharedTEXFilesDetail",
     "Folders containing shared TEX files that may be included by your documents. These include custom packages, "
     "such as in the form of .cls or .sty files. (These are collectively set to TEXINPUTS when calling the "
     "underlying LaTeX tools.)"},
    {"sharedBIBFiles", "Shared BIB files", "sharedBIBFilesDetail",
     "Folders containing shared bibliography files for BibTeX-based projects. (These are collectively set to "
     "BIBINPUTS when calling the underlying BibTeX tools.)"},
    {"sharedBSTFiles", "Shared BST files", "sharedBSTFilesDetail",
     "Folders containing shared bibliography style files for BibTeX-based projects. (These are collectively set to "
     "BSTINPUTS when calling the underlying BibTeX tools.)"},
};

// Order kept, each folder once.
QStringList sharedLocationsWithoutDuplicates(const QStringList &paths)
{
    QStringList kept;
    for (const QString &path : paths) {
        if (!path.isEmpty() && !kept.contains(path)) {
            kept.append(path);
        }
    }
    return kept;
}

} // namespace

QDOSXPreferencesSharedLocationsTab::QDOSXPreferencesSharedLocationsTab(long tag, bool sandboxed)
    : QDOSXPreferencesSetTab(tag), _sandboxed(sandboxed), _view(new QDOSXPreferencesPaneView)
{
    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(10);
    for (int type = 0; type < 3; ++type) {
        const SharedLocationKind &kind = kSharedLocationKinds[type];
        _inputs[type] = new QDOSXPreferencesSharedLocationInputView(preferencesText(kind.titleKey, kind.title),
                                                                    preferencesText(kind.detailKey, kind.detail));
        _inputs[type]->field()->setChangeHandler([this, type](const QStringList &paths) {
            registerLocations(paths, type);
            // A folder typed twice shows once, even when the stored list
            // stays as it was.
            if (!_sandboxed) {
                updateFromSettings();
            }
        });
        connect(_inputs[type]->addButton(), &QPushButton::clicked, this,
                [this, type] { addLocationButtonPressed(type); });
        layout->addWidget(_inputs[type]);
    }
    layout->addStretch(1);
    // Reachable exactly when a granted location holds it.
    _hasAccess = [](const QString &path) { return QDOSXSSBUtils::doesPathHaveSSB(path); };
    // The folder-access slideshow, then the seeking panel, which links what
    // the user picks: one answer per folder, once the panel has closed or
    // the slideshow was declined.
    QPointer<QDOSXPreferencesPaneView> view(_view);
    _asker = [view](const QString &path, AccessAnswer answer) {
        folderaccess::solicit(view, path, qd::SSBSolicitationPurpose::SharedTypesetLocationAccessPermission,
                              [answer](qd::SSBSolicitationUserChoice choice) {
                                  answer(choice == qd::SSBSolicitationUserChoice::Attempt ? 1 : 0);
                              });
    };
    finishSetup();
}

QString QDOSXPreferencesSharedLocationsTab::title() const
{
    return preferencesText("sharedFiles", "Shared Files");
}

QDOSXPreferencesSharedLocationInputView *QDOSXPreferencesSharedLocationsTab::inputView(int type) const
{
    return type >= 0 && type < 3 ? _inputs[type] : nullptr;
}

QString QDOSXPreferencesSharedLocationsTab::settingOfType(int type)
{
    auto &settings = qd::Settings::shared();
    switch (type) {
    case 0: return sharedLocationText(settings.texinputsPath());
    case 1: return sharedLocationText(settings.bibinputsPath());
    case 2: return sharedLocationText(settings.bstinputsPath());
    default: return QString();
    }
}

QStringList QDOSXPreferencesSharedLocationsTab::foldersOfSetting(const QString &setting)
{
    QStringList folders;
    for (const QString &piece : setting.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (auto token = QDDirectoryPathToken::initWithPath(piece)) {
            folders.append(token->path());
        }
    }
    return folders;
}

void QDOSXPreferencesSharedLocationsTab::updateFromSettings()
{
    for (int type = 0; type < 3; ++type) {
        QString setting = settingOfType(type);
        _inputs[type]->field()->setPaths(foldersOfSetting(setting));
        _inputs[type]->field()->setToolTip(setting);
    }
}

void QDOSXPreferencesSharedLocationsTab::registerLocations(const QStringList &paths, int type)
{
    QStringList folders = sharedLocationsWithoutDuplicates(paths);
    if (_sandboxed && !folders.isEmpty()) {
        gainAccess(folders, type, QStringList());
        return;
    }
    updateSettingsWithRegisteredLocations(folders, type);
}

void QDOSXPreferencesSharedLocationsTab::gainAccess(QStringList remaining, int type, QStringList granted)
{
    if (remaining.isEmpty()) {
        updateSettingsWithRegisteredLocations(granted, type);
        return;
    }
    QString first = remaining.takeFirst();
    QPointer<QDOSXPreferencesSharedLocationsTab> weak(this);
    // One answer per folder: a second call for the same question is ignored.
    auto answered = std::make_shared<bool>(false);
    auto hasAccess = _hasAccess;
    AccessAnswer answer = [weak, answered, first, remaining, type, granted, hasAccess](int choice) {
        if (*answered || !weak) {
            return;
        }
        *answered = true;
        QStringList now = granted;
        if (choice != 0 && hasAccess && hasAccess(first)) {
            now.append(first);
        }
        weak->gainAccess(remaining, type, now);
    };
    if (_asker) {
        _asker(first, answer);
    }
}

void QDOSXPreferencesSharedLocationsTab::updateSettingsWithRegisteredLocations(const QStringList &paths, int type)
{
    zkc::String joined = sharedLocationString(paths.join(QLatin1Char(':')));
    auto &settings = qd::Settings::shared();
    switch (type) {
    case 0: settings.setTexinputsPath(joined); break;
    case 1: settings.setBibinputsPath(joined); break;
    case 2: settings.setBstinputsPath(joined); break;
    default: break;
    }
}

QFileDialog *QDOSXPreferencesSharedLocationsTab::addLocationPanel() const
{
    return _panel.data();
}

void QDOSXPreferencesSharedLocationsTab::addLocationButtonPressed(int type)
{
    if (_panel) {
        _panel->raise();
        return;
    }
    _panel = new QFileDialog(_view->window(), QStringLiteral("Add Location..."), QDir::homePath());
    _panel->setObjectName(QStringLiteral("Add Location Panel"));
    _panel->setAttribute(Qt::WA_DeleteOnClose);
    _panel->setFileMode(QFileDialog::Directory);
    _panel->setOption(QFileDialog::ShowDirsOnly, true);
    _panel->setLabelText(QFileDialog::Accept, QStringLiteral("Add Location..."));
    QPointer<QDOSXPreferencesSharedLocationsTab> weak(this);
    QPointer<QFileDialog> panel(_panel);
    connect(_panel, &QFileDialog::accepted, this, [weak, panel, type] {
        if (weak && panel && !panel->selectedFiles().isEmpty()) {
            weak->addLocation(panel->selectedFiles().constFirst(), type);
        }
    });
    _panel->open();
}

void QDOSXPreferencesSharedLocationsTab::addLocation(const QString &folder, int type)
{
    auto token = QDDirectoryPathToken::initWithPath(folder);
    if (!token || type < 0 || type > 2) {
        return;
    }
    // The folder picked in the panel is granted by that pick.
    auto [error, alreadyLinked] = QDOSXSSBUtils::registerURLIfNeccessary(token->path(), false);
    if (error) {
        zkc::error("Failed to register location as local shared URL '", sharedLocationString(token->path()),
                   "': ", error->message);
    }
    QString setting = settingOfType(type);
    QStringList pieces = setting.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.contains(token->path())) {
        return;
    }
    updateSettingsWithRegisteredLocations(
        pieces.isEmpty() ? QStringList{token->path()} : QStringList{setting, token->path()}, type);
}
