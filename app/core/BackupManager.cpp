#include "app/core/BackupManager.h"

#include "core/base/Data.h"
#include "core/base/Date.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"
#include "core/queue/QueueManager.h"
#include "core/text/Regex.h"

#include <map>
#include <mutex>

namespace qd {

namespace {

constexpr uint64_t kHour = 3600;
constexpr uint64_t kDay = 86400;
constexpr uint64_t kWeek = 604800;
constexpr uint64_t kFourWeeks = 2419200;

const char *const kCopyPattern = "(.*)\\.(\\d+\\.\\d+)\\.(\\w+)$";

} // namespace

zkc::String backupPathForDocument(const zkc::String &archiveFolder, const zkc::String &documentPath, double timestamp)
{
    zkc::String name = zkc::String::format(zkc::String("%@.%f.%@"), documentPath.stringByDeletingPathExtension(),
                                           timestamp, documentPath.pathExtension());
    return archiveFolder.stringByAppendingPathComponent(name);
}

std::shared_ptr<zkc::Queue> BackupManager::backupQueue()
{
    static std::once_flag once;
    static std::shared_ptr<zkc::Queue> *queue = nullptr;
    std::call_once(once, [] { queue = new std::shared_ptr<zkc::Queue>(zkc::Queue::createSerialQueue()); });
    return *queue;
}

BackupManager::BackupManager(const zkc::String &archiveFolder, std::shared_ptr<IBackupSource> source)
    : _source(source), _archiveFolder(archiveFolder), _clock(zkc::currentTimeInSeconds)
{}

void BackupManager::didSetEditorControllerDocument()
{
    auto source = _source.lock();
    if (!source || !source->hasCurrentDocument()) {
        return;
    }
    backup();
    std::weak_ptr<BackupManager> weak = shared_from_this();
    auto ticker = std::make_shared<zkc::QueueTicker>();
    ticker->init(
        zkc::Queue::mainQueue(),
        [weak] {
            if (auto manager = weak.lock()) {
                manager->backup();
            }
        },
        tickInterval);
    _ticker = ticker; // the previous ticker stops when released
}

void BackupManager::willSetEditorControllerDocument()
{
    _ticker.reset();
    backup();
}

void BackupManager::backup()
{
    auto source = _source.lock();
    if (!source || !source->hasCurrentDocument()) {
        return;
    }
    // The editor lives on the main thread: what to copy is read here, at
    // once, so that a document switch after this call neither races the
    // backup queue nor puts the next document's text under this one's name.
    zkc::String documentPath = source->currentDocumentPathOnDisk();
    auto bytes = source->displayedBytes();
    auto self = shared_from_this();
    backupQueue()->async([self, documentPath, bytes] { self->_backupBytes(documentPath, bytes); });
}

namespace {

// The timestamp of the newest copy of the document beside `copyPath`, or a
// negative value when there is none.
zkc::String newestCopyOf(const zkc::String &archiveFolder, const zkc::String &documentPath)
{
    zkc::String folder = backupPathForDocument(archiveFolder, documentPath, 0).stringByDeletingLastPathComponent();
    zkc::String stem = documentPath.lastPathComponent().stringByDeletingPathExtension();
    zkc::String extension = documentPath.pathExtension();
    auto [entries, error] = zkc::contentsOfDirectoryAtPath(folder);
    double newest = -1;
    zkc::String newestPath;
    std::shared_ptr<zkc::BaseError<>> compileError;
    // Never destroyed: a backup still running on its queue at exit uses it.
    static const std::shared_ptr<zkc::Regex> &pattern =
        *new std::shared_ptr<zkc::Regex>(zkc::Regex::compile(zkc::String(kCopyPattern), compileError));
    for (const auto &entry : entries) {
        zkc::String name = entry.lastPathComponent();
        auto match = zkc::searchRegex(name, *pattern, zkc::Range(0, name.length()));
        if (match.size() != 4 || !zkc::isFileAtPath(entry)) {
            continue;
        }
        if (name.substringWithRange(match[1]) != stem || name.substringWithRange(match[3]) != extension) {
            continue;
        }
        double timestamp = name.substringWithRange(match[2]).doubleValue();
        if (timestamp > newest && backupPathForDocument(archiveFolder, documentPath, timestamp) == entry) {
            newest = timestamp;
            newestPath = entry;
        }
    }
    return newestPath;
}

} // namespace

void BackupManager::_backup(const zkc::String &documentPath, const zkc::String &text)
{
    _backupBytes(documentPath, [&text] { return text.utf8Data(); });
}

void BackupManager::_backupBytes(const zkc::String &documentPath,
                                 const std::function<std::shared_ptr<zkc::Data>()> &makeBytes)
{
    if (documentPath.isEmpty()) {
        zkc::error("BackupManager::_backup(): doc path empty");
        return;
    }
    double now = _clock();
    zkc::String copyPath = backupPathForDocument(_archiveFolder, documentPath, now);
    zkc::String folder = copyPath.stringByDeletingLastPathComponent();
    if (!zkc::isDirectoryAtPath(folder) && zkc::ensureFolderExists(folder)) {
        zkc::error("BackupManager::_backup(): Parent directory could not be created for backup");
        return;
    }
    zkc::String newest = newestCopyOf(_archiveFolder, documentPath);
    std::shared_ptr<zkc::Data> bytes = makeBytes ? makeBytes() : nullptr;
    // A copy equal to the newest one adds nothing: an unchanged document
    // is not copied at every tick.
    if (!newest.isEmpty()) {
        auto previous = zkc::readDataFromPath(newest);
        if (previous && bytes && previous->length() == bytes->length() &&
            std::equal(previous->bytes(), previous->bytes() + previous->length(), bytes->bytes())) {
            return;
        }
    }
    if (!bytes || !bytes->writeToPath(copyPath)) {
        zkc::error("BackupManager::_backup(): Failed to write backup data");
    }
}

void BackupManager::purgeBackups()
{
    auto self = shared_from_this();
    backupQueue()->async([self] { self->_purgeBackups(); });
}

void BackupManager::_purgeBackups()
{
    double now = _clock();
    std::shared_ptr<zkc::BaseError<>> compileError;
    auto pattern = zkc::Regex::compile(zkc::String(kCopyPattern), compileError);
    if (!pattern) {
        return;
    }
    std::map<zkc::String, std::shared_ptr<BackupArchive>> archives;
    uint64_t reference = now > 0 ? static_cast<uint64_t>(now) : 0;
    zkc::iterateOverFolder(_archiveFolder, [&](zkc::String relativePath, bool isFolder) {
        // Only regular files are copies: a folder named like one (a mirrored
        // project folder "paper.2020.1.final") is walked, never deleted.
        if (isFolder) {
            return zkc::IterationAction::Continue;
        }
        auto match = zkc::searchRegex(relativePath, *pattern, zkc::Range(0, relativePath.length()));
        if (match.size() != 4) {
            return zkc::IterationAction::Continue;
        }
        zkc::String document = relativePath.substringWithRange(match[1]).stringByAppendingPathExtension(
            relativePath.substringWithRange(match[3]));
        auto &archive = archives[document];
        if (!archive) {
            archive = std::make_shared<BackupArchive>(document, _archiveFolder, reference);
        }
        archive->addBackup(relativePath.substringWithRange(match[2]).doubleValue());
        return zkc::IterationAction::Continue;
    });
    for (const auto &[document, archive] : archives) {
        for (const auto &path : archive->pathsToDelete()) {
            // Never a folder's tree: only what is still a regular file goes.
            if (zkc::isFileAtPath(path) && !zkc::isDirectoryAtPath(path)) {
                zkc::removeItemAtPath(path);
            }
        }
    }
}

std::vector<double> BackupArchiveLeaf::supersededTimestamps() const
{
    std::vector<double> out(timestamps.begin(), timestamps.end());
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

BackupArchive::BackupArchive(const zkc::String &documentPath, const zkc::String &archiveFolder, uint64_t referenceTime)
    : documentPath(documentPath), archiveFolder(archiveFolder), referenceTime(referenceTime)
{
    const uint64_t r = referenceTime;
    for (uint64_t k = 4; k >= 2; --k) {
        leaves.push_back(std::make_shared<BackupArchiveLeaf>(r - kWeek * k, r - kWeek * (k - 1)));
    }
    for (uint64_t k = 7; k >= 2; --k) {
        leaves.push_back(std::make_shared<BackupArchiveLeaf>(r - kDay * k, r - kDay * (k - 1)));
    }
    for (uint64_t k = 24; k >= 2; --k) {
        leaves.push_back(std::make_shared<BackupArchiveLeaf>(r - kHour * k, r - kHour * k + kHour));
    }
}

void BackupArchive::addBackup(double timestamp)
{
    if (timestamp < static_cast<double>(referenceTime - kFourWeeks)) {
        expiredTimestamps.insert(timestamp);
        return;
    }
    if (timestamp >= static_cast<double>(referenceTime - kHour)) {
        recentTimestamps.insert(timestamp);
        return;
    }
    for (const auto &leaf : leaves) {
        if (static_cast<double>(leaf->start) <= timestamp && timestamp < static_cast<double>(leaf->end)) {
            leaf->timestamps.insert(timestamp);
            return;
        }
    }
}

std::vector<zkc::String> BackupArchive::pathsToDelete() const
{
    std::vector<zkc::String> paths;
    for (double t : expiredTimestamps) {
        paths.push_back(pathForTimestamp(t));
    }
    for (const auto &leaf : leaves) {
        for (double t : leaf->supersededTimestamps()) {
            paths.push_back(pathForTimestamp(t));
        }
    }
    return paths;
}

zkc::String BackupArchive::pathForTimestamp(double timestamp) const
{
    return backupPathForDocument(archiveFolder, documentPath, timestamp);
}

} // namespace qd
