#include "app/typeset/TexliveOperations.h"

#include "app/typeset/BibliographyFolders.h"

#include "app/core/Settings.h"
#include "app/core/SystemTask.h"
#include "app/core/Templates.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetResult.h"
#include "app/core/UserPermissionManager.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"
#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/text/Encoding.h"
#include "core/text/Regex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <filesystem>
#include <cstdio>
#include <mutex>

namespace qd {

namespace texliveops {

std::mutex managerMutex;
std::shared_ptr<TexliveDistributionManager> managerOverride;

std::shared_ptr<TypesetParams> paramsOfJob(const std::shared_ptr<TypesetJob> &job)
{
    return job && job->config() ? job->config()->params() : nullptr;
}

bool isLatexSourceExtension(const zkc::String &extension)
{
    zkc::String lower = extension.lowercaseString();
    return lower == "tex" || lower == "rnw" || lower == "texw";
}

// A text file read as UTF-8, else as Mac OS Roman; the encoding it was read
// with, or nothing when it cannot be read.
std::optional<std::pair<zkc::String, int>> readTextFile(const zkc::String &path)
{
    auto data = zkc::readDataFromPath(path);
    if (!data)
        return std::nullopt;
    for (int encoding : {(int)zkc::kEncodingUTF8, (int)zkc::kEncodingMacRoman}) {
        auto [text, decoded] = zkc::decodeData(*data, encoding);
        if (decoded)
            return std::make_pair(text, encoding);
    }
    return std::nullopt;
}

bool writeTextFile(const zkc::String &path, const zkc::String &text, int encoding)
{
    auto data = zkc::dataInEncoding(text, encoding);
    return data && !zkc::writeDataAtomically(data, path);
}

zkc::String substringOf(const zkc::String &text, const zkc::Range &range)
{
    return text.substringWithRange(range);
}

// The file a \bibdata or \bibstyle item names, relative to `folder`, with
// the extension added when it lacks it.
zkc::String resolvedItem(const zkc::String &folder, const zkc::String &item, const char *extension)
{
    zkc::String file =
        item.pathExtension().lowercaseString() == extension ? item : item.stringByAppendingPathExtension(extension);
    zkc::String path = file.isAbsolutePath() ? file : folder.stringByAppendingPathComponent(file);
    return path.stringByStandardizingPath();
}

// The items of the first "\command{...}" of each line of the text.
std::vector<zkc::String> commandItems(const zkc::String &text, const char *command)
{
    std::vector<zkc::String> items;
    std::string bytes = text.stdString();
    std::string opening = std::string("\\") + command + "{";
    for (size_t at = bytes.find(opening); at != std::string::npos; at = bytes.find(opening, at + 1)) {
        size_t start = at + opening.size();
        size_t end = bytes.find('}', start);
        size_t newline = bytes.find('\n', start);
        if (end == std::string::npos || (newline != std::string::npos && newline < end))
            continue;
        for (auto item : zkc::String(bytes.substr(start, end - start)).componentsSeparatedByString(",")) {
            item.trimWhitespaceAndNewlines();
            if (!item.isEmpty())
                items.push_back(item);
        }
    }
    return items;
}

bool isRealFolder(const zkc::String &path)
{
    struct stat info {};
    return ::lstat(path.stdString().c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

zkc::String temporaryFolder()
{
    const char *value = std::getenv("TMPDIR");
    zkc::String folder = value && *value ? zkc::String(value) : zkc::String("/tmp");
    return folder.stringByStandardizingPath();
}

} // namespace texliveops
using namespace texliveops;

std::shared_ptr<TexliveDistributionManager> operationsDistributionManager()
{
    {
        std::lock_guard<std::mutex> lock(managerMutex);
        if (managerOverride)
            return managerOverride;
    }
    return TexliveDistributionManager::shared();
}

void setOperationsDistributionManager(const std::shared_ptr<TexliveDistributionManager> &manager)
{
    std::lock_guard<std::mutex> lock(managerMutex);
    managerOverride = manager;
}

bool isPlainFileName(const zkc::String &name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name.stdString())
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

zkc::String rStringLiteral(const zkc::String &text)
{
    std::string literal = "'";
    for (unsigned char c : text.stdString()) {
        if (c == '\'' || c == '\\') {
            literal += '\\';
            literal += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            literal += escaped;
        } else {
            literal += char(c);
        }
    }
    return zkc::String(literal + "'");
}

zkc::String fileNameArgument(const zkc::String &name)
{
    if (name.hasPrefix("-") || name.hasPrefix("&") || name.hasPrefix("*"))
        return "./" + name;
    return name;
}

zkc::String toolSearchPath(const zkc::String &distributionFolder, const zkc::String &oldPath)
{
    std::vector<zkc::String> elements;
    if (!distributionFolder.isEmpty())
        elements.push_back(distributionFolder);
    for (const auto &list : {oldPath, zkc::String("/bin:/sbin:/usr/bin:/usr/sbin:/usr/local/sbin:/usr/local/bin")})
        for (const auto &element : list.componentsSeparatedByString(":"))
            if (element.hasPrefix("/"))
                elements.push_back(element);
    zkc::String joined;
    for (const auto &element : elements)
        joined = joined.isEmpty() ? element : joined + ":" + element;
    return joined;
}

// ----- external programs

void ExternalTypesetOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    TypesetOperation::init(job);
    _task = std::make_shared<SystemTask>();
}

void ExternalTypesetOperation::cancel()
{
    if (_task)
        _task->cancel();
    TypesetOperation::cancel();
}

std::shared_ptr<TexliveDistribution> ExternalTypesetOperation::distribution() const
{
    auto manager = operationsDistributionManager();
    return manager ? manager->activeDistribution() : nullptr;
}

std::shared_ptr<LocalTypesetJob> ExternalTypesetOperation::localJob() const
{
    return std::dynamic_pointer_cast<LocalTypesetJob>(lockedJob());
}

void ExternalTypesetOperation::addManagerMessage(const zkc::String &text) const
{
    auto job = lockedJob();
    if (job && job->result() && job->result()->log())
        job->result()->log()->addManagerMessage(text);
}

std::map<zkc::String, zkc::String> ExternalTypesetOperation::environment()
{
    auto environment = externalToolEnvironment();
    auto active = distribution();
    environment["PATH"] = toolSearchPath(active ? active->basePath() : zkc::String(), environment["PATH"]);
    if (auto job = lockedJob())
        environment["TEXMFOUTPUT"] = job->intermediateDirectory();
    environment["max_print_line"] = "2048";
    // The distribution's search folders are what kpathsea searches by
    // default (they come from its --show-path); naming them again in
    // TEXINPUTS, BIBINPUTS and BSTINPUTS would only make every lookup of
    // every run search them twice. The variables stay as the user set them.
    return environment;
}

zkc::String ExternalTypesetOperation::workingDirectory()
{
    auto job = lockedJob();
    return job ? job->workingDirectory() : zkc::String();
}

int ExternalTypesetOperation::runProcess(const zkc::String &executable, const std::vector<zkc::String> &arguments,
                                         bool logStdError)
{
    zkc::String commandLine = executable;
    for (const auto &argument : arguments)
        commandLine = commandLine + " " + argument;
    outcome()->addCommandMessage(commandLine + "\n\n");
    _task->workingDirectory = workingDirectory();
    _task->executablePath = executable;
    _task->logStdError = logStdError;
    _task->environment = environment();
    _task->arguments = arguments;
    auto error = _task->execute();
    _launchFailed = error != nullptr;
    outcome()->addOutputMessage(_task->output);
    outcome()->addOutputMessage("\n\n");
    return _launchFailed ? -1 : _task->exitStatus;
}

// ----- programs of the distribution

void TexFamilyOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    ExternalTypesetOperation::init(job);
    setTool(kToolPdflatex);
    _exitStatus = -1;
}

void TexFamilyOperation::setTool(int64_t tool)
{
    _tool = tool;
    outcome()->setToolKind(tool);
}

zkc::String TexFamilyOperation::displayName() const
{
    return typesetToolName(_tool);
}

bool TexFamilyOperation::run()
{
    if (distribution())
        return TypesetOperation::run();
    auto job = lockedJob();
    if (!job)
        return false;
    outcome()->addCommandMessage("No active TeX distribution found.");
    outcome()->setStatus(kTypesetOutcomeFailed);
    job->operationDidFinish(shared_from_this());
    return false;
}

bool TexFamilyOperation::prepare()
{
    auto active = distribution();
    if (!active || active->pathForTool(_tool).isEmpty()) {
        if (active)
            outcome()->addCommandMessage(zkc::String::format("The TeX distribution in %@ has no %@ program.\n\n",
                                                             active->basePath(), typesetToolName(_tool)));
        outcome()->setStatus(kTypesetOutcomeFailed);
        return false;
    }
    return true;
}

zkc::String TexFamilyOperation::rawExecutablePath()
{
    auto active = distribution();
    return active ? active->pathForTool(_tool) : zkc::String();
}

zkc::String TexFamilyOperation::executablePath()
{
    zkc::String override = executableOverride();
    return override.isEmpty() ? rawExecutablePath() : override;
}

void TexFamilyOperation::execute()
{
    zkc::String executable = executablePath();
    auto arguments = this->arguments();
    bool logStdError = _tool == kToolDvipdfm || _tool == kToolDvips || _tool == kToolPs2pdf || _tool == kToolDvipdfmx;
    _exitStatus = runProcess(executable, arguments, logStdError);
    if (launchFailed()) {
        // A program that never ran has produced nothing to judge.
        outcome()->addCommandMessage(zkc::String::format("The program %@ could not be run.\n\n", executable));
        outcome()->setStatus(kTypesetOutcomeFailed);
    } else if (_exitStatus == 255) {
        outcome()->addCommandMessage("OS system command returned error.");
        outcome()->setStatus(kTypesetOutcomeFailed);
    } else {
        outcome()->setStatus(kTypesetOutcomeFinished);
    }
}

zkc::String TexFamilyOperation::workingDirectory()
{
    // makeindex too: under openout_any=r or p it refuses to write a path with
    // a dot folder such as the hidden intermediate folder, so it is handed
    // names relative to that folder.
    if (_tool == kToolBibtex || _tool == kToolBiber || _tool == kToolBibtex8 || _tool == kToolMakeindex) {
        auto job = lockedJob();
        return job ? job->intermediateDirectory() : zkc::String();
    }
    return ExternalTypesetOperation::workingDirectory();
}

std::map<zkc::String, zkc::String> TexFamilyOperation::environment()
{
    auto environment = ExternalTypesetOperation::environment();
    switch (_tool) {
    case kToolLatex:
    case kToolPdflatex:
    case kToolXelatex:
    case kToolMakeindex:
    case kToolPlatex:
    case kToolLualatex:
    case kToolXindy: addTexInputFolders(environment); break;
    case kToolBibtex:
    case kToolBiber:
    case kToolBibtex8: addBibInputFolders(environment); break;
    default: break;
    }
    adjustEnvironment(environment);
    return environment;
}

namespace texliveops {

void growSearchPath(std::map<zkc::String, zkc::String> &environment, const char *name,
                    const std::vector<zkc::String> &folders)
{
    // Unset, the variable starts empty: kpathsea puts each program's own
    // default path where the list has an empty entry (here its head), so
    // every program keeps its own folders in its own order, searched once.
    // kpsewhich's expanded path in its place gave pdflatex kpsewhich's
    // folders too, and a longer search for every file it opens.
    for (const auto &folder : folders) {
        zkc::String expanded = folder.hasPrefix("~/") ? folder.stringByExpandingTildeInPath() : folder;
        environment[name] = environment[name] + ":" + expanded + "//";
    }
}

std::vector<zkc::String> settingFolders(const zkc::String &setting, const zkc::String &extra)
{
    std::vector<zkc::String> folders;
    if (!setting.isEmpty())
        for (const auto &folder : splitPathList(setting))
            if (!folder.isEmpty())
                folders.push_back(folder);
    if (!extra.isEmpty())
        folders.push_back(extra);
    return folders;
}

zkc::String customFolder(bool bibliography)
{
    auto manager = FileSystemManager::shared();
    if (!manager)
        return zkc::String();
    auto result = bibliography ? manager->customBibtexIncludeDirectory() : manager->customTexIncludeDirectory();
    return std::get<1>(result);
}

} // namespace texliveops
using namespace texliveops;

void TexFamilyOperation::addTexInputFolders(std::map<zkc::String, zkc::String> &environment)
{
    growSearchPath(environment, "TEXINPUTS", settingFolders(Settings::shared().texinputsPath(), customFolder(false)));
}

void TexFamilyOperation::addBibInputFolders(std::map<zkc::String, zkc::String> &environment)
{
    zkc::String bibliographyFolder = customFolder(true);
    growSearchPath(environment, "BIBINPUTS", settingFolders(Settings::shared().bibinputsPath(), bibliographyFolder));
    growSearchPath(environment, "BSTINPUTS", settingFolders(Settings::shared().bstinputsPath(), bibliographyFolder));
}

std::vector<zkc::String> TexFamilyOperation::arguments()
{
    switch (_tool) {
    case kToolLatex:
    case kToolPdflatex:
    case kToolXelatex:
    case kToolPlatex:
    case kToolLualatex: return {"-file-line-error", "-interaction=nonstopmode", "-synctex=1"};
    case kToolMakeindex: return {"-q"};
    default: return {};
    }
}

// ----- LaTeX

void LatexOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    TexFamilyOperation::init(job);
    setTool(kToolLatex);
}

void PdflatexOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    LatexOperation::init(job);
    setTool(kToolPdflatex);
}

void LualatexOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    PdflatexOperation::init(job);
    setTool(kToolLualatex);
}

void XelatexOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    LatexOperation::init(job);
    setTool(kToolXelatex);
}

void PlatexOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    LatexOperation::init(job);
    setTool(kToolPlatex);
}

zkc::String LatexOperation::latexExecutablePath()
{
    auto active = distribution();
    return active ? active->pathForTool(tool()) : zkc::String();
}

zkc::String LatexOperation::plainTexExecutablePath()
{
    auto active = distribution();
    return active ? active->plainEnginePath("tex") : zkc::String();
}

zkc::String PdflatexOperation::plainTexExecutablePath()
{
    auto active = distribution();
    return active ? active->plainEnginePath("pdftex") : zkc::String();
}

zkc::String LualatexOperation::plainTexExecutablePath()
{
    auto active = distribution();
    return active ? active->plainEnginePath("luatex") : zkc::String();
}

zkc::String XelatexOperation::plainTexExecutablePath()
{
    auto active = distribution();
    return active ? active->plainEnginePath("xetex") : zkc::String();
}

zkc::String PlatexOperation::plainTexExecutablePath()
{
    auto active = distribution();
    return active ? active->plainEnginePath("ptex") : zkc::String();
}

