#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/observe/Deferred.h"
#include "core/text/String.h"
#include "engine/files/FolderListings.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/MappedFile.h"
#include "engine/output/OutputContext.h"
#include "engine/tex/driver/ExpandingCommand.h"
#include "engine/tex/driver/ReadonlyCommand.h"
#include "engine/tex/driver/SavedState.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/driver/StopPoint.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zkt {

class ZKTexCore;
class OutputFontManager;
class EngineFileServices;
class LineInput;
class StoppingPointManager;
class PdfMetadataCache;

// The provider of a job's own folder: relative paths are read from the folder
// of the job being run (never from the process's working directory), absolute
// paths as they are. It never writes: a job's outputs go to the scratch layer
// in front of it.
class JobFolderProvider : public IFileSystemProxyProvider {
public:
    JobFolderProvider();
    void setFolder(const std::string &folder);
    std::string folder() const;

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<ProxyCallbackFileProvider>
    providerForRestorationId(const ProxyCallbackFileRestorationId &id) override;
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;
    // The folders' listings are checked again for the next job.
    void revalidate() override { _listings.revalidate(); }

private:
    std::optional<zkc::Path> _onDisk(const zkc::Path &path) const;

    mutable std::mutex _mutex;
    std::string _folder;
    std::shared_ptr<IFileSystemProxyProvider> _disk;
    // What the folders looked in hold: a name that is not there is answered
    // without asking the disk.
    FolderListings _listings;
};

// What the engine, its fonts and the output contexts share: the search paths
// and the output font manager.
class FileAccessSet {
public:
    FileAccessSet(std::shared_ptr<SearchPaths> searchPaths, std::shared_ptr<OutputFontManager> outputFontManager,
                  std::shared_ptr<JobFolderProvider> jobFolderProvider = nullptr);

    const std::shared_ptr<SearchPaths> &searchPaths() const { return _searchPaths; }
    const std::shared_ptr<OutputFontManager> &outputFontManager() const { return _outputFontManager; }
    // The provider that reads the job's folder, when the file system has one:
    // each job points it at the folder of its input file.
    const std::shared_ptr<JobFolderProvider> &jobFolderProvider() const { return _jobFolderProvider; }

private:
    std::shared_ptr<SearchPaths> _searchPaths;
    std::shared_ptr<OutputFontManager> _outputFontManager;
    std::shared_ptr<JobFolderProvider> _jobFolderProvider;
    // Keeps the font caches' observation of file changes alive.
    std::shared_ptr<zkc::Deferred> _changeObserver;
};

class IJobSpecificTexImageManagerDelegate;

struct ZKTexConfig {
    std::shared_ptr<FileAccessSet> fileAccessSet;
    std::vector<std::shared_ptr<ExpandingCommand>> expandingCommands;
    std::vector<std::shared_ptr<ReadonlyCommand>> readonlyCommands;
    std::vector<zkc::String> dimensionParameterNames;
    std::vector<zkc::String> integerParameterNames;
    // The format every job loads; empty: every job runs as INITEX.
    std::shared_ptr<zkc::Data> format;
    // The format's file mapped into memory, in place of `format`.
    std::shared_ptr<MappedFile> mappedFormat;
    bool unicodeMode = false;
    std::weak_ptr<IJobSpecificTexImageManagerDelegate> imageManagerDelegate;
};

// One run of the engine.
class TexJob {
public:
    static std::shared_ptr<TexJob> make(const zkc::String &path, int32_t flags, std::set<StopPoint> stopPoints,
                                        std::shared_ptr<SavedState> savedState);
    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &path, int32_t flags, std::set<StopPoint> stopPoints,
                                           std::shared_ptr<SavedState> savedState);

    OutputContext::PageRevision revision;
    std::shared_ptr<OutputContext> outputContext;
    std::vector<std::shared_ptr<OutputContext>> outputContexts;
    bool beginFlag = false;
    // The engine runs no job after this one (a program that typesets one
    // document and ends): once the run has ended, its tables go back to the
    // system before the receivers finish their files, and the registers are
    // not asked for afterwards; a format it dumps gives the node memory
    // back once that is written.
    bool lastJobOfEngine = false;
    // The process ends after this job (a command-line run): the fonts the
    // engine loaded, kept for later jobs otherwise, go back with its tables.
    bool lastJobOfProcess = false;
    std::set<StopPoint> stopPoints;
    std::string inputPath;
    std::string inputFileName;
    std::shared_ptr<SavedState> savedState;
    bool debugEnabled = false;
    bool statisticsEnabled = false;
    // The value \synctex starts at (see TexJobSettings).
    int32_t initialSynctex = 1;
    int32_t flags = 0;
    // The job's name (\jobname and the names of its outputs); empty: named
    // after the input file.
    std::string jobName;
    // Set once the job is to stop; its run, running or still to come, ends
    // at once (see Tex::requestStop(job)).
    std::shared_ptr<std::atomic<bool>> stopRequested = std::make_shared<std::atomic<bool>>(false);

    bool eTeXRequested() const { return true; }
};

