#include "ui/cloud/QDOSXConnectAddCollaboratorSheet.h"

#include <QLineEdit>

#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"

QDOSXConnectAddCollaboratorSheet::QDOSXConnectAddCollaboratorSheet()
    : QDOSXConnectActionSheet(QStringLiteral("Added a collaborator to this project..."), 40, QStringLiteral("Add"),
                              QString())
{
    _collaboratorHandlerInputField = new QLineEdit;
    _collaboratorHandlerInputField->setPlaceholderText(
        QStringLiteral("E-mail address of a Marqel Vazovod user (%1)").arg(cloudviews::webHostName()));
    _collaboratorHandlerInputField->setAccessibleName(QStringLiteral("Username"));
    customControlsView()->addSpacing(5);
    customControlsView()->addWidget(_collaboratorHandlerInputField);
    customControlsView()->addSpacing(5);
    setTabOrder(_collaboratorHandlerInputField, okButton());
    setTabOrder(okButton(), cancelButton());
}

QString QDOSXConnectAddCollaboratorSheet::collaboratorHandle() const
{
    return _collaboratorHandlerInputField->text();
}