zkc::String LatexOperation::rawExecutablePath()
{
    auto params = paramsOfJob(lockedJob());
    if (!params) {
        zkc::error("rawExecutablePath has nil configuration");
        return latexExecutablePath();
    }
    return params->format() == 2 ? plainTexExecutablePath() : latexExecutablePath();
}

std::vector<zkc::String> LatexOperation::arguments()
{
    auto arguments = TexFamilyOperation::arguments();
    auto job = lockedJob();
    if (!job)
        return arguments;
    auto params = paramsOfJob(job);
    if (params && params->shellEscape())
        arguments.push_back("-shell-escape");
    if (job->usesSeparateIntermediateDirectory())
        arguments.push_back("-output-directory=" + job->intermediateDirectory());
    arguments.push_back(fileNameArgument(job->typesetFilePath().lastPathComponent()));
    return arguments;
}

void LatexOperation::execute()
{
    TexFamilyOperation::execute();
    auto job = lockedJob();
    if (!job || outcome()->status() != kTypesetOutcomeFinished || !job->usesSeparateIntermediateDirectory())
        return;
    zkc::String source = job->intermediateDirectory().stringByAppendingPathComponent(job->jobName()) + ".out.ps";
    if (!zkc::isFileAtPath(source))
        return;
    zkc::String destination = job->typesetBasePath() + ".out.ps";
    if (zkc::fileExistsAtPath(destination))
        zkc::removeItemAtPath(destination);
    if (auto failure = zkc::copyPath(source, destination)) {
        outcome()->addCommandMessage(
            zkc::String::format("Failed to copy intermediate .out.ps file to the project home directory (%@).\n\n",
                                failure->description()));
        outcome()->setStatus(kTypesetOutcomeFailed);
    } else {
        outcome()->addCommandMessage("Intermediate .out.ps file copied to the project home directory.\n\n");
        outcome()->setStatus(kTypesetOutcomeFinished);
    }
}

std::vector<OperationInputFile> LatexOperation::inputFiles()
{
    std::vector<OperationInputFile> files;
    auto job = localJob();
    if (!job)
        return files;
    auto params = paramsOfJob(job);
    for (const auto &document : job->documents()) {
        if (!document)
            continue;
        zkc::String path = document->typesettablePath(job->workspace(), job->behaviour());
        files.push_back({path, kProjectSourceFile});
        if (isLatexSourceExtension(path.pathExtension())) {
            files.push_back({job->auxPathForSourceFile(path), kTypesetIntermediateFile});
            if (params && params->hasBibliographyRuns())
                files.push_back({job->bblPathForFile(path), kBibliographyFile});
        }
    }
    if (params)
        for (const auto &run : params->bibliographyRuns())
            if (run && !run->bibliographyName().isEmpty())
                files.push_back({job->bblPathForFile(run->bibliographyName()), kBibliographyFile});
    for (const auto &path : job->tocListFilePaths())
        files.push_back({path, kTypesetIntermediateFile});
    if (params && !params->indexerRuns().empty())
        for (const auto &path : job->indexOutputPaths())
            files.push_back({path, kIndexFile});
    return files;
}

std::vector<OperationOutputFile> LatexOperation::outputFiles()
{
    auto job = localJob();
    return job ? job->latexPassOutputFiles(isLatexSourceExtension) : std::vector<OperationOutputFile>();
}

std::set<zkc::String> LatexOperation::intermediateFiles()
{
    auto files = TypesetOperation::intermediateFiles();
    auto job = localJob();
    if (!job)
        return files;
    zkc::String base = job->typesetBasePath();
    files.insert(base + ".dvi");
    if (job->usesSeparateIntermediateDirectory())
        return files;
    for (const char *extension : {"log", "toc", "lot", "lof", "loa", "out"})
        files.insert(base.stringByAppendingPathExtension(extension));
    auto params = paramsOfJob(job);
    for (const auto &document : job->texDocuments()) {
        zkc::String path = document->typesettablePath(job->workspace(), job->behaviour());
        if (path.pathExtension().lowercaseString() == "tex") {
            zkc::String aux = job->auxPathForSourceFile(path);
            if (!aux.isEmpty())
                files.insert(aux);
        }
    }
    if (params && params->hasBibliographyRuns() && params->bibliographyEngine() == 3 && !job->bcfPath().isEmpty())
        files.insert(job->bcfPath());
    if (params)
        for (const auto &run : params->indexerRuns())
            if (isPlainFileName(run->infileExtension()))
                files.insert(base.stringByAppendingPathExtension(run->infileExtension()));
    files.insert(base.stringByAppendingPathExtension("synctex.gz"));
    files.insert(base.stringByAppendingPathExtension("out.ps"));
    return files;
}

// ----- conversions

void DviPdfOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    TexFamilyOperation::init(job);
    setTool(kToolDvipdfm);
    setOperationKind(kDviPdfOperation);
}

void DviPdfmxOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    DviPdfOperation::init(job);
    setTool(kToolDvipdfmx);
}

std::vector<zkc::String> DviPdfOperation::arguments()
{
    auto job = localJob();
    if (!job)
        return {};
    zkc::String dvi = job->inputPathForTool(tool());
    if (!job->usesSeparateIntermediateDirectory())
        return {dvi};
    return {"-o",
            job->intermediateDirectory().stringByAppendingPathComponent(
                job->result()->output()->path().lastPathComponent()),
            dvi};
}

void DviPsOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    TexFamilyOperation::init(job);
    setTool(kToolDvips);
    setOperationKind(kDviPsOperation);
}

std::vector<zkc::String> DviPsOperation::arguments()
{
    auto job = localJob();
    if (!job)
        return {};
    zkc::String dvi = job->inputPathForTool(kToolDvips);
    if (!job->usesSeparateIntermediateDirectory())
        return {dvi};
    return {"-o", job->intermediateDirectory().stringByAppendingPathComponent(job->jobName()) + ".ps", dvi};
}

void PsPdfOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    TexFamilyOperation::init(job);
    setTool(kToolPs2pdf);
    setOperationKind(kPsPdfOperation);
}

std::vector<zkc::String> PsPdfOperation::arguments()
{
    std::vector<zkc::String> arguments;
    auto job = localJob();
    if (!job)
        return arguments;
    auto active = distribution();
    if (active && active->ghostscriptAllowsTransparency())
        arguments.push_back("-dALLOWPSTRANSPARENCY");
    arguments.push_back(job->inputPathForTool(kToolPs2pdf));
    if (job->usesSeparateIntermediateDirectory())
        arguments.push_back(job->intermediateDirectory().stringByAppendingPathComponent(job->jobName()) + ".pdf");
    return arguments;
}

