#pragma once

// The icons of the cloud views: the desktop theme's where it has one, else
// the application's own art.

#include <QIcon>

#include <memory>

namespace qd {
class Image;
}

namespace cloudicons {

// An open lock for a public project, a closed one for a private project.
QIcon lockIcon(bool open);
QIcon settingsIcon();
QIcon deleteIcon();
// An icon of the application's image cache; a null icon when missing.
QIcon iconOf(const std::shared_ptr<qd::Image> &image);

} // namespace cloudicons
