#pragma once

#include <QString>

#include "ui/cloud/QDOSXConnectActionSheet.h"

class QLineEdit;
class QPlainTextEdit;

class QDOSXConnectMetadataEditSheet : public QDOSXConnectActionSheet {
    Q_OBJECT
public:
    QDOSXConnectMetadataEditSheet(const QString &title, const QString &description);
    QString currentTitle() const;
    QString currentDescription() const;
    QLineEdit *titleInputField() const { return _titleInputField; }
    QPlainTextEdit *descriptionTextView() const { return _descTextView; }

private:
    QLineEdit *_titleInputField;
    QPlainTextEdit *_descTextView;
};
