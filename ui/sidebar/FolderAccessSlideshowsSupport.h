#pragma once

// Helpers that the classes of FolderAccessSlideshows share.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <deque>

#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideAppearance.h"

namespace folderaccessslides {

inline QFont fontOfSize(const QWidget *widget, double points, bool bold = false)
{
    QFont font = widget->font();
    // Sizes relative to the desktop's font, so that its scale carries over.
    font.setPointSizeF(font.pointSizeF() * points / 13.0);
    font.setBold(bold);
    return font;
}

inline QLabel *wrappedLabel(const QString &text, QWidget *parent, double points, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(fontOfSize(label, points, bold));
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    label->setAccessibleName(text);
    return label;
}

inline QPushButton *slideButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setMinimumWidth(180);
    button->setAccessibleName(title);
    return button;
}

inline QWidget *buttonRow(QWidget *parent, QPushButton *left, QPushButton *right)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->addStretch(1);
    layout->addWidget(left);
    layout->addWidget(right);
    layout->addStretch(1);
    return row;
}

inline QDOSXSlideshowDefaultSlideAppearance appearanceOfSize(double width, double height)
{
    QDOSXSlideshowDefaultSlideAppearance appearance;
    appearance.width = width;
    appearance.height = height;
    for (int &inset : appearance.contentInsets) {
        inset = 15;
    }
    return appearance;
}

} // namespace folderaccessslides
