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
    resize(static_cast<int>(width), static_cast<int>(requiredHeightMinusCustomControls() + _customControlsViewHeight));
    setMinimumWidth(static_cast<int>(width));
}
