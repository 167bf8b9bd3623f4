#pragma once

#include "core/text/String.h"

#include <mutex>
#include <vector>

namespace qd {

// The user's settings that the source parsers consult.
class Settings {
public:
    static Settings &shared();

    // The setting "ignored_extensions": extensions (without the dot) whose
    // files are never reported as missing.
    void setIgnoredExtensions(const std::vector<zkc::String> &extensions);
    std::vector<zkc::String> ignoredExtensions() const;
    // True when the extension equals one of them without regard to case.
    bool isIgnoredExtension(const zkc::String &extension) const;

private:
    Settings() = default;
    mutable std::mutex _mutex;
    std::vector<zkc::String> _ignoredExtensions;
};

// The object replacement character that stands for placeholders in the text.
constexpr char32_t placeholderCodepoint() { return 0xFFFC; }

} // namespace qd
