#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/LayerSpill.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zkt {

// The writable scratch layer: an in-memory table of files, each with its
// bytes and two time stamps. Standing first in a proxy's provider list, it
// takes every write, so a job's outputs land here and shadow the files of the
// same name further down. Its files are handed out as callback files carrying
// the layer identifier, so that open files survive a save and restore.
//
// Keys are relative paths: "./" in front is dropped (./main.aux and main.aux
// are one entry). A key that is empty, absolute, has a ".." component or holds
// a NUL is refused, so that whatever is later copied from the layer to disk
// stays below the folder it is copied into.
//
// A file that grows past LayerSpill::kSpillBytes is kept on disk (a spill)
// rather than in memory: a document writing a large file costs the run no
// more memory than a small one.
// A file of a writable layer as a saved state's record refers to it: the
// file's bytes, shared, and how many of them the state had.
struct SharedLayerFile {
    std::shared_ptr<const zkc::Data> data;
    uint64_t length = 0;
    // Instead of data, for a spilled file.
    std::shared_ptr<const LayerSpill> spill;

    explicit operator bool() const { return data || spill; }
    // Up to count bytes from offset, below length; how many were read.
    size_t readAt(uint64_t offset, void *destination, size_t count) const;
};

// The record of a saved engine state. The writable layers written into it
// keep their files' data by reference, in `files`, and the record holds only
// each file's place in that list and its length: a layer's file only grows
// while it is written (every write appends, and a truncating open gives the
// entry new data), so its bytes up to the recorded length stay as they were.
// The log of a long run is then held once, however many states are saved
// along it. Read back with a SharingStateReader over the same list.
class SharingStateWriter : public zkc::DataWriter {
public:
    explicit SharingStateWriter(std::vector<SharedLayerFile> &files) : _files(files) {}
    std::vector<SharedLayerFile> &files() { return _files; }

private:
    std::vector<SharedLayerFile> &_files;
};

class SharingStateReader : public zkc::DataReader {
public:
    explicit SharingStateReader(const std::vector<SharedLayerFile> &files) : _files(files) {}
    const std::vector<SharedLayerFile> &files() const { return _files; }

private:
    const std::vector<SharedLayerFile> &_files;
};

class ReadWriteFileSystemProxy : public IFileSystemProxyProvider {
public:
    // The bytes are in data, or in spill once the file grew large; the
    // mutex guards the two (a run's write may spill the file while another
    // thread looks at the layer).
    struct FileEntry {
        std::shared_ptr<zkc::Data> data;
        std::shared_ptr<LayerSpill> spill;
        int64_t creationTime = 0;
        int64_t modificationTime = 0;
        mutable std::mutex mutex;
    };

    // The provider id of every callback file of every layer. It is written
    // into saved engine states and must never change.
    static const char *const layerIdentifier;

    static std::shared_ptr<ReadWriteFileSystemProxy> create();

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    // Finds or makes the entry; with truncate its data is replaced by new
    // empty data (readers already open keep the old bytes). Null only for a
    // refused key.
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &path, bool truncate) override;
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<ProxyCallbackFileProvider>
    providerForRestorationId(const ProxyCallbackFileRestorationId &id) override;
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

    // Stores the text's UTF-8 bytes under path.
    std::shared_ptr<zkc::BaseError<>> putFile(const zkc::String &text, const zkc::Path &path);
    // The keys' texts in key order.
    std::vector<zkc::String> listFiles();
    // The entry's own data (shared, not a copy), null when absent; of a
    // spilled file, a copy of its bytes.
    std::shared_ptr<zkc::Data> dataForPath(const zkc::Path &path);
    // The file as it stands now, for a reader that keeps it: a copy of bytes
    // held in memory (they are at most LayerSpill::kSpillBytes), a spilled
    // file by reference and length (a spill only grows, so its first
    // `length` bytes stay as they are). Neither data nor spill when absent.
    SharedLayerFile snapshotOfPath(const zkc::Path &path);
    void removeAllFiles();
    // Replaces this table by the other's; the entries themselves are shared.
    void copyFilesFrom(ReadWriteFileSystemProxy &other);
    // True when every entry here (but .pdf and .log files) has an entry of the
    // same key in other whose data begins with all of this entry's bytes.
    bool isEquivalentTo(ReadWriteFileSystemProxy &other);

    // Writes the file under key to folder/key on disk, making the folders in
    // between. The key is checked again, and no symbolic link below the folder
    // is followed, so nothing is written outside the folder.
    std::shared_ptr<zkc::BaseError<>> copyFileToFolder(const zkc::Path &key, const zkc::String &folder);

    // Each entry's bytes are written into the record, or, into a
    // SharingStateWriter's, shared with it by reference and length; a
    // restored entry always gets data of its own (the resumed run appends to
    // it).
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    // The key a path is stored under, or the refusal.
    static std::pair<zkc::Path, std::shared_ptr<zkc::BaseError<>>> keyForPath(const zkc::Path &path,
                                                                              const char *context);

private:
    bool cannotHold(const zkc::Path &path);

    std::map<zkc::Path, std::shared_ptr<FileEntry>> _files;
    std::mutex _mutex;
};

} // namespace zkt
