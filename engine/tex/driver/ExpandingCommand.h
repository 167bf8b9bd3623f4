#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <vector>

namespace zkt {

// An engine primitive that expands to text (of TeX's convert class, like
// \jobname). The core reads argumentCount braced arguments with full
// expansion, passes them as strings and inserts the returned text.
class ExpandingCommand {
public:
    // The primitive's name without backslash.
    virtual zkc::String name() = 0;
    virtual int32_t argumentCount() = 0;
    virtual zkc::String expand(const std::vector<zkc::String> &arguments) = 0;
    virtual ~ExpandingCommand() = default;

    // The same as expand.
    zkc::String execute(const std::vector<zkc::String> &arguments) { return expand(arguments); }
};

} // namespace zkt
