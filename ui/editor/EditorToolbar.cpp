#include "ui/editor/EditorToolbar.h"

#include "ui/editor/SymbolPalette.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "app/document/DocumentCommon.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/Image.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/observe/Observable.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Commands.h"
#include "ui/platform/Graphics.h"
#include "ui/platform/View.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXMiniToolbarSeparator.h"
#include "ui/editor/QDOSXPaletteButton.h"

namespace qd {

namespace {

// The icon of a document with unsaved changes: blended with black by 0.3.
QIcon tintedForUnsavedStatus(const QIcon &icon)
{
    QImage picture = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        return icon;
    }
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(picture.rect(), QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.end();
    return QIcon(QPixmap::fromImage(picture));
}

QString lastComponentOf(const zkc::String &path)
{
    return zkc::qStringFromString(path.lastPathComponent());
}

} // namespace

EditorToolbar::EditorToolbar(QWidget *parent) : QToolBar(parent)
{
    setAccessibleName(QStringLiteral("Editor Toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    _pathRow = new QWidget(this);
    _pathRow->setAccessibleName(QStringLiteral("Current Editor Document Name"));
    _pathLayout = new QHBoxLayout(_pathRow);
    _pathLayout->setContentsMargins(0, 0, 0, 0);
    _pathLayout->setSpacing(0);
    _pathAction = addWidget(_pathRow);

    _warning = new QWidget(this);
    auto *warningRow = new QHBoxLayout(_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    _saveButton = new QPushButton(tr("Save"), _warning);
    connect(_saveButton, &QPushButton::clicked, this, [this] { pf::sendAction(cmd::saveDocument, nullptr, this); });
    auto *untitled = new QLabel(QStringLiteral("Unsaved Document"), _warning);
    warningRow->addWidget(_saveButton);
    warningRow->addWidget(untitled, 1);
    _warningAction = addWidget(_warning);
    _warningAction->setVisible(false);

    auto *spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    // Synchronising the PDF sits before the palette.
    _syncButton = new QToolButton(this);
    _syncButton->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    _syncButton->setToolTip(QStringLiteral("Sync PDF with Current Editor Location"));
    _syncButton->setAccessibleName(QStringLiteral("Sync PDF with Current Editor Location"));
    _syncButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (_syncButton->icon().isNull()) {
        _syncButton->setText(QStringLiteral("⇄"));
    }
    connect(_syncButton, &QToolButton::clicked, this, [this] {
        if (_syncHandler) {
            _syncHandler();
        }
    });
    addWidget(_syncButton);
    // The bar's own thin separator before the palette.
    auto *separator = new QDOSXTessellation(pf::Rect(0, 0, 10, 20), QDOSXTessellationOrientationHorizontal, this);
    separator->setHeadTiles({std::make_shared<QDOSXMiniToolbarSeparator>()});
    separator->setFixedWidth(10);
    separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    addWidget(separator);
    setCurrentBarDocument(nullptr);
}

EditorToolbar::~EditorToolbar()
{
    _dirtyToken.reset();
    _pathToken.reset();
}

void EditorToolbar::setWorkspace(const std::shared_ptr<Workspace> &workspace,
                                 const std::shared_ptr<JumpDelegate> &jumps)
{
    _workspace = workspace;
    _jumps = jumps;
    updateTiles();
}

void EditorToolbar::setPaletteButton(QDOSXPaletteButton *button)
{
    if (_paletteAction) {
        removeAction(_paletteAction);
    }
    _paletteAction = addWidget(button);
    _paletteButton = button;
}

void EditorToolbar::updateTiles()
{
    if (!_workspace) {
        return;
    }
    const bool untitled = _workspace->lacksRootItem();
    _pathAction->setVisible(!untitled);
    _warningAction->setVisible(untitled);
}

bool EditorToolbar::showsPath() const
{
    return _pathAction->isVisible();
}

bool EditorToolbar::showsUnsavedWarning() const
{
    return _warningAction->isVisible();
}

QIcon EditorToolbar::iconForItem(const std::shared_ptr<FileSystemItem> &item, bool tinted) const
{
    auto image = FileSystemItem::icon(item);
    auto platform = image ? image->platformImage() : nullptr;
    QImage picture = platform ? pf::qImageFromPlatformImage(platform) : QImage();
    auto blank = [](const QImage &image) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                if (qAlpha(argb.pixel(x, y)) > 0) {
                    return false;
                }
            }
        }
        return true;
    };
    if (picture.isNull() || blank(picture)) {
        picture = pf::standardIcon(pf::StandardImage::Document).pixmap(32, 32).toImage();
    }
    const QIcon icon(QPixmap::fromImage(picture.copy()));
    return tinted ? tintedForUnsavedStatus(icon) : icon;
}

void EditorToolbar::setCurrentBarDocument(const std::shared_ptr<DocumentCommon> &document)
{
    updateTiles();
    QPointer<EditorToolbar> self(this);
    if (document && document != _currentDocument.lock()) {
        if (auto observable = document->pathChangeObservable()) {
            std::weak_ptr<DocumentCommon> weak = document;
            _pathToken = observable->addObserverBlock([self, weak] {
                QMetaObject::invokeMethod(
                    self,
                    [self, weak] {
                        if (self) {
                            auto doc = weak.lock();
                            self->_currentDocument.reset();
                            self->setCurrentBarDocument(doc);
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
    } else if (!document) {
        _pathToken.reset();
    }
    _currentDocument = document;
    auto root = _workspace ? _workspace->rootItem() : nullptr;
    if (!document || !root) {
        _dirtyToken.reset();
        return;
    }
    if (auto dirty = document->dirtyStateObservable()) {
        _dirtyToken = dirty->observable()->addObserverBlock([self] {
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) {
                        self->updateDocumentDirty();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    auto docItem = document->fileSystemItem();
    if (!docItem) {
        zkc::error("[EditorToolbar setCurrentBarDocument:] the document has no file-system item");
        rebuildPath({{zkc::qStringFromString(document->path().lastPathComponent()), nullptr, QIcon()}});
        return;
    }
    auto base = root->parentItem() ? root->parentItem() : root;
    const bool isRoot = docItem->description() == root->description();
    bool outside = false;
    if (!isRoot) {
        outside = docItem->fileSystem != base->fileSystem ||
                  (!base->path.isEmpty() && !docItem->path.hasPrefix(base->path + zkc::String("/")));
    }
    _currentFileSystem = FileSystemManager::shared()->fileSystemForIdentifier(docItem->fileSystem);
    std::vector<Component> components;
    if (!_currentFileSystem) {
        // A file system nobody registered: the document's name alone.
        zkc::error("[EditorToolbar setCurrentBarDocument:] File system is nil for item ", docItem->description());
        components.push_back({lastComponentOf(docItem->path), nullptr, iconForItem(docItem)});
        _savedIcon = components.back().icon;
        _unsavedIcon = tintedForUnsavedStatus(_savedIcon);
    } else if (outside) {
        components.push_back({lastComponentOf(docItem->path), docItem, iconForItem(docItem)});
        _savedIcon = components.back().icon;
        _unsavedIcon = tintedForUnsavedStatus(_savedIcon);
    } else {
        // The project (titled with the root file's name), its folders down to
        // the document, and the document.
        const QIcon rootIcon =
            isRoot ? iconForItem(root) : QIcon::fromTheme(QStringLiteral("text-x-script"), iconForItem(root));
        components.push_back({lastComponentOf(root->path), base, rootIcon});
        if (!isRoot) {
            QString relative = zkc::qStringFromString(docItem->path);
            const QString basePath = zkc::qStringFromString(base->path);
            if (!basePath.isEmpty()) {
                relative = relative.mid(basePath.size() + 1);
            }
            const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            QString walked = basePath;
            for (const QString &part : parts) {
                walked = walked.isEmpty() ? part : walked + QLatin1Char('/') + part;
                auto item = std::make_shared<FileSystemItem>(zkc::stringFromQString(walked), docItem->fileSystem);
                components.push_back({part, item, iconForItem(item)});
            }
        }
        const auto last = isRoot ? root : docItem;
        _savedIcon = iconForItem(last);
        _unsavedIcon = tintedForUnsavedStatus(_savedIcon);
    }
    rebuildPath(components);
    updateDocumentDirty();
}

void EditorToolbar::rebuildPath(const std::vector<Component> &components)
{
    _components = components;
    for (QToolButton *button : _buttons) {
        button->deleteLater();
    }
    _buttons.clear();
    while (QLayoutItem *item = _pathLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            auto *separator = new QLabel(QStringLiteral("›"), _pathRow);
            separator->setAccessibleName(QString());
            _pathLayout->addWidget(separator);
        }
        auto *button = new QToolButton(_pathRow);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(components[i].title);
        button->setIcon(components[i].icon);
        button->setFocusPolicy(Qt::TabFocus);
        const int index = (int)i;
        connect(button, &QToolButton::clicked, this, [this, index, button] {
            if (QMenu *menu = menuForComponent(index)) {
                menu->popup(button->mapToGlobal(QPoint(0, button->height())));
            }
        });
        _pathLayout->addWidget(button);
        _buttons.push_back(button);
    }
    _shownDirty = false;
    _pathRow->setAccessibleDescription(components.empty() ? QString() : components.back().title);
}

QStringList EditorToolbar::pathTitles() const
{
    QStringList titles;
    for (const auto &component : _components) {
        titles << component.title;
    }
    return titles;
}

QToolButton *EditorToolbar::pathButton(int index) const
{
    return index >= 0 && (size_t)index < _buttons.size() ? _buttons[(size_t)index] : nullptr;
}

void EditorToolbar::updateDocumentDirty()
{
    if (auto document = _currentDocument.lock()) {
        auto dirty = document->dirtyStateObservable();
        setDocumentDirty(dirty && dirty->get());
    }
}

void EditorToolbar::setDocumentDirty(bool dirty)
{
    if (_buttons.empty() || dirty == _shownDirty) {
        return;
    }
    _shownDirty = dirty;
    _buttons.back()->setIcon(dirty ? _unsavedIcon : _savedIcon);
}

QMenu *EditorToolbar::menuForComponent(int index)
{
    if (index < 0 || (size_t)index >= _components.size() || !_components[(size_t)index].item) {
        return nullptr;
    }
    // The components of a cloud project open no menu.
    auto manager = FileSystemManager::shared();
    auto root = _workspace ? _workspace->rootItem() : nullptr;
    if (root && manager && manager->isConnectItem(root)) {
        return nullptr;
    }
    auto item = _components[(size_t)index].item;
    const QString title = QStringLiteral("EditorToolbarPathItemMenu-") + zkc::qStringFromString(item->description());
    for (const auto &[kept, menu] : _itemMenus) {
        if (kept == title) {
            return menu;
        }
    }
    auto *menu = new QMenu(this);
    menu->setTitle(title);
    for (auto at = item; at && !at->path.isEmpty() && at->path != zkc::String("/"); at = at->parentItem()) {
        QAction *entry = menu->addAction(iconForItem(at), lastComponentOf(at->path));
        connect(entry, &QAction::triggered, this, [this, at] { chooseMenuItem(at); });
    }
    _itemMenus.push_back({title, menu});
    if (_itemMenus.size() > (size_t)maximumKeptMenus) {
        // The newest menu is shown but not kept.
        _itemMenus.resize(maximumKeptMenus);
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    }
    return menu;
}

void EditorToolbar::chooseMenuItem(const std::shared_ptr<FileSystemItem> &item)
{
    // Only items of files on this computer are shown.
    if (!item || !_currentFileSystem || _currentFileSystem->kindFlag() != 1) {
        return;
    }
    // A folder shows in the desktop's file manager; a file opens in the
    // project's editor.
    const QString onDisk = zkc::qStringFromString(_currentFileSystem->pathOnDiskForItem(item));
    if (!onDisk.isEmpty() && QFileInfo(onDisk).isDir()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(onDisk));
    } else if (auto jumps = _jumps.lock()) {
        jumps->jumpToFileSystemItem(item);
    }
}

} // namespace qd
