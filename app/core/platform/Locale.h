#pragma once

#include <string>

namespace qd::platform {

// The territory of the locale that messages use: from the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, the part after "_" of
// language_TERRITORY[.codeset][@modifier]. Empty for "C", "POSIX", a name
// without a territory, or a territory that is not two to three letters or
// digits.
std::string localeTerritory();

// The same rule over one locale name (for tests).
std::string territoryOfLocaleName(const std::string &name);

} // namespace qd::platform
