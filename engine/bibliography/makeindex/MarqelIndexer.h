#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "core/text/String.h"
#include "engine/bibliography/BibliographyFileAccess.h"
#include "engine/bibliography/makeindex/IndexNode.h"
#include "engine/bibliography/makeindex/Indexer.h"
#include "engine/bibliography/makeindex/IndexerStyle.h"

namespace zkt {

// The built-in index processor: reads an .idx file (and a style), builds the
// ordered entry tree and writes the index file, all through the file access.
// Every problem is recorded in the run's result; nothing is thrown or printed.
class MarqelIndexer : public Indexer, public std::enable_shared_from_this<MarqelIndexer> {
public:
    static std::shared_ptr<MarqelIndexer> create(std::shared_ptr<BibliographyFileAccess> searchPaths);

    std::shared_ptr<IndexerResult> execute(const std::shared_ptr<IndexerJob> &job) override;

    void setSearchPaths(std::shared_ptr<BibliographyFileAccess> paths) { searchPaths = std::move(paths); }
    const IndexerStyle &currentStyle() const { return style; }

    // The whole decoded text of a file found through the file access, or
    // ("", false) with an error in the result.
    std::tuple<zkc::String, bool> readInputFile(const zkc::String &name);
    void loadStyle(const zkc::String &name);
    std::unique_ptr<IndexNode> parseIndexFile(const zkc::String &text, const IndexOrdering &ordering);
    // The index is written as UTF-8; the style's strings are taken over once
    // per run (prepareWriting) so that writing converts only the keys.
    void prepareWriting();
    void writeChildren(std::string &out, const IndexNode &node, uint64_t level);
    void writeItem(std::string &out, const IndexLevelKey &key, const IndexNode &node, uint64_t level);
    const IndexNode *lastItem = nullptr; // the item written last, while writing

private:
    MarqelIndexer() = default;
    void addError(const zkc::String &message, uint64_t line, int32_t kind)
    {
        result->errors.emplace_back(message, line, kind);
    }

    uint64_t prevLevel = 0;
    bool prevHadPages = false;
    std::shared_ptr<BibliographyFileAccess> searchPaths;
    std::shared_ptr<IndexerResult> result;
    IndexerStyle style;
    std::shared_ptr<IndexerJob> job;

    struct WriterText {
        std::string group_skip, heading_prefix, heading_suffix;
        std::string item_0, item_1, item_2, item_01, item_12, item_x1, item_x2;
        std::string delim_0, delim_1, delim_2, delim_n, delim_r, delim_t;
        std::string encap_prefix, encap_infix, encap_suffix;
        std::string suffix_2p, suffix_3p, suffix_mp;
    } writing;
    std::vector<IndexPageSpan> writingSpans; // the page list of the item being written
};

// Appends a page number to out as it was written.
void appendPageNumber(std::string &out, const PageNumber &number);

} // namespace zkt
