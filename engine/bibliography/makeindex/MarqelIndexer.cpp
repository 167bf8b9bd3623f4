#include "engine/bibliography/makeindex/MarqelIndexer.h"

#include "core/base/Data.h"
#include "core/text/CharacterSet.h"
#include "core/text/Encoding.h"
#include "engine/bibliography/makeindex/IndexText.h"

namespace zkt {

zkc::String IndexError::description() const {
    if (kind == general) return zkc::String(": '") + message + "'";
    const char* label = "Ok";
    switch (kind) {
    case malformedIndex:
    case malformedStyle: label = "Malformed .idx file"; break;
    case userError: label = "User error"; break;
    default: break;
    }
    return zkc::String(label) + ": '" + message + "' @ " + zkc::String(static_cast<unsigned long long>(line));
}

std::shared_ptr<Indexer> Indexer::create(std::shared_ptr<BibliographyFileAccess> searchPaths) {
    return MarqelIndexer::create(std::move(searchPaths));
}

std::shared_ptr<MarqelIndexer> MarqelIndexer::create(std::shared_ptr<BibliographyFileAccess> searchPaths) {
    std::shared_ptr<MarqelIndexer> indexer(new MarqelIndexer());
    indexer->setSearchPaths(std::move(searchPaths));
    return indexer;
}

std::tuple<zkc::String, bool> MarqelIndexer::readInputFile(const zkc::String& name) {
    std::optional<std::string> path;
    if (searchPaths) path = searchPaths->resolveFile("", name.stdString(), 0);
    if (!path) {
        addError("Could not find ist file", 0, general);
        return {zkc::String(), false};
    }
    auto bytes = searchPaths->contentsOfFile("", *path);
    if (!bytes) {
        addError("Could not retrieve ist file", 0, general);
        return {zkc::String(), false};
    }
    auto [text, ok] = zkc::decodeBytes(bytes->data(), bytes->size(), job ? job->encoding : 0);
    if (!ok) {
        addError("Could not decode ist file", 0, general);
        return {zkc::String(), false};
    }
    return {text, true};
}

void MarqelIndexer::loadStyle(const zkc::String& name) {
    std::string n = name.stdString();
    size_t slash = n.rfind('/');
    std::string last = slash == std::string::npos ? n : n.substr(slash + 1);
    zkc::String text;
    if (last == "nomencl.ist") {
        text = IndexerStyle::nomenclStyleText();
    } else {
        auto [fileText, ok] = readInputFile(name);
        if (!ok) return;
        text = fileText;
    }
    style.parse(text, result->errors);
}

std::unique_ptr<IndexNode> MarqelIndexer::parseIndexFile(const zkc::String& text, const IndexOrdering& ordering) {
    auto root = std::make_unique<IndexNode>(ordering);
    if (text.isEmpty()) return root;
    std::u32string all = indextext::codepoints(text);
    uint64_t lineNumber = 0;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(U'\n', start);
        if (end == std::u32string::npos) end = all.size();
        ++lineNumber;
        zkc::String line = indextext::string(all.substr(start, end - start));
        line = line.stringByTrimmingCharactersInSet(zkc::CharacterSet::whitespaceAndNewlines());
        if (!line.isEmpty()) {
            IndexEntry entry = parseIndexEntry(line, lineNumber, style);
            if (entry.error.kind != ok) result->errors.push_back(entry.error);
            root->insert(entry, 0, entry.pages);
        }
        if (end == all.size()) break;
        start = end + 1;
    }
    return root;
}

zkc::String romanNumeral(int64_t value) {
    if (value >= 4000) return "mmmm+";
    static const struct {
        int64_t value;
        const char* text;
    } numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                    {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& n : numerals)
        while (value >= n.value) {
            out += n.text;
            value -= n.value;
        }
    return zkc::String(out);
}

zkc::String pageNumberText(const PageNumber& number) {
    zkc::String out;
    for (size_t i = 0; i < number.size(); ++i) {
        if (i > 0) out.append("-");
        const PageNumberComponent& c = number[i];
        switch (c.kind) {
        case pageRomanLower: out.append(romanNumeral(c.value)); break;
        case pageRomanUpper: out.append(romanNumeral(c.value).uppercaseString()); break;
        default: out.append(zkc::String(static_cast<long long>(c.value))); break;
        }
    }
    return out;
}

