#pragma once

// The two slideshows about folder access in sandboxed runs: "Using Marqel
// under Sandboxing", which explains the restriction in four slides and offers
// the article on the web on the fifth, and "Allow Marqel access to files",
// one slide that asks for access to a folder for a stated purpose. For the
// first two purposes the user may silence further requests; the choice is
// kept in the user defaults under "IgnoreFurtherDialoguesOnSSBSolicitationForPurpose-"
// and the purpose's name.
//
// Requests for access go through one queue: each is shown as a sheet of its
// window once the one before has ended, is kept until its window closes, and
// its completion runs exactly once (Decline for "Do not seek further access"
// or Escape, Attempt once the seeking panel that "Grant file/folder
// access..." opens has closed).

#include <QPointer>

#include <functional>

#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "ui/widgets/QDOSXSlideshow.h"
#include "ui/sidebar/QDOSXSSBSolicitationSlideshow.h"

class QCheckBox;
class QPushButton;

namespace folderaccess {

// Shows the slideshow's window as a sheet of `parent`'s window (a free
// window without one); the slideshow is released when its window closes.
void showAsSheet(QDOSXSlideshow *slideshow, QWidget *parent);

// Queues a request for access to the folder at `path` for the purpose,
// shown on `parent`'s window. A silenced purpose ends at once with Decline.
void solicit(QWidget *parent, const QString &path, qd::SSBSolicitationPurpose purpose, SSBChoiceCompletion completion);

// The request now shown, if any, and how many wait behind it.
QDOSXSSBSolicitationSlideshow *currentSolicitation();
int waitingSolicitations();

} // namespace folderaccess
