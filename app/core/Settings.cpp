#include "app/core/Settings.h"

namespace qd {

Settings &Settings::shared()
{
    static Settings *settings = new Settings();
    return *settings;
}

void Settings::setIgnoredExtensions(const std::vector<zkc::String> &extensions)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _ignoredExtensions = extensions;
}

std::vector<zkc::String> Settings::ignoredExtensions() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _ignoredExtensions;
}

bool Settings::isIgnoredExtension(const zkc::String &extension) const
{
    zkc::String lowered = extension.lowercaseString();
    std::lock_guard<std::mutex> lock(_mutex);
    for (const zkc::String &ignored : _ignoredExtensions) {
        if (ignored.lowercaseString() == lowered) {
            return true;
        }
    }
    return false;
}

} // namespace qd
