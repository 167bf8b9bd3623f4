#include "app/viewer/platform/SyncTexScanner.h"

#include <synctex_parser.h>

#include <filesystem>
#include <system_error>

namespace qd::platform {

namespace {

// Whether a SyncTeX file for the output is there, where the library looks
// for one: beside the output or in the build folder (taken from the output's
// folder when relative), named after the output without its extension, with
// or without quotes, compressed or not. The library keeps what it allocated
// for an output that has none, so it is asked only when there is one.
bool hasSyncTexFile(const std::string &outputPath, const std::string &buildFolder)
{
    namespace fs = std::filesystem;
    const fs::path output(outputPath);
    const fs::path beside = output.parent_path();
    std::vector<fs::path> folders{beside};
    if (!buildFolder.empty()) {
        const fs::path build(buildFolder);
        folders.push_back(build.is_absolute() ? build : beside / build);
    }
    const std::string stem = output.stem().string();
    std::error_code error;
    for (const fs::path &folder : folders) {
        for (const std::string &name : {stem, "\"" + stem + "\""}) {
            for (const char *extension : {".synctex.gz", ".synctex"}) {
                if (fs::exists(folder / (name + extension), error)) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

struct SyncTexScanner::Impl {
    synctex_scanner_p scanner = nullptr;
};

std::unique_ptr<SyncTexScanner> SyncTexScanner::open(const std::string &outputPath, const std::string &buildFolder)
{
    if (outputPath.empty() || !hasSyncTexFile(outputPath, buildFolder)) {
        return nullptr;
    }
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
                records.push_back({synctex_node_visible_v(node), synctex_node_tag(node), line});
            }
            if (synctex_node_p child = synctex_node_child(node)) {
                pending.push_back(child);
            }
        }
    }
    return records;
}

} // namespace qd::platform
