#pragma once

#include <string>

namespace zkt {

// Whether an image name as written in a document names an Encapsulated
// PostScript file (extension "eps" in any case).
bool isEpsImageName(const std::string &name);
// Whether an image name stays inside the folders the search paths serve: not
// absolute, no ".." component, no NUL.
bool imageNameStaysInside(const std::string &name);
// The issue for an image that could not be included.
std::string imageFailureMessage(const std::string &name, const std::string &reason);

} // namespace zkt
