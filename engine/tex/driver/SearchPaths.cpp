#include "engine/tex/driver/SearchPaths.h"

#include "engine/files/BinaryRecord.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/output/OutputFont.h"

#include <cctype>
#include <string>

namespace zkt {

namespace {

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(static_cast<unsigned char>(s[b])))
        b++;
    while (e > b && isBlank(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

// The extension of the last component (text after its last "."), or empty.
std::string extensionOf(const std::string &name)
{
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return name.substr(dot + 1);
}

// The subfolder in which fonts of a kind are also looked for.
const char *fontKindSubfolder(const std::string &extension)
{
    // Never destroyed: a job still looking up fonts while the process ends
    // may ask it after static objects are torn down.
    static const auto *table = new std::map<std::string, const char *>{{"k2u", "k2u"}, {"tfm", "tfm"}, {"ttf", "ttf"},
                                                                       {"otf", "ttf"}, {"vf", "vf"},   {"gf", "gf"}};
    auto found = table->find(extension);
    return found == table->end() ? nullptr : found->second;
}

// The text a name is appended to, to name it in a folder: "" or ending in "/".
std::string prefixOf(const zkc::Path &folder)
{
    std::string text = folder.isEmpty() && !folder.isAbsolute() ? std::string() : folder.representation().stdString();
    if (!text.empty() && text.back() != '/')
        text.push_back('/');
    return text;
}

std::string joined(const zkc::Path &folder, const std::string &tail)
{
    return prefixOf(folder) + tail;
}

std::vector<std::string> prefixesOf(const std::vector<zkc::Path> &folders)
{
    std::vector<std::string> prefixes;
    prefixes.reserve(folders.size());
    for (const auto &folder : folders)
        prefixes.push_back(prefixOf(folder));
    return prefixes;
}

} // namespace

SearchPaths::SearchPaths(std::shared_ptr<FileSystemProxy> fileSystemProxy, std::vector<zkc::Path> fontFolders,
                         std::vector<zkc::Path> texFolders, std::vector<zkc::Path> bibliographyFolders,
                         std::map<zkc::Path, zkc::Path> substitutions)
    : _substitutions(std::move(substitutions)), _fontFolders(std::move(fontFolders)),
      _texFolders(std::move(texFolders)), _bibliographyFolders(std::move(bibliographyFolders)),
      _fileSystemProxy(std::move(fileSystemProxy))
{
    _fontPrefixes = prefixesOf(_fontFolders);
    _texPrefixes = prefixesOf(_texFolders);
    _bibliographyPrefixes = prefixesOf(_bibliographyFolders);
}

std::map<zkc::Path, zkc::Path> SearchPaths::makeSubstitutions(bool unicodeMode)
{
    if (!unicodeMode)
        return {};
    zkc::Path inputs = packfileResourcePath().pathByAppendingComponent(zkc::String("tex"));
    return {{inputs.pathByAppendingComponent(zkc::String("inputenc.sty")),
             inputs.pathByAppendingComponent(zkc::String("marqeltex-unicode-inputenc.sty"))}};
}

ResolvedPath SearchPaths::resolveFile(const zkc::String &nameText, ESearchPathSet set,
                                      const std::function<bool(const zkc::String &)> &accept) const
{
    std::string name = trimmed(nameText.stdString());
    if (name.empty() || !_fileSystemProxy)
        return {};
    if (name.compare(0, 2, "./") == 0)
        name.erase(0, 2);
    if (name.empty())
        return {};
    const char *subfolder = fontKindSubfolder(extensionOf(name));
    if (name[0] == '/') {
        if (accept && !accept(zkc::String(name)))
            return {};
        zkc::Path path = zkc::Path::fromString(zkc::String(name));
        if (_fileSystemProxy->fileExists(path))
            return {path, true};
        return {};
    }
    const std::vector<std::string> &prefixes = set == ESearchPathSet::bibliography ? _bibliographyPrefixes
                                               : set == ESearchPathSet::fonts      ? _fontPrefixes
                                                                                   : _texPrefixes;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1 && !subfolder)
            break;
        const std::string tail = pass == 1 ? std::string(subfolder) + "/" + name : name;
        for (const auto &prefix : prefixes) {
            std::string text = prefix + tail;
            zkc::Path candidate = zkc::Path::fromString(zkc::String(text));
            auto substitute = _substitutions.empty() ? _substitutions.end() : _substitutions.find(candidate);
            if (substitute != _substitutions.end()) {
                candidate = substitute->second;
                text = candidate.representation().stdString();
            }
            if (accept && !accept(zkc::String(text)))
                continue;
            if (_fileSystemProxy->fileExists(candidate))
                return {candidate, true};
        }
    }
    return {};
}