class TypesetIssue {
public:
    static std::shared_ptr<TypesetIssue> make(int32_t kind, const zkc::String &message);
    int32_t kind() const { return _kind; }
    const zkc::String &message() const { return _message; }

private:
    int32_t _kind = 0;
    zkc::String _message;
};

class TexResult {
public:
    bool completed = false;
    std::map<StopPoint, StopPoint> stopPointRecords;
    std::vector<std::shared_ptr<TypesetIssue>> issues;
    std::shared_ptr<TexJob> job;
    int32_t failed = 1;
    std::vector<zkc::String> missingFiles;
    std::shared_ptr<FileAccessSet> fileAccessSet;
    std::map<StopPoint, std::shared_ptr<SavedState>> savedStates;
    // TeX's history at the end of the run: 0 spotless, 1 warnings, 2 errors,
    // 3 a fatal error.
    int32_t history = 3;
};

class Tex {
public:
    virtual std::shared_ptr<SearchPaths> searchPaths() = 0;
    // Stops the run going on now, if any; a request made while no run goes
    // on is forgotten.
    virtual void requestStop() = 0;
    // Stops the job: its run ends now if it is running, or at once when it
    // begins later; other jobs are not touched.
    virtual void requestStop(const std::shared_ptr<TexJob> &job)
    {
        if (job && job->stopRequested)
            job->stopRequested->store(true);
        requestStop();
    }
    virtual std::shared_ptr<TexResult> execute(std::shared_ptr<TexJob> job) = 0;
    virtual std::optional<double> dimensionRegisterForName(const zkc::String &name) = 0;
    virtual std::optional<int32_t> integerRegisterForName(const zkc::String &name) = 0;
    virtual ~Tex() = default;
};

// The built-in TeX engine: one core, configured once, that runs one job at a
// time.
class ZKTex : public Tex {
public:
    ZKTex();
    ~ZKTex() override;
    // Makes and initialises an engine; null with the error on failure.
    static std::pair<std::shared_ptr<ZKTex>, std::shared_ptr<zkc::BaseError<>>> make(const ZKTexConfig &config);

    std::shared_ptr<zkc::BaseError<>> init(const ZKTexConfig &config);

    std::shared_ptr<SearchPaths> searchPaths() override;
    void requestStop() override;
    void requestStop(const std::shared_ptr<TexJob> &job) override;
    std::shared_ptr<TexResult> execute(std::shared_ptr<TexJob> job) override;
    std::optional<double> dimensionRegisterForName(const zkc::String &name) override;
    std::optional<int32_t> integerRegisterForName(const zkc::String &name) override;

    // The core, for tools that attach their own page receivers to it.
    ZKTexCore &core() { return *_core; }
    // The line input and the missing-file tracker of the engine.
    LineInput &lineInput();
    MissingFileTracker &missingFileTracker();

private:
    std::shared_ptr<TexResult> _execute(const std::shared_ptr<TexJob> &job);

    std::shared_ptr<ZKTexCore> _core;
    std::shared_ptr<EngineFileServices> _services;
    std::shared_ptr<FileAccessSet> _fileAccessSet;
    std::shared_ptr<zkc::Data> _format;
    std::shared_ptr<MappedFile> _mappedFormat;
    std::shared_ptr<PdfMetadataCache> _pdfMetadataCache;
    bool _unicodeMode = false;
    // Keeps the font table's observation of file changes alive.
    std::shared_ptr<zkc::Deferred> _fontChangeObserver;
    std::mutex _engineMutex;
    // The job whose run goes on now, under its own lock: a stop request for
    // it reaches the core, one for any other job waits on the job.
    std::mutex _runningJobMutex;
    std::shared_ptr<TexJob> _runningJob;
};

} // namespace zkt
