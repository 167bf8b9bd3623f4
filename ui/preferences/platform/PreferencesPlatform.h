#pragma once

// What the preferences window needs of the desktop: its Desktop folder, the
// file panels of the settings backup, an atomic file write, the installed
// font families and the font panel.

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QFontDialog;
class QWidget;

namespace QDOSXPreferencesPlatform {

// The user's Desktop folder as XDG names it; the home folder when there is
// none.
QString desktopFolder();
// A save panel in the Desktop folder proposing `fileName`, for JSON files
// only; `chosen` runs with the path the user confirmed. Window-modal, not
// run here: the caller opens it (open()).
QFileDialog *makeSavePanel(QWidget *parent, const QString &fileName, std::function<void(const QString &)> chosen);
// An open panel for one existing file of any kind.
QFileDialog *makeOpenPanel(QWidget *parent, std::function<void(const QString &)> chosen);
// Writes the bytes to the path atomically (all or nothing); false with the
// reason in `error`.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error);
// The installed families whose name holds "dyslexic" (any case), in the
// font database's order.
QStringList dyslexicFontFamilies();
// The one font panel (non-modal), made on first use; `chosen` runs with each
// font the user picks.
QFontDialog *fontPanel(QWidget *parent, const QFont &font, std::function<void(const QFont &)> chosen);
// The font panel when it exists (not made here).
QFontDialog *existingFontPanel();

} // namespace QDOSXPreferencesPlatform
