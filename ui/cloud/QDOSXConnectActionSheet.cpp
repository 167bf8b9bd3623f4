#include "ui/cloud/QDOSXConnectActionSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/cloud/CloudViewSupport.h"

namespace {

QFrame *actionSheetSeparator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    return line;
}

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

// A plain text area in which Tab moves on to the next control.
QPlainTextEdit *actionSheetTextArea(const QString &text, const QString &name)
{
    auto *area = new QPlainTextEdit;
    area->setPlainText(text);
    area->setTabChangesFocus(true);
    area->setAccessibleName(name);
    return area;
}

} // namespace

QDOSXConnectActionSheet::QDOSXConnectActionSheet(const QString &title, double customControlsViewHeight,
                                                 const QString &okButtonTitle, const QString &cancelButtonTitle,
                                                 double width)
    : _customControlsViewHeight(customControlsViewHeight)
{
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleLabel = new QLabel(title);
    QFont font = _titleLabel->font();
    font.setBold(true);
    _titleLabel->setFont(font);
    _titleLabel->setForegroundRole(QPalette::PlaceholderText);
    _titleLabel->setContentsMargins(10, 0, 10, 0);
    _titleLabel->setMinimumHeight(static_cast<int>(sheetTitleHeight()));
    column->addWidget(_titleLabel);
    column->addWidget(actionSheetSeparator());
    column->addSpacing(static_cast<int>(paddingTileHeight()));
    _customControlsView = new QVBoxLayout;
    _customControlsView->setContentsMargins(10, 0, 10, 0);
    _customControlsView->setSpacing(0);
    column->addLayout(_customControlsView, 1);
    column->addSpacing(static_cast<int>(paddingTileHeight()));
    column->addWidget(actionSheetSeparator());
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(10, 8, 10, 8);
    footer->addStretch(1);
    _cancelButton = new QPushButton(cancelButtonTitle.isEmpty() ? QStringLiteral("Cancel") : cancelButtonTitle);
    _okButton = new QPushButton(okButtonTitle.isEmpty() ? QStringLiteral("OK") : okButtonTitle);
    for (QPushButton *button : {_cancelButton, _okButton}) {
        button->setMinimumWidth(90);
        button->setAutoDefault(false);
        footer->addWidget(button);
    }
    _okButton->setDefault(true);
    column->addLayout(footer);
    connect(_okButton, &QPushButton::clicked, this, [this] { saveButtonPressed(); });
    connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonPressed(); });
    resize(static_cast<int>(width),
           static_cast<int>(requiredHeightMinusCustomControls() + _customControlsViewHeight));
    setMinimumWidth(static_cast<int>(width));
}

// ----- adding a collaborator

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

QString QDOSXConnectAddCollaboratorSheet::collaboratorHandle() const { return _collaboratorHandlerInputField->text(); }

// ----- editing title and description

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

QString QDOSXConnectMetadataEditSheet::currentTitle() const { return _titleInputField->text(); }
QString QDOSXConnectMetadataEditSheet::currentDescription() const { return _descTextView->toPlainText(); }

// ----- creating a project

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

QString QDOSXCreateConnectProjectSheet::currentTitle() const { return _titleField->text(); }
QString QDOSXCreateConnectProjectSheet::currentDescription() const { return _descriptionTextView->toPlainText(); }
