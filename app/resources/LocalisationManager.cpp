#include "app/resources/LocalisationManager.h"

#include "app/resources/platform/StringsTable.h"

#include <mutex>
#include <string>

namespace qd {

LocalisationManager &LocalisationManager::shared()
{
    static std::once_flag once;
    static LocalisationManager *manager = nullptr;
    std::call_once(once, [] { manager = new LocalisationManager(); });
    return *manager;
}

void LocalisationManager::setShouldSuppressLocalisation(bool suppress)
{
    _shouldSuppressLocalisation.store(suppress, std::memory_order_relaxed);
}

zkc::String LocalisationManager::localisedString(const char *key, const char *english) const
{
    if (shouldSuppressLocalisation()) {
        return zkc::String(english);
    }
    auto table = platform::mainStringsTable();
    if (!table) {
        return zkc::String(english);
    }
    // No entry is told apart from every text by the null answer, so an entry
    // whose text equals the prefixed key is still a translation.
    const zkc::String *answer = table->find(std::string("QD:") + key);
    if (answer == nullptr) {
        return zkc::String(english);
    }
    if (answer->length() == 0 || *answer == "...") {
        return zkc::String(english);
    }
    return *answer;
}

#define QD_CORE_ENTRY(name, english)                                                                                   \
    zkc::String LocalisationManager::name() const                                                                      \
    {                                                                                                                  \
        return localisedString(#name, english);                                                                        \
    }
#include "app/resources/generated/CoreLocalisedStrings.inc"
#undef QD_CORE_ENTRY

} // namespace qd
