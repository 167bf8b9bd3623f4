#include "engine/bibliography/makeindex/MarqelIndexer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/Data.h"
#include "core/text/CharacterSet.h"
#include "core/text/Encoding.h"
#include "engine/bibliography/makeindex/IndexText.h"

namespace zkt {

zkc::String IndexError::description() const
{
    if (kind == general)
        return zkc::String(": '") + message + "'";
    const char *label = "Ok";
    switch (kind) {
    case malformedIndex:
    case malformedStyle: label = "Malformed .idx file"; break;
    case userError: label = "User error"; break;
    default: break;
    }
    return zkc::String(label) + ": '" + message + "' @ " + zkc::String(static_cast<unsigned long long>(line));
}

std::shared_ptr<Indexer> Indexer::create(std::shared_ptr<BibliographyFileAccess> searchPaths)
{
    return MarqelIndexer::create(std::move(searchPaths));
}

std::shared_ptr<MarqelIndexer> MarqelIndexer::create(std::shared_ptr<BibliographyFileAccess> searchPaths)
{
    std::shared_ptr<MarqelIndexer> indexer(new MarqelIndexer());
    indexer->setSearchPaths(std::move(searchPaths));
    return indexer;
}

std::tuple<zkc::String, bool> MarqelIndexer::readInputFile(const zkc::String &name)
{
    std::optional<std::string> path;
    if (searchPaths)
        path = searchPaths->resolveFile("", name.stdString(), 0);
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

void MarqelIndexer::loadStyle(const zkc::String &name)
{
    std::string n = name.stdString();
    size_t slash = n.rfind('/');
    std::string last = slash == std::string::npos ? n : n.substr(slash + 1);
    zkc::String text;
    if (last == "nomencl.ist") {
        text = IndexerStyle::nomenclStyleText();
    } else {
        auto [fileText, ok] = readInputFile(name);
        if (!ok)
            return;
        text = fileText;
    }
    style.parse(text, result->errors);
}

std::unique_ptr<IndexNode> MarqelIndexer::parseIndexFile(const zkc::String &text, const IndexOrdering &ordering)
{
    auto root = std::make_unique<IndexNode>(ordering);
    if (text.isEmpty())
        return root;
    const zkc::CharacterSet &blank = zkc::CharacterSet::whitespaceAndNewlines();
    IndexEntry entry;
    uint64_t lineNumber = 0;
    bool skipLine = false;
    auto takeLine = [&](std::u32string_view line) {
        if (skipLine) {
            skipLine = false;
            return;
        }
        ++lineNumber;
        size_t first = 0, last = line.size();
        while (first < last && blank.contains(line[first]))
            ++first;
        while (last > first && blank.contains(line[last - 1]))
            --last;
        if (first == last)
            return;
        readIndexEntry(line.substr(first, last - first), lineNumber, style, entry);
        if (entry.takesNextLine) {
            // Only a carriage return may stand between the argument and
            // the line end (makeindex reads CR LF as one line end).
            size_t end = line.size();
            while (end > last && line[end - 1] == U'\r')
                --end;
            skipLine = end == last;
        }
        if (entry.error.kind != ok)
            result->errors.push_back(entry.error);
        if (!entry.levels.empty()) {
            // Each page goes to its node at once: most nodes hold one or two,
            // and a list of its own beside them would double the pages'
            // memory at its peak.
            IndexNode *node = root->insert(entry);
            for (IndexPage &page : entry.pages)
                node->pages.push_back(std::move(page));
        }
    };
    // The lines are found in the text's UTF-8 bytes (the form a file is read
    // in; a line break is never part of another character's bytes), and each
    // line's code points are written into one buffer.
    std::shared_ptr<zkc::UTF8StringStorage> utf8 = text.utf8Storage();
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8->bytes());
    const unsigned char *const end = bytes + utf8->byteLength();
    std::u32string buffer;
    for (const unsigned char *p = bytes;;) {
        const auto *stop = static_cast<const unsigned char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!stop)
            stop = end;
        if (buffer.size() < static_cast<size_t>(stop - p))
            buffer.resize(static_cast<size_t>(stop - p));
        size_t length = 0;
        for (const unsigned char *q = p; q < stop;) {
            unsigned step = 1;
            buffer[length++] = *q < 0x80 ? *q : zkc::textdetail::decodeValidated(q, step);
            q += step;
        }
        takeLine(std::u32string_view(buffer.data(), length));
        if (stop == end)
            break;
        p = stop + 1;
    }
    return root;
}

void appendPageNumber(std::string &out, const PageNumber &number)
{
    out.append(number.text);
}

void MarqelIndexer::prepareWriting()
{
    auto utf8 = [](const zkc::String &s) { return s.stdString(); };
    writing = WriterText{
        utf8(style.group_skip),   utf8(style.heading_prefix), utf8(style.heading_suffix), utf8(style.item_0),
        utf8(style.item_1),       utf8(style.item_2),         utf8(style.item_01),        utf8(style.item_12),
        utf8(style.item_x1),      utf8(style.item_x2),        utf8(style.delim_0),        utf8(style.delim_1),
        utf8(style.delim_2),      utf8(style.delim_n),        utf8(style.delim_r),        utf8(style.delim_t),
        utf8(style.encap_prefix), utf8(style.encap_infix),    utf8(style.encap_suffix),   utf8(style.suffix_2p),
        utf8(style.suffix_3p),    utf8(style.suffix_mp)};
}

