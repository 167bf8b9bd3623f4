#include "app/resources/platform/StringsTable.h"

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Resources.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/text/StringStorage.h"

namespace qd::platform {

namespace {

constexpr uint32_t moMagic = 0x950412de;
constexpr uint32_t moMagicSwapped = 0xde120495;

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

std::string lowerASCII(std::string s)
{
    for (auto &c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return s;
}

// The charset named by the header entry's Content-Type line, lower-cased;
// empty when the header names none.
std::string headerCharset(const std::string &header)
{
    std::string lower = lowerASCII(header);
    size_t at = lower.find("charset=");
    if (at == std::string::npos) {
        return std::string();
    }
    at += 8;
    size_t end = at;
    while (end < lower.size() && lower[end] != '\n' && lower[end] != ' ' && lower[end] != ';') {
        end++;
    }
    return lower.substr(at, end - at);
}

std::mutex mainTableMutex;
std::shared_ptr<const StringsTable> mainTable;
bool mainTableChosen = false;

} // namespace

std::shared_ptr<StringsTable> StringsTable::fromBytes(const uint8_t *bytes, size_t count,
                                                      std::shared_ptr<zkc::BaseError<>> &error)
{
    error.reset();
    auto fail = [&](const char *why) {
        error = zkc::makeError(zkc::String("Not a valid message catalogue: ") + zkc::String(why));
        return std::shared_ptr<StringsTable>();
    };
    if (!bytes || count < 28) {
        return fail("too short");
    }
    uint32_t first;
    std::memcpy(&first, bytes, 4);
    bool swapped;
    if (first == moMagic) {
        swapped = false;
    } else if (first == moMagicSwapped) {
        swapped = true;
    } else {
        return fail("bad magic number");
    }
    auto word = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return swapped ? swap32(v) : v;
    };
    uint32_t revision = word(4);
    if ((revision >> 16) > 1) {
        return fail("unknown revision");
    }
    uint64_t n = word(8);
    uint64_t originals = word(12);
    uint64_t translations = word(16);
    if (originals + n * 8 > count || translations + n * 8 > count) {
        return fail("string tables outside the file");
    }
    auto table = std::make_shared<StringsTable>();
    table->entries.reserve(n);
    size_t skipped = 0;
    for (uint64_t i = 0; i < n; i++) {
        uint64_t olen = word(originals + i * 8);
        uint64_t ooff = word(originals + i * 8 + 4);
        uint64_t tlen = word(translations + i * 8);
        uint64_t toff = word(translations + i * 8 + 4);
        if (ooff + olen > count || toff + tlen > count) {
            return fail("string outside the file");
        }
        std::string original(reinterpret_cast<const char *>(bytes + ooff), olen);
        std::string translation(reinterpret_cast<const char *>(bytes + toff), tlen);
        // Plural forms: the singular original and the first form.
        if (auto nul = original.find('\0'); nul != std::string::npos) {
            original.resize(nul);
        }
        if (auto nul = translation.find('\0'); nul != std::string::npos) {
            translation.resize(nul);
        }
        if (original.empty()) {
            std::string charset = headerCharset(translation);
            if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
                return fail("texts are not in UTF-8");
            }
        }
        if (!zkc::isWellFormedUTF8(translation.data(), translation.size())) {
            skipped++;
            continue;
        }
        zkc::String text;
        if (!translation.empty()) {
            text.loadDataToUTF8Storage(translation.data(), translation.size());
        }
        table->entries.insert_or_assign(std::move(original), std::move(text));
    }
    if (skipped) {
        zkc::error("Message catalogue: ", (unsigned long long)skipped, " translations that are not UTF-8 left out");
    }
    return table;
}

std::shared_ptr<StringsTable> StringsTable::fromFile(const zkc::String &path, std::shared_ptr<zkc::BaseError<>> &error)
{
    auto data = zkc::readDataFromPath(path);
    if (!data) {
        error = zkc::makeError(zkc::String("Could not read the message catalogue at ") + path);
        return nullptr;
    }
    auto table = fromBytes(data->bytes(), data->length(), error);
    if (error) {
        error = zkc::makeError(zkc::String("Could not read the message catalogue at ") + path, error);
    }
    return table;
}

const zkc::String *StringsTable::find(const std::string &original) const
{
    auto found = entries.find(original);
    return found == entries.end() ? nullptr : &found->second;
}

const zkc::String *StringsTable::find(const zkc::String &original) const
{
    return find(original.stdString());
}

