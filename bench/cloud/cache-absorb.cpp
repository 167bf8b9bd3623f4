// Absorbing one answer of the web service into the project cache: 50
// projects of 400 files (in 20 folders) read from the answer's text as the
// client receives it, compared with the cached list (moves and deletions
// found), the file list announced and the index written to the disk. Three
// kinds of answer: every project changed (the answers alternate between two
// lists in which every file of one folder per project has been renamed),
// one project changed (only the first project's folder alternates) and none
// changed (the same list as the cache holds, the steady state). The text is
// written as the service writes it (", " and ": ", no line breaks); the
// "FromTree" cases start from an answer already read into a tree.
// Target: 20 ms per answer with one project changed, as the answer's
// handler waits for it (BM_AbsorbChangedBesideUnchanged gives it beside the
// unchanged answer, in one run). A save that changes nothing but the
// service's projects leaves its write to the cache's writing queue; each
// write lands between two answers, outside the timed part, and "cpu_ms"
// is the process's CPU per answer, all threads and the writes included.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include "cloud/Credentials.h"
#include "cloud/ProjectCache.h"
#include "core/base/Data.h"
#include "core/json/JSONText.h"
#include "core/json/JSONTextWriter.h"
#include "core/net/Connectivity.h"
#include "../Smoke.h"

