#include "engine/output/OutputFont.h"

#include <cstdio>
#include <tuple>

#include "engine/output/OutputFontManager.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/output/GfOutputFont.h"
#include "engine/output/NativeOutputFont.h"
#include "engine/output/Type1SurrogateOutputFont.h"
#include "engine/output/Units.h"
#include "engine/output/platform/FreeTypeFace.h"

namespace zkt {

namespace {

// Six decimals, then trailing zeros and a trailing point removed.
std::string shortDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

} // namespace

zkc::String BackendFontIdentifier::description() const
{
    return zkc::String("BackendFontIdentifier(") + zkc::String(shortDecimal(size)) + zkc::String(", ") + name
           + zkc::String(")");
}

bool BackendFontIdentifier::operator<(const BackendFontIdentifier &o) const
{
    if (size != o.size)
        return size < o.size;
    if (name != o.name)
        return name < o.name;
    if (path != o.path)
        return path < o.path;
    return variant < o.variant;
}

OutputFontId::OutputFontId(int32_t kind, const BackendFontIdentifier &backendIdentifier)
    : ignoreIfMissing(isIgnorableMissingFontName(backendIdentifier.name)), kind(kind),
      backendIdentifier(backendIdentifier)
{
}

OutputFontId OutputFontId::nullFontIdentifier()
{
    return OutputFontId(tex, BackendFontIdentifier("nullfont", "", 12.0, 0));
}

zkc::String OutputFontId::description() const
{
    zkc::String kindName = kind == tex ? "TeX" : kind == native ? "Native" : "";
    return zkc::String("OutputFontId(") + kindName + zkc::String(", ") + backendIdentifier.description()
           + zkc::String(")");
}

bool OutputFontId::operator<(const OutputFontId &o) const
{
    if (kind != o.kind)
        return kind < o.kind;
    return backendIdentifier < o.backendIdentifier;
}

bool isIgnorableMissingFontName(const zkc::String &name)
{
    return name == "manfnt" || name == "dummy" || name == "nullfont";
}

OutputFontId OutputFontManager::identifierForFont(const zkc::String &name, const zkc::String &path,
                                                  int64_t sizeInScaledPoints, int32_t variant, int32_t kind,
                                                  const MissingFileTracker *tracker)
{
    std::lock_guard<std::mutex> lock(_mutex);
    OutputFontId identifier(kind, BackendFontIdentifier(name, path, scaledPointsToBigPoints(double(sizeInScaledPoints)),
                                                        variant));
    lookUp(identifier, tracker);
    return identifier;
}

std::shared_ptr<OutputFont> OutputFontManager::outputFontForIdentifier(const OutputFontId &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return lookUp(identifier, nullptr);
}

void OutputFontManager::dropCache()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_nativeFontManager)
        _nativeFontManager->clearCache();
    _cache.clear();
    _faces.clear();
}

void OutputFontManager::setNativeFontManager(std::shared_ptr<NativeFontManager> manager)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _nativeFontManager = std::move(manager);
    _cache.clear();
}

std::shared_ptr<NativeFontManager> OutputFontManager::nativeFontManager()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _nativeFontManager;
}

std::shared_ptr<OutputFont> OutputFontManager::loadNativeFont(const OutputFontId &identifier)
{
    auto backend = _nativeFontManager ? _nativeFontManager->platformBackend() : nullptr;
    if (!backend)
        return nullptr;
    auto representation = backend->representationForIdentifier(identifier.backendIdentifier);
    if (!representation)
        return nullptr;
    auto font = std::make_shared<NativeOutputFont>();
    if (auto error = font->init(identifier.backendIdentifier, representation)) {
        zkc::error("OutputFontManager: the system font ", identifier.description(), " cannot be drawn: ",
                   error->description());
        return nullptr;
    }
    return font;
}

std::shared_ptr<OutputFont> OutputFontManager::lookUp(const OutputFontId &identifier, const MissingFileTracker *tracker)
{
    auto noteMissing = [&] {
        if (tracker && *tracker && identifier.kind == OutputFontId::tex) {
            (*tracker)(identifier.backendIdentifier.name + zkc::String(".k2u"));
            (*tracker)(identifier.backendIdentifier.name + zkc::String(".gf"));
        }
    };
    auto cached = _cache.find(identifier);
    if (cached != _cache.end()) {
        if (!cached->second)
            noteMissing();
        return cached->second;
    }
    if (identifier.kind == OutputFontId::native) {
        // A system font the platform cannot make has no drawable form; the
        // failure is remembered like a missing TeX font.
        auto font = loadNativeFont(identifier);
        _cache[identifier] = font;
        return font;
    }
    if (identifier.kind != OutputFontId::tex)
        return nullptr;
    std::shared_ptr<OutputFont> font;
    if (!identifier.ignoreIfMissing)
        font = loadTeXFont(identifier);
    _cache[identifier] = font;
    if (!font)
        noteMissing();
    return font;
}

void OutputFontManager::noteTexFontMetrics(const OutputFontId &identifier, const TexFontMetrics &metrics)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _metrics[identifier] = metrics;
}

bool OutputFontManager::texFontMetrics(const OutputFontId &identifier, TexFontMetrics &metrics)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _metrics.find(identifier);
    if (found == _metrics.end())
        return false;
    metrics = found->second;
    return true;
}

void OutputFontManager::setFileLocator(FileLocator locator, FileReader reader)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _locate = std::move(locator);
    _read = reader ? std::move(reader) : [](const zkc::String &path) { return zkc::readDataFromPath(path); };
    _cache.clear();
    _faces.clear();
}

std::shared_ptr<OutputFont> OutputFontManager::loadTeXFont(const OutputFontId &identifier)
{
    if (!_locate)
        return nullptr;
    const zkc::String &name = identifier.backendIdentifier.name;
    double size = identifier.backendIdentifier.size;
    zkc::String mapPath = _locate(name.stringByAppendingPathExtension("k2u"));
    if (mapPath != "") {
        if (auto data = _read(mapPath)) {
            zkc::DataReader reader;
            reader.init(data);
            auto font = std::make_shared<Type1SurrogateOutputFont>();
            auto open = [this](const zkc::String &path, double slant, double extend)
                -> std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>> {
                // A slanted or widened Type 1 font is a program of its own.
                std::string key = path.stdString();
                if (slant != 0 || extend != 1)
                    key += "\n" + std::to_string(slant) + " " + std::to_string(extend);
                auto found = _faces.find(key);
                if (found != _faces.end())
                    return {found->second, nullptr};
                auto opened = Type1SurrogateOutputFont::openFace(path, _read(path), slant, extend);
                if (opened.first)
                    _faces.emplace(key, opened.first);
                return opened;
            };
            auto error = font->initWithReader(reader, _locate, size, _read, open);
            if (!error)
                return font;
            zkc::error("OutputFontManager: the surrogate map ", mapPath, " cannot be used: ", error->description());
        }
    }
    zkc::String gfPath = _locate(name.stringByAppendingPathExtension("gf"));
    if (gfPath != "") {
        if (auto data = _read(gfPath)) {
            zkc::DataReader reader;
            reader.init(data);
            auto font = std::make_shared<GfOutputFont>();
            auto error = font->initWithReader(reader, size);
            if (!error)
                return font;
            zkc::error("OutputFontManager: the GF file ", gfPath, " cannot be used: ", error->description());
        }
    }
    return nullptr;
}

} // namespace zkt
