#include "ui/cloud/QDOSXCreateConnectProjectSheet.h"

#include <QLabel>
#include <QLineEdit>

#include "ui/cloud/ConnectActionSheetsSupport.h"
#include "ui/cloud/QDOSXConnectActionSheet.h"

using actionsheets::actionSheetTextArea;

namespace {

QLabel *actionSheetCaption(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setBuddy(buddy);
    return label;
}

} // namespace

QDOSXCreateConnectProjectSheet::QDOSXCreateConnectProjectSheet()
    : QDOSXConnectActionSheet(QStringLiteral("Create a new project..."), 245, QStringLiteral("Create"), QString())
{
    _titleField = new QLineEdit;
    _titleField->setPlaceholderText(QStringLiteral("Enter project title..."));
    _titleField->setAccessibleName(QStringLiteral("Project Title Input Field"));
    _descriptionTextView = actionSheetTextArea(QString(), QStringLiteral("Project Description Input Field"));
    _descriptionTextView->setMinimumHeight(140);
    customControlsView()->addSpacing(5);
    customControlsView()->addWidget(actionSheetCaption(QStringLiteral("Title"), _titleField));
    customControlsView()->addWidget(_titleField);
    customControlsView()->addSpacing(5);
    customControlsView()->addWidget(actionSheetCaption(QStringLiteral("Description"), _descriptionTextView));
    customControlsView()->addWidget(_descriptionTextView, 1);
    customControlsView()->addSpacing(5);
    setTabOrder(_titleField, _descriptionTextView);
    setTabOrder(_descriptionTextView, okButton());
    setTabOrder(okButton(), cancelButton());
    _titleField->setFocus(Qt::OtherFocusReason);
}

QString QDOSXCreateConnectProjectSheet::currentTitle() const
{
    return _titleField->text();
}

QString QDOSXCreateConnectProjectSheet::currentDescription() const
{
    return _descriptionTextView->toPlainText();
}
