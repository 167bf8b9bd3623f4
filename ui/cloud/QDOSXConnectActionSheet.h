#pragma once

// The small sheets in which the cloud views ask for a project's title and
// description, or a collaborator's address: a title line, the controls of
// the sheet, and a footer with OK at the right edge and Cancel beside it.
// OK ends the sheet as done (-1002), Cancel and Escape as cancelled (-1001).
// A sheet neither checks what was typed nor calls the service.

#include <QString>

#include "ui/widgets/QDOSXSheet.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class QDOSXConnectActionSheet : public QDOSXSheet {
    Q_OBJECT
public:
    // An empty OK or Cancel title means "OK" or "Cancel".
    QDOSXConnectActionSheet(const QString &title, double customControlsViewHeight, const QString &okButtonTitle,
                            const QString &cancelButtonTitle, double width = standardWidth());

    static double standardWidth() { return 500; }
    static double sheetTitleHeight() { return 30; }
    static double paddingTileHeight() { return 5; }
    static double separatorLineTileHeight() { return 2; }
    static double footerHeight() { return 45; }
    static double requiredHeightMinusCustomControls() { return 89; }

    QVBoxLayout *customControlsView() const { return _customControlsView; }
    QPushButton *okButton() const { return _okButton; }
    QPushButton *cancelButton() const { return _cancelButton; }
    QLabel *titleLabel() const { return _titleLabel; }
    void saveButtonPressed() { closeSheetAsDone(); }
    void cancelButtonPressed() { closeSheetAsCancelled(); }

private:
    QLabel *_titleLabel;
    QVBoxLayout *_customControlsView;
    QPushButton *_okButton;
    QPushButton *_cancelButton;
    double _customControlsViewHeight;
};
