#include "engine/fonts/TypesetFontManager.h"

#include "engine/files/BlobbedPackfile.h"

#include "core/base/Log.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/files/BinaryRecord.h"
#include "engine/fonts/FontInspectionCommands.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/fonts/TFMTypesetFont.h"

namespace zkt {

using zkc::makeError;

void TypesetFontManager::safeInit(std::shared_ptr<FontFileSource> source, bool nativeFontsEnabled)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _source = source;
    _nativeFontsEnabled = nativeFontsEnabled;
    _tfmManager = std::make_shared<TFMManager>(source);
    _vfManager = std::make_shared<VFManager>(source);
    clearEntries();
}

void TypesetFontManager::setNativeFontManager(std::shared_ptr<NativeFontManager> manager, bool nativeFontsEnabled)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_nativeFontManager != manager || _nativeFontsEnabled != nativeFontsEnabled)
        _cache.clear();
    _nativeFontManager = std::move(manager);
    _nativeFontsEnabled = nativeFontsEnabled;
}

std::vector<std::shared_ptr<ReadonlyCommand>> TypesetFontManager::commands()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_fontTypeCommand) {
        std::weak_ptr<TypesetFontManager> self = weak_from_this();
        _fontTypeCommand = std::make_shared<MarqelTeXFontTypeCommand>(self);
        _characterInsetCommand = std::make_shared<MarqelTeXCharacterInsetCommand>(self);
    }
    return {_fontTypeCommand, _characterInsetCommand};
}

void TypesetFontManager::pushEntry(FontEntry entry)
{
    _plainTable.fonts.push_back(entry.font ? entry.font->plainMetrics() : PlainFontMetrics());
    _fonts.push_back(std::move(entry));
}

void TypesetFontManager::clearEntries()
{
    _fonts.clear();
    _plainTable.fonts.clear();
}

std::shared_ptr<TypesetFont> TypesetFontManager::appendFontWithIdentifier(const TypesetFontIdentifier &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    pushEntry(cachedEntryForIdentifier(identifier));
    return _fonts.back().font;
}

void TypesetFontManager::withdrawLastEntry()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_fonts.empty()) {
        _fonts.pop_back();
        _plainTable.fonts.pop_back();
    }
}

TypesetFontManager::FontEntry TypesetFontManager::entryForIdentifier(const TypesetFontIdentifier &identifier)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return cachedEntryForIdentifier(identifier);
}

TypesetFontManager::FontEntry TypesetFontManager::cachedEntryForIdentifier(const TypesetFontIdentifier &identifier)
{
    auto it = _cache.find(identifier);
    if (it != _cache.end())
        return it->second;
    FontEntry entry;
    entry.identifier = identifier;
    entry.font = fontWithIdentifier(identifier);
    if (_vfManager && identifier.name != zkc::String("nullfont"))
        entry.vfFile = _vfManager->vfFileForName(identifier.name);
    _cache[identifier] = entry;
    return entry;
}

std::shared_ptr<TypesetFont> TypesetFontManager::fontWithIdentifier(const TypesetFontIdentifier &identifier)
{
    if (_tfmManager) {
        auto font = std::make_shared<TFMTypesetFont>();
        if (!font->init(identifier, *_tfmManager))
            return font;
    }
    if (_nativeFontsEnabled && _nativeFontManager) {
        // The name is a font specification: a name or a bracketed path,
        // style suffixes and features. A TeX font's name with folders in it
        // was tried as it stands above.
        TypesetFontIdentifier native = NativeFontManager::parseFontSpecIdentifier(identifier.name);
        native.size = identifier.size;
        if (native.name != "" && native.size > -32768001 && native.size < 0x40000000) {
            if (auto font = _nativeFontManager->nativeFontWithIdentifier(native))
                return font;
            // A name the system does not know may be a font file of the
            // pack: fonts/ttf/<name>.otf, then .ttf; then <name>.otf and
            // .ttf wherever the search paths find them (LaTeX's TU fonts
            // name Latin Modern's files without their extension).
            if (native.path == "") {
                for (const char *extension : {".otf", ".ttf"}) {
                    TypesetFontIdentifier packed = native;
                    packed.path = packfileResourcePath()
                                      .pathByAppendingComponent(zkc::String("fonts"))
                                      .pathByAppendingComponent(zkc::String("ttf"))
                                      .pathByAppendingComponent(native.name + zkc::String(extension))
                                      .representation();
                    if (auto font = _nativeFontManager->nativeFontWithIdentifier(packed))
                        return font;
                }
                for (const char *extension : {".otf", ".ttf"}) {
                    TypesetFontIdentifier file = native;
                    file.path = native.name + zkc::String(extension);
                    if (auto font = _nativeFontManager->nativeFontWithIdentifier(file))
                        return font;
                }
            }
        }
    }
    zkc::error("TypesetFontManager::fontWithIdentifier: Could not find typeset font: ", identifier.description());
    return nullptr;
}

