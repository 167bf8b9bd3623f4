#pragma once

// Notices to the user outside the application's windows: the desktop's
// notification service (org.freedesktop.Notifications on the session bus).

#include <QString>

namespace qd::platform {

// Posts a notice with the title, the subtitle and the text (the body holds
// the subtitle and the text, one a line); false when there is no session bus
// or no notification service answered.
bool postUserNotification(const QString &title, const QString &subtitle, const QString &text);

} // namespace qd::platform

#include <functional>

namespace qd::platform {

// Whether the application is the one the user works in now (one of its
// windows has the focus). Tests may put another answer in its place; none
// restores the desktop's.
bool applicationIsActive();
void setApplicationActiveProvider(std::function<bool()> provider);

} // namespace qd::platform