namespace {

// The CPU the process has used, every thread (milliseconds).
double processCPUMilliseconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// How many projects an answer lists: 50, or 2 in a smoke run, which goes
// through the same cases (every project changed, one, none) but spent half
// a minute building and absorbing answers of 20,000 files.
int projectCount()
{
    return zkbench::smokeRun() ? 2 : 50;
}

// The list of `variant` 0 or 1; with `changedProjects` set, only that many
// projects (the first ones) take the variant's names.
std::shared_ptr<zkc::JSONObject> answerData(int variant, int changedProjects = 50)
{
    auto projects = std::make_shared<zkc::JSONArray>();
    int64_t next = 1;
    const int count = projectCount();
    for (int p = 0; p < count; p++) {
        auto project = std::make_shared<qdw::Project>();
        project->id = next++;
        project->pubId = zkc::String("P" + std::to_string(p));
        project->title = "Project";
        auto root = std::make_shared<qdw::Folder>();
        root->id = next++;
        root->pubId = zkc::String("R" + std::to_string(p));
        for (int f = 0; f < 20; f++) {
            auto folder = std::make_shared<qdw::Folder>();
            folder->id = next++;
            folder->parent = root->id;
            folder->pubId = zkc::String("D" + std::to_string(p) + "-" + std::to_string(f));
            folder->name = zkc::String("chapter" + std::to_string(f));
            for (int i = 0; i < 20; i++) {
                auto file = std::make_shared<qdw::File>();
                file->id = next++;
                file->pubId = zkc::String("F" + std::to_string(p) + "-" + std::to_string(f) + "-" + std::to_string(i));
                bool renamed = variant == 1 && f == 0 && p < changedProjects;
                file->name = zkc::String("section" + std::to_string(i) + (renamed ? "-new" : "") + ".tex");
                file->accessKey = "key";
                folder->files.push_back(file);
            }
            root->folders.push_back(folder);
        }
        project->rootFolder = root;
        projects->array.push_back(project->serialise());
    }
    auto objects = std::make_shared<zkc::JSONDictionary>();
    objects->dictionary["projects"] = projects;
    auto data = std::make_shared<zkc::JSONDictionary>();
    data->dictionary["objects"] = objects;
    return data;
}

// The whole answer's text with the list of `variant`, written as the
// service writes it.
std::shared_ptr<zkc::Data> answerText(int variant, int changedProjects)
{
    auto answer = std::make_shared<zkc::JSONDictionary>();
    answer->dictionary["status"] = std::make_shared<zkc::JSONString>("ok");
    answer->dictionary["type"] = std::make_shared<zkc::JSONString>("");
    answer->dictionary["description"] = std::make_shared<zkc::JSONString>("");
    answer->dictionary["message"] = std::make_shared<zkc::JSONString>("");
    answer->dictionary["data"] = answerData(variant, changedProjects);
    std::string indented = zkc::serialiseJSONObjectToString(answer).first.stdString();
    // Line breaks and indentation out, a space after each comma.
    std::string text;
    text.reserve(indented.size());
    bool inString = false;
    for (size_t at = 0; at < indented.size(); at++) {
        char c = indented[at];
        if (inString) {
            text.push_back(c);
            if (c == '\\') {
                text.push_back(indented[++at]);
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '\n') {
            while (at + 1 < indented.size() && indented[at + 1] == ' ') {
                at++;
            }
            if (!text.empty() && text.back() == ',') {
                text.push_back(' ');
            }
        } else {
            inString = c == '"';
            text.push_back(c);
        }
    }
    return std::make_shared<zkc::Data>(text.data(), text.size());
}

// The answer's data as the client reads it from the text.
std::shared_ptr<qdw::APIResponseData> readText(const std::shared_ptr<zkc::Data> &text)
{
    auto request = qdw::APIRequest::requestForEndpoint(zkc::HTTPRequest::kGET, qdw::endpointIndex);
    std::shared_ptr<qdw::APIResponseData> data;
    request->addResponseHandler([&](std::shared_ptr<qdw::APIResponse> answer, std::shared_ptr<zkc::HTTPError>) {
        if (answer) {
            data = answer->data;
        }
    });
    zkc::HTTPRequest::Response response;
    response.data = text;
    request->parseResponse(response);
    return data;
}

// One answer absorbed and the index saved, as the answer handler does; on
// its own for profiles.
[[gnu::noinline]] std::shared_ptr<zkc::BaseError<>> absorbOnce(qdw::ProjectCache &cache,
                                                               const std::shared_ptr<qdw::APIResponseData> &answer)
{
    auto absorbError = cache.absorbResponseData(answer);
    if (!absorbError) {
        absorbError = cache._save();
    }
    return absorbError;
}

// One answer read from its text, absorbed and the index saved.
[[gnu::noinline]] std::shared_ptr<zkc::BaseError<>> readAndAbsorbOnce(qdw::ProjectCache &cache,
                                                                      const std::shared_ptr<zkc::Data> &text)
{
    auto answer = readText(text);
    if (!answer) {
        return zkc::makeError("The answer's text was not read.");
    }
    return absorbOnce(cache, answer);
}

// One of the answers taken in turn (not the first one): instruction
// counts take these alone with --toggle-collect='*answerInTurn*'.
[[gnu::noinline]] std::shared_ptr<zkc::BaseError<>> answerInTurn(qdw::ProjectCache &cache, bool fromText,
                                                                 const std::shared_ptr<zkc::Data> &text,
                                                                 const std::shared_ptr<qdw::APIResponseData> &answer)
{
    return fromText ? readAndAbsorbOnce(cache, text) : absorbOnce(cache, answer);
}

// A project cache in a folder of its own, signed in as a bench user, with
// no server behind it; the folder goes with it. None (the state told why)
// when it cannot be made.
struct ScratchCache {
    std::string folder;
    std::shared_ptr<qdw::APIClient> client;
    std::shared_ptr<qdw::ProjectCache> cache;

    ~ScratchCache()
    {
        cache.reset();
        client.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::unique_ptr<ScratchCache> make(benchmark::State &state)
    {
        char pattern[] = "/tmp/qdw-bench-cache-XXXXXX";
        if (!::mkdtemp(pattern)) {
            state.SkipWithError("no temporary folder");
            return nullptr;
        }
        auto made = std::make_unique<ScratchCache>();
        made->folder = pattern;
        std::shared_ptr<zkc::BaseError<>> error;
        auto proxy = zkc::ConnectivityProxy::create(error);
        proxy->setConnectivity(zkc::kWiFi);
        made->client = std::make_shared<qdw::APIClient>();
        made->client->init(proxy, "http://127.0.0.1:9");
        made->client->setCredentials(qdw::Credentials::create("bench", "", "U1", "", 1, "k").first);
        auto user = std::make_shared<qdw::User>();
        user->pubId = "U1";
        made->cache = std::make_shared<qdw::ProjectCache>();
        made->cache->setAssetServerAddress("http://127.0.0.1:9");
        if (auto initError = made->cache->init(zkc::String(made->folder + "/projects"),
                                               zkc::Serialiser::MayCreateMissingFile, user, 1, made->client)) {
            state.SkipWithError(initError->message.cString());
            return nullptr;
        }
        return made;
    }
};

// state.range(0): how many projects change from one answer to the next;
// state.range(1): 1 to read each answer from its text, 0 to start from a
// tree.
void BM_AbsorbAnswer(benchmark::State &state)
{
    int changedProjects = static_cast<int>(state.range(0));
    bool fromText = state.range(1) != 0;
    auto scratch = ScratchCache::make(state);
    if (!scratch) {
        return;
    }
    auto &cache = scratch->cache;
    // Separate trees for every answer, as every answer of the service is
    // read into one of its own: nothing is known to be unchanged by its
    // address. Two answers of each variant, taken in turn.
    std::shared_ptr<qdw::APIResponseData> answers[4];
    std::shared_ptr<zkc::Data> texts[4];
    for (int made = 0; made < 4; made++) {
        int variant = changedProjects == 0 ? 0 : made % 2;
        answers[made] = std::make_shared<qdw::APIResponseData>();
        answers[made]->initWithJSONRepresentation(answerData(variant, changedProjects));
        texts[made] = answerText(variant, changedProjects);
    }
    {
        // The cache starts from the first list.
        std::lock_guard<std::mutex> lock(cache->mutex);
        auto firstError = fromText ? readAndAbsorbOnce(*cache, texts[3]) : absorbOnce(*cache, answers[3]);
        if (firstError) {
            state.SkipWithError(firstError->message.cString());
            return;
        }
    }
    cache->flushPendingWrite();
    uint64_t deferredBefore = cache->deferredWriteCount();
    int turn = 0;
    double cpuBefore = processCPUMilliseconds();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(cache->mutex);
            int next = turn++ % 4;
            if (auto absorbError = answerInTurn(*cache, fromText, texts[next], answers[next])) {
                state.SkipWithError(absorbError->message.cString());
                break;
            }
        }
        // The write left to the queue lands before the next answer.
        state.PauseTiming();
        cache->flushPendingWrite();
        state.ResumeTiming();
    }
    double cpu = processCPUMilliseconds() - cpuBefore;
    if (turn > 0) {
        state.counters["cpu_ms"] = cpu / turn;
        state.counters["deferred"] =
            static_cast<double>(cache->deferredWriteCount() - deferredBefore) / static_cast<double>(turn);
    }
}
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswer/all-changed")
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(2.0));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswer/one-changed")
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(2.0));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswer/unchanged")
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(2.0));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerFromTree/all-changed")
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(2.0));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerFromTree/one-changed")
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(2.0));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerFromTree/unchanged")
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(2.0));
// A fixed number of answers, for instruction counts (callgrind).
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerCounted/all-changed")
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerCounted/one-changed")
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerCounted/unchanged")
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerCountedFromTree/all-changed")
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerCountedFromTree/one-changed")
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));
BENCHMARK(BM_AbsorbAnswer)
    ->Name("BM_AbsorbAnswerCountedFromTree/unchanged")
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(5));

