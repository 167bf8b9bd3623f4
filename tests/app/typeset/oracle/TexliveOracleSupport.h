#pragma once

// What the oracle tests of the TeX-distribution typesetter share: the
// distribution of this machine found as the application finds it, a project
// typeset again and again as the workspace does, and what the tools made.

#include "app/AppTestSupport.h"
#include "app/core/UserDefaults.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TexliveTypesetter.h"
#include "app/typeset/TypesetJobTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace qd::testing {

// The distribution of this machine, with its "texbin" kept in a scratch
// defaults file.
struct TexliveOracleDistribution {
    std::shared_ptr<TexliveDistributionManager> manager;
    explicit TexliveOracleDistribution(const std::string &folder)
    {
        TexliveDiscovery discovery;
        discovery.environment = {{"PATH", "/usr/bin:/bin"}};
        discovery.defaults = UserDefaults::createWithPath(zkc::String(folder + "/userdefaults.json"));
        manager = TexliveDistributionManager::create(discovery);
        setOperationsDistributionManager(manager);
    }
    ~TexliveOracleDistribution() { setOperationsDistributionManager(nullptr); }
};

// One project typeset again and again through the TeX-distribution
// typesetter, each job seeded with the hashes the last one left.
struct TexliveOracleProject {
    std::shared_ptr<FakeFileSet> files = std::make_shared<FakeFileSet>();
    std::shared_ptr<TypesetConfig> config;
    std::map<zkc::String, zkc::String> stored;

    std::shared_ptr<LocalTypesetJob> typeset()
    {
        files->space->hashes = stored;
        auto job = LocalTypesetJob::create(files, config);
        job->seedFileHashes(false);
        job->setTypesetter(std::make_shared<TexliveTypesetter>());
        EXPECT_TRUE(runToEnd(job));
        stored.clear();
        for (const auto &[path, entry] : job->fileHashes())
            stored[path] = entry.hash;
        return job;
    }
};

using ToolCounts = std::map<std::string, int>;

// The runs of each tool in a job, by program name.
inline ToolCounts toolCountsOf(const std::shared_ptr<LocalTypesetJob> &job)
{
    ToolCounts counts;
    for (const auto &operation : job->operations())
        counts[typesetToolName(operation->outcome()->toolKind()).stdString()]++;
    return counts;
}

inline std::string describeCounts(const ToolCounts &counts)
{
    std::string text;
    for (const auto &[tool, count] : counts)
        if (count)
            text += tool + "=" + std::to_string(count) + " ";
    return text;
}

// pdftotext's text of a PDF; empty when it reads nothing.
inline std::string pdfText(const std::string &pdf)
{
    auto [text, status] = runCommand("pdftotext -q '" + pdf + "' - 2>/dev/null");
    return status == 0 ? text : std::string();
}

// pdfinfo's page count; -1 when it reads nothing.
inline int pdfPageCount(const std::string &pdf)
{
    auto [info, status] = runCommand("pdfinfo '" + pdf + "' 2>/dev/null");
    size_t at = info.find("Pages:");
    if (status != 0 || at == std::string::npos)
        return -1;
    return std::atoi(info.c_str() + at + 6);
}

} // namespace qd::testing
