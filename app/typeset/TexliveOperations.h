#pragma once

#include "app/typeset/TypesetOperation.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qd {

class BibliographyRun;
class IndexerRun;
class LocalTypesetJob;
class SystemTask;
class TexliveDistribution;
class TexliveDistributionManager;

// The distribution manager the operations ask; the process-wide one unless
// one is set (tests point the operations at fake distributions).
std::shared_ptr<TexliveDistributionManager> operationsDistributionManager();
void setOperationsDistributionManager(const std::shared_ptr<TexliveDistributionManager> &manager);

// A name taken from a document (a bibliography, a sub-index, an extension)
// that may serve as a file name: not empty, no "/", not "." or "..", no
// control characters.
bool isPlainFileName(const zkc::String &name);
// The text as an R string literal in single quotes, every quote, backslash
// and control character escaped: R reads back exactly the text.
zkc::String rStringLiteral(const zkc::String &text);
// A file name handed to a program as an argument: "./" before a name that
// the program would otherwise take for an option ("-", "&", "*").
zkc::String fileNameArgument(const zkc::String &name);
// PATH for a tool: the distribution's folder first, then the old value and
// the usual program folders, with empty and relative elements left out (they
// would stand for the folder the tool runs in).
zkc::String toolSearchPath(const zkc::String &distributionFolder, const zkc::String &oldPath);

// A step that runs a program as a child process: its environment, working
// folder and command line, its output and exit status into the outcome.
class ExternalTypesetOperation : public TypesetOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    void cancel() override;

    virtual zkc::String executableOverride() const { return zkc::String(); }
    virtual std::map<zkc::String, zkc::String> environment();
    virtual zkc::String workingDirectory();
    // Records the command line, runs the program to its end, records its
    // output; the exit status (-1 when the program could not be started).
    virtual int runProcess(const zkc::String &executable, const std::vector<zkc::String> &arguments, bool logStdError);

    std::shared_ptr<SystemTask> task() const { return _task; }
    // Whether the last runProcess could not start its program.
    bool launchFailed() const { return _launchFailed; }

protected:
    std::shared_ptr<TexliveDistribution> distribution() const;
    std::shared_ptr<LocalTypesetJob> localJob() const;
    // Adds a manager message to the job's log.
    void addManagerMessage(const zkc::String &text) const;

private:
    std::shared_ptr<SystemTask> _task;
    bool _launchFailed = false;
};

// A program of the active TeX distribution, by tool identifier.
class TexFamilyOperation : public ExternalTypesetOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String displayName() const override;
    bool run() override;
    bool prepare() override;
    void execute() override;
    zkc::String workingDirectory() override;
    std::map<zkc::String, zkc::String> environment() override;

    virtual std::vector<zkc::String> arguments();
    virtual zkc::String rawExecutablePath();
    virtual void adjustEnvironment(std::map<zkc::String, zkc::String> &environment) { (void)environment; }
    zkc::String executablePath();

    int64_t tool() const { return _tool; }
    void setTool(int64_t tool);
    int64_t exitStatus() const { return _exitStatus; }

protected:
    void addTexInputFolders(std::map<zkc::String, zkc::String> &environment);
    void addBibInputFolders(std::map<zkc::String, zkc::String> &environment);

private:
    int64_t _tool = 1;
    int64_t _exitStatus = -1;
};

// One pass of a LaTeX engine over the typeset file.
class LatexOperation : public TexFamilyOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String outputExtension() const override { return "dvi"; }
    void execute() override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    std::set<zkc::String> intermediateFiles() override;
    std::vector<zkc::String> arguments() override;
    zkc::String rawExecutablePath() override;

    virtual zkc::String latexExecutablePath();
    virtual zkc::String plainTexExecutablePath();
};

class PdflatexOperation : public LatexOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String outputExtension() const override { return "pdf"; }
    zkc::String plainTexExecutablePath() override;
};

class LualatexOperation : public PdflatexOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String plainTexExecutablePath() override;
};

class XelatexOperation : public LatexOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String outputExtension() const override { return "pdf"; }
    zkc::String plainTexExecutablePath() override;
};

class PlatexOperation : public LatexOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String plainTexExecutablePath() override;
};

// DVI to PDF with dvipdfm (and dvipdfmx below).
class DviPdfOperation : public TexFamilyOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    std::vector<zkc::String> arguments() override;
};

class DviPdfmxOperation : public DviPdfOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
};

class DviPsOperation : public TexFamilyOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String outputExtension() const override { return "ps"; }
    std::vector<zkc::String> arguments() override;
};

class PsPdfOperation : public TexFamilyOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    std::vector<zkc::String> arguments() override;
};

// A ConTeXt document through texexec, which runs its own passes.
class ConTeXtOperation : public TexFamilyOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String displayName() const override { return "texexec"; }
    std::vector<zkc::String> arguments() override;
    std::vector<OperationInputFile> inputFiles() override { return {}; }
    std::vector<OperationOutputFile> outputFiles() override { return {}; }
    std::set<zkc::String> intermediateFiles() override;
};

