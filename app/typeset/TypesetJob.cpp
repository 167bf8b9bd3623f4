#include "app/typeset/TypesetJob.h"

#include "app/parser/FileKinds.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetDigests.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperation.h"
#include "app/typeset/TypesetResult.h"
#include "app/workspace/TypesetParams.h"
#include "core/queue/Background.h"

#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>

namespace qd {

zkc::String TypesetJob::description() const
{
    const char *mangled = typeid(*this).name();
    int failure = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &failure);
    std::string name = failure == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        digits++;
    char address[32];
    std::snprintf(address, sizeof address, "%lx", (unsigned long)(uintptr_t)this);
    return zkc::String(name.substr(digits) + " (" + address + ")");
}

std::shared_ptr<ITypesetWorkspace> TypesetJob::workspace() const
{
    return _fileSet ? _fileSet->workspace() : nullptr;
}

TypesetBehaviour TypesetJob::behaviour() const
{
    return _config && _config->params() ? _config->params()->behaviour() : kTypesetWhenAsked;
}

bool TypesetJob::isExplicitTypeset() const
{
    TypesetBehaviour value = behaviour();
    return value != 1 && value != 2;
}

bool TypesetJob::shouldDisplayOutput() const
{
    if (status() == kCancelled)
        return false;
    if (isExplicitTypeset())
        return true;
    return !_result || !_result->log() || _result->log()->errors().empty();
}

TypesetJobStatus TypesetJob::status() const
{
    std::lock_guard<std::mutex> lock(_statusMutex);
    return TypesetJobStatus(_status);
}

void TypesetJob::setStatus(TypesetJobStatus status)
{
    std::lock_guard<std::mutex> lock(_statusMutex);
    if (status == kCancelled)
        zkc::error("TypesetJob::setStatus(kCancelled) should only be set via cancel");
    if (_status == kCancelled || (_status == kCrashed && status == kCompleted))
        return;
    _status = status;
}

zkc::String TypesetJob::statusMessage() const
{
    std::lock_guard<std::mutex> lock(_statusMutex);
    if (!_statusMessage.isEmpty())
        return _statusMessage;
    return typesetJobStatusDescription(_status);
}

void TypesetJob::setStatusMessage(const zkc::String &message)
{
    std::lock_guard<std::mutex> lock(_statusMutex);
    _statusMessage = message;
}

bool TypesetJob::isRunning() const
{
    TypesetJobStatus current = status();
    return current == kStarted || current == kAlreadyInProgress;
}

void TypesetJob::startWithCompletionHandler(CompletionHandler handler)
{
    {
        std::lock_guard<std::mutex> lock(_handlerMutex);
        _completionHandler = std::move(handler);
        _startTime = std::chrono::steady_clock::now();
    }
    setStatus(kStarted);
}

zkc::String TypesetJob::workingDirectory() const
{
    return _typesetFilePath.stringByDeletingLastPathComponent();
}

zkc::String TypesetJob::intermediateDirectory() const
{
    if (_config && _config->params() && _config->params()->hiddenDirectory())
        return workingDirectory().stringByAppendingPathComponent(hiddenTemporaryFolderName());
    return workingDirectory();
}

zkc::String TypesetJob::jobName() const
{
    return typesetBasePath().lastPathComponent();
}

zkc::String TypesetJob::typesetBasePath() const
{
    return _typesetFilePath.stringByDeletingPathExtension();
}

zkc::String TypesetJob::fileHash(const zkc::String &path)
{
    if (path.pathExtension() == "aux") {
        bool hidden = _config && _config->params() && _config->params()->hiddenDirectory();
        return auxFileDigest(path, hidden);
    }
    return fileDigest(path);
}

