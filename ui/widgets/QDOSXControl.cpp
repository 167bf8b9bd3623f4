#include "ui/widgets/QDOSXControl.h"

#include <cmath>

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"

void QDOSXControl::invokeTargetAction(QEvent *argument)
{
    if (_clickHandler) {
        // A copy: the handler may replace itself.
        auto handler = _clickHandler;
        handler(argument);
        return;
    }
    QObject *target = _target ? _target.data() : _unsafeTarget.data();
    if (target && !_action.empty()) {
        pf::Responder *responder = pf::responderOf(target);
        if (responder && responder->respondsToAction(_action)) {
            responder->performAction(_action, responder->actionTakesSender(_action) ? this : nullptr);
            return;
        }
    }
    if (!_action.empty()) {
        pf::sendAction(_action, nullptr, this);
    }
}
