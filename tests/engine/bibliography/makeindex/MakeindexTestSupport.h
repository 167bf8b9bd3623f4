#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/bibliography/makeindex/MarqelIndexer.h"
#include "engine/bibliography/platform/DiskBibliographyFileAccess.h"
#include "engine/bibliography/support/BibtexTestSupport.h"

namespace zkt::testing {

// One run of our index processor on files of a folder.
struct IndexRun {
    std::shared_ptr<IndexerResult> result;
    std::string output; // the written index, empty when none was written
};

inline IndexRun runIndexer(const TempFolder &folder, const std::string &idx, const std::string &style = "",
                           bool letter = false, bool german = false, const std::string &output = "out.ind",
                           bool separatePages = false)
{
    auto job = std::make_shared<IndexerJob>();
    job->input = folder.file(idx);
    job->output = folder.file(output);
    job->style = style.empty() ? std::string() : (style == "nomencl.ist" ? style : folder.file(style));
    job->letterOrdering = letter;
    job->germanOrdering = german;
    job->separatePages = separatePages;
    auto indexer = Indexer::create(std::make_shared<DiskBibliographyFileAccess>());
    IndexRun run;
    run.result = indexer->execute(job);
    if (folder.exists(output))
        run.output = folder.read(output);
    return run;
}

// Runs the indexer on an .idx text (and a style text) in a fresh folder.
inline IndexRun indexText(const std::string &idx, const std::string &ist = "", bool letter = false, bool german = false)
{
    TempFolder folder;
    folder.write("in.idx", idx);
    if (!ist.empty())
        folder.write("style.ist", ist);
    return runIndexer(folder, "in.idx", ist.empty() ? "" : "style.ist", letter, german);
}

inline std::vector<std::string> descriptions(const IndexerResult &result)
{
    std::vector<std::string> out;
    for (const auto &e : result.errors)
        out.push_back(e.description().stdString());
    return out;
}

} // namespace zkt::testing
