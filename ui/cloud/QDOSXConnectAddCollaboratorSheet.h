#pragma once

#include <QString>

#include "ui/cloud/QDOSXConnectActionSheet.h"

class QLineEdit;

class QDOSXConnectAddCollaboratorSheet : public QDOSXConnectActionSheet {
    Q_OBJECT
public:
    QDOSXConnectAddCollaboratorSheet();
    QString collaboratorHandle() const;
    QLineEdit *inputField() const { return _collaboratorHandlerInputField; }

private:
    QLineEdit *_collaboratorHandlerInputField;
};
