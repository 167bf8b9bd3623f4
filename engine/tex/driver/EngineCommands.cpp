#include "engine/tex/driver/EngineCommands.h"

#include "engine/pgf/PGFInterpreter.h"

#include "core/base/Log.h"
#include "engine/tex/driver/platform/PdfDocumentReader.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace zkt {

namespace {

// A file name from a command's argument. In byte mode the argument holds the
// bytes of the name one code each; they are taken as UTF-8 when they are
// valid UTF-8.
zkc::String fileNameOf(const zkc::String &argument)
{
    std::string bytes;
    for (unsigned long long k = 0; k < argument.length(); k++) {
        uint32_t c = argument.codepointAtIndex(k);
        if (c > 0xFF)
            return argument;
        bytes.push_back(char(c));
    }
    zkc::String decoded(bytes);
    return decoded.length() > 0 || bytes.empty() ? decoded : argument;
}

zkc::String decimal(int64_t value)
{
    return zkc::String(std::to_string(value));
}

// The metadata of the file a command's argument names, found as \input finds
// it; empty when it is not found, and logged under the command's name when
// the file is found but has no metadata.
std::shared_ptr<FSProxyMetadata> metadataForArgument(const std::shared_ptr<SearchPaths> &searchPaths,
                                                     const std::vector<zkc::String> &arguments, const char *command)
{
    if (arguments.empty() || !searchPaths)
        return nullptr;
    // pdfTeX finds the file as \input does.
    ResolvedPath resolved = searchPaths->resolveTexInput(fileNameOf(arguments[0]));
    if (!resolved.found)
        return nullptr;
    auto metadata = searchPaths->fileSystemProxy()->metadataForPath(resolved.path);
    if (!metadata)
        zkc::error(command, "::execute: null metadata for a path returned by resolvePath: ",
                   resolved.path.representation().stdString());
    return metadata;
}

} // namespace

zkc::String StrcmpCommand::expand(const std::vector<zkc::String> &arguments)
{
    if (arguments.size() < 2)
        return zkc::String("0");
    const zkc::String &a = arguments[0], &b = arguments[1];
    unsigned long long n = std::min(a.length(), b.length());
    for (unsigned long long k = 0; k < n; k++) {
        uint32_t x = a.codepointAtIndex(k), y = b.codepointAtIndex(k);
        if (x != y)
            return zkc::String(x < y ? "-1" : "1");
    }
    if (a.length() == b.length())
        return zkc::String("0");
    return zkc::String(a.length() < b.length() ? "-1" : "1");
}

zkc::String InspectZKIntCommand::expand(const std::vector<zkc::String> &arguments)
{
    zkc::String argument = arguments.empty() ? zkc::String() : arguments[0];
    std::string text = argument.stdString();
    const std::string prefix = "zktexpgf::";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        if (_resolver) {
            if (auto value = _resolver(zkc::String(text.substr(prefix.size()))))
                return decimal(*value);
        } else if (_interpreter) {
            return decimal(_interpreter->inspect(text.substr(prefix.size())));
        }
    }
    zkc::error("InspectZKIntCommand::execute unknown int: '", text, "'");
    return zkc::String();
}

namespace {

// The bytes of a text whose characters up to 255 stand for bytes (larger
// ones go as UTF-8).
std::string bytesOf(const zkc::String &text)
{
    std::string out;
    for (unsigned long long k = 0; k < text.length(); k++) {
        uint32_t c = text.codepointAtIndex(k);
        if (c <= 0xFF)
            out.push_back(char(c));
        else
            out += zkc::String::fromCodepoints(std::u32string(1, char32_t(c))).stdString();
    }
    return out;
}

std::string outlineTrimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A whole decimal number with an optional sign, within 32 bits.
bool wholeNumber(const std::string &text, int32_t &value)
{
    if (text.empty())
        return false;
    size_t k = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (k == text.size())
        return false;
    int64_t n = 0;
    for (; k < text.size(); k++) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        n = n * 10 + (text[k] - '0');
        if (n > INT32_MAX)
            return false;
    }
    value = int32_t(text[0] == '-' ? -n : n);
    return true;
}

} // namespace

