#pragma once

// Stand-ins for the project a typeset job works on, and operations whose
// inputs, outputs and written bytes a test chooses.

#include "app/AppTestSupport.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetJobSources.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperation.h"
#include "app/typeset/TypesetResult.h"
#include "app/typeset/Typesetter.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qd::testing {

// Starts the job and waits until its handler runs; false when it has not
// run within the limit.
inline bool runToEnd(const std::shared_ptr<TypesetJob> &job, std::chrono::seconds limit = std::chrono::minutes(5))
{
    auto mutex = std::make_shared<std::mutex>();
    auto changed = std::make_shared<std::condition_variable>();
    auto done = std::make_shared<bool>(false);
    job->startWithCompletionHandler([mutex, changed, done](std::shared_ptr<TypesetJob>) {
        std::lock_guard<std::mutex> lock(*mutex);
        *done = true;
        changed->notify_all();
    });
    std::unique_lock<std::mutex> lock(*mutex);
    return changed->wait_for(lock, limit, [&] { return *done; });
}

class FakeWorkspace : public ITypesetWorkspace {
public:
    bool untitled = false;
    std::string temporaryFolder;
    std::map<zkc::String, zkc::String> hashes;

    bool lacksRootItem() const override { return untitled; }
    zkc::String temporaryTypesetPath() override
    {
        zkc::ensureFolderExists(zkc::String(temporaryFolder));
        return zkc::String(temporaryFolder);
    }
    std::map<zkc::String, zkc::String> fileHashes() const override { return hashes; }
};

// A document whose typesettable path is its own path, or for an untitled
// document "root.tex" in the workspace's temporary folder.
class FakeDocument : public ITypesetDocument {
public:
    explicit FakeDocument(std::string path, std::string source = {})
        : _path(std::move(path)), _source(std::move(source))
    {}
    zkc::String path() const override { return zkc::String(_path); }
    zkc::String typesettablePath(const std::shared_ptr<ITypesetWorkspace> &workspace, TypesetBehaviour) const override
    {
        if (workspace && workspace->lacksRootItem() && _path.empty())
            return workspace->temporaryTypesetPath().stringByAppendingPathComponent("root.tex");
        return zkc::String(_path);
    }
    zkc::String typesettableSource() const override { return zkc::String(_source); }
    zkc::String textWithoutObjectReplacementCharacters() const override { return zkc::String(_source); }

private:
    std::string _path;
    std::string _source;
};

class FakeFileSet : public ITypesetFileSet {
public:
    std::vector<std::shared_ptr<ITypesetDocument>> docs;
    std::shared_ptr<FakeWorkspace> space = std::make_shared<FakeWorkspace>();
    std::vector<std::shared_ptr<ITypesetDocument>> documents() const override { return docs; }
    std::shared_ptr<ITypesetWorkspace> workspace() const override { return space; }
};

// What the fake operations did, in order: "name: reason".
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(const std::string &entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
};

// An operation that declares chosen inputs and outputs and, when it runs,
// writes the next of its scripted contents to each output.
class FakeOperation : public TypesetOperation {
public:
    std::string name = "fake";
    std::vector<OperationInputFile> inputs;
    std::vector<std::string> outputs;
    // The bytes written at the n-th run of this name (the last repeats).
    std::function<std::string(const std::string &output, int run)> contents;
    std::shared_ptr<Journal> journal;
    std::shared_ptr<std::map<std::string, int>> runCounts;
    bool fail = false;
    bool hasControlFile = true;
    std::function<void()> duringExecute;
    std::function<void()> onCancel;
    uint64_t runIndex = 0;

    zkc::String displayName() const override { return zkc::String(name); }
    std::vector<OperationInputFile> inputFiles() override { return inputs; }
    std::vector<OperationOutputFile> outputFiles() override
    {
        std::vector<OperationOutputFile> files;
        for (const auto &path : outputs)
            files.push_back({zkc::String(path), {0}});
        return files;
    }
    bool controlFileExists() override { return hasControlFile; }
    void setRunIndex(uint64_t count) override { runIndex = count; }
    void cancel() override
    {
        if (onCancel)
            onCancel();
    }
    void execute() override
    {
        int run = runCounts ? (*runCounts)[name]++ : 0;
        if (journal)
            journal->add(name + ": " + (reason() ? reason()->message.stdString() : std::string("-")));
        if (duringExecute)
            duringExecute();
        for (const auto &path : outputs)
            if (contents)
                writeFile(path, contents(path, run));
        outcome()->setStatus(fail ? kTypesetOutcomeFailed : kTypesetOutcomeFinished);
    }
};

// A planner whose factory makes fake operations from the test's recipes.
class FakeTypesetter : public Typesetter {
public:
    std::function<std::shared_ptr<FakeOperation>(int64_t tool, const std::shared_ptr<BibliographyRun> &,
                                                 const std::shared_ptr<IndexerRun> &)>
        recipe;
    uint64_t stackSize = externalToolJobStackSize;
    std::function<void()> afterPlan;

    std::shared_ptr<TypesetOperation> createOperations(int64_t tool, const std::shared_ptr<LocalTypesetJob> &job,
                                                       const std::shared_ptr<BibliographyRun> &bibliographyRun,
                                                       const std::shared_ptr<IndexerRun> &indexerRun) override
    {
        auto operation = recipe ? recipe(tool, bibliographyRun, indexerRun) : nullptr;
        if (!operation)
            return nullptr;
        int64_t kind = operation->operationKind();
        operation->init(job);
        operation->setOperationKind(kind);
        return operation;
    }
    bool planAndRun(const std::shared_ptr<LocalTypesetJob> &job) override
    {
        bool result = Typesetter::planAndRun(job);
        if (afterPlan)
            afterPlan();
        return result;
    }
    uint64_t jobThreadStackSize() const override { return stackSize; }
};

inline std::shared_ptr<TypesetConfig> makeConfig(const std::function<void(TypesetParams &)> &adjust = {},
                                                 bool skipWhenUnchanged = true)
{
    auto params = std::make_shared<TypesetParams>();
    params->init();
    params->setTypesetEngine(2);
    params->setBibliographyEngine(2);
    params->setIndexingEngine(2);
    if (adjust)
        adjust(*params);
    return TypesetConfig::create(params, false, skipWhenUnchanged).first;
}

// The manager messages of a job's log, in order.
inline std::vector<std::string> managerMessages(const std::shared_ptr<TypesetJob> &job)
{
    std::vector<std::string> messages;
    for (const auto &entry : job->result()->log()->entries())
        if (entry.title == "Typeset Manager: ")
            messages.push_back(entry.title.stdString() + entry.text().stdString());
    return messages;
}

} // namespace qd::testing
