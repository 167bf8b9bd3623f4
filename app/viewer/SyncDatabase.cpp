#include "app/viewer/SyncDatabase.h"

#include "app/viewer/platform/SyncTexScanner.h"
#include "core/base/Log.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace qd {

namespace {

// The path with its symbolic links resolved as far as it exists; the path
// itself when that fails.
zkc::String resolvedSyncPath(const zkc::String &path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path.stdString()), error);
    return error ? path : zkc::String(resolved.string());
}

} // namespace

zkc::String normalisedSyncPath(const zkc::String &path, const zkc::String &folder)
{
    std::filesystem::path given(path.stdString());
    if (given.is_relative()) {
        given = std::filesystem::path(folder.stdString()) / given;
    }
    std::string text = given.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return zkc::String(text);
}

std::shared_ptr<SyncTexDatabase>
SyncTexDatabase::openForOutput(const zkc::String &pdfPath, const zkc::String &buildFolder, SyncReadProblem *problem)
{
    platform::SyncTexProblem why = platform::SyncTexProblem::none;
    auto scanner = platform::SyncTexScanner::open(pdfPath.stdString(), buildFolder.stdString(), &why);
    if (problem) {
        switch (why) {
        case platform::SyncTexProblem::none: *problem = SyncReadProblem::none; break;
        case platform::SyncTexProblem::missing: *problem = SyncReadProblem::missing; break;
        case platform::SyncTexProblem::tooLarge: *problem = SyncReadProblem::tooLarge; break;
        case platform::SyncTexProblem::damaged: *problem = SyncReadProblem::damaged; break;
        }
    }
    if (!scanner) {
        if (why == platform::SyncTexProblem::tooLarge || why == platform::SyncTexProblem::damaged) {
            zkc::logAtLevel(zkc::LogLevelWarning, "SyncTexDatabase: the SyncTeX data of ", pdfPath,
                            why == platform::SyncTexProblem::tooLarge ? " is too large to read" : " is damaged");
        }
        return nullptr;
    }
    auto database = std::make_shared<SyncTexDatabase>();
    // Names the file records relative to a folder are taken from the folder
    // of the TeX run, which is where it wrote the SyncTeX file.
    zkc::String folder = zkc::String(scanner->synctexPath()).stringByDeletingLastPathComponent();
    if (folder.isEmpty()) {
        folder = pdfPath.stringByDeletingLastPathComponent();
    }
    for (const auto &input : scanner->inputs()) {
        database->_inputs.push_back({input.tag, input.name, normalisedSyncPath(zkc::String(input.name), folder)});
    }
    database->_scanner = std::move(scanner);
    return database;
}

SyncTexDatabase::~SyncTexDatabase() = default;

zkc::String SyncTexDatabase::_pathForTag(int tag) const
{
    for (const auto &input : _inputs) {
        if (input.tag == tag) {
            return input.path;
        }
    }
    return zkc::String();
}

std::vector<SyncBox> SyncTexDatabase::boxesForSourceLine(const zkc::String &path, long long line, long long column,
                                                         long long pageHint)
{
    std::vector<SyncBox> boxes;
    if (line < 1 || line > INT32_MAX) {
        return boxes;
    }
    zkc::String wanted = normalisedSyncPath(path, zkc::String("/"));
    const Input *found = nullptr;
    for (const auto &input : _inputs) {
        if (input.path == wanted) {
            found = &input;
            break;
        }
    }
    if (!found) {
        // The same file reached through another folder name.
        zkc::String resolved = resolvedSyncPath(wanted);
        for (const auto &input : _inputs) {
            if (resolvedSyncPath(input.path) == resolved) {
                found = &input;
                break;
            }
        }
    }
    if (!found) {
        return boxes;
    }
    int columnArgument = column > 0 && column <= INT32_MAX ? (int)column : 0;
    int hint = pageHint >= 0 && pageHint < INT32_MAX ? (int)pageHint + 1 : -1;
    for (const auto &box : _scanner->display(found->recordedName, (int)line, columnArgument, hint)) {
        boxes.push_back({box.page - 1, zkc::Rect(zkc::Point(box.h, box.v), zkc::Size(box.width, box.height))});
    }
    return boxes;
}

std::optional<SyncSourcePlace> SyncTexDatabase::sourcePlaceAtPoint(long long page, zkc::Point point)
{
    if (page < 0 || page >= INT32_MAX || !std::isfinite(point.x) || !std::isfinite(point.y)) {
        return std::nullopt;
    }
    for (const auto &hit : _scanner->edit((int)page + 1, point.x, point.y)) {
        zkc::String path = _pathForTag(hit.tag);
        if (!path.isEmpty() && hit.line > 0) {
            return SyncSourcePlace{path, hit.line, hit.column};
        }
    }
    return std::nullopt;
}

std::vector<SyncPageRecord> SyncTexDatabase::pageRecords(long long page)
{
    std::vector<SyncPageRecord> records;
    if (page < 0 || page >= INT32_MAX) {
        return records;
    }
    for (const auto &record : _scanner->pageRecords((int)page + 1)) {
        zkc::String path = _pathForTag(record.tag);
        if (!path.isEmpty()) {
            records.push_back({record.v, path, record.line, record.text});
        }
    }
    return records;
}

} // namespace qd