// ----- ConTeXt

void ConTeXtOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    TexFamilyOperation::init(job);
    setTool(kToolTexexec);
}

std::vector<zkc::String> ConTeXtOperation::arguments()
{
    auto job = localJob();
    if (!job)
        return {};
    return {job->inputPathForTool(kToolTexexec)};
}

std::set<zkc::String> ConTeXtOperation::intermediateFiles()
{
    std::set<zkc::String> files;
    auto job = lockedJob();
    if (!job)
        return files;
    zkc::String base = job->typesetBasePath();
    for (const char *extension : {"log", "tmp", "tui", "tuo"})
        files.insert(base.stringByAppendingPathExtension(extension));
    files.insert(base + "-mpgraph.mp");
    return files;
}

// ----- R weave

void UnweaveOperationForRWovenLatex::init(const std::shared_ptr<TypesetJob> &job)
{
    ExternalTypesetOperation::init(job);
    setOperationKind(kPreTypesetOperation);
}

zkc::String UnweaveOperationForRWovenLatex::displayName() const
{
    auto params = paramsOfJob(lockedJob());
    int64_t flavour = params ? params->wovenRFlavour() : 0;
    return flavour == 2 ? "r/knitr" : flavour == 1 ? "r/sweave" : "r";
}

std::vector<zkc::String> UnweaveOperationForRWovenLatex::arguments() const
{
    auto job = lockedJob();
    if (!job)
        return {};
    auto params = paramsOfJob(job);
    zkc::String name = rStringLiteral(job->rootDocumentPath().lastPathComponent());
    if (params && params->wovenRFlavour() == 2)
        return {"-e", "library(knitr); knit(" + name + ")"};
    return {"-e", "Sweave(" + name + ")"};
}

void UnweaveOperationForRWovenLatex::execute()
{
    auto active = distribution();
    zkc::String r = active ? active->pathForTool(kToolR) : zkc::String();
    if (r.isEmpty()) {
        outcome()->addCommandMessage("R not installed. Please see https://www.r-project.org for more information.");
        outcome()->setStatus(kTypesetOutcomeFailed);
        return;
    }
    int status = runProcess(r, arguments(), false);
    if (launchFailed() || status == 255) {
        outcome()->addCommandMessage("R returned with an error.");
        outcome()->setStatus(kTypesetOutcomeFailed);
    } else {
        outcome()->setStatus(kTypesetOutcomeFinished);
    }
}

std::set<zkc::String> UnweaveOperationForRWovenLatex::intermediateFiles()
{
    auto files = TypesetOperation::intermediateFiles();
    auto job = localJob();
    if (!job)
        return files;
    for (const auto &document : job->documents()) {
        if (!document)
            continue;
        zkc::String path = document->typesettablePath(job->workspace(), job->behaviour());
        zkc::String extension = path.pathExtension().lowercaseString();
        zkc::String woven;
        if (extension == "tex") {
            woven = path;
        } else if (extension == "rnw") {
            woven = path.stringByDeletingPathExtension().stringByAppendingPathExtension("tex");
            files.insert(woven);
        }
        if (!woven.isEmpty() && !job->usesSeparateIntermediateDirectory()) {
            zkc::String aux = job->auxPathForSourceFile(path);
            if (!aux.isEmpty())
                files.insert(aux);
        }
    }
    return files;
}

// ----- bibliographies

void BibliographyOperation::initWithRun(const std::shared_ptr<TypesetJob> &job,
                                        const std::shared_ptr<BibliographyRun> &run)
{
    TexFamilyOperation::init(job);
    setOperationKind(kBibliographyOperation);
    _basePath = zkc::String();
    _run = run;
}

zkc::String BibliographyOperation::displayName() const
{
    return zkc::String::format("%@ for bib '%@'", typesetToolName(tool()),
                               _run ? _run->bibliographyName() : zkc::String());
}

zkc::String BibliographyOperation::basePath()
{
    if (_basePath.isEmpty()) {
        auto job = lockedJob();
        if (!job)
            return zkc::String();
        zkc::String name = _run ? _run->bibliographyName() : zkc::String();
        _basePath = job->intermediateDirectory().stringByAppendingPathComponent(name.isEmpty() ? job->jobName() : name);
    }
    return _basePath;
}

zkc::String BibliographyOperation::controlFilePath()
{
    return basePath().stringByAppendingPathExtension("aux");
}

zkc::String BibliographyOperation::logFilePath()
{
    return basePath().stringByAppendingPathExtension("blg");
}

bool BibliographyOperation::controlFileExists()
{
    return zkc::isFileAtPath(controlFilePath());
}

bool BibliographyOperation::prepare()
{
    zkc::String name = _run ? _run->bibliographyName() : zkc::String();
    if (!name.isEmpty() && !isPlainFileName(name)) {
        addManagerMessage(zkc::String::format("The bibliography name '%@' is not a plain file name; %@ was not run.",
                                              name, typesetToolName(tool())));
        outcome()->setStatus(kTypesetOutcomeFailed);
        return false;
    }
    return TexFamilyOperation::prepare();
}

void BibliographyOperation::execute()
{
    zkc::String bbl = bblPath();
    TexFamilyOperation::execute();
    if (outcome()->status() == kTypesetOutcomeFinished && !zkc::isFileAtPath(bbl)) {
        outcome()->addCommandMessage(zkc::String::format("%@ wrote no bibliography (%@).\n\n", typesetToolName(tool()),
                                                         bbl.lastPathComponent()));
        outcome()->setStatus(kTypesetOutcomeFailed);
    }
}

std::set<zkc::String> BibliographyOperation::intermediateFiles()
{
    auto files = TypesetOperation::intermediateFiles();
    auto job = lockedJob();
    if (!job || job->usesSeparateIntermediateDirectory())
        return files;
    zkc::String base = basePath();
    files.insert(base.stringByAppendingPathExtension("aux"));
    files.insert(base.stringByAppendingPathExtension("bbl"));
    files.insert(logFilePath());
    files.insert(base + "-blx.bib");
    files.insert(base + ".run.xml");
    return files;
}

void BibtexOperation::initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run)
{
    BibliographyOperation::initWithRun(job, run);
    setTool(kToolBibtex);
}

void Bibtex8Operation::initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run)
{
    BibtexOperation::initWithRun(job, run);
    setTool(kToolBibtex8);
}

std::vector<zkc::String> BibtexOperation::arguments()
{
    // Relative to the folder BibTeX runs in: under openout_any=p BibTeX
    // refuses to write its log beside an auxiliary file named by full path.
    return {fileNameArgument(controlFilePath().lastPathComponent())};
}

std::vector<zkc::String> Bibtex8Operation::arguments()
{
    auto job = lockedJob();
    return {"--wolfgang", fileNameArgument(job ? job->jobName() : zkc::String())};
}

