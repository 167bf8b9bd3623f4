#pragma once

// What the tests and benchmarks that typeset LaTeX from the build's pack of
// TeX inputs share: the files one engine reads and writes, and a long
// generated LaTeX document. Users define ZK_BINARY_DIR (the build folder).

#include "core/base/Data.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/DriverFilesProvider.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/driver/ZKTex.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zkt::test {

// The file's bytes; null when it cannot be read or is empty.
inline std::shared_ptr<zkc::Data> readFileData(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    return bytes.empty() ? nullptr : std::make_shared<zkc::Data>(bytes.data(), bytes.size());
}

// The files of one engine: what it writes kept in memory, the job's own
// folder, the build's driver files, then the pack; TeX inputs, fonts and
// bibliography files are looked for in the current folder first.
struct PackEngineFiles {
    std::shared_ptr<ReadWriteFileSystemProxy> scratch = ReadWriteFileSystemProxy::create();
    std::shared_ptr<JobFolderProvider> jobFolder = std::make_shared<JobFolderProvider>();
    std::shared_ptr<FileSystemProxy> proxy = FileSystemProxy::create();
    std::shared_ptr<FileAccessSet> fileAccess;

    explicit PackEngineFiles(const std::shared_ptr<BlobbedPackfile> &pack)
    {
        std::vector<std::shared_ptr<IFileSystemProxyProvider>> providers = {scratch, jobFolder};
        zkc::String drivers = DriverFilesProvider::driverFolder(zkc::String(ZK_BINARY_DIR "/share/marqel/tex"));
        if (!drivers.isEmpty())
            providers.push_back(std::make_shared<DriverFilesProvider>(drivers));
        providers.push_back(pack);
        proxy->init(providers);
        zkc::Path inputs = packfileResourcePath().pathByAppendingComponent(zkc::String("tex"));
        zkc::Path fonts = packfileResourcePath().pathByAppendingComponent(zkc::String("fonts"));
        zkc::Path here = zkc::Path::fromString(zkc::String("."));
        auto searchPaths = std::make_shared<SearchPaths>(proxy, std::vector<zkc::Path>{here, fonts, inputs},
                                                         std::vector<zkc::Path>{here, inputs, fonts},
                                                         std::vector<zkc::Path>{here, inputs});
        fileAccess = std::make_shared<FileAccessSet>(searchPaths, nullptr, jobFolder);
    }
};

// Sentences that differ from line to line, so that every page differs.
inline std::string varyingSentence(int k)
{
    static const char *const words[] = {"typesetting", "paragraph", "resumes",   "quickly", "while", "the",   "author",
                                        "writes",      "another",   "line",      "of",      "text",  "about", "boxes",
                                        "glue",        "and",       "penalties", "between", "words", "pages"};
    std::string s;
    for (int w = 0; w < 14; w++) {
        s += words[(k * 7 + w * 3 + (k / 5)) % 20];
        s += w == 13 ? "." : " ";
    }
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// The lines of a LaTeX article of about 100 pages: 150 sections of five
// paragraphs of four sentences.
inline std::vector<std::string> hundredPageDocument()
{
    std::vector<std::string> lines = {"\\documentclass{article}", "\\begin{document}"};
    int k = 0;
    for (int section = 1; section <= 150; section++) {
        lines.push_back("\\section{Part " + std::to_string(section) + "}");
        for (int paragraph = 0; paragraph < 5; paragraph++) {
            for (int l = 0; l < 4; l++)
                lines.push_back(varyingSentence(k++));
            lines.push_back("");
        }
    }
    lines.push_back("\\end{document}");
    return lines;
}

inline void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto &line : lines)
        out << line << "\n";
}

} // namespace zkt::test
