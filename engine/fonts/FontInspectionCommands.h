#pragma once

#include <memory>

#include "engine/tex/driver/ReadonlyCommand.h"

namespace zkt {

class TypesetFontManager;

// "MarqelTeXFontType" font: 1 for a system font, 0 for a TeX font.
class MarqelTeXFontTypeCommand final : public ReadonlyCommand {
public:
    explicit MarqelTeXFontTypeCommand(std::weak_ptr<TypesetFontManager> manager) : _manager(std::move(manager)) {}
    zkc::String name() override { return zkc::String("MarqelTeXFontType"); }
    std::vector<int32_t> argumentKinds() override { return {fontIdentifierArgument}; }
    uint64_t value(const std::vector<int32_t> &arguments) override;

private:
    std::weak_ptr<TypesetFontManager> _manager;
};

// "MarqelTeXCharacterInsets" font n c: inset n (1 left, 2 top, 3 right,
// 4 bottom) of character c's ink, as a dimension; 0 for a TeX font.
class MarqelTeXCharacterInsetCommand final : public ReadonlyCommand {
public:
    explicit MarqelTeXCharacterInsetCommand(std::weak_ptr<TypesetFontManager> manager) : _manager(std::move(manager)) {}
    zkc::String name() override { return zkc::String("MarqelTeXCharacterInsets"); }
    std::vector<int32_t> argumentKinds() override
    {
        return {fontIdentifierArgument, integerArgument, characterCodeArgument};
    }
    uint64_t value(const std::vector<int32_t> &arguments) override;

private:
    std::weak_ptr<TypesetFontManager> _manager;
};

} // namespace zkt