std::vector<OperationInputFile> BibtexOperation::sourceFiles()
{
    std::vector<OperationInputFile> files;
    auto text = readTextFile(controlFilePath());
    if (!text)
        return files;
    auto job = lockedJob();
    if (!job)
        return files;
    // Named from the folder BibTeX runs in, or, before the repair of a hidden
    // folder's file, from the source folder.
    std::vector<zkc::String> folders{job->intermediateDirectory(), job->workingDirectory()};
    // Then from the BibTeX folders BIBINPUTS and BSTINPUTS name.
    for (auto [command, extension] : {std::pair<const char *, const char *>{"bibdata", "bib"},
                                      std::pair<const char *, const char *>{"bibstyle", "bst"}})
        for (const auto &item : commandItems(text->first, command)) {
            zkc::String found;
            for (const auto &folder : folders) {
                zkc::String path = resolvedItem(folder, item, extension);
                if (zkc::isFileAtPath(path)) {
                    found = path;
                    break;
                }
            }
            if (found.isEmpty())
                found = findInBibliographySearchFolders(item, extension);
            if (!found.isEmpty())
                files.push_back({found, kProjectSourceFile});
        }
    return files;
}

std::vector<OperationInputFile> BibtexOperation::inputFiles()
{
    std::vector<OperationInputFile> files{{controlFilePath(), kTypesetIntermediateFile}};
    for (const auto &file : sourceFiles())
        files.push_back(file);
    return files;
}

std::vector<OperationOutputFile> BibtexOperation::outputFiles()
{
    return {{bblPath(), {0}}};
}

zkc::String BibtexOperation::repairAuxText(const zkc::String &text, const zkc::String &sourceFolder)
{
    zkc::String repaired = text;
    for (auto [pattern, extension] : {std::pair<const char *, const char *>{"\\\\bibdata\\{(.*)\\}", "bib"},
                                      std::pair<const char *, const char *>{"\\\\bibstyle\\{(.*)\\}", "bst"}}) {
        auto match = zkc::regexMatchRanges(repaired, pattern);
        if (match.size() < 2)
            continue;
        zkc::String joined;
        bool first = true;
        for (auto item : substringOf(repaired, match[1]).componentsSeparatedByString(",")) {
            item.trimWhitespaceAndNewlines();
            zkc::String path = sourceFolder.stringByAppendingPathComponent(item);
            if (path.pathExtension().lowercaseString() != extension)
                path = path.stringByAppendingPathExtension(extension);
            zkc::String replaced = zkc::fileExistsAtPath(path) ? "../" + item : item;
            joined = first ? replaced : joined + "," + replaced;
            first = false;
        }
        repaired = repaired.stringByReplacingRange(match[1], joined);
    }
    return repaired;
}

bool BibtexOperation::prepare()
{
    if (!BibliographyOperation::prepare())
        return false;
    auto job = localJob();
    if (!job || !job->usesSeparateIntermediateDirectory())
        return true;
    std::vector<zkc::String> auxFiles;
    auto run = bibliographyRun();
    if (!run || run->bibliographyName().isEmpty()) {
        for (const auto &document : job->texDocuments()) {
            zkc::String path = document->typesettablePath(job->workspace(), job->behaviour());
            if (path.pathExtension().lowercaseString() != "tex")
                continue;
            zkc::String aux = job->auxPathForSourceFile(path);
            if (!aux.isEmpty())
                auxFiles.push_back(aux);
        }
    } else {
        auxFiles.push_back(controlFilePath());
    }
    for (const auto &aux : auxFiles) {
        auto text = readTextFile(aux);
        if (!text)
            continue;
        zkc::String repaired = repairAuxText(text->first, job->workingDirectory());
        if (repaired != text->first)
            writeTextFile(aux, repaired, text->second);
    }
    return true;
}

void BiberOperation::initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run)
{
    BibliographyOperation::initWithRun(job, run);
    setTool(kToolBiber);
}

zkc::String BiberOperation::controlFilePath()
{
    return basePath().stringByAppendingPathExtension("bcf");
}

std::vector<zkc::String> BiberOperation::arguments()
{
    auto job = lockedJob();
    zkc::String name = job ? job->jobName().stringByAppendingPathExtension("bcf") : zkc::String();
    return {fileNameArgument(name)};
}

std::vector<OperationInputFile> BiberOperation::sourceFiles()
{
    std::vector<OperationInputFile> files;
    auto text = readTextFile(controlFilePath());
    if (!text)
        return files;
    auto job = lockedJob();
    if (!job)
        return files;
    std::vector<zkc::String> folders{job->intermediateDirectory(), job->workingDirectory()};
    for (const auto &line : text->first.componentsSeparatedByString("\n")) {
        std::string bytes = line.stdString();
        size_t open = bytes.find("<bcf:datasource");
        size_t close = bytes.find("</bcf:datasource>");
        if (open == std::string::npos || close == std::string::npos)
            continue;
        size_t angle = bytes.find('>', open);
        if (angle == std::string::npos || angle > close)
            continue;
        zkc::String source(bytes.substr(angle + 1, close - angle - 1));
        if (source.isEmpty())
            continue;
        for (const auto &folder : folders) {
            zkc::String path = (source.isAbsolutePath() ? source : folder.stringByAppendingPathComponent(source))
                                   .stringByStandardizingPath();
            if (zkc::isFileAtPath(path)) {
                files.push_back({path, kProjectSourceFile});
                break;
            }
        }
    }
    return files;
}

std::vector<OperationInputFile> BiberOperation::inputFiles()
{
    std::vector<OperationInputFile> files{{controlFilePath(), kTypesetIntermediateFile}};
    for (const auto &file : sourceFiles())
        files.push_back(file);
    return files;
}

std::vector<OperationOutputFile> BiberOperation::outputFiles()
{
    return {{bblPath(), {0}}};
}

std::set<zkc::String> BiberOperation::intermediateFiles()
{
    auto files = BibliographyOperation::intermediateFiles();
    auto job = lockedJob();
    if (!job || job->usesSeparateIntermediateDirectory())
        return files;
    files.insert(controlFilePath());
    files.insert(basePath().stringByAppendingPathExtension("rng"));
    return files;
}