// The bar, measured beside its own peer in one run: each step absorbs an
// answer in which the first project changed, then the same answer again
// (the unchanged steady state), from their texts. "changed_ms" and
// "unchanged_ms" are the caller's wall time per answer of each kind, and
// "ratio" their quotient; the target is 20 ms for the changed answer.
void BM_AbsorbChangedBesideUnchanged(benchmark::State &state)
{
    auto scratch = ScratchCache::make(state);
    if (!scratch) {
        return;
    }
    auto &cache = scratch->cache;
    std::shared_ptr<zkc::Data> texts[2] = {answerText(0, 1), answerText(1, 1)};
    using Clock = std::chrono::steady_clock;
    auto absorbTimed = [&](const std::shared_ptr<zkc::Data> &text, Clock::duration &spent) {
        auto start = Clock::now();
        std::shared_ptr<zkc::BaseError<>> absorbError;
        {
            std::lock_guard<std::mutex> lock(cache->mutex);
            absorbError = readAndAbsorbOnce(*cache, text);
        }
        spent += Clock::now() - start;
        cache->flushPendingWrite();
        return absorbError;
    };
    Clock::duration changed{};
    Clock::duration unchanged{};
    Clock::duration ignored{};
    if (auto firstError = absorbTimed(texts[1], ignored)) {
        state.SkipWithError(firstError->message.cString());
        return;
    }
    int64_t steps = 0;
    for (auto _ : state) {
        const auto &text = texts[steps % 2];
        auto changedError = absorbTimed(text, changed);
        auto unchangedError = changedError ? changedError : absorbTimed(text, unchanged);
        if (unchangedError) {
            state.SkipWithError(unchangedError->message.cString());
            break;
        }
        steps++;
    }
    if (steps > 0) {
        double changedMs = std::chrono::duration<double, std::milli>(changed).count() / static_cast<double>(steps);
        double unchangedMs = std::chrono::duration<double, std::milli>(unchanged).count() / static_cast<double>(steps);
        state.counters["changed_ms"] = changedMs;
        state.counters["unchanged_ms"] = unchangedMs;
        state.counters["ratio"] = unchangedMs > 0 ? changedMs / unchangedMs : 0;
    }
}
BENCHMARK(BM_AbsorbChangedBesideUnchanged)->Unit(benchmark::kMillisecond)->MinTime(zkbench::minTime(3.0));

// The parts: the answer's projects read into records, and the index saved.
void BM_ReadAnswerProjects(benchmark::State &state)
{
    auto answer = std::make_shared<qdw::APIResponseData>();
    answer->initWithJSONRepresentation(answerData(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(answer->projects());
    }
}
BENCHMARK(BM_ReadAnswerProjects)->Unit(benchmark::kMillisecond);

void BM_SerialiseProjects(benchmark::State &state)
{
    auto answer = std::make_shared<qdw::APIResponseData>();
    answer->initWithJSONRepresentation(answerData(0));
    auto projects = answer->projects().first;
    for (auto _ : state) {
        auto array = std::make_shared<zkc::JSONArray>();
        for (const auto &project : projects) {
            array->array.push_back(project->serialise());
        }
        benchmark::DoNotOptimize(array);
    }
}
BENCHMARK(BM_SerialiseProjects)->Unit(benchmark::kMillisecond);

// The projects' text as the index holds it, written without a tree.
void BM_WriteProjectsText(benchmark::State &state)
{
    auto answer = std::make_shared<qdw::APIResponseData>();
    answer->initWithJSONRepresentation(answerData(0));
    auto projects = answer->projects().first;
    size_t size = 0;
    for (auto _ : state) {
        std::string text;
        text.reserve(size);
        zkc::JSONTextWriter writer(text);
        writer.beginArray();
        for (const auto &project : projects) {
            project->writeJSON(writer);
        }
        writer.endArray();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteProjectsText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
