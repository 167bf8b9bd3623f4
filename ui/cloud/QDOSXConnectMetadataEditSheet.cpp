#include "ui/cloud/QDOSXConnectMetadataEditSheet.h"

#include <QLineEdit>

#include "ui/cloud/ConnectActionSheetsSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"

using actionsheets::actionSheetTextArea;

QDOSXConnectMetadataEditSheet::QDOSXConnectMetadataEditSheet(const QString &title, const QString &description)
    : QDOSXConnectActionSheet(QStringLiteral("Update the project title and description..."), 210,
                              QStringLiteral("Update"), QString())
{
    _titleInputField = new QLineEdit(title);
    _titleInputField->setPlaceholderText(QStringLiteral("Enter project title..."));
    _titleInputField->setAccessibleName(QStringLiteral("New Project Title Input Field"));
    _descTextView = actionSheetTextArea(description, QStringLiteral("New Project Description Input Field"));
    _descTextView->setMinimumHeight(140);
    customControlsView()->addSpacing(5);
    customControlsView()->addWidget(_titleInputField);
    customControlsView()->addSpacing(15);
    customControlsView()->addWidget(_descTextView, 1);
    customControlsView()->addSpacing(5);
    setTabOrder(_titleInputField, _descTextView);
    setTabOrder(_descTextView, okButton());
    setTabOrder(okButton(), cancelButton());
}

QString QDOSXConnectMetadataEditSheet::currentTitle() const
{
    return _titleInputField->text();
}

QString QDOSXConnectMetadataEditSheet::currentDescription() const
{
    return _descTextView->toPlainText();
}
