#include "app/viewer/platform/SyncTexScanner.h"

#include <synctex_parser.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qd::platform {

namespace {

// Keeps the count of records, and of the records of the open boxes and
// those before them in their boxes, of the lines read so far.
class RecordCounter {
public:
    explicit RecordCounter(const SyncTexBudget &budget) : _budget(budget) {}

    // The first character of a line; false once past the budget, or at a
    // form's use.
    bool take(char first)
    {
        switch (first) {
        case '[':
        case '(':
        case '{':
        case '<':
            if (!_count()) {
                return false;
            }
            _open.push_back(0);
            return true;
        case ']':
        case ')':
        case '}':
        case '>':
            if (_open.size() > 1) {
                _chain -= _open.back();
                _open.pop_back();
            }
            return true;
        case '\n':
        case '!':
            // Empty lines, and the byte offsets between the pages.
            return true;
        case 'f':
            // The library copies a form's records wherever it is used, and
            // crashes freeing those copies (pdflatex's own file of a page
            // that uses one form twice does it): such a file cannot be read.
            _formUsed = true;
            return false;
        default: return _count();
        }
    }

    bool formUsed() const { return _formUsed; }

private:
    bool _count()
    {
        ++_records;
        ++_chain;
        ++_open.back();
        return _records <= _budget.records && _chain <= _budget.chain;
    }

    const SyncTexBudget &_budget;
    uint64_t _records = 0;
    uint64_t _chain = 0;
    // The records so far of the file's top level and of each open box.
    std::vector<uint64_t> _open{0};
    bool _formUsed = false;
};

} // namespace

std::vector<std::string> SyncTexScanner::candidates(const std::string &outputPath, const std::string &buildFolder)
{
    // Where the library looks: beside the output or in the build folder
    // (taken from the output's folder when relative), named after the
    // output without its extension, with or without quotes, compressed or
    // not.
    namespace fs = std::filesystem;
    const fs::path output(outputPath);
    const fs::path beside = output.parent_path();
    std::vector<fs::path> folders{beside};
    if (!buildFolder.empty()) {
        const fs::path build(buildFolder);
        folders.push_back(build.is_absolute() ? build : beside / build);
    }
    const std::string stem = output.stem().string();
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::path &folder : folders) {
        for (const std::string &name : {stem, "\"" + stem + "\""}) {
            for (const char *extension : {".synctex.gz", ".synctex"}) {
                fs::path path = folder / (name + extension);
                // A dangling link counts too: the library would try it.
                if (fs::exists(fs::symlink_status(path, error))) {
                    found.push_back(path.string());
                }
            }
        }
    }
    return found;
}

SyncTexProblem SyncTexScanner::check(const std::string &path, const SyncTexBudget &budget)
{
    // Not blocking, so that opening a FIFO returns at once (it is refused
    // below); a regular file reads as it would anyway.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        return SyncTexProblem::damaged;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return SyncTexProblem::damaged;
    }
    if ((uint64_t)status.st_size > budget.compressedBytes) {
        ::close(descriptor);
        return SyncTexProblem::tooLarge;
    }
    // zlib reads gzip members and plain text alike, as the library does.
    gzFile file = gzdopen(descriptor, "rb");
    if (!file) {
        ::close(descriptor);
        return SyncTexProblem::damaged;
    }
    RecordCounter counter(budget);
    std::vector<char> buffer(1 << 16);
    uint64_t inflated = 0;
    bool lineStart = true;
    SyncTexProblem problem = SyncTexProblem::none;
    for (;;) {
        int read = gzread(file, buffer.data(), (unsigned)buffer.size());
        if (read < 0) {
            problem = SyncTexProblem::damaged;
            break;
        }
        if (read == 0) {
            int code = Z_OK;
            gzerror(file, &code);
            if (code != Z_OK && code != Z_STREAM_END) {
                problem = SyncTexProblem::damaged;
            }
            break;
        }
        inflated += (uint64_t)read;
        if (inflated > budget.inflatedBytes) {
            problem = SyncTexProblem::tooLarge;
            break;
        }
        bool within = true;
        for (int i = 0; i < read && within; ++i) {
            char c = buffer[(size_t)i];
            if (lineStart) {
                within = counter.take(c);
            }
            lineStart = c == '\n';
        }
        if (!within) {
            problem = counter.formUsed() ? SyncTexProblem::damaged : SyncTexProblem::tooLarge;
            break;
        }
    }
    gzclose(file);
    return problem;
}

struct SyncTexScanner::Impl {
    synctex_scanner_p scanner = nullptr;
};