ResolvedPath SearchPaths::resolveTexInput(const zkc::String &nameText, std::string *foundName) const
{
    std::string name = nameText.stdString();
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    bool known = false;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = name.substr(dot);
        for (const char *suffix : {".tex", ".sty", ".cls", ".fd", ".aux", ".bbl", ".def", ".clo", ".ldf"})
            known = known || extension == suffix;
    }
    if (!known && !trimmed(name).empty()) {
        ResolvedPath withTex = resolveFile(zkc::String(name + ".tex"), ESearchPathSet::texInputs);
        if (withTex.found) {
            if (foundName)
                *foundName = name + ".tex";
            return withTex;
        }
    }
    if (foundName)
        *foundName = name;
    return resolveFile(nameText, ESearchPathSet::texInputs);
}

std::shared_ptr<zkc::DataReader> SearchPaths::readerForVirtualFont(const zkc::String &name) const
{
    if (!_fileSystemProxy)
        return nullptr;
    for (const auto &folder : _fontFolders) {
        zkc::Path path = zkc::Path::fromString(zkc::String(joined(folder, name.stdString() + ".vf")));
        if (auto reader = _fileSystemProxy->readerForFile(path))
            return reader;
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> SearchPaths::serialiseTo(zkc::Writer &writer)
{
    return _fileSystemProxy->serialiseTo(writer);
}

std::shared_ptr<zkc::BaseError<>> SearchPaths::restoreFrom(zkc::Reader &reader)
{
    return _fileSystemProxy->restoreFrom(reader);
}

zkc::String stripFileNameQuotes(const zkc::String &nameText)
{
    std::string name = trimmed(nameText.stdString());
    while (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return zkc::String(name);
}

MissingFileTracker::MissingFileTracker() : _ignoredExtensions{zkc::String("aux"), zkc::String("toc")} {}

void MissingFileTracker::noteMissingFile(const zkc::String &pathText)
{
    std::string path = pathText.stdString();
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string extension = extensionOf(path);
    std::string stem = last;
    if (!extension.empty() && stem.size() > extension.size())
        stem.erase(stem.size() - extension.size() - 1);
    if (isIgnorableMissingFontName(zkc::String(stem)))
        return;
    for (auto &c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (_ignoredExtensions.count(zkc::String(extension)))
        return;
    if (path.compare(0, 4, "/dev") == 0)
        return;
    _missing.insert(pathText);
}

std::vector<zkc::String> MissingFileTracker::missingFiles() const
{
    return std::vector<zkc::String>(_missing.begin(), _missing.end());
}

std::shared_ptr<zkc::BaseError<>> MissingFileTracker::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint64_t>(writer, _missing.size()))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise _failedSearchPaths.size()");
    for (const auto &name : _missing) {
        std::string bytes = name.stdString();
        if (!writeLittleEndian<uint64_t>(writer, bytes.size()) || !writer.writeBytes(bytes.data(), bytes.size()))
            return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise _failedSearchPaths");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> MissingFileTracker::restoreFrom(zkc::Reader &reader)
{
    uint64_t count = 0;
    if (!readLittleEndian(reader, count))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _failedSearchPaths.size()");
    for (uint64_t k = 0; k < count; k++) {
        uint64_t length = 0;
        std::string bytes;
        if (!readLittleEndian(reader, length) || !readByteRun(reader, length, bytes))
            return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _failedSearchPaths");
        _missing.insert(zkc::String(bytes));
    }
    return nullptr;
}

} // namespace zkt