zkc::String BiberOperation::fixBcfFile(const zkc::String &text, const zkc::String &quote,
                                       const zkc::String &sourceFolder)
{
    std::vector<std::string> lines;
    std::string bytes = text.stdString();
    size_t start = 0;
    while (true) {
        size_t end = bytes.find('\n', start);
        lines.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string &line = *it;
        size_t open = line.find("<bcf:datasource");
        if (open == std::string::npos)
            continue;
        size_t close = line.find("</bcf:datasource>", open);
        if (close == std::string::npos) {
            zkc::error("BiberOperation::fixBcfFile(): unable to find close data source in line '", zkc::String(line),
                       "'");
            continue;
        }
        size_t angle = line.find('>', open);
        if (angle == std::string::npos || angle > close) {
            zkc::error("BiberOperation::fixBcfFile(): unable to find closing angle quote in line '", zkc::String(line),
                       "'");
            continue;
        }
        std::string source = line.substr(angle + 1, close - angle - 1);
        if (source.empty() || source[0] == '/')
            continue;
        zkc::String path = sourceFolder.stringByAppendingPathComponent(zkc::String(source));
        if (zkc::fileExistsAtPath(path))
            line.replace(angle + 1, close - angle - 1, (quote + path + quote).stdString());
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    return zkc::String(joined);
}

bool BiberOperation::isDeletableBiberCache(const zkc::String &folder, const zkc::String &temporaryFolder)
{
    if (!folder.isAbsolutePath() || folder.stringByStandardizingPath() != folder)
        return false;
    zkc::String parent = folder.stringByDeletingLastPathComponent();
    return folder.lastPathComponent().hasPrefix("cache-") && parent.lastPathComponent().hasPrefix("par-") &&
           parent.stringByDeletingLastPathComponent() == temporaryFolder && isRealFolder(parent) &&
           isRealFolder(folder);
}

bool BiberOperation::prepare()
{
    if (!BibliographyOperation::prepare())
        return false;
    // A damaged cache of a packed biber makes every run fail: one question to
    // biber per distribution, and only its own cache folder is ever removed.
    auto manager = operationsDistributionManager();
    zkc::String cache = manager ? manager->biberCacheFolder() : zkc::String();
    if (!cache.isEmpty() && !zkc::fileExistsAtPath(cache + "/inc/lib/Biber/LaTeX/recode_data.xml") &&
        isDeletableBiberCache(cache, temporaryFolder()))
        zkc::removeItemAtPath(cache);

    auto job = localJob();
    if (!job || !job->usesSeparateIntermediateDirectory())
        return true;
    auto text = readTextFile(job->bcfPath());
    if (!text)
        return true;
    // Debian's biber takes quoted paths literally: absolute paths go unquoted.
    zkc::String repaired = fixBcfFile(text->first, zkc::String(), job->workingDirectory());
    if (repaired != text->first)
        writeTextFile(job->bcfPath(), repaired, text->second);
    return true;
}

// ----- indexes

std::pair<std::map<zkc::String, std::vector<zkc::String>>, zkc::String> splitIndexEntries(const zkc::String &text)
{
    std::map<zkc::String, std::vector<zkc::String>> lists;
    const std::string opening = "\\indexentry[";
    for (const auto &line : text.componentsSeparatedByString("\n")) {
        std::string bytes = line.stdString();
        if (bytes.empty())
            continue;
        size_t at = bytes.find(opening);
        size_t close = at == std::string::npos ? std::string::npos : bytes.find(']', at + opening.size());
        if (at == std::string::npos || close == std::string::npos) {
            lists["idx"].push_back(line);
            continue;
        }
        std::string name = bytes.substr(at + opening.size(), close - at - opening.size());
        if (!name.empty() && !isPlainFileName(zkc::String(name)))
            return {{}, zkc::String::format("The sub-index name '%@' is not a plain file name.", zkc::String(name))};
        bytes.replace(at, close + 1 - at, "\\indexentry");
        lists[zkc::String(name)].push_back(zkc::String(bytes));
    }
    return {lists, zkc::String()};
}

void IndexingOperation::initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<IndexerRun> &run)
{
    TexFamilyOperation::init(job);
    setOperationKind(kIndicesOperation);
    _basePath = zkc::String();
    _run = run;
}

zkc::String IndexingOperation::basePath()
{
    if (_basePath.isEmpty()) {
        auto job = lockedJob();
        if (!job)
            return zkc::String();
        _basePath = job->intermediateDirectory().stringByAppendingPathComponent(job->jobName());
        auto params = paramsOfJob(job);
        if (params && params->hasSubIndices() && _run)
            _basePath =
                _basePath + "-" + (_run->subIndexIdentifier().isEmpty() ? job->jobName() : _run->subIndexIdentifier());
    }
    return _basePath;
}

zkc::String IndexingOperation::auxPath()
{
    return basePath().stringByAppendingPathExtension("aux");
}
zkc::String IndexingOperation::inputPath()
{
    return _run ? basePath().stringByAppendingPathExtension(_run->infileExtension()) : zkc::String();
}
zkc::String IndexingOperation::outputPath()
{
    return _run ? basePath().stringByAppendingPathExtension(_run->outfileExtension()) : zkc::String();
}
zkc::String IndexingOperation::logPath()
{
    return _run ? basePath().stringByAppendingPathExtension(_run->logExtension()) : zkc::String();
}

bool IndexingOperation::controlFileExists()
{
    return _run && zkc::isFileAtPath(inputPath());
}

zkc::String IndexingOperation::orderingWord() const
{
    auto params = paramsOfJob(lockedJob());
    int64_t ordering = params ? params->indexOrdering() : 1;
    return ordering == 2 ? "letter" : ordering == 3 ? "german" : "word";
}

zkc::String IndexingOperation::preprocessIndexInput()
{
    auto job = lockedJob();
    if (!job || !_run)
        return "No index run.";
    if (job->indexInputPreprocessed())
        return zkc::String();
    auto params = paramsOfJob(job);
    if (!params || !params->hasSubIndices())
        return zkc::String();
    zkc::String unsplit = job->intermediateDirectory()
                              .stringByAppendingPathComponent(job->jobName())
                              .stringByAppendingPathExtension(_run->infileExtension());
    if (!zkc::fileExistsAtPath(unsplit)) {
        job->setIndexInputPreprocessed(true);
        return zkc::String();
    }
    auto text = readTextFile(unsplit);
    if (!text)
        return "Failed to read the idx file to create split indices: " + unsplit;
    auto [lists, problem] = splitIndexEntries(text->first);
    if (!problem.isEmpty())
        return problem;
    for (const auto &[name, lines] : lists) {
        zkc::String joined;
        for (const auto &line : lines)
            joined = joined + line + "\n";
        zkc::String target = unsplit.stringByDeletingPathExtension() + "-" + name + ".idx";
        auto data = zkc::dataInEncoding(joined, text->second);
        if (!data)
            return "MakeindexOperation::preprocessIndexInput: Unable to create data from string";
        if (zkc::writeDataAtomically(data, target))
            return "MakeindexOperation::preprocessIndexInput: Failed to write the subindex idx file: ";
    }
    job->setIndexInputPreprocessed(true);
    return zkc::String();
}

bool IndexingOperation::prepare()
{
    if (!_run) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return false;
    }
    for (const auto &[what, value] :
         {std::pair<const char *, zkc::String>{"sub-index name", _run->subIndexIdentifier()},
          std::pair<const char *, zkc::String>{"index input extension", _run->infileExtension()},
          std::pair<const char *, zkc::String>{"index output extension", _run->outfileExtension()},
          std::pair<const char *, zkc::String>{"index log extension", _run->logExtension()}}) {
        bool mayBeEmpty = std::string(what) == "sub-index name";
        if ((value.isEmpty() && !mayBeEmpty) || (!value.isEmpty() && !isPlainFileName(value))) {
            addManagerMessage(zkc::String::format("The %@ '%@' is not a plain file name; %@ was not run.",
                                                  zkc::String(what), value, typesetToolName(tool())));
            outcome()->setStatus(kTypesetOutcomeFailed);
            return false;
        }
    }
    zkc::String problem = preprocessIndexInput();
    if (!problem.isEmpty()) {
        addManagerMessage(problem);
        outcome()->setStatus(kTypesetOutcomeFailed);
        return false;
    }
    return true;
}

