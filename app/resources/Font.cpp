#include "app/resources/Font.h"

#include "app/resources/platform/FontBackend.h"
#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"

#include <algorithm>
#include <set>
#include <string>

namespace qd {

Font::Font(const zkc::String &name, double pointSize)
    : _fontName(name), _fontSize(pointSize), _platform(std::make_shared<FontPlatformContainer>())
{}

Font::~Font() = default;

std::shared_ptr<Font> Font::create(const zkc::String &name, double pointSize)
{
    return std::make_shared<Font>(name, pointSize);
}

std::shared_ptr<Font> Font::fromPlatformFont(const std::shared_ptr<platform::PlatformFont> &platformFont)
{
    if (!platformFont) {
        return nullptr;
    }
    auto font = create(platformFont->fontName(), platformFont->pointSize());
    font->_platform->font = platformFont;
    return font;
}

std::shared_ptr<Font> Font::systemFont(double pointSize)
{
    return fromPlatformFont(platform::PlatformFont::systemFont(pointSize));
}

std::shared_ptr<Font> Font::monospacedDigitSystemFont(double pointSize)
{
    return fromPlatformFont(platform::PlatformFont::monospacedDigitSystemFont(pointSize));
}

std::shared_ptr<Font> Font::withPointSize(double pointSize)
{
    if (pointSize == _fontSize) {
        return shared_from_this();
    }
    return create(_fontName, pointSize);
}

namespace {

// Says once per name and run that a font is not installed (the editor's
// theme alone makes dozens of fonts of the chosen name).
void logMissingFontOnce(const zkc::String &name)
{
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert(name.stdString()).second) {
            return;
        }
    }
    zkc::logAtLevel(zkc::LogLevelWarning, "The font \"", name,
                    "\" is not installed: the desktop's fixed-pitch font takes its place");
}

} // namespace

std::shared_ptr<platform::PlatformFont> Font::platformFont() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_platform->font) {
        _platform->font = platform::PlatformFont::withName(_fontName, _fontSize);
        if (!_platform->font) {
            // Fonts are asked for by name for source text: a missing one is
            // replaced by the desktop's fixed-pitch face, never by the
            // proportional interface face. "Menlo" is the name the
            // application gives that face itself.
            if (_fontName != zkc::String(kFixedPitchFontName)) {
                logMissingFontOnce(_fontName);
            }
            _platform->font = platform::PlatformFont::fixedPitchSystemFont(_fontSize);
        }
        if (!_platform->font) {
            _platform->font = platform::PlatformFont::systemFont(_fontSize);
        }
    }
    return _platform->font;
}

bool Font::isFixedPitchSystemFont() const
{
    auto font = platformFont();
    return font && font->isFixedPitchSystemFont();
}

std::shared_ptr<platform::PlatformFont> Font::ctFont() const
{
    return platformFont();
}

double Font::lineHeight() const
{
    auto font = ctFont();
    return font ? font->ascent() + font->descent() + font->leading() : 0;
}

std::shared_ptr<Font> Font::boldVariant()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_cachedBoldVariant) {
            return _cachedBoldVariant;
        }
    }
    // Only a font owned by a shared pointer has variants (bad_weak_ptr otherwise).
    (void)shared_from_this();
    auto variant = variantWithTrait(2);
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_cachedBoldVariant) {
        _cachedBoldVariant = variant;
    }
    return _cachedBoldVariant;
}

std::shared_ptr<Font> Font::variantWithTrait(unsigned long trait)
{
    auto font = platformFont();
    if (!font || !(trait & 3)) {
        return shared_from_this();
    }
    auto converted = font->withTrait(trait);
    return converted ? fromPlatformFont(converted) : shared_from_this();
}

double Font::widthOfString(const zkc::String &text) const
{
    auto font = platformFont();
    return font ? font->widthOfText(text) : 0;
}

double Font::heightOfStringConstrainedToWidth(const zkc::String &text, double width) const
{
    auto font = platformFont();
    return font ? font->heightOfText(text, width) : 0;
}

zkc::String Font::truncatedString(const zkc::String &text, bool truncateAtEnd, double maxWidth) const
{
    auto font = platformFont();
    if (!font) {
        return text;
    }
    // One shaping of the whole text gives every candidate's width to within
    // the kerning and shaping at the cut; only candidates within an em of the
    // limit are shaped exactly, so the result is the same as trying each
    // candidate in turn.
    std::vector<double> advances = font->codepointAdvances(text);
    double whole = 0;
    for (double a : advances) {
        whole += a;
    }
    if (font->widthOfText(text) <= maxWidth) {
        return text;
    }
    const zkc::String dots("...");
    const double dotsWidth = font->widthOfText(dots);
    const double margin = std::max(1.0, _fontSize);
    const unsigned long long length = text.length();
    if (truncateAtEnd) {
        double prefix = whole;
        for (unsigned long long n = length; n >= 1; n--) {
            if (n < length) {
                prefix -= advances[n];
            }
            if (prefix + dotsWidth > maxWidth + margin) {
                continue;
            }
            zkc::String out = text.substring(0, n) + dots;
            if (font->widthOfText(out) <= maxWidth) {
                return out;
            }
        }
    } else {
        double suffix = whole;
        for (unsigned long long k = 0; k + 1 <= length; k++) {
            if (k > 0) {
                suffix -= advances[k - 1];
            }
            if (suffix + dotsWidth > maxWidth + margin) {
                continue;
            }
            zkc::String out = dots + text.substring(k, (unsigned long long)-1);
            if (font->widthOfText(out) <= maxWidth) {
                return out;
            }
        }
    }
    return dots;
}

int registerFontsInFolder(const zkc::String &folder)
{
    int registered = 0;
    if (folder.isEmpty() || !zkc::isDirectoryAtPath(folder)) {
        return 0;
    }
    std::vector<zkc::String> pending{zkc::String()};
    std::vector<zkc::String> files;
    while (!pending.empty()) {
        zkc::String relative = pending.back();
        pending.pop_back();
        zkc::String full = relative.isEmpty() ? folder : folder.stringByAppendingPathComponent(relative);
        auto [entries, error] = zkc::contentsOfDirectoryAtPath(full);
        for (const auto &entryPath : entries) {
            zkc::String name = entryPath.lastPathComponent();
            if (name == "." || name == "..") {
                continue;
            }
            zkc::String entry = relative.isEmpty() ? name : relative.stringByAppendingPathComponent(name);
            if (zkc::isDirectoryAtPath(entryPath)) {
                pending.push_back(entry);
            } else {
                files.push_back(entry);
            }
        }
    }
    std::sort(files.begin(), files.end(),
              [](const zkc::String &a, const zkc::String &b) { return a.isLexicographicallyBefore(b); });
    for (const auto &entry : files) {
        if (entry.hasPrefix(".")) {
            continue;
        }
        zkc::String extension = entry.pathExtension();
        if (extension != "ttf" && extension != "otf") {
            continue;
        }
        zkc::String full = folder.stringByAppendingPathComponent(entry);
        if (platform::registerFontFile(full)) {
            registered++;
        } else {
            zkc::error("Failed to register path: ", full);
        }
    }
    return registered;
}

void registerApplicationFonts()
{
    // The fonts shipped for the automated tests' runs, whose pictures and
    // measures must not depend on the machine's own fonts.
    if (zkc::testEnvironment() != 2) {
        return;
    }
    registerFontsInFolder(zkc::pathForResourceFolder("fonts"));
}

} // namespace qd
