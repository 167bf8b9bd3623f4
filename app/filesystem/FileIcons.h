#pragma once

#include "core/text/String.h"

#include <memory>

namespace qd {

class Image;

// The application's own icon for a file extension (any case): Markdown,
// TeX, woven R, other text, BibTeX, PDF or image; empty for other kinds.
std::shared_ptr<Image> fileIconForExtension(const zkc::String &extension);

// The icon of the file at a disk path: the application's own icon for the
// kinds it knows (by the lower-cased extension), else the desktop's icon for
// the file, else the fall-back file icon. Never empty: without the interface's artwork a built-in image serves.
std::shared_ptr<Image> fileIconForPath(const zkc::String &path);

// The icon for folders: the desktop's icon theme's folder icon where one is
// installed, else a built-in image. Never empty.
std::shared_ptr<Image> folderIcon();

} // namespace qd
