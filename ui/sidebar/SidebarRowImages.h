#pragma once

// The small images of the search rows: the tick of a replaced match (a green
// dot), the grey dot that stands in for a file without an icon, and a file's
// icon.

#include <QString>

#include <memory>

namespace qd::platform {
class PlatformImage;
}

namespace sidebar {

std::shared_ptr<qd::platform::PlatformImage> tickImage();
std::shared_ptr<qd::platform::PlatformImage> noStatusImage();
// The desktop's icon for the file's kind, 16 x 16 points; the grey dot when
// there is none.
std::shared_ptr<qd::platform::PlatformImage> fileIcon(const QString &path);

} // namespace sidebar
