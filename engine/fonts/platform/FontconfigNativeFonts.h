#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/fonts/NativeTypesetFont.h"

namespace zkt {

// The platform fonts of this system: found by name through fontconfig (a
// name is taken only when one of the font's own names is exactly that name,
// so fontconfig's substitute for an unknown name counts as not found) or
// read from a file, measured with FreeType's tables and shaped with
// HarfBuzz using the font's default features.
class FontconfigNativeFontManager final : public NativeFontManagerPlatformBackend {
public:
    // Finds the file a bracketed path names (relative paths through the
    // engine's search paths) and reads its whole contents; empty when there
    // is no such file. `resolvedPath` receives the path found.
    using FileReader = std::function<std::shared_ptr<zkc::Data>(const zkc::String &path, zkc::String &resolvedPath)>;

    // Without a reader, fonts named by path are not found.
    explicit FontconfigNativeFontManager(FileReader reader = nullptr);

    std::shared_ptr<INativeFontRepresentation> representationForIdentifier(const BackendFontIdentifier &b) override;
    void clearCache() override;

    // A representation of the font in `bytes` (face `index`) at `size` big
    // points; empty, with the reason, when the bytes are not a usable font.
    static std::pair<std::shared_ptr<INativeFontRepresentation>, std::shared_ptr<zkc::BaseError<>>>
    representationForBytes(std::shared_ptr<zkc::Data> bytes, int32_t index, const zkc::String &path, double size);

private:
    std::shared_ptr<INativeFontRepresentation> create(const BackendFontIdentifier &b);

    std::mutex _mutex;
    std::map<BackendFontIdentifier, std::shared_ptr<INativeFontRepresentation>> _cache;
    FileReader _reader;
};

} // namespace zkt