// Weaves an R document into LaTeX with Sweave or knitr.
class UnweaveOperationForRWovenLatex : public ExternalTypesetOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String displayName() const override;
    void execute() override;
    std::set<zkc::String> intermediateFiles() override;
    // The two arguments after R's path: "-e" and the R code.
    std::vector<zkc::String> arguments() const;
};

// The bibliography steps: BibTeX, bibtex8 and Biber.
class BibliographyOperation : public TexFamilyOperation {
public:
    virtual void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run);
    zkc::String displayName() const override;
    bool prepare() override;
    void execute() override;
    std::set<zkc::String> intermediateFiles() override;
    bool controlFileExists() override;

    virtual zkc::String controlFilePath();
    virtual zkc::String logFilePath();
    zkc::String basePath();
    zkc::String bblPath() { return basePath().stringByAppendingPathExtension("bbl"); }
    std::shared_ptr<BibliographyRun> bibliographyRun() const { return _run; }

protected:
    // The databases and styles the control file names that exist, category 3.
    virtual std::vector<OperationInputFile> sourceFiles() = 0;

private:
    std::shared_ptr<BibliographyRun> _run;
    zkc::String _basePath;
};

class BibtexOperation : public BibliographyOperation {
public:
    void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run) override;
    bool prepare() override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    std::vector<zkc::String> arguments() override;

    // Rewrites the first \bibdata and \bibstyle of an auxiliary text so that
    // the databases and styles found in `sourceFolder` are named "../name".
    static zkc::String repairAuxText(const zkc::String &text, const zkc::String &sourceFolder);

protected:
    std::vector<OperationInputFile> sourceFiles() override;
};

class Bibtex8Operation : public BibtexOperation {
public:
    void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run) override;
    std::vector<zkc::String> arguments() override;
};

class BiberOperation : public BibliographyOperation {
public:
    void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<BibliographyRun> &run) override;
    bool prepare() override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    std::set<zkc::String> intermediateFiles() override;
    std::vector<zkc::String> arguments() override;
    zkc::String controlFilePath() override;

    // Each relative data source of the control file whose file lies in the
    // source folder becomes that file's absolute path, between `quote`s.
    static zkc::String fixBcfFile(const zkc::String &text, const zkc::String &quote, const zkc::String &sourceFolder);
    // Whether a folder biber names as its cache may be deleted: a real
    // "cache-*" folder inside a real "par-*" folder of the temporary folder,
    // owned by this user.
    static bool isDeletableBiberCache(const zkc::String &folder, const zkc::String &temporaryFolder);

protected:
    std::vector<OperationInputFile> sourceFiles() override;
};

// The index steps: makeindex and xindy.
class IndexingOperation : public TexFamilyOperation {
public:
    virtual void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<IndexerRun> &run);
    bool prepare() override;
    void execute() override;
    bool controlFileExists() override;

    virtual zkc::String basePath();
    virtual zkc::String auxPath();
    virtual zkc::String inputPath();
    virtual zkc::String outputPath();
    virtual zkc::String logPath();
    std::shared_ptr<IndexerRun> indexerRun() const { return _run; }
    zkc::String orderingWord() const;

    // Splits the unsplit index input into one file per sub-index, once per
    // job; an error text, empty on success.
    zkc::String preprocessIndexInput();

private:
    std::shared_ptr<IndexerRun> _run;
    zkc::String _basePath;
};

// The split itself: lines "\indexentry[name]..." go to name's list as
// "\indexentry...", lines without a bracketed name to "idx"; ordered by
// name. An error text names a sub-index that is not a plain file name.
std::pair<std::map<zkc::String, std::vector<zkc::String>>, zkc::String> splitIndexEntries(const zkc::String &text);

class MakeindexOperation : public IndexingOperation {
public:
    void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<IndexerRun> &run) override;
    zkc::String displayName() const override;
    std::vector<zkc::String> arguments() override;
    void adjustEnvironment(std::map<zkc::String, zkc::String> &environment) override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    std::set<zkc::String> intermediateFiles() override;
};

class XindyOperation : public IndexingOperation {
public:
    void initWithRun(const std::shared_ptr<TypesetJob> &job, const std::shared_ptr<IndexerRun> &run) override;
    zkc::String displayName() const override;
    std::vector<zkc::String> arguments() override;
    void adjustEnvironment(std::map<zkc::String, zkc::String> &environment) override;
    std::vector<OperationInputFile> inputFiles() override;
    std::vector<OperationOutputFile> outputFiles() override;
    std::set<zkc::String> intermediateFiles() override;
};

// Runs the project's build script with bash in place of the TeX tools.
// How long a build script may run before it and everything it started are
// killed (half an hour unless set; tests set less).
double buildScriptTimeLimit();
void setBuildScriptTimeLimit(double seconds);

class CustomTypesetOperation : public ExternalTypesetOperation {
public:
    void init(const std::shared_ptr<TypesetJob> &job) override;
    zkc::String displayName() const override { return "QDCustomTypesetOperation"; }
    bool prepare() override;
    void execute() override;
    std::map<zkc::String, zkc::String> environment() override;

private:
    zkc::String _script;
};

} // namespace qd
