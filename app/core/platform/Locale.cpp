#include "app/core/platform/Locale.h"

#include <cctype>
#include <cstdlib>

namespace qd::platform {

std::string territoryOfLocaleName(const std::string &name)
{
    size_t end = name.find_first_of(".@");
    std::string head = name.substr(0, end);
    size_t underscore = head.find('_');
    if (underscore == std::string::npos) {
        return std::string();
    }
    std::string territory = head.substr(underscore + 1);
    if (territory.size() < 2 || territory.size() > 3) {
        return std::string();
    }
    for (char c : territory) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return std::string();
        }
    }
    return territory;
}

std::string localeTerritory()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return territoryOfLocaleName(value);
        }
    }
    return std::string();
}

} // namespace qd::platform