std::shared_ptr<VFManager> TypesetFontManager::vfManager()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _vfManager;
}

std::shared_ptr<TFMManager> TypesetFontManager::tfmManager()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _tfmManager;
}

void TypesetFontManager::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    clearEntries();
    if (_vfManager)
        _vfManager->forgetMissingFiles();
    for (auto &[identifier, entry] : _cache)
        if (entry.font)
            entry.font->resetParameters();
}

void TypesetFontManager::dropCaches()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The system fonts first: an entry built after this point reads the
    // files afresh, whichever cache another observer empties first.
    if (_nativeFontManager)
        _nativeFontManager->clearCache();
    _cache.clear();
    if (_tfmManager)
        _tfmManager->clearCache();
    if (_vfManager)
        _vfManager->clearCache();
}

void TypesetFontManager::releaseFonts()
{
    std::lock_guard<std::mutex> lock(_mutex);
    clearEntries();
    _cache.clear();
    if (_tfmManager)
        _tfmManager->clearCache();
    if (_vfManager)
        _vfManager->clearCache();
}

std::shared_ptr<zkc::BaseError<>> TypesetFontManager::serialiseTo(zkc::Writer &writer)
{
    if (!writeLittleEndian<uint64_t>(writer, uint64_t(_fonts.size())))
        return makeError("TypesetFontManager::serialiseTo: Failed to serialise _fonts.size()");
    for (const FontEntry &entry : _fonts) {
        if (entry.identifier.serialiseTo(writer))
            return makeError("TypesetFontManager::serialiseTo: Failed to serialise the entry identifier");
        if (!writer.writeByte(entry.font ? 1 : 0))
            return makeError("TypesetFontManager::serialiseTo: Error writing font null flag");
        if (entry.font) {
            if (auto error = entry.font->serialiseTo(writer))
                return makeError("TypesetFontManager::serialiseTo: Error writing font state", error);
        }
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> TypesetFontManager::restoreFrom(zkc::Reader &reader)
{
    // A resumed run may restore while changed font files empty the cache.
    std::lock_guard<std::mutex> lock(_mutex);
    clearEntries();
    uint64_t count = 0;
    if (!readLittleEndian<uint64_t>(reader, count))
        return makeError("TypesetFontManager::restoreFrom: Failed to deserialise _fonts.size()");
    for (uint64_t i = 0; i < count; i++) {
        TypesetFontIdentifier identifier;
        if (auto error = identifier.initWithReader(reader))
            return makeError("TypesetFontManager::restoreFrom: Failed to deserialise _texFontTable typeset font "
                             "identifier",
                             error);
        pushEntry(cachedEntryForIdentifier(identifier));
        uint8_t flag = 0;
        if (!reader.readBytes(&flag, 1))
            return makeError("TypesetFontManager::restoreFrom: Failed to font state written");
        if (flag != 0) {
            if (!_fonts.back().font)
                return makeError("TypesetFontManager::restoreFrom: Font was null on the way out");
            if (auto error = _fonts.back().font->restoreFrom(reader))
                return makeError("TypesetFontManager::restoreFrom: Error writing font state", error);
        }
    }
    return nullptr;
}

} // namespace zkt
