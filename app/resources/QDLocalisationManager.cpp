#include "app/resources/QDLocalisationManager.h"

#include "app/resources/platform/StringsTable.h"
#include "core/text/CharacterSet.h"

#include <mutex>

namespace qd {

namespace {

const char *const keyPrefix = "QD:";

} // namespace

QDLocalisationManager &QDLocalisationManager::defaultManager()
{
    static std::once_flag once;
    static QDLocalisationManager *manager = nullptr;
    std::call_once(once, [] { manager = new QDLocalisationManager(); });
    return *manager;
}

QDLocalisationManager::QDLocalisationManager()
{
    setupLocalisedStringPool();
}

void QDLocalisationManager::setupLocalisedStringPool()
{
    static const struct {
        const char *key;
        const char *english;
    } entries[] = {
#define QD_POOL_ENTRY(name, english) {#name, english},
#include "app/resources/generated/LocalisedStringPool.inc"
#undef QD_POOL_ENTRY
    };
    _stringPool.reserve(std::size(entries));
    for (const auto &entry : entries) {
        zkc::String prefixed = marqelLocalisationKeyForString(entry.key);
        _stringPool.insert_or_assign(prefixed, QDLocalisedString(prefixed, entry.english, zkc::String()));
    }
}

zkc::String QDLocalisationManager::marqelLocalisationKeyForString(const zkc::String &key)
{
    return zkc::String(keyPrefix) + key;
}

zkc::String QDLocalisationManager::getLocalisedString(const zkc::String &key) const
{
    zkc::String prefixed = marqelLocalisationKeyForString(key);
    auto found = _stringPool.find(prefixed);
    if (found == _stringPool.end()) {
        return key;
    }
    const QDLocalisedString &record = found->second;
    if (_shouldSuppressLocalisation.load(std::memory_order_relaxed)) {
        return record.english;
    }
    // The strings table answers the prefixed key itself when it has no entry.
    zkc::String answer = record.key;
    if (auto table = platform::mainStringsTable()) {
        if (const zkc::String *translation = table->find(record.key)) {
            answer = *translation;
        }
    }
    zkc::String trimmed = answer.stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines());
    if (trimmed.length() == 0 || trimmed == "..." || trimmed == record.key) {
        return record.english;
    }
    return trimmed;
}

void QDLocalisationManager::updateLocalisationSuppression(bool suppress)
{
    _shouldSuppressLocalisation.store(suppress, std::memory_order_relaxed);
}

#define QD_POOL_ENTRY(name, english)                                                                                   \
    zkc::String QDLocalisationManager::name() const                                                                    \
    {                                                                                                                  \
        return getLocalisedString(#name);                                                                              \
    }
#include "app/resources/generated/LocalisedStringPool.inc"
#undef QD_POOL_ENTRY

} // namespace qd
