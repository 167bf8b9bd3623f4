#pragma once

// Handing files to the desktop: showing one in the file manager, attaching
// one to a new mail message, and the private folder that mailed files wait
// in until the mail client has read them.

#include <QString>

class QWidget;

namespace qd::platform {

// Selects the file in the desktop's file manager (org.freedesktop.FileManager1
// on the session bus), else opens the folder that holds it.
void revealFile(const QString &path);

// Opens a new message of the desktop's mail client with the file attached
// (xdg-email --attach, run with an argument list and no shell). Empty when
// started, else why not.
QString mailFileAsAttachment(const QString &path);

// A folder of the user's cache ($XDG_CACHE_HOME/marqel/mail, mode 0700) for
// files handed to the mail client: unlike the temporary folder it outlives
// the application, so the client can still read them after it quits. Empty
// when it cannot be made.
QString mailAttachmentFolder();

// A file dialog of the application's own (so that it works by keyboard on
// every desktop and in tests): a save panel with a suggested name, or a
// folder panel. The chosen path, or empty when cancelled.
QString runSavePanel(QWidget *parent, const QString &title, const QString &folder, const QString &suggestedName,
                     const QString &suffix);
QString runFolderPanel(QWidget *parent, const QString &title, const QString &folder);

} // namespace qd::platform
