#include "ui/sidebar/QDOSXFileBrowserSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/filesystem/FileSystemItem.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/platform/Button.h"
#include "ui/widgets/QDOSXControls.h"

using filebrowser::localised;

QDOSXFileBrowserSheet::QDOSXFileBrowserSheet(const QSize &size, const QString &label, const QString &initialValue,
                                             const QString &okButtonTitle)
{
    setObjectName(QStringLiteral("File Browser Name Sheet"));
    setAccessibleName(label);
    setMinimumSize(size);
    resize(size);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 15, 5, 0);
    _label = new QLabel(label, this);
    QFont bold = _label->font();
    bold.setBold(true);
    _label->setFont(bold);
    _label->setForegroundRole(QPalette::PlaceholderText);
    _textField = new QLineEdit(initialValue, this);
    _textField->setAccessibleName(label);
    _label->setBuddy(_textField);
    outer->addWidget(_label);
    outer->addWidget(_textField);
    outer->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 10, 10);
    footer->addStretch(1);
    _okButton = new QPushButton(okButtonTitle, this);
    _cancelButton = new QPushButton(localised("cancel"), this);
    for (QPushButton *button : {_okButton, _cancelButton}) {
        button->setMinimumWidth(110);
        button->setAutoDefault(false);
        footer->addWidget(button);
    }
    // Return in the field is OK, as a desktop dialog does it.
    _okButton->setDefault(true);
    outer->addLayout(footer);
    connect(_okButton, &QPushButton::clicked, this, [this] { okButtonPressed(); });
    connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonPressed(); });
    connect(_textField, &QLineEdit::returnPressed, this, [this] { okButtonPressed(); });
    _textField->selectAll();
    _textField->setFocus();
}

QString QDOSXFileBrowserSheet::currentTextFieldValue() const
{
    return _textField->text();
}
