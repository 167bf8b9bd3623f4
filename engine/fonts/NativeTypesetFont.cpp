#include "engine/fonts/NativeTypesetFont.h"

#include <cmath>
#include <string>

#include "core/base/Log.h"
#include "engine/output/Units.h"

namespace zkt {

namespace {

constexpr int64_t tenPoints = 10 * 65536;

int64_t toScaled(double bigPoints)
{
    return int64_t(std::trunc(bigPointsToScaledPoints(bigPoints)));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(const std::string &s)
{
    size_t from = 0, to = s.size();
    while (from < to && isBlank(s[from]))
        from++;
    while (to > from && isBlank(s[to - 1]))
        to--;
    return s.substr(from, to - from);
}

std::string lowered(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

// ---- Specifications

TypesetFontIdentifier NativeFontManager::parseFontSpecIdentifier(const zkc::String &specification)
{
    TypesetFontIdentifier identifier;
    std::string s = trimmed(specification.stdString());
    std::string name;

    // Features follow the first ":" after a bracketed path (a colon inside
    // the brackets belongs to the path: a collection's face index).
    size_t closing = !s.empty() && s[0] == '[' ? s.find(']') : std::string::npos;
    size_t colon = s.find(':', closing == std::string::npos ? 0 : closing);
    if (colon != std::string::npos) {
        std::string features = trimmed(s.substr(colon + 1));
        s = s.substr(0, colon);
        size_t start = 0;
        while (start <= features.size()) {
            size_t end = features.find(';', start);
            if (end == std::string::npos)
                end = features.size();
            std::string item = features.substr(start, end - start);
            start = end + 1;
            size_t eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = trimmed(item.substr(0, eq)), value = trimmed(item.substr(eq + 1));
            if (key.empty() || value.empty() || key != "color")
                continue;
            auto [colour, error] = zkc::Colour::parseHexColour(zkc::String(value));
            if (error) {
                zkc::error("NativeFontManager::parseFontSpecIdentifier: error parsing colour: ", error->description());
                continue;
            }
            identifier.overrideColour = colour;
            identifier.overridesColour = true;
        }
    }

    if (!s.empty() && s[0] == '[') {
        size_t close = s.find(']');
        if (close != std::string::npos) {
            std::string path = s.substr(1, close - 1);
            size_t slash = path.rfind('/');
            name = slash == std::string::npos ? path : path.substr(slash + 1);
            // A face of a collection: "file.ttc:1" names face 1; the path
            // keeps the index for the back end, the name is the file's.
            size_t face = NativeFontManager::collectionFaceSeparator(name);
            if (face != std::string::npos)
                name.erase(face);
            size_t dot = name.rfind('.');
            bool hasExtension = dot != std::string::npos && dot + 1 < name.size();
            identifier.path = hasExtension ? zkc::String(path) : zkc::String();
            s = s.substr(close + 1);
        }
    }

    size_t slash = s.find('/');
    if (slash != std::string::npos) {
        std::string styles = s.substr(slash);
        s = s.substr(0, slash);
        size_t start = 0;
        while (start < styles.size()) {
            size_t end = styles.find('/', start + 1);
            if (end == std::string::npos)
                end = styles.size();
            std::string style = lowered(trimmed(styles.substr(start + 1, end - start - 1)));
            start = end;
            if (style == "i")
                identifier.variant = italicVariant;
            else if (style == "b")
                identifier.variant = boldVariant;
            else if (style == "bi" || style == "ib")
                identifier.variant = boldItalicVariant;
        }
    }

    identifier.name = zkc::String(name.empty() ? s : name);
    return identifier;
}

size_t NativeFontManager::collectionFaceSeparator(const std::string &path)
{
    size_t colon = path.rfind(':');
    if (colon == std::string::npos || colon + 1 == path.size() || path.size() - colon - 1 > 5)
        return std::string::npos;
    for (size_t k = colon + 1; k < path.size(); k++)
        if (path[k] < '0' || path[k] > '9')
            return std::string::npos;
    size_t slash = path.rfind('/', colon);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.', colon);
    if (dot == std::string::npos || dot < start || dot + 1 >= colon)
        return std::string::npos;
    return colon;
}

std::pair<std::string, int32_t> NativeFontManager::splitCollectionFace(const std::string &path)
{
    size_t colon = collectionFaceSeparator(path);
    if (colon == std::string::npos)
        return {path, 0};
    return {path.substr(0, colon), int32_t(std::stol(path.substr(colon + 1)))};
}

BackendFontIdentifier NativeFontManager::backendIdentifierFor(const TypesetFontIdentifier &identifier,
                                                              int64_t designSize)
{
    double size = identifier.size > 0 ? identifier.sizeInBigPoints()
                                      : scaledPointsToBigPoints(double(designSize)) * double(-identifier.size) / 1000.0;
    if (identifier.size == 0)
        size = scaledPointsToBigPoints(double(designSize));
    return BackendFontIdentifier(identifier.name, identifier.path, size, identifier.variant);
}

// ---- The manager

std::shared_ptr<NativeTypesetFont> NativeFontManager::nativeFontWithIdentifier(const TypesetFontIdentifier &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _cache.find(identifier);
    if (found != _cache.end())
        return found->second;
    auto font = _createFontNamed(identifier);
    _cache[identifier] = font;
    return font;
}

std::shared_ptr<NativeTypesetFont> NativeFontManager::_createFontNamed(const TypesetFontIdentifier &identifier)
{
    if (!_backend)
        return nullptr;
    auto representation = _backend->representationForIdentifier(backendIdentifierFor(identifier));
    if (!representation)
        return nullptr;
    // Without an "at" size, a font that states its design size is scaled
    // from that size.
    int64_t designSize = tenPoints;
    double stated = representation->statedDesignSize();
    if (identifier.size <= 0 && stated > 0 && stated < 2048) {
        designSize = int64_t(std::llround(stated * 65536.0));
        if (designSize != tenPoints) {
            representation = _backend->representationForIdentifier(backendIdentifierFor(identifier, designSize));
            if (!representation)
                return nullptr;
        }
    }
    auto font = std::make_shared<NativeTypesetFont>();
    if (auto error = font->init(identifier, representation, designSize)) {
        zkc::error("NativeFontManager::_createFontNamed: errorwhen creating typeset font", error->description());
        return nullptr;
    }
    return font;
}

void NativeFontManager::clearCache()
{
    std::shared_ptr<NativeFontManagerPlatformBackend> backend;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _cache.clear();
        backend = _backend;
    }
    if (backend)
        backend->clearCache();
}

void NativeFontManager::setPlatformBackend(std::shared_ptr<NativeFontManagerPlatformBackend> backend)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _backend = std::move(backend);
}

std::shared_ptr<NativeFontManagerPlatformBackend> NativeFontManager::platformBackend()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _backend;
}

// ---- The typeset font

std::shared_ptr<zkc::BaseError<>> NativeTypesetFont::init(const TypesetFontIdentifier &identifier,
                                                          std::shared_ptr<INativeFontRepresentation> representation,
                                                          int64_t designSize)
{
    if (!representation)
        return zkc::makeError("NativeTypesetFont::init: no font representation");
    setIdentifier(identifier);
    _representation = std::move(representation);
    // A font at an "at" size has that size as its design size; without one
    // the design size is the font's own (10pt when it states none) and TeX
    // scales from it.
    _designSize = identifier.size > 0 ? identifier.size : designSize;
    initialiseParameters();
    return nullptr;
}

std::array<int64_t, 3> NativeTypesetFont::metricsForWord(const std::vector<uint32_t> &word)
{
    if (auto m = _representation->metricsForWord(word))
        return *m;
    std::string lines =
        "NativeTypesetFont::metricsForWord: Unable to create metrics for word of length " + std::to_string(word.size());
    for (size_t k = 0; k < word.size() && k < 64; k++)
        lines += "\n  char " + std::to_string(k) + " = " + std::to_string(word[k]);
    zkc::error(lines);
    return {0, 0, 0};
}

std::array<int64_t, 4> NativeTypesetFont::characterInsets(uint32_t c)
{
    std::array<double, 4> insets = _representation->characterInsets(c);
    return {toScaled(insets[0]), toScaled(insets[1]), toScaled(insets[2]), toScaled(insets[3])};
}

int32_t NativeTypesetFont::firstCharacter()
{
    return int32_t(_representation->firstCharacter());
}
int32_t NativeTypesetFont::lastCharacter()
{
    return int32_t(_representation->lastCharacter());
}

bool NativeTypesetFont::characterExists(uint32_t c)
{
    return c >= _representation->firstCharacter() && c <= _representation->lastCharacter();
}

const TexCharacterMetrics *NativeTypesetFont::metricsForCharacter(uint32_t c)
{
    auto found = _metrics.find(c);
    if (found != _metrics.end())
        return &found->second;
    if (auto m = _representation->createTexMetricsForCharacter(c))
        return &_metrics.emplace(c, *m).first->second;
    return &TexCharacterMetrics::empty();
}

void NativeTypesetFont::initialiseParameters()
{
    int64_t w = metricsForCharacter(' ')->width;
    setFontParameter(2, w);
    setFontParameter(5, toScaled(_representation->xHeight()));
    // TeX's slant: horizontal displacement per point of height, in units
    // of 2^-16.
    setFontParameter(1, int64_t(std::llround(_representation->slant() * 65536.0)));
    setFontParameter(3, w / 2);
    setFontParameter(4, w / 3);
    setFontParameter(6, _designSize > 0 && _identifier.size > 0 ? _identifier.size
                                                                : toScaled(_representation->pointSize()));
    setFontParameter(7, w / 3);
}

} // namespace zkt
