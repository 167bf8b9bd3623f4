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