void IndexingOperation::execute()
{
    if (!zkc::isFileAtPath(inputPath())) {
        outcome()->addCommandMessage(
            LocalisationManager::shared().localisedString(
                "skippingMakeindex", "No index file (.idx) generated during typeset -- Skipping makeindex...") +
            "\n\n\n");
        // Nothing ran and nothing failed.
        outcome()->setStatus(kTypesetOutcomeFinished);
        return;
    }
    TexFamilyOperation::execute();
}

void MakeindexOperation::initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<IndexerRun> &run)
{
    IndexingOperation::initWithRun(job, run);
    setTool(kToolMakeindex);
}

zkc::String MakeindexOperation::displayName() const
{
    auto run = indexerRun();
    auto params = paramsOfJob(lockedJob());
    zkc::String note;
    if (params && params->hasSubIndices() && run)
        note = "/uses splitindex with name='" + run->subIndexIdentifier() + "'";
    return zkc::String::format("%@ (%@/%@/ordering=%@%@)", typesetToolName(tool()),
                               run ? run->infileExtension() : zkc::String(),
                               run ? run->outfileExtension() : zkc::String(), orderingWord(), note);
}

std::vector<zkc::String> MakeindexOperation::arguments()
{
    auto run = indexerRun();
    auto job = lockedJob();
    if (!run || !job) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return {};
    }
    auto arguments = TexFamilyOperation::arguments();
    auto params = paramsOfJob(job);
    int64_t ordering = params ? params->indexOrdering() : 1;
    if (ordering == 2)
        arguments.push_back("-l");
    else if (ordering == 3)
        arguments.push_back("-g");
    if (run->usesLocalStylesheet()) {
        zkc::String style = job->intermediateDirectory()
                                .stringByAppendingPathComponent(job->jobName())
                                .stringByAppendingPathExtension("ist");
        if (zkc::fileExistsAtPath(style)) {
            arguments.push_back("-s");
            arguments.push_back(fileNameArgument(style.lastPathComponent()));
        }
    } else if (!run->stylesheet().isEmpty()) {
        arguments.push_back("-s");
        arguments.push_back(fileNameArgument(run->stylesheet()));
    }
    for (const auto &argument :
         {zkc::String("-o"), fileNameArgument(outputPath().lastPathComponent()), zkc::String("-t"),
          fileNameArgument(logPath().lastPathComponent()), fileNameArgument(inputPath().lastPathComponent())})
        arguments.push_back(argument);
    return arguments;
}

void MakeindexOperation::adjustEnvironment(std::map<zkc::String, zkc::String> &environment)
{
    environment["openout_any"] = "r";
    // Style files of the project stay findable from the folder makeindex runs in.
    if (auto job = lockedJob()) {
        zkc::String old = environment["INDEXSTYLE"];
        environment["INDEXSTYLE"] = job->workingDirectory() + ":" + old;
    }
}

std::vector<OperationInputFile> MakeindexOperation::inputFiles()
{
    std::vector<OperationInputFile> files;
    auto job = lockedJob();
    auto run = indexerRun();
    if (!job || !run)
        return files;
    auto params = paramsOfJob(job);
    if (params && params->hasSubIndices())
        files.push_back({job->intermediateDirectory()
                             .stringByAppendingPathComponent(job->jobName())
                             .stringByAppendingPathExtension(run->infileExtension()),
                         kTypesetIntermediateFile});
    files.push_back({inputPath(), kTypesetIntermediateFile});
    return files;
}

std::vector<OperationOutputFile> MakeindexOperation::outputFiles()
{
    return {{outputPath(), {0}}};
}

std::set<zkc::String> MakeindexOperation::intermediateFiles()
{
    auto files = TypesetOperation::intermediateFiles();
    auto job = lockedJob();
    if (!job || job->usesSeparateIntermediateDirectory() || !indexerRun())
        return files;
    for (const auto &path : {logPath(), outputPath(), inputPath()})
        files.insert(path);
    zkc::String base = job->typesetBasePath();
    files.insert(base.stringByAppendingPathExtension("glsdefs"));
    files.insert(base.stringByAppendingPathExtension("ist"));
    return files;
}

void XindyOperation::initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<IndexerRun> &run)
{
    IndexingOperation::initWithRun(job, run);
    setTool(kToolXindy);
}

zkc::String XindyOperation::displayName() const
{
    auto run = indexerRun();
    return zkc::String::format("%@ (%@/%@/%@ ordering)", typesetToolName(tool()),
                               run ? run->infileExtension() : zkc::String(),
                               run ? run->outfileExtension() : zkc::String(), orderingWord());
}

void XindyOperation::adjustEnvironment(std::map<zkc::String, zkc::String> &environment)
{
    environment["openout_any"] = "r";
}

std::vector<zkc::String> XindyOperation::arguments()
{
    auto run = indexerRun();
    auto job = lockedJob();
    if (!run || !job) {
        outcome()->setStatus(kTypesetOutcomeFailed);
        return {};
    }
    std::vector<zkc::String> arguments = TexFamilyOperation::arguments();
    zkc::String style, language, codepage;
    if (zkc::fileExistsAtPath(auxPath())) {
        auto text = readTextFile(auxPath());
        if (!text) {
            zkc::error("Failed to read the idx file to create split indices: ", auxPath());
            return {};
        }
        bool styleFound = false, languageFound = false, codepageFound = false;
        for (const auto &line : text->first.componentsSeparatedByString("\n")) {
            if (!styleFound) {
                auto match = zkc::regexMatchRanges(line, "\\\\@istfilename\\{(.*)\\.xdy\\}");
                if (match.size() >= 2) {
                    style = substringOf(line, match[1]);
                    styleFound = true;
                }
            }
            if (!languageFound) {
                auto match = zkc::regexMatchRanges(line, "\\\\@xdylanguage\\s*\\{(.+)\\}\\{(.*)\\}");
                if (match.size() >= 3) {
                    language = substringOf(line, match[2]);
                    languageFound = true;
                }
            }
            if (!codepageFound) {
                auto match = zkc::regexMatchRanges(line, "\\\\@gls@codepage\\s*\\{(.+)\\}\\{(.*)\\}");
                if (match.size() >= 3) {
                    codepage = substringOf(line, match[2]);
                    if (codepage.isEmpty())
                        codepage = "utf8";
                    codepageFound = true;
                    arguments.push_back("-C");
                    arguments.push_back(fileNameArgument(codepage));
                }
            }
        }
    }
    auto params = paramsOfJob(job);
    if (!style.isEmpty()) {
        for (const auto &argument :
             {zkc::String("-I"), zkc::String("xindy"), zkc::String("-M"),
              job->intermediateDirectory().stringByAppendingPathComponent(style.stringByDeletingPathExtension())})
            arguments.push_back(argument);
    } else {
        arguments.push_back("-M");
        arguments.push_back("texindy");
    }
    // A project without a language or code page of its own leaves them to
    // xindy's defaults rather than passing it an empty one.
    if (language.isEmpty() && params)
        language = params->xindyLanguage();
    if (!language.isEmpty()) {
        arguments.push_back("-L");
        arguments.push_back(fileNameArgument(language));
    }
    if (codepage.isEmpty() && params)
        codepage = params->xindyCodepage();
    if (!codepage.isEmpty()) {
        arguments.push_back("-C");
        arguments.push_back(fileNameArgument(codepage));
    }
    for (const auto &argument : {zkc::String("-o"), outputPath(), zkc::String("-t"), logPath(), inputPath()})
        arguments.push_back(argument);
    return arguments;
}