void MarqelIndexer::writeChildren(std::string &out, const IndexNode &node, uint64_t level)
{
    // Depth first, with a stack of its own rather than the machine's: an
    // entry may have any number of levels.
    using Child = decltype(node.children)::const_iterator;
    struct Frame {
        Child next, end;
        uint64_t level;
    };
    std::vector<Frame> frames{{node.children.begin(), node.children.end(), level}};
    int64_t previousGroup = -1;
    // The item written last: the last child of the last child, down to a
    // leaf (every leaf has pages).
    lastItem = nullptr;
    for (const IndexNode *n = &node; !n->children.empty(); n = n->children.rbegin()->second.get())
        lastItem = n->children.rbegin()->second.get();
    while (!frames.empty()) {
        Frame &frame = frames.back();
        if (frame.next == frame.end) {
            frames.pop_back();
            continue;
        }
        const auto &[key, child] = *frame.next++;
        const uint64_t at = frame.level;
        if (at == 0) {
            char32_t group = indexGroupLetter(std::u32string_view(key.sortCodes), node.ordering);
            if (static_cast<int64_t>(group) != previousGroup) {
                if (previousGroup != -1)
                    out.append(writing.group_skip);
                if (style.headings == 1 || style.headings == 2) {
                    out.append(writing.heading_prefix);
                    if (group == 1) {
                        // Keys that start with neither a letter nor a digit:
                        // a word rather than the group's code, which is a
                        // control character.
                        out.append(style.headings == 1 ? "Symbols" : "symbols");
                    } else if (group != 0) {
                        char32_t letter = style.headings == 1 ? indextext::foldUpper(group) : group;
                        indextext::appendUtf8(out, std::u32string_view(&letter, 1));
                    }
                    out.append(writing.heading_suffix);
                }
                previousGroup = group;
            }
        }
        writeItem(out, key, *child, at);
        frames.push_back({child->children.begin(), child->children.end(), at + 1});
    }
}

void MarqelIndexer::writeItem(std::string &out, const IndexLevelKey &key, const IndexNode &node, uint64_t level)
{
    auto levelError = [&] {
        addError("There is a maximum of 3 levels of items in an index", 0, userError);
        out.append(writing.item_0);
    };
    if (prevLevel >= 3 || level >= 3) {
        levelError();
    } else if (level == 0) {
        out.append(writing.item_0);
    } else if (level == 1) {
        out.append(prevLevel == 0 ? (prevHadPages ? writing.item_01 : writing.item_x1) : writing.item_1);
    } else if (prevLevel == 0) {
        addError("There should never be a 0->2 transition in index", 0, general);
    } else if (prevLevel == 1) {
        out.append(prevHadPages ? writing.item_12 : writing.item_x2);
    } else {
        out.append(writing.item_2);
    }

    indextext::appendUtf8(out, key.textCodes.empty() ? key.sortCodes : key.textCodes);

    std::vector<IndexPageSpan> &spans = writingSpans;
    pageSpansOf(node.pages, spans, &result->errors, &node == lastItem, !job->separatePages);
    for (size_t i = 0; i < spans.size(); ++i) {
        const IndexPageSpan &span = spans[i];
        if (i > 0) {
            out.append(writing.delim_n);
        } else if (level == 0) {
            out.append(writing.delim_0);
        } else if (level == 1) {
            out.append(writing.delim_1);
        } else if (level == 2) {
            out.append(writing.delim_2);
        }
        bool wrapped = !span.encap.isEmpty();
        if (wrapped) {
            out.append(writing.encap_prefix);
            out.append(span.encap.stdString());
            out.append(writing.encap_infix);
        }
        appendPageNumber(out, span.first);
        if (!pageNumbersEqual(span.first, span.last)) {
            // A span of two, three or more pages may be written as its
            // first page and a suffix.
            const int64_t length = pageSpanLength(span.first, span.last);
            if (length == 1 && !writing.suffix_2p.empty()) {
                out.append(writing.suffix_2p);
            } else if (length == 2 && !writing.suffix_3p.empty()) {
                out.append(writing.suffix_3p);
            } else if (length >= 2 && !writing.suffix_mp.empty()) {
                out.append(writing.suffix_mp);
            } else {
                out.append(span.listed ? writing.delim_n : writing.delim_r);
                appendPageNumber(out, span.last);
            }
        }
        if (wrapped)
            out.append(writing.encap_suffix);
    }
    if (!spans.empty())
        out.append(writing.delim_t);
    prevHadPages = !spans.empty();
    prevLevel = level;
}

std::shared_ptr<IndexerResult> MarqelIndexer::execute(const std::shared_ptr<IndexerJob> &newJob)
{
    result = std::make_shared<IndexerResult>();
    prevLevel = 0;
    prevHadPages = false;
    style.reset();
    job = newJob;
    if (!job)
        return result;

    if (!job->style.isEmpty())
        loadStyle(job->style);

    auto [text, ok] = readInputFile(job->input);
    if (!ok)
        return result;

    IndexOrdering ordering{job->letterOrdering, job->germanOrdering};
    std::unique_ptr<IndexNode> root = parseIndexFile(text, ordering);

    prepareWriting();
    const size_t inputBytes = text.length();
    text = zkc::String();
    // An input with no entry (empty, or every line rejected) gives an empty
    // index file, without the style's preamble and postamble, as makeindex
    // writes it ("Nothing written").
    std::string out;
    if (!root->children.empty()) {
        out = style.preamble.stdString();
        // The index is about as long as the entry lines it lists.
        out.reserve(out.size() + inputBytes + inputBytes / 4);
        writeChildren(out, *root, 0);
        out.append(style.postamble.stdString());
    }
    root.reset();

    BibliographyFileAccess::Handle handle = searchPaths ? searchPaths->openForWriting("", job->output.stdString()) : 0;
    if (handle == 0) {
        addError("Unable to open output file", 0, general);
        return result;
    }
    searchPaths->write(handle, out.data(), out.size());
    searchPaths->close(handle);
    job.reset();
    return result;
}

} // namespace zkt
