#pragma once

#include "core/text/String.h"

#include <memory>

namespace qd {
class Image;
}

namespace qd::platform {

// The PNG file of a named icon of the desktop's icon themes (Adwaita, then
// hicolor) in one of the data folders ($XDG_DATA_HOME, $XDG_DATA_DIRS), for
// the context ("places", "mimetypes") at the size nearest 32 pixels; empty
// when none is installed.
zkc::String desktopIconPath(const zkc::String &context, const zkc::String &name);

// A small image drawn here: a folder's outline or a page's, for when neither
// the artwork nor the desktop has an icon.
std::shared_ptr<Image> builtInIcon(bool folder);

} // namespace qd::platform
