#pragma once

#include "core/text/String.h"

#include <atomic>
#include <unordered_map>

namespace qd {

// One record of the pool of interface texts.
class QDLocalisedString {
public:
    QDLocalisedString(const zkc::String &key, const zkc::String &english, const zkc::String &description)
        : key(key), english(english), description(description)
    {}

    // "QD:" followed by the text's key.
    zkc::String key;
    // The built-in English text.
    zkc::String english;
    // Empty in every built-in record; no lookup reads it.
    zkc::String description;
};

// The process-wide source of the interface's texts: every text has a key and
// a built-in English text; a lookup answers the translation of the user's
// language, or the English text when there is no usable translation or
// localisation is switched off. One accessor per key, named as the key.
class QDLocalisationManager {
public:
    // The one manager, made (with its full pool) by the first call.
    static QDLocalisationManager &defaultManager();

    // "QD:" followed by the key.
    static zkc::String marqelLocalisationKeyForString(const zkc::String &key);

    // A key that is not in the pool comes back unchanged. Otherwise the English
    // text when localisation is switched off; else the translation with white
    // space and line breaks trimmed at both ends, unless that is empty, "..."
    // or the prefixed key itself, which give the English text.
    zkc::String getLocalisedString(const zkc::String &key) const;

    // Switches localisation off (true) or on; later lookups follow at once.
    void updateLocalisationSuppression(bool suppress);

    // The number of records in the pool.
    size_t poolSize() const { return _stringPool.size(); }

#define QD_POOL_ENTRY(name, english) zkc::String name() const;
#include "app/resources/generated/LocalisedStringPool.inc"
#undef QD_POOL_ENTRY

    QDLocalisationManager(const QDLocalisationManager &) = delete;
    QDLocalisationManager &operator=(const QDLocalisationManager &) = delete;

private:
    QDLocalisationManager();
    void setupLocalisedStringPool();

    struct KeyHash {
        size_t operator()(const zkc::String &s) const { return s.hash(); }
    };
    std::unordered_map<zkc::String, QDLocalisedString, KeyHash> _stringPool;
    std::atomic<bool> _shouldSuppressLocalisation{false};
};

} // namespace qd
