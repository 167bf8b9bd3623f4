#pragma once

#include "core/text/String.h"

#include <atomic>

namespace qd {

// The core's lookup of its own texts: the same translations as the
// interface's (keys with the "QD:" prefix), with the English default passed
// along by each accessor. Texts with placeholders come back unfilled.
class LocalisationManager {
public:
    // The one object, made by the first call.
    static LocalisationManager &shared();

    // Switches localisation off (true) or on; later lookups follow at once.
    void setShouldSuppressLocalisation(bool suppress);
    bool shouldSuppressLocalisation() const { return _shouldSuppressLocalisation.load(std::memory_order_relaxed); }

    // The English default when localisation is off, when the strings table
    // has no entry for "QD:" + key, or when the entry is empty or "..."; else
    // the entry exactly as stored (not trimmed).
    zkc::String localisedString(const char *key, const char *english) const;

#define QD_CORE_ENTRY(name, english) zkc::String name() const;
#include "app/resources/generated/CoreLocalisedStrings.inc"
#undef QD_CORE_ENTRY

    LocalisationManager(const LocalisationManager &) = delete;
    LocalisationManager &operator=(const LocalisationManager &) = delete;

private:
    LocalisationManager() = default;

    std::atomic<bool> _shouldSuppressLocalisation{false};
};

// Shorthand for LocalisationManager::shared().localisedString(key, english).
inline zkc::String localised(const char *key, const char *english)
{
    return LocalisationManager::shared().localisedString(key, english);
}

} // namespace qd