std::vector<OperationInputFile> XindyOperation::inputFiles()
{
    if (!indexerRun())
        return {};
    return {{inputPath(), kTypesetIntermediateFile}};
}

std::vector<OperationOutputFile> XindyOperation::outputFiles()
{
    return {{outputPath(), {0}}};
}

std::set<zkc::String> XindyOperation::intermediateFiles()
{
    auto files = TypesetOperation::intermediateFiles();
    auto job = lockedJob();
    if (!job || job->usesSeparateIntermediateDirectory() || !indexerRun())
        return files;
    for (const auto &path : {logPath(), outputPath(), inputPath()})
        files.insert(path);
    files.insert(basePath().stringByAppendingPathExtension("glsdefs"));
    files.insert(basePath().stringByAppendingPathExtension("xdy"));
    return files;
}

// ----- build scripts

void CustomTypesetOperation::init(const std::shared_ptr<TypesetJob> &job)
{
    ExternalTypesetOperation::init(job);
    setOperationKind(kCustomOperation);
}

std::map<zkc::String, zkc::String> CustomTypesetOperation::environment()
{
    auto environment = ExternalTypesetOperation::environment();
    auto job = lockedJob();
    environment["MARQEL_ROOTFILE"] = job ? job->typesetFilePath() : zkc::String();
    environment["MARQEL_ROOTFILE_NO_EXT"] = job ? job->typesetBasePath() : zkc::String();
    environment["MARQEL_TEMPDIR"] = hiddenTemporaryFolderName();
    growSearchPath(environment, "TEXINPUTS", settingFolders(Settings::shared().texinputsPath(), customFolder(false)));
    zkc::String bibliographyFolder = customFolder(true);
    growSearchPath(environment, "BIBINPUTS", settingFolders(Settings::shared().bibinputsPath(), bibliographyFolder));
    growSearchPath(environment, "BSTINPUTS", settingFolders(Settings::shared().bstinputsPath(), bibliographyFolder));
    environment["openout_any"] = "r";
    return environment;
}

bool CustomTypesetOperation::prepare()
{
    auto job = localJob();
    auto params = paramsOfJob(job);
    if (!job || !params)
        return false;
    zkc::String name = params->buildScript();
    zkc::String refusal;
    if (job->usesLocalBuildScript()) {
        _script = job->buildScriptPath();
        if (UserPermissionManager::shared().policyState(kLocalBuildScriptAutoSensePolicy) != kPolicyAllowed)
            refusal = "The project's own build script was not run: running it has not been allowed.";
        else if (_script.isEmpty())
            refusal = "The project's own build script does not exist.";
    } else if (!isPlainFileName(name) || name.hasPrefix(".")) {
        refusal =
            zkc::String::format("The build script name '%@' does not name a file of the build scripts folder.", name);
    } else {
        _script = job->buildScriptPath();
        if (!zkc::isFileAtPath(_script))
            refusal = zkc::String::format("The build script %@ does not exist.", _script);
    }
    if (!refusal.isEmpty()) {
        outcome()->addCommandMessage(refusal + "\n\n");
        addManagerMessage(refusal);
        outcome()->setStatus(kTypesetOutcomeFailed);
        return false;
    }
    return true;
}

namespace {
std::atomic<double> givenBuildScriptTimeLimit{1800};
}

double buildScriptTimeLimit()
{
    return givenBuildScriptTimeLimit.load();
}

void setBuildScriptTimeLimit(double seconds)
{
    givenBuildScriptTimeLimit = seconds;
}

void CustomTypesetOperation::execute()
{
    double limit = buildScriptTimeLimit();
    task()->timeoutSeconds = limit;
    int status = runProcess("/bin/bash", {_script}, false);
    auto container = task()->platformContainer;
    bool timedOut = container && container->task && container->task->timedOut();
    zkc::String failure;
    if (timedOut) {
        failure = zkc::String::format("The build script %@ did not finish within %i seconds and was stopped.",
                                      _script.lastPathComponent(), (int)limit);
    } else if (launchFailed()) {
        failure = zkc::String::format("The build script %@ could not be started.", _script.lastPathComponent());
    } else if (status != 0) {
        // A script that fails has made no PDF to trust, whatever it left.
        failure =
            zkc::String::format("The build script %@ failed (exit status %i).", _script.lastPathComponent(), status);
    }
    if (failure.isEmpty()) {
        outcome()->setStatus(kTypesetOutcomeFinished);
        return;
    }
    outcome()->addCommandMessage(failure + "\n\n");
    addManagerMessage(failure);
    if (auto job = localJob()) {
        job->result()->log()->addIssue({MarqelTypesetIssue::make(kTypesetIssueError, failure, -1, -1, _script)});
    }
    outcome()->setStatus(kTypesetOutcomeFailed);
}

// ----- the BibTeX folders

std::vector<zkc::String> bibliographySearchFolders(bool styles)
{
    std::vector<zkc::String> folders;
    zkc::String setting = styles ? Settings::shared().bstinputsPath() : Settings::shared().bibinputsPath();
    for (auto folder : settingFolders(setting, customFolder(true))) {
        folder.trimWhitespaceAndNewlines();
        if (!folder.isEmpty())
            folders.push_back(folder.hasPrefix("~/") ? folder.stringByExpandingTildeInPath() : folder);
    }
    return folders;
}

zkc::String findInBibliographySearchFolders(const zkc::String &name, const zkc::String &extension)
{
    namespace fs = std::filesystem;
    if (name.isEmpty() || name.isAbsolutePath())
        return zkc::String();
    zkc::String file =
        name.pathExtension().lowercaseString() == extension ? name : name.stringByAppendingPathExtension(extension);
    std::vector<zkc::String> folders = bibliographySearchFolders(extension == "bst");
    std::error_code failed;
    for (const auto &folder : folders) {
        fs::path candidate = fs::path(folder.stdString()) / file.stdString();
        if (fs::is_regular_file(candidate, failed))
            return zkc::String(candidate.lexically_normal().string());
    }
    // The folders below, a bounded walk of each: a folder of many thousand
    // entries is not read whole on every typeset.
    const size_t limit = 20000;
    std::set<std::string> seen;
    for (const auto &folder : folders) {
        if (!seen.insert(folder.stdString()).second)
            continue;
        size_t visited = 0;
        failed.clear();
        fs::recursive_directory_iterator walk(folder.stdString(), fs::directory_options::skip_permission_denied,
                                              failed),
            end;
        for (; !failed && walk != end && visited < limit; walk.increment(failed), ++visited) {
            if (walk.depth() >= 8)
                walk.disable_recursion_pending();
            if (!walk->is_directory(failed) || walk->is_symlink(failed))
                continue;
            fs::path candidate = walk->path() / file.stdString();
            if (fs::is_regular_file(candidate, failed))
                return zkc::String(candidate.lexically_normal().string());
        }
    }
    return zkc::String();
}

} // namespace qd
