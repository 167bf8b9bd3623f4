#pragma once

#include "engine/tex/driver/ReadonlyCommand.h"

namespace zkt {

// \MarqelTeXUnicodeMode: 1 when the engine runs in Unicode mode. It is only
// registered in Unicode mode, so in byte mode the name is undefined.
class UnicodeModeReadonlyCommand : public ReadonlyCommand {
public:
    explicit UnicodeModeReadonlyCommand(bool unicodeMode) : _unicodeMode(unicodeMode) {}

    zkc::String name() override { return zkc::String("MarqelTeXUnicodeMode"); }
    std::vector<int32_t> argumentKinds() override { return {}; }
    uint64_t value(const std::vector<int32_t> &) override { return integerValue(_unicodeMode ? 1 : 0); }

private:
    bool _unicodeMode;
};

} // namespace zkt
