#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/output/OutputFont.h"

namespace zkt {

// Finds the drawable form of each font once and caches it by identifier. A
// TeX font is drawn from a surrogate TrueType map (".k2u") or a GF bitmap
// file (".gf"); this build reads neither, so TeX fonts have no drawable
// form here and every receiver draws their characters by code itself. The
// absence is recorded once per identifier (and reported to the tracker each
// time the core asks with one).
class OutputFontManager : public std::enable_shared_from_this<OutputFontManager> {
public:
    using MissingFileTracker = std::function<void(const zkc::String &name)>;

    // The identifier of a font of `name` at `sizeInScaledPoints`; looks the
    // font up at once so that its absence is recorded.
    OutputFontId identifierForFont(const zkc::String &name, const zkc::String &path, int64_t sizeInScaledPoints,
                                   int32_t variant, int32_t kind, const MissingFileTracker *tracker);
    // Empty when there is no drawable font.
    std::shared_ptr<OutputFont> outputFontForIdentifier(const OutputFontId &identifier);

    // The files served to the engine changed: look everything up again.
    void dropCache();

private:
    std::shared_ptr<OutputFont> lookUp(const OutputFontId &identifier, const MissingFileTracker *tracker);

    std::mutex _mutex;
    std::map<OutputFontId, std::shared_ptr<OutputFont>> _cache;
};

} // namespace zkt
