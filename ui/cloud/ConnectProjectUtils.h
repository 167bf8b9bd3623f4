#pragma once

// Creating a cloud project through the creation sheet, and opening one by
// its published id in a project window.

#include <QWidget>

#include <functional>
#include <memory>

#include "core/base/Error.h"
#include "core/text/String.h"

namespace qd {
class Template;
}

class QDOSXCreateConnectProjectSheet;

namespace ConnectProjectUtils {

// (cancelled, the new project's published id, error): cancelled is true only
// when the user cancelled the sheet; the id is empty unless the creation was
// queued. Called once per sheet, on the main thread.
using CreateCompletion = std::function<void(bool, zkc::String, std::shared_ptr<zkc::BaseError<>>)>;

// Shows the creation sheet on the window and returns; the result comes
// through the completion. With a template the root file is "root.<its
// extension>", else "root.tex". New projects are always private.
// Returns the sheet shown (tests drive it), or none when it could not be shown.
QDOSXCreateConnectProjectSheet *
attemptToCreateNewProject(QWidget *window, std::shared_ptr<qd::Template> projectTemplate, CreateCompletion completion);

// Opens the project's root file in its project window (or brings that window
// forward) and closes the organiser; an unknown id shows "Project not found
// on disk" and changes nothing. True when the open was asked for.
bool openProject(const zkc::String &pubId, bool closeOrganiser = true);

} // namespace ConnectProjectUtils
