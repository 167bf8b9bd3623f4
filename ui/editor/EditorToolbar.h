#pragma once

// The thin bar above the source editor: where the edited document lives, as
// a row of buttons from the project (titled with the root file's name) down
// to the document, whose icon is tinted while the document has unsaved
// changes. Each button pops up a menu of its item and the folders above it,
// each of which can be shown in the project. A project that has no root file
// on disk yet shows "Unsaved Document" and a Save button instead. At the
// right: synchronising the PDF with the caret and the symbol palette.

#include <QIcon>
#include <QPointer>
#include <QToolBar>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace zkc {
class Deferred;
}

namespace qd {

class QDOSXPaletteButton;
class DocumentCommon;
class FileSystem;
class FileSystemItem;
class JumpDelegate;
class Workspace;

class EditorToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit EditorToolbar(QWidget *parent = nullptr);
    ~EditorToolbar() override;

    static constexpr int maximumKeptMenus = 10;

    void setWorkspace(const std::shared_ptr<Workspace> &workspace, const std::shared_ptr<JumpDelegate> &jumps);
    // The document shown (may be empty); the path is built again.
    void setCurrentBarDocument(const std::shared_ptr<DocumentCommon> &document);
    void setSyncPDFViewWithCurrentEditorLocationHandler(std::function<void()> handler)
    {
        _syncHandler = std::move(handler);
    }
    // The palette's button goes at the right end.
    void setPaletteButton(QDOSXPaletteButton *button);

    // What the bar shows: the components' titles, whether the path or the
    // untitled warning shows, and whether the document's icon is tinted.
    QStringList pathTitles() const;
    bool showsPath() const;
    bool showsUnsavedWarning() const;
    bool documentShownDirty() const { return _shownDirty; }
    QIcon savedIcon() const { return _savedIcon; }
    QIcon unsavedIcon() const { return _unsavedIcon; }
    QToolButton *pathButton(int index) const;
    QPushButton *saveButton() const { return _saveButton; }
    QToolButton *syncButton() const { return _syncButton; }
    QDOSXPaletteButton *paletteButton() const { return _paletteButton; }
    // The menu of a component (built on the first click, at most ten kept).
    QMenu *menuForComponent(int index);
    int keptMenuCount() const { return (int)_itemMenus.size(); }
    // Shows the menu entry's item in the project.
    void chooseMenuItem(const std::shared_ptr<FileSystemItem> &item);

private:
    struct Component {
        QString title;
        std::shared_ptr<FileSystemItem> item;
        QIcon icon;
    };
    void updateTiles();
    void rebuildPath(const std::vector<Component> &components);
    void updateDocumentDirty();
    void setDocumentDirty(bool dirty);
    QIcon iconForItem(const std::shared_ptr<FileSystemItem> &item, bool tinted = false) const;

    std::shared_ptr<Workspace> _workspace;
    std::weak_ptr<JumpDelegate> _jumps;
    QWidget *_pathRow = nullptr;
    QHBoxLayout *_pathLayout = nullptr;
    QAction *_pathAction = nullptr;
    QWidget *_warning = nullptr;
    QAction *_warningAction = nullptr;
    QPushButton *_saveButton = nullptr;
    QToolButton *_syncButton = nullptr;
    QAction *_paletteAction = nullptr;
    QDOSXPaletteButton *_paletteButton = nullptr;
    std::function<void()> _syncHandler;
    std::weak_ptr<DocumentCommon> _currentDocument;
    std::shared_ptr<FileSystem> _currentFileSystem;
    std::vector<Component> _components;
    std::vector<QToolButton *> _buttons;
    QIcon _savedIcon;
    QIcon _unsavedIcon;
    bool _shownDirty = false;
    std::vector<std::pair<QString, QMenu *>> _itemMenus;
    std::shared_ptr<zkc::Deferred> _dirtyToken;
    std::shared_ptr<zkc::Deferred> _pathToken;
};

} // namespace qd