void MarqelIndexer::writeChildren(zkc::String& out, const IndexNode& node, uint64_t level) {
    int64_t previousGroup = -1;
    for (const auto& [pair, child] : node.children) {
        if (level == 0) {
            char32_t group = indexGroupLetter(pair.sortKey, node.ordering);
            if (static_cast<int64_t>(group) != previousGroup) {
                if (previousGroup != -1) out.append(style.group_skip);
                if (style.headings == 1 || style.headings == 2) {
                    out.append(style.heading_prefix);
                    if (group == 1) {
                        // Keys that start with neither a letter nor a digit:
                        // a word rather than the group's code, which is a
                        // control character.
                        out.append(style.headings == 1 ? "Symbols" : "symbols");
                    } else if (group != 0) {
                        out.appendCodepoint(style.headings == 1 ? indextext::foldUpper(group) : group);
                    }
                    out.append(style.heading_suffix);
                }
                previousGroup = group;
            }
        }
        writeItem(out, pair, *child, level);
        writeChildren(out, *child, level + 1);
    }
}

void MarqelIndexer::writeItem(zkc::String& out, const IndexLevelPair& pair, const IndexNode& node, uint64_t level) {
    auto levelError = [&] {
        addError("There is a maximum of 3 levels of items in an index", 0, userError);
        out.append(style.item_0);
    };
    if (prevLevel >= 3 || level >= 3) {
        levelError();
    } else if (level == 0) {
        out.append(style.item_0);
    } else if (level == 1) {
        out.append(prevLevel == 0 ? (prevHadPages ? style.item_01 : style.item_x1) : style.item_1);
    } else if (prevLevel == 0) {
        addError("There should never be a 0->2 transition in index", 0, general);
    } else if (prevLevel == 1) {
        out.append(prevHadPages ? style.item_12 : style.item_x2);
    } else {
        out.append(style.item_2);
    }

    out.append(pair.text.isEmpty() ? pair.sortKey : pair.text);

    std::vector<IndexPageSpan> spans = pageSpansOf(node.pages, &result->errors);
    for (size_t i = 0; i < spans.size(); ++i) {
        const IndexPageSpan& span = spans[i];
        if (i > 0) {
            out.append(style.delim_n);
        } else if (level == 0) {
            out.append(style.delim_0);
        } else if (level == 1) {
            out.append(style.delim_1);
        } else if (level == 2) {
            out.append(style.delim_2);
        }
        if (!span.encap.isEmpty()) {
            out.append(style.encap_prefix);
            out.append(span.encap);
            out.append(style.encap_infix);
        }
        out.append(pageNumberText(span.first));
        if (!pageNumbersEqual(span.first, span.last)) {
            out.append(span.listed ? style.delim_n : style.delim_r);
            out.append(pageNumberText(span.last));
        }
        if (!span.encap.isEmpty()) out.append(style.encap_suffix);
    }
    if (!spans.empty()) out.append(style.delim_t);
    prevHadPages = !spans.empty();
    prevLevel = level;
}

std::shared_ptr<IndexerResult> MarqelIndexer::execute(const std::shared_ptr<IndexerJob>& newJob) {
    result = std::make_shared<IndexerResult>();
    prevLevel = 0;
    prevHadPages = false;
    style.reset();
    job = newJob;
    if (!job) return result;

    if (!job->style.isEmpty()) loadStyle(job->style);

    auto [text, ok] = readInputFile(job->input);
    if (!ok) return result;

    IndexOrdering ordering{job->letterOrdering, job->germanOrdering};
    std::unique_ptr<IndexNode> root = parseIndexFile(text, ordering);

    zkc::String out = style.preamble;
    writeChildren(out, *root, 0);
    out.append(style.postamble);

    BibliographyFileAccess::Handle handle = searchPaths ? searchPaths->openForWriting("", job->output.stdString()) : 0;
    if (handle == 0) {
        addError("Unable to open output file", 0, general);
        return result;
    }
    std::string bytes = out.stdString();
    searchPaths->write(handle, bytes.data(), bytes.size());
    searchPaths->close(handle);
    job.reset();
    return result;
}

}  // namespace zkt
