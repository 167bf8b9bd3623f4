#include "ui/typeset/QDOSXTypesetConfigItemView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/core/ApplicationSupport.h"
#include "app/resources/QDColour.h"
#include "app/workspace/TypesetParams.h"
#include "ui/platform/Graphics.h"
#include "ui/typeset/TypesetSheetSupport.h"
#include "ui/widgets/QDOSXControls.h"

using typesetsheet::sheetTextLabel;

QDOSXTypesetConfigItemView::QDOSXTypesetConfigItemView(const QString &title, const QString &explanation,
                                                       QWidget *control, double totalWidth, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const int column = static_cast<int>(totalWidth / 2.5);
    if (!explanation.isEmpty()) {
        _explanationLabel = sheetTextLabel(explanation, true);
        _explanationLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(_explanationLabel, 1);
    } else {
        row->addStretch(1);
    }
    auto *right = new QWidget;
    right->setFixedWidth(column);
    auto *stack = new QVBoxLayout(right);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    if (!title.isEmpty()) {
        _titleLabel = new QLabel(title);
        QFont font = _titleLabel->font();
        font.setBold(true);
        _titleLabel->setFont(font);
        stack->addWidget(_titleLabel);
        if (control) {
            _titleLabel->setBuddy(control->focusProxy() ? control->focusProxy() : control);
        }
    }
    if (control) {
        control->setMinimumWidth(column - 10);
        control->setMaximumWidth(column - 10);
        stack->addWidget(control, 0, Qt::AlignLeft);
    }
    stack->addStretch(1);
    row->addWidget(right, 0);
}
