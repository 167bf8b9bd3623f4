#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace zkc {
class Data;
class Queue;
class QueueTicker;
} // namespace zkc

namespace qd {

// What a backup manager asks of the editor whose shown document it copies.
// The editor controller implements it; the manager holds it weakly.
class IBackupSource {
public:
    virtual ~IBackupSource() = default;
    // Whether the editor shows a document.
    virtual bool hasCurrentDocument() = 0;
    // The shown document's path on disk: empty when it has no file-system
    // item or its file system is not registered.
    virtual zkc::String currentDocumentPathOnDisk() = 0;
    // Called on the main thread: the text the editor displays.
    virtual zkc::String displayedText() = 0;
    // Called on the main thread: what makes the displayed text's UTF-8
    // bytes when run on the backup queue (by default the text is read here).
    virtual std::function<std::shared_ptr<zkc::Data>()> displayedBytes()
    {
        return [text = displayedText()] { return text.utf8Data(); };
    }
};

// Timed copies of the document an editor shows, in an archive folder that
// mirrors the document's absolute path: <archive>/<path without extension>.
// <seconds since 1970, six decimals>.<extension>. A copy is taken at each
// switch of document and every 900 s while one is shown, unless the text
// equals the document's newest copy. Once per launch a purge keeps every copy
// of the last hour and the newest of each hour of the last day, each day of
// the last week and each week of the last four weeks.
class BackupManager : public std::enable_shared_from_this<BackupManager> {
public:
    BackupManager(const zkc::String &archiveFolder, std::shared_ptr<IBackupSource> source);

    // The editor switched to a new document: a copy now, then every 900 s.
    void didSetEditorControllerDocument();
    // The editor is about to switch: the ticking stops, a copy is taken.
    void willSetEditorControllerDocument();

    void backup();
    void purgeBackups();

    // The work itself, on the backup queue, with the document's path and text
    // as the editor showed them when the copy was asked for.
    void _backup(const zkc::String &documentPath, const zkc::String &text);
    void _backupBytes(const zkc::String &documentPath, const std::function<std::shared_ptr<zkc::Data>()> &bytes);
    void _purgeBackups();

    // The clock of copies and purges (seconds since 1970); tests set a fake.
    void setClock(std::function<double()> clock) { _clock = std::move(clock); }

    // The one serial queue of all copies and purges of the process.
    static std::shared_ptr<zkc::Queue> backupQueue();

    static constexpr double tickInterval = 900.0;

private:
    std::weak_ptr<IBackupSource> _source;
    std::shared_ptr<zkc::QueueTicker> _ticker;
    zkc::String _archiveFolder;
    std::function<double()> _clock;
};

// One span of time of an archive: the copies whose timestamp falls in
// [start, end); the newest stays.
class BackupArchiveLeaf : public std::enable_shared_from_this<BackupArchiveLeaf> {
public:
    BackupArchiveLeaf(uint64_t start, uint64_t end) : start(start), end(end) {}
    // The timestamps in ascending order without the largest.
    std::vector<double> supersededTimestamps() const;

    uint64_t start;
    uint64_t end;
    std::set<double> timestamps;
};

// The copies of one document found by a purge, filed into 32 spans.
class BackupArchive : public std::enable_shared_from_this<BackupArchive> {
public:
    // documentPath: relative to the archive folder, with its extension.
    BackupArchive(const zkc::String &documentPath, const zkc::String &archiveFolder, uint64_t referenceTime);

    void addBackup(double timestamp);
    // Absolute paths: the expired copies, then the superseded ones of every span.
    std::vector<zkc::String> pathsToDelete() const;
    zkc::String pathForTimestamp(double timestamp) const;

    zkc::String documentPath;
    zkc::String archiveFolder;
    uint64_t referenceTime;
    std::vector<std::shared_ptr<BackupArchiveLeaf>> leaves;
    std::set<double> expiredTimestamps;
    std::set<double> recentTimestamps;
};

// <archive>/<document path without extension>.<timestamp as %f>.<extension>.
zkc::String backupPathForDocument(const zkc::String &archiveFolder, const zkc::String &documentPath, double timestamp);

} // namespace qd