std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char *)> &variable)
{
    auto value = [&](const char *name) {
        auto v = variable(name);
        return v ? *v : std::string();
    };
    std::string locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) {
            break;
        }
    }
    auto isC = [](const std::string &name) {
        return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
    };
    if (isC(locale)) {
        return {};
    }
    std::vector<std::string> result;
    std::string list = value("LANGUAGE");
    if (list.empty()) {
        list = locale;
    }
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string item = list.substr(start, end - start);
        if (item == "C" || item == "POSIX") {
            break;
        }
        if (!item.empty()) {
            result.push_back(item);
        }
        start = end + 1;
    }
    return result;
}

std::vector<std::string> catalogueNamesForLanguage(const std::string &language)
{
    // language[_territory][.codeset][@modifier]
    std::string rest = language;
    std::string modifier, codeset, territory;
    if (auto at = rest.find('@'); at != std::string::npos) {
        modifier = rest.substr(at);
        rest.resize(at);
    }
    if (auto dot = rest.find('.'); dot != std::string::npos) {
        codeset = rest.substr(dot);
        rest.resize(dot);
    }
    if (auto underscore = rest.find('_'); underscore != std::string::npos) {
        territory = rest.substr(underscore);
        rest.resize(underscore);
    }
    // gettext's normalised codeset: letters lower-cased, digits kept, the rest
    // dropped; "iso" in front when only digits remain.
    std::string normalised;
    if (!codeset.empty()) {
        bool onlyDigits = true;
        for (char c : codeset.substr(1)) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                normalised += char(c | 0x20);
                onlyDigits = false;
            } else if (c >= '0' && c <= '9') {
                normalised += c;
            }
        }
        normalised = "." + (onlyDigits ? "iso" + normalised : normalised);
        if (normalised == codeset) {
            normalised.clear();
        }
    }
    std::vector<std::string> names;
    auto add = [&](const std::string &name) {
        for (const auto &n : names) {
            if (n == name) {
                return;
            }
        }
        names.push_back(name);
    };
    // Masks from the most specific down, as gettext walks them: the modifier
    // weighs most, then the territory, then the normalised codeset, then the
    // codeset as written.
    for (int mask = 15; mask >= 0; mask--) {
        bool withModifier = mask & 8, withTerritory = mask & 4, withNormalised = mask & 2, withCodeset = mask & 1;
        if ((withModifier && modifier.empty()) || (withTerritory && territory.empty()) ||
            (withCodeset && codeset.empty()) || (withNormalised && normalised.empty()) ||
            (withCodeset && withNormalised)) {
            continue;
        }
        std::string name = rest + (withTerritory ? territory : "") + (withCodeset ? codeset : "") +
                           (withNormalised ? normalised : "") + (withModifier ? modifier : "");
        add(name);
    }
    return names;
}

std::pair<std::shared_ptr<StringsTable>, zkc::String> loadCatalogue(const zkc::String &localeFolder,
                                                                    const std::vector<std::string> &languages)
{
    if (localeFolder.isEmpty()) {
        return {};
    }
    for (const auto &language : languages) {
        for (const auto &name : catalogueNamesForLanguage(language)) {
            if (name.find('/') != std::string::npos || name == "." || name == "..") {
                continue;
            }
            zkc::String path = localeFolder.stringByAppendingPathComponent(zkc::String(name))
                                   .stringByAppendingPathComponent("LC_MESSAGES/marqel.mo");
            if (!zkc::isFileAtPath(path)) {
                continue;
            }
            std::shared_ptr<zkc::BaseError<>> error;
            auto table = StringsTable::fromFile(path, error);
            if (table) {
                return {table, path};
            }
            zkc::error("Translations left out: ", error);
        }
    }
    return {};
}

std::shared_ptr<const StringsTable> mainStringsTable()
{
    std::lock_guard<std::mutex> lock(mainTableMutex);
    if (!mainTableChosen) {
        mainTableChosen = true;
        auto languages = preferredLanguages([](const char *name) -> std::optional<std::string> {
            const char *v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        });
        if (!languages.empty()) {
            mainTable = loadCatalogue(zkc::pathForResourceFolder("locale"), languages).first;
        }
    }
    return mainTable;
}

void setMainStringsTable(std::shared_ptr<const StringsTable> table)
{
    std::lock_guard<std::mutex> lock(mainTableMutex);
    mainTableChosen = true;
    mainTable = std::move(table);
}

} // namespace qd::platform
