#include "app/viewer/SyncController.h"

#include "core/base/Log.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace qd {

namespace {

std::string resolvedPath(const zkc::String &path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path.stdString()), error);
    return error ? path.stdString() : resolved.string();
}

bool isInside(const std::string &path, const std::string &folder)
{
    if (folder.empty()) {
        return false;
    }
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void SyncController::setSyncDatabase(const std::shared_ptr<SyncDatabase> &database, SyncReadProblem problem)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    ++_ticket;
    _reading = false;
    _database = database;
    _problem = database ? SyncReadProblem::none : problem;
    _pageTables.clear();
}

SyncReadProblem SyncController::syncReadProblem()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _problem;
}

long long SyncController::beginReading()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    setSyncDatabase(nullptr);
    _reading = true;
    return _ticket;
}

bool SyncController::isReading()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _reading;
}

bool SyncController::finishReading(long long ticket, const std::shared_ptr<SyncDatabase> &database,
                                   SyncReadProblem problem)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (ticket != _ticket) {
        return false;
    }
    setSyncDatabase(database, problem);
    return true;
}

std::shared_ptr<SyncDatabase> SyncController::syncDatabase()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _database;
}

void SyncController::setProjectFolder(const zkc::String &folder)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _projectFolder = folder.isEmpty() ? folder : normalisedSyncPath(folder, zkc::String("/"));
    _resolvedProjectFolder = folder.isEmpty() ? folder : zkc::String(resolvedPath(_projectFolder));
    _pageTables.clear();
}

zkc::String SyncController::projectFolder()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _projectFolder;
}

int32_t SyncController::_noDatabaseStatus() const
{
    return _problem == SyncReadProblem::tooLarge || _problem == SyncReadProblem::damaged ? kSyncStatusUnreadable
                                                                                         : kSyncStatusNoDatabase;
}

zkc::String SyncController::_absolute(const zkc::String &path)
{
    return normalisedSyncPath(path, _projectFolder.isEmpty() ? zkc::String("/") : _projectFolder);
}

bool SyncController::_allowed(const zkc::String &path)
{
    if (_projectFolder.isEmpty()) {
        return true;
    }
    std::string normalised = normalisedSyncPath(path, _projectFolder).stdString();
    if (isInside(normalised, _projectFolder.stdString())) {
        // A link inside the project may still lead out of it.
        return isInside(resolvedPath(zkc::String(normalised)), _resolvedProjectFolder.stdString());
    }
    return false;
}

const std::vector<SyncPageRecord> &SyncController::_pageTable(long long page)
{
    auto found = _pageTables.find(page);
    if (found != _pageTables.end()) {
        return found->second;
    }
    std::vector<SyncPageRecord> records;
    for (auto &record : _database->pageRecords(page)) {
        if (std::isfinite(record.top) && _allowed(record.path)) {
            records.push_back(std::move(record));
        }
    }
    // Where the page has typeset text, only its records place a line: the
    // boxes around it carry the lines where they were closed (an empty
    // head line at the page's top names the line that broke the page).
    if (std::any_of(records.begin(), records.end(), [](const SyncPageRecord &r) { return r.text; })) {
        records.erase(std::remove_if(records.begin(), records.end(), [](const SyncPageRecord &r) { return !r.text; }),
                      records.end());
    }
    std::stable_sort(records.begin(), records.end(), [](const SyncPageRecord &a, const SyncPageRecord &b) {
        return a.top < b.top || (a.top == b.top && a.line < b.line);
    });
    return _pageTables.emplace(page, std::move(records)).first->second;
}

SyncSourceAnswer SyncController::inverseSearch(long long page, zkc::Point point, const zkc::String &)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SyncSourceAnswer answer;
    if (!_database) {
        answer.status = _noDatabaseStatus();
        return answer;
    }
    auto place = _database->sourcePlaceAtPoint(page, point);
    if (!place) {
        return answer;
    }
    if (!_allowed(place->path)) {
        zkc::logAtLevel(zkc::LogLevelWarning,
                        "SyncController::inverseSearch: refused a source outside the project: ", place->path);
        answer.status = kSyncStatusOutsideProject;
        return answer;
    }
    answer.status = kSyncStatusSuccess;
    answer.path = _absolute(place->path);
    answer.line = place->line;
    answer.column = std::max(0LL, place->column);
    return answer;
}

