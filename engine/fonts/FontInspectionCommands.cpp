#include "engine/fonts/FontInspectionCommands.h"

#include "core/base/Log.h"
#include "engine/fonts/TFMTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"

namespace zkt {

namespace {

// The font of table entry f, or null after the log line.
TypesetFont *fontOfEntry(const std::weak_ptr<TypesetFontManager> &weak, const std::vector<int32_t> &arguments,
                         std::shared_ptr<TypesetFontManager> &manager)
{
    manager = weak.lock();
    if (!manager) {
        zkc::error("MarqelTeXFontTypeCommand: parent manager nil");
        return nullptr;
    }
    int32_t f = arguments.empty() ? -1 : arguments[0];
    TypesetFont *font = nullptr;
    if (f >= 0 && size_t(f) < manager->numberOfEntries())
        font = std::as_const(*manager).entryAtIndex(size_t(f)).font.get();
    if (!font)
        zkc::error("MarqelTeXFontTypeCommand: no font found");
    return font;
}

} // namespace

uint64_t MarqelTeXFontTypeCommand::value(const std::vector<int32_t> &arguments)
{
    std::shared_ptr<TypesetFontManager> manager;
    TypesetFont *font = fontOfEntry(_manager, arguments, manager);
    if (!font)
        return integerValue(0);
    return integerValue(font->outputFontDescription().kind == nativeOutputFont ? 1 : 0);
}

uint64_t MarqelTeXCharacterInsetCommand::value(const std::vector<int32_t> &arguments)
{
    std::shared_ptr<TypesetFontManager> manager;
    TypesetFont *font = fontOfEntry(_manager, arguments, manager);
    if (!font || arguments.size() < 3)
        return dimensionValue(0);
    int32_t n = arguments[1];
    if (n < 1 || n > 4)
        return dimensionValue(0);
    std::array<int64_t, 4> insets = font->characterInsets(uint32_t(arguments[2]));
    return dimensionValue(int32_t(insets[size_t(n - 1)]));
}

} // namespace zkt
