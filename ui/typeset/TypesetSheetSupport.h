#pragma once

// Helpers that the classes of TypesetSheet share.

#include <QLabel>

#include "app/core/Templates.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/workspace/TypesetParams.h"
#include "ui/platform/Graphics.h"

namespace typesetsheet {

inline QLabel *sheetTextLabel(const QString &text, bool secondary, bool wrap = true)
{
    auto *label = new QLabel(text);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (secondary) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

} // namespace typesetsheet
