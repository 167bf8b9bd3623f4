#include "ui/projectwindow/viewer/ToolbarInputPopover.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace qd {

namespace {

QPointer<ToolbarInputPopover> &openPopover()
{
    static QPointer<ToolbarInputPopover> popover;
    return popover;
}

} // namespace

ToolbarInputPopover::ToolbarInputPopover(DocumentViewerInputDelegate *delegate, int64_t type, QWidget *parent)
    : QFrame(parent, Qt::Popup), _delegate(delegate), _type(type)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    _field = new QLineEdit(this);
    _field->setAlignment(Qt::AlignCenter);
    _field->setFrame(false);
    _field->setMaxLength(maximumDigits);
    _field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maximumDigits)), _field));
    _field->setAccessibleName(QStringLiteral("Document Viewer Input Field"));
    if (type == kDisplayValuePage) {
        _field->setAccessibleDescription(QStringLiteral("Enter Page Number"));
    } else if (type == kDisplayValueZoom) {
        _field->setAccessibleDescription(QStringLiteral("Enter Zoom Level"));
    }
    uint64_t value = delegate ? delegate->displayValueForType(type) : 0;
    _field->setText(QString::number(value));
    _field->selectAll();
    _field->setMinimumWidth(_field->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
    layout->addWidget(_field);
    connect(_field, &QLineEdit::textEdited, this, &ToolbarInputPopover::textEdited);
    connect(_field, &QLineEdit::returnPressed, this, &QWidget::close);
}

void ToolbarInputPopover::textEdited(const QString &text)
{
    if (text.isEmpty() || !_delegate) {
        return;
    }
    bool ok = false;
    uint64_t value = text.toULongLong(&ok);
    if (ok) {
        _delegate->setDisplayValue(value, _type);
    }
}

void ToolbarInputPopover::showBelow(QWidget *control)
{
    dismiss();
    openPopover() = this;
    adjustSize();
    QPoint below = control->mapToGlobal(QPoint(control->width() / 2 - width() / 2, control->height()));
    move(below);
    show();
    _field->setFocus(Qt::PopupFocusReason);
}

ToolbarInputPopover *ToolbarInputPopover::current()
{
    return openPopover().data();
}

void ToolbarInputPopover::dismiss()
{
    if (auto *open = openPopover().data()) {
        open->close();
    }
    openPopover() = nullptr;
}

} // namespace qd
