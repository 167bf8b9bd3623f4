// The TeX tree provider over Debian's TeX Live finds the same file as
// kpsewhich for TeX inputs, BibTeX files, TFM and VF files, among them names
// that several folders of the tree hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/files/TexMFProxyProvider.h"
#include "support/MissingOracle.h"

namespace zkt::test {
namespace {

std::string commandOutput(const std::string &command)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool haveKpsewhich()
{
    return !commandOutput("command -v kpsewhich 2>/dev/null").empty();
}

void skipOrFail(const char *why)
{
    ZK_MISSING_ORACLE() << why;
}

// Names under tex/ of texmf-dist's database that more than one folder holds.
std::vector<std::string> duplicatedNames(size_t limit)
{
    std::ifstream in("/usr/share/texlive/texmf-dist/ls-R");
    std::map<std::string, int> counts;
    std::set<std::string> folders;
    std::string line, folder;
    std::vector<std::pair<std::string, std::string>> entries;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%')
            continue;
        if (line.back() == ':') {
            folder = line.substr(0, line.size() - 1);
            folders.insert(folder);
            continue;
        }
        entries.emplace_back(folder, line);
    }
    for (const auto &[dir, name] : entries) {
        if (dir.compare(0, 6, "./tex/") != 0 || folders.count(dir + "/" + name))
            continue;
        size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        if (ext == ".sty" || ext == ".tex" || ext == ".cfg" || ext == ".def" || ext == ".cls" || ext == ".fd")
            counts[name]++;
    }
    std::vector<std::string> names;
    for (const auto &[name, count] : counts)
        if (count > 1 && names.size() < limit)
            names.push_back(name);
    return names;
}

TEST(TexMFKpsewhichOracle, LookupsAgreeWithKpsewhich)
{
    if (!haveKpsewhich())
        return skipOrFail("kpsewhich is not installed");
    TexMFCacheManager manager;
    manager.reset();
    manager.setSearchPaths(systemTexTreeSearchPaths());
    auto state = manager.currentStateSet()->state();
    ASSERT_TRUE(state);
    ASSERT_GT(state->size(), 1000u);

    // clang-format off
    std::vector<std::string> names = {
        "latex.ltx",   "article.cls", "size10.clo",   "plain.tex",   "hyphen.tex",   "amsmath.sty", "graphicx.sty",
        "color.cfg",   "graphics.cfg", "fontenc.sty", "t1enc.def",   "ot1enc.def",   "omlcmm.fd",   "hyperref.sty",
        "tikz.sty",    "xcolor.sty",  "etoolbox.sty", "babel.sty",   "textcomp.sty", "plain.bst",   "alpha.bst",
        "xampl.bib",   "cmr10.tfm",   "cmbx12.tfm",   "msam10.tfm",  "ptmr8t.tfm",   "ptmr8r.tfm",  "manfnt.tfm",
        "ptmr8t.vf",   "phvr8t.vf",   "pplr8t.vf",    "cmex10.tfm",  "lmodern.sty"};
    // clang-format on
    std::vector<std::string> duplicates = duplicatedNames(30);
    EXPECT_FALSE(duplicates.empty());
    names.insert(names.end(), duplicates.begin(), duplicates.end());

    int compared = 0;
    for (const auto &name : names) {
        std::string expected = commandOutput("kpsewhich '" + name + "' 2>/dev/null");
        auto [path, found] = state->pathForFile(zkc::Path::fromString(zkc::String(name)));
        if (expected.empty()) {
            EXPECT_FALSE(found) << name << " is found by the provider only: " << path.representation().stdString();
            continue;
        }
        compared++;
        EXPECT_TRUE(found) << name << ": kpsewhich finds " << expected;
        if (found) {
            EXPECT_EQ(path.representation().stdString(), expected) << name;
        }
        // "./name" is the same request.
        auto [dotted, dottedFound] = state->pathForFile(zkc::Path::fromString(zkc::String("./" + name)));
        EXPECT_EQ(dottedFound, found) << name;
    }
    EXPECT_GT(compared, 30);
}

} // namespace
} // namespace zkt::test
