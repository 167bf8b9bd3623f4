#pragma once

// The small pieces of the file browser that its rows and its pane share: the
// sheet in which the user names an item, the menu that creates a file or a
// folder, and the bar under the tree with the filter field and the add
// button.

#include <QPointer>

#include <functional>
#include <memory>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXSheet.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
namespace qd {
class FileSystemItem;
}
namespace pf {
class Button;
}

// A label, one text field, OK and Cancel. It checks nothing: the caller
// reads the text when the sheet ends with -1002 (OK, or Return in the field)
// and ignores any other code (Cancel, Escape).
class QDOSXFileBrowserSheet : public QDOSXSheet {
    Q_OBJECT
public:
    QDOSXFileBrowserSheet(const QSize &size, const QString &label, const QString &initialValue,
                          const QString &okButtonTitle);

    static double footerHeight() { return 45; }
    QString currentTextFieldValue() const;
    QLineEdit *textField() const { return _textField; }
    QPushButton *okButton() const { return _okButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    void okButtonPressed() { closeSheetAsDone(); }
    void cancelButtonPressed() { closeSheetAsCancelled(); }

private:
    QLabel *_label;
    QLineEdit *_textField;
    QPushButton *_okButton;
    QPushButton *_cancelButton;
};

// "Create a new folder" and "Create a new file", for the folder it was last
// shown for; the choice goes to the handler (true: a folder).
class QDOSXProjectSidebarFileBrowserCreateMenuManager {
public:
    using Handler = std::function<void(const std::shared_ptr<qd::FileSystemItem> &, bool)>;

    QDOSXProjectSidebarFileBrowserCreateMenuManager();
    ~QDOSXProjectSidebarFileBrowserCreateMenuManager();

    QMenu *createMenu() const { return _menu; }
    std::shared_ptr<qd::FileSystemItem> folderItem() const { return _folderItem; }
    // Pops the menu up at `at` (global) for the folder.
    void showAt(const QPoint &at, const std::shared_ptr<qd::FileSystemItem> &folder);
    void createFolderButtonPressed();
    void createFileButtonPressed();
    Handler createNewItemRequestHandler() const { return _handler; }
    void setCreateNewItemRequestHandler(Handler handler) { _handler = std::move(handler); }
    // Untitled projects have nowhere to create in.
    void setEnabled(bool enabled);

private:
    QMenu *_menu;
    std::shared_ptr<qd::FileSystemItem> _folderItem;
    Handler _handler;
};

class QDOSXProjectSidebarFileBrowserUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    QDOSXProjectSidebarFileBrowserUtilityBar(const pf::Rect &frame,
                                             std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> manager);

    QDOSXFilterField *filterField() const override { return _filterField; }
    pf::Button *createItemButton() const { return _createItemButton; }
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> createMenuManager() const { return _manager; }
    // Opens the create menu under the add button (no folder: the pane's
    // selection decides).
    void createItemPressed();

private:
    QDOSXFilterField *_filterField;
    pf::Button *_createItemButton;
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> _manager;
};
