#pragma once

// A project on disk for cloud typeset jobs, and a way to run one job to its
// end.

#include "app/filesystem/FileSystemItem.h"
#include "app/typeset/TypesetJobTestSupport.h"
#include "app/typeset/cloud/CloudTypesetJob.h"
#include "core/net/Connectivity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace qd::testing {

// A workspace with a root file item (for the issue that names it).
class RootedWorkspace : public FakeWorkspace {
public:
    std::shared_ptr<FileSystemItem> item;
    std::shared_ptr<FileSystemItem> rootItem() const override { return item; }
};

// A document open in the editor: its text comes from the model, not the disk.
class OpenDocument : public FakeDocument {
public:
    OpenDocument(std::string path, std::string text) : FakeDocument(std::move(path)), _text(std::move(text)) {}
    bool isViewable() const override { return true; }
    std::shared_ptr<zkc::Data> encodedData() const override
    {
        return std::make_shared<zkc::Data>(_text.data(), _text.size());
    }

private:
    std::string _text;
};

inline std::shared_ptr<zkc::ConnectivityProvider> connectivity(int value)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto proxy = zkc::ConnectivityProxy::create(error);
    if (!proxy) {
        ADD_FAILURE() << "no connectivity proxy: " << (error ? error->message.stdString() : std::string());
        return nullptr;
    }
    proxy->setConnectivity(value);
    return proxy;
}

struct CloudProject {
    ScratchFolder dir;
    std::shared_ptr<FakeFileSet> files = std::make_shared<FakeFileSet>();
    std::function<void(TypesetParams &)> adjust;

    CloudProject() { files->space->temporaryFolder = dir / "tmp"; }

    std::string path(const std::string &name) const { return dir / name; }
    void add(const std::string &name, const std::string &bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        writeFile(dir / name, bytes);
        files->docs.push_back(std::make_shared<FakeDocument>(dir / name));
    }

    std::shared_ptr<CloudTypesetJob> job(const std::string &server)
    {
        auto made = CloudTypesetJob::create(files, makeConfig([&](TypesetParams &p) {
                                                p.setLocation(1);
                                                if (adjust)
                                                    adjust(p);
                                            }));
        made->setServer(CloudTypesetServer::make(zkc::String(server)));
        made->setConnectivityProvider(connectivity(zkc::kWiFi));
        return made;
    }
};

// Starts the job and waits for its completion handler; the number of times
// the handler ran is counted.
struct JobRun {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::shared_ptr<TypesetJob> handed;

    void start(const std::shared_ptr<TypesetJob> &job)
    {
        job->startWithCompletionHandler([this](std::shared_ptr<TypesetJob> finished) {
            std::lock_guard<std::mutex> lock(mutex);
            calls++;
            handed = finished;
            changed.notify_all();
        });
    }
    bool wait(int seconds = 200)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return calls > 0; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

inline std::vector<std::string> issueMessages(const std::shared_ptr<TypesetJob> &job)
{
    std::vector<std::string> messages;
    for (const auto &issue : job->result()->log()->allIssues())
        messages.push_back(issue->message().stdString());
    return messages;
}

} // namespace qd::testing
