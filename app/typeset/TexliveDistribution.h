#pragma once

#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class UserDefaults;

// Appends the folders of a kpathsea path list: "." and empty elements are
// skipped, leading "!" removed, each path standardised; a folder inside one
// of `ownTrees` (the distribution's own texmf trees) is left out. Each kept
// folder is followed by the sub-folders found among the first 49 entries of
// its tree (dot folders not entered).
void addPathsFromKpseStringToArray(const zkc::String &text, std::vector<zkc::String> &folders,
                                   const std::vector<zkc::String> &ownTrees = {});

// The version probes' rules, on what the programs printed.
// 1 for biber 2.14 and later (and when the answer cannot be read), else 0.
uint32_t biberQuotesDataSourcesForVersionOutput(const zkc::String &output);
// True for a three-part Ghostscript version of 9.53 or later.
bool ghostscriptAllowsTransparencyForVersionOutput(const zkc::String &output);

// One installed TeX distribution: its folder of programs, the programs
// present there, the search folders kpsewhich reports and the results of
// the biber, Ghostscript and R probes. Made once and not changed afterwards.
class TexliveDistribution : public std::enable_shared_from_this<TexliveDistribution> {
public:
    // rLookupEnvironment: where R is looked for (its PATH).
    static std::shared_ptr<TexliveDistribution> make(const zkc::String &basePath, const zkc::String &ghostscriptFolder,
                                                     const std::map<zkc::String, zkc::String> &rLookupEnvironment);
    static zkc::String texbinFolderName() { return "texbin"; }

    const zkc::String &basePath() const { return _basePath; }
    const zkc::String &ghostscriptFolder() const { return _ghostscriptFolder; }
    // The program of a tool (ETypesetTool); empty when it is not there.
    zkc::String pathForTool(int64_t tool) const;
    // The plain engines beneath the LaTeX formats: "tex", "pdftex", "luatex",
    // "xetex", "ptex"; empty when missing.
    zkc::String plainEnginePath(const zkc::String &name) const;
    const std::vector<zkc::String> &texSearchPaths() const { return _texSearchPaths; }
    const std::vector<zkc::String> &bibSearchPaths() const { return _bibSearchPaths; }
    const std::vector<zkc::String> &bstSearchPaths() const { return _bstSearchPaths; }
    const zkc::String &texKpsePath() const { return _texKpsePath; }
    const zkc::String &bibKpsePath() const { return _bibKpsePath; }
    const zkc::String &bstKpsePath() const { return _bstKpsePath; }
    const zkc::String &kpsewhichPath() const { return _kpsewhichPath; }
    // The distribution's own trees, which the search folders leave out.
    const std::vector<zkc::String> &ownTrees() const { return _ownTrees; }
    // Every TeX tree the distribution searches ($TEXMF), in its order; "!!"
    // before a tree read only through its file-name database.
    const std::vector<zkc::String> &texTrees() const { return _texTrees; }
    // Asked of biber ("--version") the first time it is wanted, not while the
    // distribution is set up: biber is a packed Perl program that takes most
    // of a second to answer, and a project window waits for the setup.
    uint32_t biberQuotesDataSources() const;
    bool ghostscriptAllowsTransparency() const { return _ghostscriptAllowsTransparency; }
    // Biber's cache folder as "biber --cache" names it, asked once; empty
    // when there is no biber or it names none.
    zkc::String biberCacheFolder();

private:
    void init(const zkc::String &basePath, const zkc::String &ghostscriptFolder,
              const std::map<zkc::String, zkc::String> &rLookupEnvironment);
    void setupTexPaths();
    void checkGhostscript();
    void locateR(const std::map<zkc::String, zkc::String> &environment);
    zkc::String kpsewhichQuery(const std::vector<zkc::String> &arguments) const;

    zkc::String _basePath;
    zkc::String _ghostscriptFolder;
    mutable std::once_flag _biberProbeOnce;
    mutable uint32_t _biberQuotesDataSources = 1;
    zkc::String _kpsewhichPath;
    std::map<zkc::String, zkc::String> _programs;
    std::map<int64_t, zkc::String> _tools;
    std::vector<zkc::String> _bibSearchPaths, _texSearchPaths, _bstSearchPaths;
    zkc::String _texKpsePath, _bibKpsePath, _bstKpsePath;
    std::vector<zkc::String> _ownTrees;
    std::vector<zkc::String> _texTrees;
    bool _ghostscriptAllowsTransparency = false;
    std::once_flag _biberCacheOnce;
    zkc::String _biberCacheFolder;
};

// Where the manager looks: a prefix before the fixed candidate folders (empty
// in the application; a fake root in tests), the environment in which the
// programs are looked up, and the user defaults that keep "texbin".
struct TexliveDiscovery {
    zkc::String root;
    std::map<zkc::String, zkc::String> environment;
    std::shared_ptr<UserDefaults> defaults; // empty: the process's own
};

// Finds the folders that may hold a TeX distribution's programs, chooses the
// active one (the user default "texbin" first, else the first candidate with
// pdflatex, which is then remembered) and hands it to the operations.
class TexliveDistributionManager : public std::enable_shared_from_this<TexliveDistributionManager> {
public:
    // Made and refreshed on first use; blocks for the probes.
    static std::shared_ptr<TexliveDistributionManager> shared();
    static std::shared_ptr<TexliveDistributionManager> create(const TexliveDiscovery &discovery);

    void refresh();
    std::shared_ptr<TexliveDistribution> activeDistribution() const;
    std::vector<zkc::String> candidateFolders() const;
    zkc::String ghostscriptFolder() const { return _ghostscriptFolder; }
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() const { return _observable; }
    void updateActiveDistribution();
    // Biber's cache folder of the active distribution; empty without one.
    zkc::String biberCacheFolder();
    // The value of "texbin" a choice removed because it held no pdflatex;
    // empty when none was removed.
    zkc::String removedTexbin() const { return _removedTexbin; }

    static bool folderHasPdflatex(const zkc::String &folder);
    // The environment the lookups of pdflatex, ps2pdf and R run in: the tool
    // environment with the usual program folders and "texbin" before its PATH.
    static std::map<zkc::String, zkc::String> toolLookupEnvironment();

    // The candidate folders below `root`: the folder of the pdflatex found on
    // PATH, the TeX Live folders of the years 2030 down to 2006, /usr/bin.
    static std::vector<zkc::String> findCandidateFolders(const zkc::String &root,
                                                         const std::map<zkc::String, zkc::String> &environment);

private:
    void chooseActiveDistribution();
    UserDefaults &defaults() const;

    TexliveDiscovery _discovery;
    mutable std::mutex _mutex;
    std::map<int32_t, zkc::String> _candidates;
    std::shared_ptr<TexliveDistribution> _active;
    zkc::String _ghostscriptFolder;
    zkc::String _removedTexbin;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
};

// The first executable file of that name in the folders of a PATH value;
// empty when none. Relative and empty elements are not searched.
zkc::String findProgramOnPath(const zkc::String &name, const zkc::String &pathValue);

} // namespace qd
