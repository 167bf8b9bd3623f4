#include "tools/zktex/PlainFileServices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>

namespace zkt {

PlainFileServices::PlainFileServices(std::string job, std::vector<std::string> search, std::string output)
    : jobFolder(std::move(job)), searchFolders(std::move(search)), outputFolder(std::move(output))
{
}

PlainFileServices::~PlainFileServices()
{
    for (FILE *f : openFiles)
        std::fclose(f);
}

static bool isRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::string joined(const std::string &folder, const std::string &name)
{
    if (name.empty() || name[0] == '/' || folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

TexFile PlainFileServices::openInput(const std::string &name, int, std::string &openedName)
{
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
    } else {
        candidates.push_back(joined(jobFolder, name));
        for (const auto &folder : searchFolders)
            candidates.push_back(joined(folder, name));
    }
    for (const auto &path : candidates) {
        if (!isRegularFile(path))
            continue;
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            logError("ZKTexCore::Openin: File exists, but could not be opened: fnam = '" + path + "'");
            continue;
        }
        openFiles.push_back(f);
        openedName = name;
        return f;
    }
    missingFiles.push_back(name);
    return nullptr;
}

TexFile PlainFileServices::openOutput(const std::string &name, std::string &openedName)
{
    std::string path = joined(outputFolder, name);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return nullptr;
    openFiles.push_back(f);
    openedName = name;
    return f;
}

static void appendUTF8Decoded(const std::string &bytes, std::u32string &out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = bytes[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= bytes.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(c);
            i++;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            unsigned char d = bytes[i + k];
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            i++;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
}

bool PlainFileServices::readLine(TexFile file, std::u32string &line)
{
    FILE *f = static_cast<FILE *>(file);
    line.clear();
    std::string bytes;
    int c = std::getc(f);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        if (c == '\r') {
            int d = std::getc(f);
            if (d != '\n' && d != EOF)
                std::ungetc(d, f);
            break;
        }
        bytes.push_back(char(c));
        c = std::getc(f);
    }
    if (unicodeMode) {
        appendUTF8Decoded(bytes, line);
    } else {
        for (unsigned char b : bytes)
            line.push_back(b);
    }
    return true;
}

bool PlainFileServices::readTerminalLine(std::u32string &) { return false; }

void PlainFileServices::write(TexFile file, const char *bytes, size_t count)
{
    std::fwrite(bytes, 1, count, static_cast<FILE *>(file));
}

void PlainFileServices::close(TexFile file)
{
    FILE *f = static_cast<FILE *>(file);
    auto it = std::find(openFiles.begin(), openFiles.end(), f);
    if (it != openFiles.end()) {
        openFiles.erase(it);
        std::fclose(f);
    }
}

bool PlainFileServices::readFontFile(const std::string &name, std::string &bytes)
{
    // Indexes of the files below each search folder, by file name, made on
    // first use and kept for the process (the first path in name order wins).
    static std::mutex indexMutex;
    static std::map<std::string, std::map<std::string, std::string>> indexes;
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
    } else {
        candidates.push_back(joined(jobFolder, name));
        for (const auto &folder : searchFolders)
            candidates.push_back(joined(folder, name));
        if (name.find('/') == std::string::npos) {
            std::lock_guard<std::mutex> lock(indexMutex);
            for (const auto &folder : searchFolders) {
                auto it = indexes.find(folder);
                if (it == indexes.end()) {
                    std::map<std::string, std::string> index;
                    std::error_code ec;
                    namespace fs = std::filesystem;
                    for (fs::recursive_directory_iterator i(folder, fs::directory_options::skip_permission_denied, ec), end;
                         !ec && i != end; i.increment(ec)) {
                        if (!i->is_regular_file(ec))
                            continue;
                        std::string file = i->path().filename().string(), path = i->path().string();
                        auto [entry, added] = index.emplace(file, path);
                        if (!added && path < entry->second)
                            entry->second = path;
                    }
                    it = indexes.emplace(folder, std::move(index)).first;
                }
                auto found = it->second.find(name);
                if (found != it->second.end())
                    candidates.push_back(found->second);
            }
        }
    }
    for (const auto &path : candidates) {
        if (!isRegularFile(path))
            continue;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    return false;
}

int32_t PlainFileServices::fileIdForPath(const std::string &path)
{
    auto it = fileIds.find(path);
    if (it != fileIds.end())
        return it->second;
    int32_t id = int32_t(fileIds.size()) + 1;
    fileIds[path] = id;
    return id;
}

void PlainFileServices::logError(const std::string &message) { std::fprintf(stderr, "Error: %s\n", message.c_str()); }

void PlainFileServices::printLines(const char *a, const char *b, const char *c)
{
    for (const char *s : {a, b, c})
        if (s)
            std::printf("%s\n", s);
    std::fflush(stdout);
}

} // namespace zkt