void TypesetJob::init(const std::shared_ptr<ITypesetFileSet> &fileSet, const std::shared_ptr<TypesetConfig> &config)
{
    _fileSet = fileSet;
    _config = config;
    _result = std::make_shared<TypesetResult>();
    _result->init();
    _operationCounts.clear();
    _logReference.reset();
    auto root = fileSet ? fileSet->rootDocument() : nullptr;
    if (root) {
        _typesetFilePath = root->typesettablePath(workspace(), behaviour());
        _rootDocumentPath = root->path();
    }
    prepareRootFile();
    _status = kUnknown;
    setIndexInputPreprocessed(false);
}

void TypesetJob::cancel()
{
    {
        std::lock_guard<std::mutex> lock(_statusMutex);
        if (_status == kCancelled)
            return;
        if (_currentOperation) {
            auto operation = _currentOperation;
            zkc::runBlockInBackground([operation] { operation->cancel(); });
        }
        _status = kCancelled;
    }
    callCompletionHandlerOnce();
}

void TypesetJob::callCompletionHandlerOnce()
{
    CompletionHandler handler;
    std::chrono::steady_clock::time_point started;
    {
        std::lock_guard<std::mutex> lock(_handlerMutex);
        handler = std::move(_completionHandler);
        _completionHandler = nullptr;
        started = _startTime;
    }
    if (!handler)
        return;
    // The log says how long the job took and when it ended.
    if (_result && _result->log() && started != std::chrono::steady_clock::time_point{})
        _result->log()->setDuration(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    handler(shared_from_this());
}

bool TypesetJob::performOperation(const std::shared_ptr<TypesetOperation> &operation)
{
    std::unique_lock<std::mutex> lock(_statusMutex);
    if (_status == kCancelled || !operation)
        return false;
    int64_t kind = operation->operationKind();
    uint64_t &count = _operationCounts[kind];
    if (count >= maximumRunsPerKind) {
        zkc::String message =
            zkc::String::format("Maximum number of operations reached for %@ (%i); aborting typeset job...",
                                operationKindName(kind), (int)count);
        if (_result && _result->log())
            _result->log()->addManagerMessage(message);
        return false;
    }
    count++;
    _currentOperation = operation;
    lock.unlock();
    bool ran = operation->run();
    lock.lock();
    _currentOperation.reset();
    return ran;
}

void TypesetJob::recordFileHash(const zkc::String &path)
{
    if (path.isEmpty())
        return;
    zkc::String hash = fileHash(path);
    auto found = _fileHashes.find(path);
    bool changed =
        found == _fileHashes.end() || found->second.hash != hash || (found->second.seeded && found->second.changed);
    _fileHashes[path] = FileHashEntry{hash, changed, false};
}

bool TypesetJob::fileHasChanged(const zkc::String &path) const
{
    if (path.isEmpty())
        return false;
    auto found = _fileHashes.find(path);
    if (found == _fileHashes.end())
        return true;
    return found->second.changed;
}

void TypesetJob::seedFileHashes(bool changed)
{
    _fileHashes.clear();
    auto space = workspace();
    if (!space)
        return;
    for (const auto &[path, hash] : space->fileHashes())
        _fileHashes[path] = FileHashEntry{hash, changed, true};
}

std::vector<std::shared_ptr<ITypesetDocument>> TypesetJob::documents() const
{
    return _fileSet ? _fileSet->documents() : std::vector<std::shared_ptr<ITypesetDocument>>{};
}

std::vector<std::shared_ptr<ITypesetDocument>> TypesetJob::texDocuments() const
{
    std::vector<std::shared_ptr<ITypesetDocument>> found;
    for (const auto &document : documents())
        if (document && texFileExtensions().count(document->path().pathExtension().lowercaseString()))
            found.push_back(document);
    return found;
}

bool TypesetJob::usesSeparateIntermediateDirectory() const
{
    return intermediateDirectory() != workingDirectory();
}

std::vector<zkc::String> TypesetJob::tocListFilePaths() const
{
    std::vector<zkc::String> paths;
    zkc::String base = intermediateDirectory().stringByAppendingPathComponent(jobName());
    for (const char *extension : {"toc", "lot", "lof", "loa"})
        paths.push_back(base.stringByAppendingPathExtension(extension));
    return paths;
}

} // namespace qd
