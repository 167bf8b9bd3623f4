#include "app/typeset/TexliveDistribution.h"

#include "app/core/SystemTask.h"
#include "app/core/UserDefaults.h"
#include "app/core/Utilities.h"
#include "app/typeset/TypesetChoices.h"
#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Channel.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <mutex>
#include <thread>

namespace qd {

namespace texlivedist {

zkc::String trimmed(zkc::String text)
{
    text.trimWhitespaceAndNewlines();
    return text;
}

long leadingInteger(const std::string &text)
{
    long value = 0;
    size_t at = 0;
    while (at < text.size() && std::isdigit((unsigned char)text[at]))
        value = value * 10 + (text[at++] - '0');
    return value;
}

bool isExecutableFile(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Runs a probe: standard output only, our own environment unless given.
std::pair<int, zkc::String> runProbe(const zkc::String &executable, const std::vector<zkc::String> &arguments,
                                     const std::map<zkc::String, zkc::String> *environment = nullptr,
                                     bool *launched = nullptr)
{
    SystemTask task;
    task.executablePath = executable;
    task.arguments = arguments;
    if (environment)
        task.environment = *environment;
    task.timeoutSeconds = 60;
    auto error = task.execute();
    if (launched)
        *launched = !error;
    if (error)
        return {-1, zkc::String()};
    return {task.exitStatus, task.output};
}

// A program's "--version" answer, asked once per installed program: Biber
// (a packed Perl program) takes seconds of work to start, and a distribution
// is set up again whenever the settings or the folders change. The answer is
// kept while the file is the same one (same file, size and times); a program
// replaced by an update is asked again.
std::pair<int, zkc::String> runVersionProbe(const zkc::String &executable, bool *launched)
{
    struct Identity {
        dev_t device;
        ino_t inode;
        off_t size;
        long long modified, changed;
        bool operator==(const Identity &) const = default;
    };
    struct Answer {
        Identity identity;
        int status;
        zkc::String output;
    };
    // Left alive at exit: a detached thread may still set up a distribution.
    static std::mutex *mutex = new std::mutex;
    static auto *answers = new std::map<std::string, Answer>;
    struct stat info {};
    bool known = ::stat(executable.stdString().c_str(), &info) == 0;
    Identity identity{info.st_dev, info.st_ino, info.st_size,
                      (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                      (long long)info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
    if (known) {
        std::lock_guard<std::mutex> lock(*mutex);
        auto found = answers->find(executable.stdString());
        if (found != answers->end() && found->second.identity == identity) {
            if (launched)
                *launched = true;
            return {found->second.status, found->second.output};
        }
    }
    bool started = false;
    auto answer = runProbe(executable, {"--version"}, nullptr, &started);
    if (launched)
        *launched = started;
    if (known && started) {
        std::lock_guard<std::mutex> lock(*mutex);
        (*answers)[executable.stdString()] = Answer{identity, answer.first, answer.second};
    }
    return answer;
}

bool isInsideTree(const zkc::String &path, const zkc::String &tree)
{
    if (tree.isEmpty())
        return false;
    return path == tree || path.hasPrefix(tree.hasSuffix("/") ? tree : tree + "/");
}

const char *const kToolPrograms[] = {"latex",   "pdflatex", "lualatex", "xelatex",  "platex",    "tex",   "pdftex",
                                     "luatex",  "xetex",    "ptex",     "texexec",  "makeindex", "xindy", "bibtex",
                                     "bibtex8", "biber",    "dvipdfm",  "dvipdfmx", "dvips"};

} // namespace texlivedist
using namespace texlivedist;

zkc::String findProgramOnPath(const zkc::String &name, const zkc::String &pathValue)
{
    for (const auto &folder : pathValue.componentsSeparatedByString(":")) {
        if (folder.isEmpty() || !folder.hasPrefix("/"))
            continue;
        zkc::String candidate = folder.stringByAppendingPathComponent(name);
        if (isExecutableFile(candidate.stdString()))
            return candidate;
    }
    return zkc::String();
}

void addPathsFromKpseStringToArray(const zkc::String &text, std::vector<zkc::String> &folders,
                                   const std::vector<zkc::String> &ownTrees)
{
    for (auto element : text.componentsSeparatedByString(":")) {
        if (element.isEmpty() || element == ".")
            continue;
        while (element.hasPrefix("!"))
            element = element.substringFromIndex(1);
        if (element.isEmpty())
            continue;
        zkc::String path = element.stringByExpandingTildeInPath().stringByStandardizingPath();
        while (path.length() > 1 && path.hasSuffix("/"))
            path = path.substringToIndex(path.length() - 1);
        bool own = false;
        for (const auto &tree : ownTrees)
            own = own || isInsideTree(path, tree);
        if (own)
            continue;
        folders.push_back(path);
        int budget = 50;
        zkc::iterateOverFolder(path, [&](zkc::String relative, bool isFolder) {
            if (budget-- < 2)
                return zkc::IterationAction::Stop;
            if (relative.lastPathComponent().hasPrefix("."))
                return zkc::IterationAction::SkipFolder;
            if (isFolder)
                folders.push_back(path.stringByAppendingPathComponent(relative));
            return zkc::IterationAction::Continue;
        });
    }
}

uint32_t biberQuotesDataSourcesForVersionOutput(const zkc::String &output)
{
    std::string text = trimmed(output).stdString();
    const std::string prefix = "biber version: ";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return 1;
    text = text.substr(prefix.size());
    auto keep = [](char c) { return std::isdigit((unsigned char)c) || c == '.'; };
    while (!text.empty() && !keep(text.front()))
        text.erase(text.begin());
    while (!text.empty() && !keep(text.back()))
        text.pop_back();
    size_t point = text.find('.');
    if (point == std::string::npos) {
        zkc::error("TexliveDistribution::setupTexPaths(): no point in  Biber version");
        return 1;
    }
    long major = leadingInteger(text.substr(0, point));
    long minor = leadingInteger(text.substr(point + 1));
    if (major != 2)
        return major > 2 ? 1 : 0;
    return minor >= 14 ? 1 : 0;
}

bool ghostscriptAllowsTransparencyForVersionOutput(const zkc::String &output)
{
    zkc::String text = trimmed(output);
    auto parts = text.componentsSeparatedByString(".");
    if (parts.size() != 3) {
        zkc::error("Ghostcript versison seem to be of unknown format: ", text);
        return false;
    }
    long major = leadingInteger(parts[0].stdString());
    long minor = leadingInteger(parts[1].stdString());
    return major > 9 || (major == 9 && minor >= 53);
}

// ----- one distribution

std::shared_ptr<TexliveDistribution>
TexliveDistribution::make(const zkc::String &basePath, const zkc::String &ghostscriptFolder,
                          const std::map<zkc::String, zkc::String> &rLookupEnvironment)
{
    auto distribution = std::make_shared<TexliveDistribution>();
    distribution->init(basePath, ghostscriptFolder, rLookupEnvironment);
    return distribution;
}

void TexliveDistribution::init(const zkc::String &basePath, const zkc::String &ghostscriptFolder,
                               const std::map<zkc::String, zkc::String> &rLookupEnvironment)
{
    _basePath = basePath;
    _ghostscriptFolder = ghostscriptFolder;
    setupTexPaths();
    checkGhostscript();
    locateR(rLookupEnvironment);
}

zkc::String TexliveDistribution::kpsewhichQuery(const std::vector<zkc::String> &arguments) const
{
    auto [status, output] = runProbe(_kpsewhichPath, arguments);
    return status == 0 ? trimmed(output) : zkc::String();
}

void TexliveDistribution::setupTexPaths()
{
    for (const char *name : kToolPrograms) {
        zkc::String path = _basePath.stringByAppendingPathComponent(name);
        _programs[name] = zkc::fileExistsAtPath(path) ? path : zkc::String();
    }
    const std::pair<int64_t, const char *> tools[] = {
        {kToolLatex, "latex"},       {kToolPdflatex, "pdflatex"}, {kToolBibtex, "bibtex"},
        {kToolDvipdfm, "dvipdfm"},   {kToolXelatex, "xelatex"},   {kToolMakeindex, "makeindex"},
        {kToolDvips, "dvips"},       {kToolPlatex, "platex"},     {kToolBiber, "biber"},
        {kToolDvipdfmx, "dvipdfmx"}, {kToolLualatex, "lualatex"}, {kToolBibtex8, "bibtex8"},
        {kToolTexexec, "texexec"},   {kToolXindy, "xindy"}};
    for (const auto &[tool, name] : tools)
        _tools[tool] = _programs[name];
    _kpsewhichPath = _basePath.stringByAppendingPathComponent("kpsewhich");

    _texSearchPaths.clear();
    _bibSearchPaths.clear();
    _bstSearchPaths.clear();
    bool queried = zkc::fileExistsAtPath(_kpsewhichPath);
    std::vector<std::thread> queries;
    auto done = std::make_shared<zkc::Channel<bool>>();
    if (queried) {
        // The distribution's own trees first: the search folders leave them out.
        zkc::String trees =
            kpsewhichQuery({"-expand-var=$TEXMFDIST:$TEXMFMAIN:$TEXMFSYSVAR:$TEXMFSYSCONFIG:$TEXMFDEBIAN"});
        for (const auto &tree : trees.componentsSeparatedByString(":")) {
            zkc::String path = trimmed(tree);
            // An unexpanded variable (a distribution without it) names no tree.
            if (!path.isEmpty() && path.hasPrefix("/"))
                _ownTrees.push_back(path.stringByStandardizingPath());
        }
        // All the trees, as its tools search them: the built-in engine reads
        // the same ones, wherever the distribution is installed.
        for (const auto &tree : kpsewhichQuery({"-expand-braces=$TEXMF"}).componentsSeparatedByString(":")) {
            zkc::String path = trimmed(tree);
            zkc::String marker = path.hasPrefix("!!") ? zkc::String("!!") : zkc::String();
            path = marker.isEmpty() ? path : path.substringFromIndex(2);
            if (!path.isEmpty() && path.hasPrefix("/"))
                _texTrees.push_back(marker + path.stringByStandardizingPath());
        }
        struct Kind {
            const char *name;
            zkc::String *answer;
            std::vector<zkc::String> *folders;
        };
        for (Kind kind : {Kind{"tex", &_texKpsePath, &_texSearchPaths}, Kind{"bib", &_bibKpsePath, &_bibSearchPaths},
                          Kind{"bst", &_bstKpsePath, &_bstSearchPaths}}) {
            queries.emplace_back([this, kind, done] {
                *kind.answer = kpsewhichQuery({zkc::String("--show-path=") + kind.name});
                addPathsFromKpseStringToArray(*kind.answer, *kind.folders, _ownTrees);
                done->send(true);
            });
        }
    } else {
        _texKpsePath = _bibKpsePath = _bstKpsePath = zkc::String();
    }

    for (size_t i = 0; i < queries.size(); ++i) {
        bool value = false;
        done->receive(value);
    }
    for (auto &query : queries)
        query.join();
}

uint32_t TexliveDistribution::biberQuotesDataSources() const
{
    std::call_once(_biberProbeOnce, [this] {
        auto found = _programs.find("biber");
        if (found == _programs.end() || found->second.isEmpty())
            return;
        bool launched = false;
        auto [status, output] = runVersionProbe(found->second, &launched);
        (void)status;
        if (!launched)
            zkc::error("TexliveDistribution::setupTexPaths(): error determining Biber version");
        else
            _biberQuotesDataSources = biberQuotesDataSourcesForVersionOutput(output);
    });
    return _biberQuotesDataSources;
}

void TexliveDistribution::checkGhostscript()
{
    zkc::String ps2pdf =
        _ghostscriptFolder.isEmpty() ? zkc::String() : _ghostscriptFolder.stringByAppendingPathComponent("ps2pdf");
    if (!ps2pdf.isEmpty() && zkc::fileExistsAtPath(ps2pdf)) {
        _tools[kToolPs2pdf] = ps2pdf;
        _ghostscriptAllowsTransparency = false;
        bool launched = false;
        auto [status, output] = runVersionProbe(_ghostscriptFolder.stringByAppendingPathComponent("gs"), &launched);
        (void)status;
        if (launched)
            _ghostscriptAllowsTransparency = ghostscriptAllowsTransparencyForVersionOutput(output);
    } else {
        _tools[kToolPs2pdf] = zkc::String();
    }
}

void TexliveDistribution::locateR(const std::map<zkc::String, zkc::String> &environment)
{
    auto path = environment.find("PATH");
    zkc::String r = findProgramOnPath("R", path == environment.end() ? zkc::String() : path->second);
    if (r.isEmpty()) {
        // R installed where only the user's login profile looks (a PATH set
        // in ~/.bash_profile, which a desktop session need not have read).
        r = findProgramOnPath("R", zkc::pathEnvironmentVariable());
    }
    _tools[kToolR] = r;
}

zkc::String TexliveDistribution::pathForTool(int64_t tool) const
{
    auto found = _tools.find(tool);
    return found == _tools.end() ? zkc::String() : found->second;
}

zkc::String TexliveDistribution::plainEnginePath(const zkc::String &name) const
{
    auto found = _programs.find(name);
    return found == _programs.end() ? zkc::String() : found->second;
}

zkc::String TexliveDistribution::biberCacheFolder()
{
    std::call_once(_biberCacheOnce, [this] {
        zkc::String biber = pathForTool(kToolBiber);
        if (biber.isEmpty())
            return;
        auto [status, output] = runProbe(biber, {"--cache"});
        if (status != 0)
            return;
        std::string text = output.stdString();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
            text.erase(text.begin());
        _biberCacheFolder = zkc::String(text);
    });
    return _biberCacheFolder;
}

// ----- the manager

std::shared_ptr<TexliveDistributionManager> TexliveDistributionManager::shared()
{
    static std::once_flag once;
    static std::shared_ptr<TexliveDistributionManager> instance;
    std::call_once(once, [] {
        TexliveDiscovery discovery;
        discovery.environment = toolLookupEnvironment();
        instance = create(discovery);
    });
    return instance;
}

std::shared_ptr<TexliveDistributionManager> TexliveDistributionManager::create(const TexliveDiscovery &discovery)
{
    auto manager = std::make_shared<TexliveDistributionManager>();
    manager->_discovery = discovery;
    manager->refresh();
    return manager;
}

UserDefaults &TexliveDistributionManager::defaults() const
{
    return _discovery.defaults ? *_discovery.defaults : UserDefaults::shared();
}

bool TexliveDistributionManager::folderHasPdflatex(const zkc::String &folder)
{
    return !folder.isEmpty() && isExecutableFile(folder.stringByAppendingPathComponent("pdflatex").stdString());
}

std::map<zkc::String, zkc::String> TexliveDistributionManager::toolLookupEnvironment()
{
    auto environment = externalToolEnvironment();
    zkc::String additions = "/usr/local/bin:/usr/bin:/bin";
    zkc::String texbin = UserDefaults::shared().texbin();
    if (!texbin.isEmpty())
        additions = texbin + ":" + additions;
    zkc::String old = environment["PATH"];
    environment["PATH"] = old.isEmpty() ? additions : additions + ":" + old;
    return environment;
}

std::vector<zkc::String>
TexliveDistributionManager::findCandidateFolders(const zkc::String &root,
                                                 const std::map<zkc::String, zkc::String> &environment)
{
    std::vector<zkc::String> candidates;
    auto path = environment.find("PATH");
    zkc::String pdflatex = findProgramOnPath("pdflatex", path == environment.end() ? zkc::String() : path->second);
    if (!pdflatex.isEmpty())
        candidates.push_back(pdflatex.stringByDeletingLastPathComponent());
    struct utsname machine {};
    std::string architecture = ::uname(&machine) == 0 ? machine.machine : "x86_64";
    if (architecture == "arm64")
        architecture = "aarch64";
    for (int year = 2030; year >= 2006; --year) {
        zkc::String folder =
            root + zkc::String::format("/usr/local/texlive/%i/bin/", year) + zkc::String(architecture + "-linux");
        if (zkc::isDirectoryAtPath(folder))
            candidates.push_back(folder);
    }
    zkc::String system = root + "/usr/bin";
    if (zkc::isDirectoryAtPath(system) && folderHasPdflatex(system))
        candidates.push_back(system);
    return candidates;
}

void TexliveDistributionManager::refresh()
{
    _observable = std::make_shared<zkc::BaseObservable<>>();
    auto path = _discovery.environment.find("PATH");
    zkc::String pathValue = path == _discovery.environment.end() ? zkc::String() : path->second;
    zkc::String ps2pdf = findProgramOnPath("ps2pdf", pathValue);
    _ghostscriptFolder = ps2pdf.isEmpty() ? zkc::String() : ps2pdf.stringByDeletingLastPathComponent();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _candidates.clear();
        int32_t number = 1;
        for (const auto &folder : findCandidateFolders(_discovery.root, _discovery.environment))
            _candidates[number++] = folder;
    }
    chooseActiveDistribution();
}

std::vector<zkc::String> TexliveDistributionManager::candidateFolders() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<zkc::String> folders;
    for (const auto &[number, folder] : _candidates)
        folders.push_back(folder);
    return folders;
}

std::shared_ptr<TexliveDistribution> TexliveDistributionManager::activeDistribution() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _active;
}

void TexliveDistributionManager::updateActiveDistribution()
{
    chooseActiveDistribution();
}

void TexliveDistributionManager::chooseActiveDistribution()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _active.reset();
    }
    std::shared_ptr<TexliveDistribution> chosen;
    zkc::String texbin = defaults().texbin();
    if (!texbin.isEmpty()) {
        if (folderHasPdflatex(texbin)) {
            chosen = TexliveDistribution::make(texbin, _ghostscriptFolder, _discovery.environment);
        } else {
            _removedTexbin = texbin;
            defaults().removeKey(TexliveDistribution::texbinFolderName());
            zkc::error("Invalid default TeX distribution (", texbin, ") removed from user defaults");
        }
    }
    if (!chosen) {
        for (const auto &folder : candidateFolders()) {
            if (folderHasPdflatex(folder)) {
                chosen = TexliveDistribution::make(folder, _ghostscriptFolder, _discovery.environment);
                defaults().setTexbin(folder);
                break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _active = chosen;
    }
    _observable->notifyObservers();
}

zkc::String TexliveDistributionManager::biberCacheFolder()
{
    auto distribution = activeDistribution();
    return distribution ? distribution->biberCacheFolder() : zkc::String();
}

} // namespace qd
