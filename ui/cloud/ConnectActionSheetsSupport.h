#pragma once

// Helpers that the classes of ConnectActionSheets share.

#include <QPlainTextEdit>

namespace actionsheets {

// A plain text area in which Tab moves on to the next control.
inline QPlainTextEdit *actionSheetTextArea(const QString &text, const QString &name)
{
    auto *area = new QPlainTextEdit;
    area->setPlainText(text);
    area->setTabChangesFocus(true);
    area->setAccessibleName(name);
    return area;
}

} // namespace actionsheets
