#pragma once

#include "app/viewer/SyncDatabase.h"
#include "app/viewer/SyncPositions.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

// The status of every answer of the synchronisation controller.
enum SyncStatus : int32_t {
    kSyncStatusSuccess = 0,
    kSyncStatusNotFound = 1,
    kSyncStatusNoDatabase = 2,
    // The output names a file outside the project folder (a class file of
    // the TeX tree, or a forged SyncTeX file): nothing is opened for it.
    kSyncStatusOutsideProject = 3,
    // The output's sync data was refused: too large, or damaged.
    kSyncStatusUnreadable = 4,
};

// A source place; lines and columns count from 1 (column 0: not known).
struct SyncSourceAnswer {
    int32_t status = kSyncStatusNotFound;
    zkc::String path;
    long long line = 0;
    long long column = 0;
};

struct SyncViewerAnswer {
    int32_t status = kSyncStatusNotFound;
    ViewerPosition position;
};

struct SyncEditorAnswer {
    int32_t status = kSyncStatusNotFound;
    EditorPosition position;
};

// Answers position queries between the source and the current output from
// the output's sync database, caching the tables of the pages it has read.
class SyncController {
public:
    SyncController() = default;
    virtual ~SyncController() = default;

    // Replaces the database (none: every query answers kSyncStatusNoDatabase)
    // and clears the caches.
    void setSyncDatabase(const std::shared_ptr<SyncDatabase> &database,
                         SyncReadProblem problem = SyncReadProblem::none);
    std::shared_ptr<SyncDatabase> syncDatabase();
    // Why there is no database (none while there is one, or none was read).
    SyncReadProblem syncReadProblem();
    // Drops the database while the output's is read elsewhere; the ticket
    // names that read. finishReading sets what it found unless another
    // database was set, or another read begun, since.
    long long beginReading();
    bool finishReading(long long ticket, const std::shared_ptr<SyncDatabase> &database, SyncReadProblem problem);
    // Whether a read begun is still to finish (no database was set since).
    bool isReading();
    // The folder whose files answers may name; relative source paths are
    // taken from it. Empty: every file is allowed.
    void setProjectFolder(const zkc::String &folder);
    zkc::String projectFolder();

    // The source place under a point of a page (from 0). The text after the
    // point is not needed by SyncTeX data.
    SyncSourceAnswer inverseSearch(long long page, zkc::Point point, const zkc::String &textAfter);
    // The first box of a source line (from 1) and column (from 1; 0 for the
    // whole line).
    SyncViewerAnswer forwardSearch(const zkc::String &path, long long line, long long column);
    // The file and interpolated line (from 0) shown at the top of a viewer
    // position, from the lines laid out on its page.
    SyncEditorAnswer editorPositionForViewerPosition(const ViewerPosition &position);
    // The scroll position of the viewer that shows an editor position at
    // its top.
    SyncViewerAnswer viewerPositionForEditorPosition(const EditorPosition &position);

private:
    bool _allowed(const zkc::String &path);
    int32_t _noDatabaseStatus() const;
    const std::vector<SyncPageRecord> &_pageTable(long long page);
    zkc::String _absolute(const zkc::String &path);

    std::recursive_mutex _mutex;
    std::shared_ptr<SyncDatabase> _database;
    SyncReadProblem _problem = SyncReadProblem::none;
    long long _ticket = 0;
    bool _reading = false;
    zkc::String _projectFolder;
    zkc::String _resolvedProjectFolder;
    std::map<long long, std::vector<SyncPageRecord>> _pageTables;
};

} // namespace qd
