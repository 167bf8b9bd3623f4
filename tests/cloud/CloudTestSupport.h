#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/Folder.h"
#include "cloud/Project.h"
#include "core/base/Log.h"
#include "core/json/JSONText.h"

namespace qdw::testing {

inline std::shared_ptr<zkc::JSONObject> parse(const std::string &text)
{
    return zkc::parseJSONObjectFromString(zkc::String(text));
}

inline std::string message(const ErrorPtr &error)
{
    return error ? error->message.stdString() : std::string("(no error)");
}

// Collects the log messages written while it is alive.
class LogCapture {
public:
    LogCapture() : destination(std::make_shared<Destination>())
    {
        zkc::LogCentre::sharedLogCentre()->addDestination(destination);
    }
    ~LogCapture() { zkc::LogCentre::sharedLogCentre()->removeDestination(destination); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(destination->mutex);
        return destination->lines;
    }
    bool saw(const std::string &text)
    {
        for (const auto &line : messages()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    struct Destination : zkc::ILogDestination {
        void write(const zkc::LogMessage &message) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(message.text.stdString());
        }
        void close() override {}
        void flush() override {}
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Destination> destination;
};

inline std::shared_ptr<Folder> makeFolder(const std::string &pubId, const std::string &name, int64_t id = 0)
{
    auto folder = std::make_shared<Folder>();
    folder->pubId = zkc::String(pubId);
    folder->name = zkc::String(name);
    folder->id = id;
    return folder;
}

inline std::shared_ptr<File> makeFile(const std::string &pubId, const std::string &name, int64_t id = 0)
{
    auto file = std::make_shared<File>();
    file->pubId = zkc::String(pubId);
    file->name = zkc::String(name);
    file->id = id;
    return file;
}

inline std::shared_ptr<Project> makeProject(const std::string &pubId, const std::shared_ptr<Folder> &root)
{
    auto project = std::make_shared<Project>();
    project->pubId = zkc::String(pubId);
    project->rootFolder = root;
    return project;
}

// Every folder (with a trailing "/") and file path of a project, sorted.
inline std::vector<std::string> paths(const std::shared_ptr<Project> &project)
{
    std::vector<std::string> result;
    std::vector<std::pair<std::string, std::shared_ptr<Folder>>> stack{{"", project->rootFolder}};
    while (!stack.empty()) {
        auto [prefix, folder] = stack.back();
        stack.pop_back();
        for (const auto &file : folder->files) {
            result.push_back(prefix + file->name.stdString());
        }
        for (const auto &child : folder->folders) {
            std::string path = prefix + child->name.stdString() + "/";
            result.push_back(path);
            stack.push_back({path, child});
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace qdw::testing
