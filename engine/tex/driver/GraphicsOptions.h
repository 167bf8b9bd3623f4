#pragma once

#include <map>
#include <string>

#include "core/text/String.h"

namespace zkt {

// The key=value options of an image special: keys of letters, digits and
// "_.-,", a value after "=" (one blank allowed on either side) either bare
// or in double quotes. A word without a value counts (as the empty value)
// when it has only letters and digits. A later key replaces an earlier one.
std::map<std::string, std::string> parseKeyValueOptions(const std::string &text);

} // namespace zkt
