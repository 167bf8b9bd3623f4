#pragma once

#include <QString>

#include "ui/cloud/QDOSXConnectActionSheet.h"

class QLineEdit;
class QPlainTextEdit;

class QDOSXCreateConnectProjectSheet : public QDOSXConnectActionSheet {
    Q_OBJECT
public:
    QDOSXCreateConnectProjectSheet();
    QString currentTitle() const;
    QString currentDescription() const;
    QLineEdit *titleField() const { return _titleField; }
    QPlainTextEdit *descriptionTextView() const { return _descriptionTextView; }

private:
    QLineEdit *_titleField;
    QPlainTextEdit *_descriptionTextView;
};
