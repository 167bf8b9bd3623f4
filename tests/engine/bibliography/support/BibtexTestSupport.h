#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bibliography/platform/DiskBibliographyFileAccess.h"
#include "engine/bibliography/bibtex/MarqelBibTeXContainer.h"

namespace zkt::testing {

// A private folder that is removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return _path; }
    std::string file(const std::string &name) const { return _path + "/" + name; }
    void write(const std::string &name, const std::string &contents) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::string _path;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &contents);

// The folder of this project's test data for the bibliography processors.
std::string dataFolder();

// The result of one run of our BibTeX on a job in a folder.
struct OurRun {
    std::shared_ptr<BibtexResult> result;
    std::string blg;
    std::string bbl;
};

// Runs our BibTeX on folder/base with the given search folders.
OurRun runOurs(const std::string &folder, const std::string &base, const std::vector<std::string> &searchFolders = {},
               bool stat = false, bool trace = false);

// The .blg text without its first line (the banner).
std::string withoutBanner(const std::string &log);

// ---- definitions

inline TempFolder::TempFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zkbib-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    _path = buffer.data();
}

inline TempFolder::~TempFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

inline void TempFolder::write(const std::string &name, const std::string &contents) const
{
    writeFile(file(name), contents);
}
inline std::string TempFolder::read(const std::string &name) const
{
    return readFile(file(name));
}
inline bool TempFolder::exists(const std::string &name) const
{
    return std::filesystem::exists(file(name));
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

inline std::string dataFolder()
{
    return std::string(ZK_SOURCE_DIR) + "/tests/engine/bibliography/data";
}

inline OurRun runOurs(const std::string &folder, const std::string &base, const std::vector<std::string> &searchFolders,
                      bool stat, bool trace)
{
    auto files = std::make_shared<DiskBibliographyFileAccess>(searchFolders);
    auto container = MarqelBibTeXContainer::create(files);
    OurRun run;
    run.result = container->execute(std::make_shared<BibtexJob>(folder + "/" + base, stat, trace));
    run.blg = readFile(folder + "/" + base + ".blg");
    run.bbl = readFile(folder + "/" + base + ".bbl");
    return run;
}

inline std::string withoutBanner(const std::string &log)
{
    size_t nl = log.find('\n');
    return nl == std::string::npos ? std::string() : log.substr(nl + 1);
}

} // namespace zkt::testing