std::unique_ptr<SyncTexScanner> SyncTexScanner::open(const std::string &outputPath, const std::string &buildFolder,
                                                     SyncTexProblem *problem, const SyncTexBudget &budget)
{
    SyncTexProblem ignored;
    SyncTexProblem &why = problem ? *problem : ignored;
    why = SyncTexProblem::missing;
    // The library keeps what it allocated for an output that has no synctex
    // file, so it is asked only when there is one.
    std::vector<std::string> files =
        outputPath.empty() ? std::vector<std::string>() : candidates(outputPath, buildFolder);
    if (files.empty()) {
        return nullptr;
    }
    for (const std::string &file : files) {
        why = check(file, budget);
        if (why != SyncTexProblem::none) {
            return nullptr;
        }
    }
    why = SyncTexProblem::damaged;
    synctex_scanner_p scanner = synctex_scanner_new_with_output_file(
        outputPath.c_str(), buildFolder.empty() ? nullptr : buildFolder.c_str(), 1);
    if (!scanner) {
        return nullptr;
    }
    // Parsing again does nothing when the file was parsed; a failure frees
    // the scanner and answers null.
    scanner = synctex_scanner_parse(scanner);
    if (!scanner) {
        return nullptr;
    }
    why = SyncTexProblem::none;
    std::unique_ptr<SyncTexScanner> result(new SyncTexScanner());
    result->_impl = new Impl{scanner};
    return result;
}

SyncTexScanner::~SyncTexScanner()
{
    if (_impl) {
        synctex_scanner_free(_impl->scanner);
        delete _impl;
    }
}

std::string SyncTexScanner::synctexPath() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const char *path = synctex_scanner_get_synctex(_impl->scanner);
    return path ? std::string(path) : std::string();
}

std::vector<SyncTexInput> SyncTexScanner::inputs() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<SyncTexInput> found;
    for (synctex_node_p node = synctex_scanner_input(_impl->scanner); node; node = synctex_node_sibling(node)) {
        const char *name = synctex_node_get_name(node);
        if (name) {
            found.push_back({synctex_node_tag(node), std::string(name)});
        }
    }
    return found;
}

std::vector<SyncTexBox> SyncTexScanner::display(const std::string &recordedName, int line, int column,
                                                int pageHint) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<SyncTexBox> boxes;
    if (synctex_display_query(_impl->scanner, recordedName.c_str(), line, column, pageHint) <= 0) {
        return boxes;
    }
    while (synctex_node_p node = synctex_scanner_next_result(_impl->scanner)) {
        SyncTexBox box;
        box.page = synctex_node_page(node);
        box.h = synctex_node_box_visible_h(node);
        box.v = synctex_node_box_visible_v(node) - synctex_node_box_visible_height(node);
        box.width = synctex_node_box_visible_width(node);
        box.height = synctex_node_box_visible_height(node) + synctex_node_box_visible_depth(node);
        boxes.push_back(box);
    }
    return boxes;
}

std::vector<SyncTexSourceHit> SyncTexScanner::edit(int page, double h, double v) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<SyncTexSourceHit> hits;
    if (synctex_edit_query(_impl->scanner, page, (float)h, (float)v) <= 0) {
        return hits;
    }
    while (synctex_node_p node = synctex_scanner_next_result(_impl->scanner)) {
        hits.push_back({synctex_node_tag(node), synctex_node_line(node), synctex_node_column(node)});
    }
    return hits;
}

std::vector<SyncTexPageRecord> SyncTexScanner::pageRecords(int page) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<SyncTexPageRecord> records;
    synctex_node_p top = synctex_sheet_content(_impl->scanner, page);
    if (!top) {
        return records;
    }
    // Depth first over the page's tree, without recursion: boxes nest as
    // deeply as the document's.
    std::vector<synctex_node_p> pending{top};
    while (!pending.empty()) {
        synctex_node_p node = pending.back();
        pending.pop_back();
        for (; node; node = synctex_node_sibling(node)) {
            int line = synctex_node_line(node);
            if (line > 0 && synctex_node_tag(node) > 0) {
                synctex_node_p parent = synctex_node_parent(node);
                const bool text =
                    !synctex_node_child(node) && parent && synctex_node_height(parent) + synctex_node_depth(parent) > 0;
                records.push_back({synctex_node_visible_v(node), synctex_node_tag(node), line, text});
            }
            if (synctex_node_p child = synctex_node_child(node)) {
                pending.push_back(child);
            }
        }
    }
    return records;
}

} // namespace qd::platform
