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

// ----- one folder

std::optional<QDDirectoryPathToken> QDDirectoryPathToken::initWithPath(const QString &typed)
{
    QString trimmed = QDExtendedEncoding::trimmedString(typed);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // "~" and "~/..." name the home folder.
    if (trimmed == QStringLiteral("~") || trimmed.startsWith(QStringLiteral("~/"))) {
        trimmed = QDir::homePath() + trimmed.mid(1);
    }
    // "." and ".." resolved, doubled and trailing slashes dropped.
    QString standard = QDir::cleanPath(trimmed);
    if (standard.isEmpty()) {
        return std::nullopt;
    }
    QDDirectoryPathToken token;
    token._path = standard;
    return token;
}

bool QDDirectoryPathToken::valid() const
{
    return !_path.isEmpty() && QFileInfo(_path).isDir();
}

// ----- the field

QDOSXDirectoryPathTokenField::QDOSXDirectoryPathTokenField(const QString &accessibleName, QWidget *parent)
    : QWidget(parent), _list(new QListWidget(this)), _line(new QLineEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    _list->setFlow(QListView::LeftToRight);
    _list->setWrapping(true);
    _list->setSpacing(2);
    _list->setFixedHeight(34);
    _list->setAccessibleName(accessibleName);
    _list->setAccessibleDescription(tr("Press Delete to remove the selected folder"));
    _list->installEventFilter(this);
    _line->setAccessibleName(accessibleName + tr(": new folder"));
    _line->setPlaceholderText(tr("Type a folder, then Return"));
    layout->addWidget(_list);
    layout->addWidget(_line);
    setAccessibleName(accessibleName);
    connect(_line, &QLineEdit::returnPressed, this, [this] {
        QString typed = _line->text();
        _line->clear();
        commit(typed);
    });
    connect(_line, &QLineEdit::textEdited, this, [this](const QString &typed) {
        // ",", ";" and ":" end a folder, as Return does.
        int last = -1;
        for (QChar separator : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char(':')}) {
            last = std::max(last, int(typed.lastIndexOf(separator)));
        }
        if (last < 0) {
            return;
        }
        _line->setText(typed.mid(last + 1));
        commit(typed.left(last));
    });
}

void QDOSXDirectoryPathTokenField::setPaths(const QStringList &paths)
{
    if (paths == _paths && _list->count() == paths.size()) {
        return;
    }
    _paths = paths;
    rebuild();
}

void QDOSXDirectoryPathTokenField::commit(const QString &typed)
{
    QStringList added;
    for (const QString &piece : typed.split(QRegularExpression(QStringLiteral("[,;:]")))) {
        if (auto token = QDDirectoryPathToken::initWithPath(piece)) {
            added.append(token->path());
        }
    }
    if (added.isEmpty()) {
        return;
    }
    QStringList changed = _paths + added;
    _paths = changed;
    rebuild();
    if (_changed) {
        _changed(changed);
    }
}

void QDOSXDirectoryPathTokenField::rebuild()
{
    _list->clear();
    for (const QString &path : _paths) {
        auto *item = new QListWidgetItem(path, _list);
        QDDirectoryPathToken token = *QDDirectoryPathToken::initWithPath(path.isEmpty() ? QStringLiteral("/") : path);
        if (token.valid()) {
            // A token: framed and highlighted like a chip.
            item->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
            item->setBackground(palette().brush(QPalette::Midlight));
            item->setData(Qt::AccessibleDescriptionRole, tr("folder"));
        } else {
            // Plain text: a folder that is not there.
            QFont font = item->font();
            font.setItalic(true);
            item->setFont(font);
            item->setData(Qt::AccessibleDescriptionRole, tr("folder not found"));
        }
    }
}

bool QDOSXDirectoryPathTokenField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && _list->currentRow() >= 0) {
            int row = _list->currentRow();
            if (row < _paths.size()) {
                QStringList changed = _paths;
                changed.removeAt(row);
                _paths = changed;
                rebuild();
                _list->setCurrentRow(std::min(row, int(_paths.size()) - 1));
                if (_changed) {
                    _changed(changed);
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ----- one list

QDOSXPreferencesSharedLocationInputView::QDOSXPreferencesSharedLocationInputView(const QString &title,
                                                                                 const QString &description,
                                                                                 QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(3);
    auto *top = new QHBoxLayout;
    _field = new QDOSXDirectoryPathTokenField(title);
    QLabel *titleLabel = QDOSXPreferenceControls::boldLabel(title, _field->lineEdit());
    top->addWidget(titleLabel, 1);
    _addButton = QDOSXPreferenceControls::button(preferencesText("add", "Add"), [] {});
    _addButton->setToolTip(preferencesText("openFolderOnHardDisk", "Open a folder on your hard disk"));
    _addButton->setAccessibleName(title + QStringLiteral(": ") + _addButton->text());
    top->addWidget(_addButton);
    layout->addLayout(top);
    layout->addWidget(_field);
    auto *detail = new QLabel(description);
    detail->setWordWrap(true);
    detail->setTextFormat(Qt::PlainText);
    QFont small = detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    detail->setFont(small);
    layout->addWidget(detail);
    setAccessibleName(QStringLiteral("Shared Locations"));
    setObjectName(title);
}

// ----- the tab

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
    case 0:
        return sharedLocationText(settings.texinputsPath());
    case 1:
        return sharedLocationText(settings.bibinputsPath());
    case 2:
        return sharedLocationText(settings.bstinputsPath());
    default:
        return QString();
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
    case 0:
        settings.setTexinputsPath(joined);
        break;
    case 1:
        settings.setBibinputsPath(joined);
        break;
    case 2:
        settings.setBstinputsPath(joined);
        break;
    default:
        break;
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
    updateSettingsWithRegisteredLocations(pieces.isEmpty() ? QStringList{token->path()}
                                                           : QStringList{setting, token->path()},
                                          type);
}
