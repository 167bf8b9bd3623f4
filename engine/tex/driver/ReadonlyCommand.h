#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <vector>

namespace zkt {

// An engine primitive that yields a value (of TeX's last_item class, like
// \lastpenalty). The core scans one value for each argument kind, then asks
// for the value.
class ReadonlyCommand {
public:
    enum ArgumentKind : int32_t {
        fontIdentifierArgument = 0,
        integerArgument = 1,
        characterCodeArgument = 2,
    };

    // The high word of a value: 0 an integer, 1 a dimension in scaled points.
    static constexpr uint64_t dimensionFlag = uint64_t(1) << 32;

    static uint64_t integerValue(int32_t value) { return static_cast<uint32_t>(value); }
    static uint64_t dimensionValue(int32_t scaledPoints) { return dimensionFlag | static_cast<uint32_t>(scaledPoints); }
    static int32_t valuePart(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
    static bool isDimension(uint64_t value) { return (value >> 32) == 1; }

    virtual zkc::String name() = 0;
    virtual std::vector<int32_t> argumentKinds() = 0;
    // The low 32 bits are the value; the high 32 bits are 1 for a dimension in
    // scaled points and 0 for an integer.
    virtual uint64_t value(const std::vector<int32_t> &arguments) = 0;
    virtual ~ReadonlyCommand() = default;

    // The same as argumentKinds and value.
    std::vector<int32_t> argumentTypes() { return argumentKinds(); }
    uint64_t execute(const std::vector<int32_t> &arguments) { return value(arguments); }
};

} // namespace zkt