SyncViewerAnswer SyncController::forwardSearch(const zkc::String &path, long long line, long long column)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SyncViewerAnswer answer;
    if (!_database) {
        answer.status = _noDatabaseStatus();
        return answer;
    }
    auto boxes = _database->boxesForSourceLine(_absolute(path), line, column, -1);
    if (boxes.empty()) {
        return answer;
    }
    const SyncBox &box = boxes.front();
    answer.status = kSyncStatusSuccess;
    answer.position.page = box.page;
    answer.position.point = box.rect.origin;
    answer.position.rect = box.rect;
    answer.position.hasRect = true;
    return answer;
}

SyncEditorAnswer SyncController::editorPositionForViewerPosition(const ViewerPosition &position)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SyncEditorAnswer answer;
    if (!_database) {
        answer.status = _noDatabaseStatus();
        return answer;
    }
    if (position.page < 0 || !std::isfinite(position.point.y)) {
        return answer;
    }
    const auto &table = _pageTable(position.page);
    if (table.empty()) {
        return answer;
    }
    double y = position.point.y;
    if (y > table.back().top) {
        // Below the page's last line (its bottom margin, or the gap after
        // it): the nearest line below is the next page's first.
        const auto &next = _pageTable(position.page + 1);
        if (!next.empty()) {
            answer.status = kSyncStatusSuccess;
            answer.position.valid = true;
            answer.position.path = _absolute(next.front().path);
            answer.position.line = (double)(next.front().line - 1);
            return answer;
        }
    }
    // The last line that begins at or above the top of the view (the
    // page's first line when the view starts above every line), and the
    // next later line of the same file below it.
    size_t above = 0;
    for (size_t i = 0; i < table.size() && table[i].top <= y; ++i) {
        above = i;
    }
    const SyncPageRecord &first = table[above];
    double line = (double)(first.line - 1);
    if (y > first.top) {
        for (size_t i = above + 1; i < table.size(); ++i) {
            const SyncPageRecord &next = table[i];
            if (next.top > first.top && next.path == first.path && next.line > first.line) {
                double fraction = (y - first.top) / (next.top - first.top);
                fraction = std::clamp(fraction, 0.0, 1.0);
                line += fraction * (double)(next.line - first.line);
                break;
            }
        }
    }
    answer.status = kSyncStatusSuccess;
    answer.position.valid = true;
    answer.position.path = _absolute(first.path);
    answer.position.line = line;
    return answer;
}

SyncViewerAnswer SyncController::viewerPositionForEditorPosition(const EditorPosition &position)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    SyncViewerAnswer answer;
    if (!_database) {
        answer.status = _noDatabaseStatus();
        return answer;
    }
    if (!std::isfinite(position.line) || position.line < 0 || position.line > 2.0e9) {
        return answer;
    }
    double whole = std::floor(position.line);
    double fraction = position.line - whole;
    long long line = (long long)whole + 1;
    zkc::String path = _absolute(position.path);
    auto boxes = _database->boxesForSourceLine(path, line, 0, -1);
    if (boxes.empty()) {
        return answer;
    }
    const SyncBox &box = boxes.front();
    double top = box.rect.origin.y;
    if (fraction > 0) {
        for (const auto &next : _database->boxesForSourceLine(path, line + 1, 0, box.page)) {
            if (next.page == box.page && next.rect.origin.y > top) {
                top += fraction * (next.rect.origin.y - top);
                break;
            }
        }
    }
    answer.status = kSyncStatusSuccess;
    answer.position.page = box.page;
    answer.position.point = zkc::Point(box.rect.origin.x, top);
    answer.position.isScrollPosition = true;
    return answer;
}

} // namespace qd
