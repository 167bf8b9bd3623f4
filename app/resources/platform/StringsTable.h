#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The translated texts of the user's language: gettext catalogues (MO files)
// among the application's resources, at locale/<language>/LC_MESSAGES/marqel.mo.
namespace qd::platform {

// One catalogue: original texts and their translations. Read only after it
// is made, so lookups may come from any thread.
class StringsTable {
public:
    // Reads a catalogue in the MO format (either byte order, revision 0 or 1).
    // Entries with a context are kept under "context\x04original"; an entry
    // with plural forms is found by its singular original and answers its
    // first form. Bad data gives an empty pointer and an error.
    static std::shared_ptr<StringsTable> fromBytes(const uint8_t *bytes, size_t count,
                                                   std::shared_ptr<zkc::BaseError<>> &error);
    static std::shared_ptr<StringsTable> fromFile(const zkc::String &path, std::shared_ptr<zkc::BaseError<>> &error);

    // The translation stored for the original text, or null when the
    // catalogue has no entry for it (an entry may hold the empty text). The
    // pointer stays valid as long as the table.
    const zkc::String *find(const zkc::String &original) const;
    const zkc::String *find(const std::string &original) const;

    size_t count() const { return entries.size(); }

private:
    std::unordered_map<std::string, zkc::String> entries;
};

// The languages to look for, best first, as gettext chooses them from the
// variables LANGUAGE, LC_ALL, LC_MESSAGES and LANG: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty is the locale; when that is
// the C or POSIX locale (or none is set) there is no translation and the list
// is empty; otherwise LANGUAGE, a colon-separated list, when it is set and
// not empty, else the locale alone. A "C" in LANGUAGE ends the list.
std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char *)> &variable);

// The folder names tried for one language, most specific first:
// ll_CC.codeset@modifier down to ll (gettext's order).
std::vector<std::string> catalogueNamesForLanguage(const std::string &language);

// The path of the catalogue for the languages, looked for below `localeFolder`;
// the first one that reads without error, with the table. Unreadable or
// corrupt catalogues are logged (one line each) and skipped.
std::pair<std::shared_ptr<StringsTable>, zkc::String> loadCatalogue(const zkc::String &localeFolder,
                                                                    const std::vector<std::string> &languages);

// The table of the running application, found once from the process's
// environment and the resource folder "locale"; empty when the user's language
// has no catalogue (every text then stays English).
std::shared_ptr<const StringsTable> mainStringsTable();
// Replaces the table that mainStringsTable gives (an empty pointer: none).
void setMainStringsTable(std::shared_ptr<const StringsTable> table);

} // namespace qd::platform