bool OutlineCommand::entryFor(const std::vector<zkc::String> &arguments, OutlineEntry &entry, std::string &message)
{
    if (arguments.size() != 4) {
        message = "an outline entry needs four arguments";
        return false;
    }
    std::string count = outlineTrimmed(bytesOf(arguments[0]));
    entry.count = 0;
    if (!count.empty() && !wholeNumber(count, entry.count)) {
        message = "the count of an outline entry is not a number: " + count;
        return false;
    }
    std::string action = outlineTrimmed(bytesOf(arguments[1]));
    size_t space = action.find(' ');
    std::string kind = action.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : outlineTrimmed(action.substr(space + 1));
    if (kind == "name" && !rest.empty()) {
        entry.action = OutlineEntry::Action::name;
        // Named as the links to the destination name it: its characters
        // as UTF-8.
        std::u32string characters;
        for (unsigned long long k = 0; k < arguments[1].length(); k++)
            characters.push_back(char32_t(arguments[1].codepointAtIndex(k)));
        size_t start = characters.find(U"name") + 4;
        while (start < characters.size() && characters[start] == U' ')
            start++;
        size_t end = characters.size();
        while (end > start && characters[end - 1] == U' ')
            end--;
        entry.target = zkc::String::fromCodepoints(characters.substr(start, end - start)).stdString();
    } else if (kind == "page") {
        size_t end = rest.find_first_of(" /");
        if (!wholeNumber(rest.substr(0, end), entry.page) || entry.page < 1) {
            message = "an outline entry goes to no page: " + action;
            return false;
        }
        entry.action = OutlineEntry::Action::page;
        entry.target = end == std::string::npos ? std::string("/Fit") : outlineTrimmed(rest.substr(end));
        if (entry.target.empty())
            entry.target = "/Fit";
    } else if (kind == "user" && !rest.empty()) {
        entry.action = OutlineEntry::Action::dictionary;
        entry.target = rest;
    } else {
        message = "an outline entry has no action it can take: " + action;
        return false;
    }
    entry.attributes = outlineTrimmed(bytesOf(arguments[2]));
    entry.title = bytesOf(arguments[3]);
    return true;
}

zkc::String OutlineCommand::expand(const std::vector<zkc::String> &arguments)
{
    OutlineEntry entry;
    std::string message;
    if (!entryFor(arguments, entry, message)) {
        if (_error)
            _error(message);
        return zkc::String();
    }
    if (_sink)
        _sink(entry);
    return zkc::String();
}

zkc::String PdfFileModDateCommand::pdfDate(int64_t seconds)
{
    std::time_t t = std::time_t(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc))
        return zkc::String();
    if (utc.tm_sec > 59)
        utc.tm_sec = 59;
    char text[64];
    size_t size = std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &utc);
    if (size == 0) {
        zkc::error("makepdftime: size was 0 for pdf time");
        return zkc::String();
    }
    return zkc::String(std::string(text, size) + "Z");
}

zkc::String PdfFileModDateCommand::expand(const std::vector<zkc::String> &arguments)
{
    auto metadata = metadataForArgument(_searchPaths, arguments, "PdfFileModDateCommand");
    return metadata ? pdfDate(metadata->modificationTime) : zkc::String();
}

zkc::String PdfFileSizeCommand::expand(const std::vector<zkc::String> &arguments)
{
    auto metadata = metadataForArgument(_searchPaths, arguments, "PdfFileSizeCommand");
    return metadata ? decimal(int64_t(metadata->size)) : zkc::String();
}

std::optional<int32_t> PdfMetadataCache::pageCount(const zkc::String &name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto cached = _pageCounts.find(name);
    if (cached != _pageCounts.end())
        return cached->second;
    if (!_searchPaths)
        return std::nullopt;
    ResolvedPath resolved = _searchPaths->resolveFile(fileNameOf(name), ESearchPathSet::texInputs);
    if (!resolved.found)
        return std::nullopt;
    _reads++;
    auto contents = _searchPaths->fileSystemProxy()->contentsOfFile(resolved.path);
    if (!contents) {
        zkc::error("PdfPageCountCommand::execute: null metadata for a path returned by resolvePath: ",
                   resolved.path.representation().stdString());
        return std::nullopt;
    }
    auto count = platform::pdfPageCount(contents->bytes(), contents->length());
    if (!count)
        return std::nullopt;
    _pageCounts[name] = int32_t(*count);
    return int32_t(*count);
}

zkc::String PdfPageCountCommand::expand(const std::vector<zkc::String> &arguments)
{
    if (arguments.empty() || !_cache)
        return zkc::String("0");
    auto count = _cache->pageCount(arguments[0]);
    return decimal(count ? *count : 0);
}

} // namespace zkt
