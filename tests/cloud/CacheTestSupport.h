#pragma once

// A throwaway cache folder, a signed-in API client and projects written into
// an index file, for the tests of the caches.

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "CloudTestSupport.h"
#include "cloud/Credentials.h"
#include "cloud/ProjectCache.h"
#include "core/json/JSONText.h"
#include "core/net/Connectivity.h"

namespace cachetest {

struct TemporaryFolder {
    TemporaryFolder()
    {
        char pattern[] = "/tmp/qdw-cache-XXXXXX";
        if (::mkdtemp(pattern)) {
            path = pattern;
        }
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

inline std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A client of the service at the address, signed in as user "U1".
inline std::shared_ptr<qdw::APIClient> signedInClient(const std::string &address, bool signedIn = true)
{
    std::shared_ptr<zkc::BaseError<>> error;
    auto proxy = zkc::ConnectivityProxy::create(error);
    proxy->setConnectivity(zkc::kWiFi);
    auto client = std::make_shared<qdw::APIClient>();
    client->init(proxy, zkc::String(address));
    if (signedIn) {
        client->setCredentials(qdw::Credentials::create("tester", "", "U1", "", 9, "session-key").first);
    }
    return client;
}

// An address where nothing answers.
inline std::string deadAddress()
{
    return "http://127.0.0.1:9";
}

inline std::shared_ptr<qdw::User> testUser()
{
    auto user = std::make_shared<qdw::User>();
    user->pubId = "U1";
    user->id = 1;
    return user;
}

// The "data" member of the service's answer holding the projects.
inline std::shared_ptr<zkc::JSONDictionary> answerData(const std::vector<std::shared_ptr<qdw::Project>> &list)
{
    auto projects = std::make_shared<zkc::JSONArray>();
    for (const auto &project : list) {
        projects->array.push_back(project->serialise());
    }
    auto objects = std::make_shared<zkc::JSONDictionary>();
    objects->dictionary["projects"] = projects;
    auto data = std::make_shared<zkc::JSONDictionary>();
    data->dictionary["objects"] = objects;
    return data;
}

// The service's answer holding the projects.
inline std::shared_ptr<qdw::APIResponseData> answerWith(const std::vector<std::shared_ptr<qdw::Project>> &list)
{
    auto data = answerData(list);
    auto answer = std::make_shared<qdw::APIResponseData>();
    EXPECT_EQ(answer->initWithJSONRepresentation(data), nullptr);
    return answer;
}

// How an answer's text is written: with line breaks and indentation or on
// one line, members in byte order of their names or the other way round.
struct TextForm {
    bool indented = false;
    bool reversed = false;
};

// A tree written as JSON text in the form.
inline void writeInForm(const std::shared_ptr<zkc::JSONObject> &node, TextForm form, size_t depth, std::string &out)
{
    auto newline = [&](size_t level) {
        if (form.indented) {
            out += "\n" + std::string(2 * level, ' ');
        }
    };
    auto separator = [&] { out += form.indented ? "," : ", "; };
    if (auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(node.get())) {
        std::vector<std::pair<zkc::String, std::shared_ptr<zkc::JSONObject>>> members(dictionary->dictionary.begin(),
                                                                                      dictionary->dictionary.end());
        if (form.reversed) {
            std::reverse(members.begin(), members.end());
        }
        out += "{";
        for (size_t at = 0; at < members.size(); at++) {
            if (at > 0) {
                separator();
            }
            newline(depth + 1);
            writeInForm(std::make_shared<zkc::JSONString>(members[at].first), form, depth + 1, out);
            out += ": ";
            writeInForm(members[at].second, form, depth + 1, out);
        }
        if (!members.empty()) {
            newline(depth);
        }
        out += "}";
        return;
    }
    if (auto *array = dynamic_cast<zkc::JSONArray *>(node.get())) {
        out += "[";
        for (size_t at = 0; at < array->array.size(); at++) {
            if (at > 0) {
                separator();
            }
            newline(depth + 1);
            writeInForm(array->array[at], form, depth + 1, out);
        }
        if (!array->array.empty()) {
            newline(depth);
        }
        out += "]";
        return;
    }
    auto [text, error] = zkc::serialiseJSONObjectToString(node);
    EXPECT_EQ(error, nullptr);
    out += text.stdString();
}

// The whole text of the service's answer holding the projects.
inline std::string answerTextWith(const std::vector<std::shared_ptr<qdw::Project>> &list, TextForm form = {})
{
    auto data = answerData(list);
    auto answer = std::make_shared<zkc::JSONDictionary>();
    answer->dictionary["status"] = std::make_shared<zkc::JSONString>("ok");
    answer->dictionary["type"] = std::make_shared<zkc::JSONString>("");
    answer->dictionary["description"] = std::make_shared<zkc::JSONString>("");
    answer->dictionary["message"] = std::make_shared<zkc::JSONString>("");
    answer->dictionary["data"] = data;
    std::string text;
    writeInForm(answer, form, 0, text);
    return text;
}

// The data of an answer read from its text as the client reads it.
inline std::shared_ptr<qdw::APIResponseData> answerReadFrom(const std::string &text)
{
    auto answer = qdw::APIRequest::readAnswer(zkc::String(text));
    EXPECT_TRUE(answer && !answer->readError && answer->data) << text.substr(0, 200);
    return answer && !answer->readError ? answer->data : nullptr;
}

// A project P<id> with main.tex (the root file), a folder "ch" holding a.tex,
// and a folder "ch/sub".
inline std::shared_ptr<qdw::Project> sampleProject(const std::string &pubId, int64_t id)
{
    using namespace qdw::testing;
    auto root = makeFolder(pubId + "-root", "", id * 10);
    auto main = makeFile(pubId + "-main", "main.tex", id * 10 + 1);
    main->root = true;
    root->files.push_back(main);
    auto chapter = makeFolder(pubId + "-ch", "ch", id * 10 + 2);
    chapter->parent = root->id;
    auto a = makeFile(pubId + "-a", "a.tex", id * 10 + 3);
    chapter->files.push_back(a);
    auto sub = makeFolder(pubId + "-sub", "sub", id * 10 + 4);
    sub->parent = chapter->id;
    chapter->folders.push_back(sub);
    root->folders.push_back(chapter);
    auto project = makeProject(pubId, root);
    project->id = id;
    project->title = "Sample";
    return project;
}

inline std::string indexText(const std::vector<std::shared_ptr<qdw::Project>> &projects, int version = 2)
{
    std::string text = "{\"warning_files_version\":" + std::to_string(version) + ",\"mutations\":[],\"projects\":[";
    for (size_t i = 0; i < projects.size(); i++) {
        text += (i ? "," : "") + projects[i]->jsonString().stdString();
    }
    return text + "]}";
}

// Runs `function` until it returns true or the seconds pass.
template <typename F>
bool waitUntil(F function, double seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (function()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return function();
}

// Blocks until the cache's queue is empty after an answer (or the time ends).
inline bool waitForIdle(const std::shared_ptr<qdw::Cache> &cache, double seconds = 30)
{
    auto done = std::make_shared<std::promise<void>>();
    auto called = std::make_shared<std::atomic<bool>>(false);
    cache->callWhenIdle([done, called] {
        if (!called->exchange(true)) {
            done->set_value();
        }
    });
    return done->get_future().wait_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000))) ==
           std::future_status::ready;
}

// Every folder (ending in "/") and file path of each project, by public id.
inline std::map<std::string, std::vector<std::string>> treeOf(const std::vector<std::shared_ptr<qdw::Project>> &list)
{
    std::map<std::string, std::vector<std::string>> result;
    for (const auto &project : list) {
        result[project->pubId.stdString()] = qdw::testing::paths(project);
    }
    return result;
}

} // namespace cachetest
