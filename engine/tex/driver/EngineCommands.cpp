#include "engine/tex/driver/EngineCommands.h"

#include "engine/pgf/PGFInterpreter.h"

#include "core/base/Log.h"
#include "engine/tex/driver/platform/PdfDocumentReader.h"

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

zkc::String decimal(int64_t value) { return zkc::String(std::to_string(value)); }

// The metadata of the file a command's argument names, found as \input finds
// it; empty when it is not found, and logged under the command's name when
// the file is found but has no metadata.
std::shared_ptr<FSProxyMetadata> metadataForArgument(const std::shared_ptr<SearchPaths> &searchPaths,
                                                     const std::vector<zkc::String> &arguments,
                                                     const char *command)
{
    if (arguments.empty() || !searchPaths)
        return nullptr;
    ResolvedPath resolved = searchPaths->resolveFile(fileNameOf(arguments[0]), ESearchPathSet::texInputs);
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
