#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/observe/Observable.h"
#include "core/observe/Deferred.h"
#include "engine/files/FSProxyMetadata.h"
#include "engine/files/FilePair.h"
#include "engine/files/FileSystemProxyCache.h"
#include "engine/files/IFileSystemProxyProvider.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zkc {
class DataReader;
}

namespace zkt {

// A handle of an open file; 0 means "no file" and is never given out.
using ProxyFileHandle = uint64_t;

// The one file interface of the engine, BibTeX and makeindex: an ordered list
// of providers, asked in order for every lookup (first answer wins), and a
// table of open files addressed by handles in the manner of stdio. Every
// public operation holds the proxy's mutex for its whole duration, including
// the calls it makes into providers and files. Change notifications of the
// providers empty the whole-file cache and are re-published by
// changeObservable, outside the mutex.
class FileSystemProxy {
public:
    static constexpr int readMode = 1;
    static constexpr int writeMode = 2;
    static constexpr uint64_t cacheCapacity = 2097152;

    // The proxy is always made as a shared object; init follows at once.
    static std::shared_ptr<FileSystemProxy> create(std::shared_ptr<zkc::BaseError<>> &error);
    static std::shared_ptr<FileSystemProxy> create();

    std::shared_ptr<zkc::BaseError<>> init(const std::vector<std::shared_ptr<IFileSystemProxyProvider>> &providers);

    // Mode 1 opens for reading with the first provider that has the file,
    // mode 2 for writing (truncating) with the first provider that takes it.
    // Returns 0 when none does. Paths written through the proxy are job
    // outputs: a write path that is absolute, has a ".." component or holds
    // a NUL is refused (0, logged) before any provider is asked.
    ProxyFileHandle fopen(const zkc::Path &path, int mode);
    // Registers bytes the caller already holds as a file read from position 0.
    ProxyFileHandle openReadFile(std::shared_ptr<zkc::Data> data);
    // The same as fopen(path, readMode).
    ProxyFileHandle openReadFile(const zkc::Path &path);

    size_t fread(void *destination, size_t size, size_t count, ProxyFileHandle handle);
    int fgetc(ProxyFileHandle handle);
    // Appends to out the bytes that fgetc would give one after another, up
    // to and including the first equal to first or second, or up to the end
    // of the file; bytes given back with ungetc come first. Returns how many
    // were appended (0 at the end of the file or for an unknown handle). The
    // file is left where those fgetc calls would leave it, all under one lock.
    size_t freadUntil(ProxyFileHandle handle, uint8_t first, uint8_t second, std::string &out, size_t limit = SIZE_MAX);
    int ungetc(int c, ProxyFileHandle handle);
    int feof(ProxyFileHandle handle);
    size_t fwrite(const void *source, size_t size, size_t count, ProxyFileHandle handle);
    int fclose(ProxyFileHandle handle);
    // The path on disk of an open file its provider reads straight from a
    // file of the disk; empty for bytes held in memory (the pack's files,
    // the editors' texts, the job's own outputs) and for unknown handles.
    zkc::String diskPathOfFile(ProxyFileHandle handle);
    void closeAllFiles();

    // The whole contents of a file; cached when its provider allows it.
    std::shared_ptr<zkc::Data> contentsOfFile(const zkc::Path &path);
    // The same contents, never entered in the cache: for a file whose reader
    // keeps what it needs of it and lets the bytes go (a font program, which
    // the cache would otherwise hold beside the font made from it).
    std::shared_ptr<zkc::Data> contentsOfFileUncached(const zkc::Path &path);
    // The SHA-512 digest (64 bytes) of the file that contentsOfFile would
    // give, read in pieces and never whole nor into the cache; nothing when
    // no provider has the file or a step fails.
    std::optional<zkc::Data> sha512OfFile(const zkc::Path &path);
    // Whether contentsOfFile would find the file, without reading it.
    bool fileOpens(const zkc::Path &path);
    std::shared_ptr<zkc::DataReader> readerForFile(const zkc::Path &path);
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path);
    bool fileExists(const zkc::Path &path);
    // Asks every provider to revalidate what it keeps (a job begins).
    void revalidateProviders();
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path);
    std::shared_ptr<zkc::BaseObservable<>> changeObservable();

    // The rolling handle, the first read-write layer of the provider list and
    // every open file with its handle.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

    // For tests and diagnostics.
    size_t openFileCount();

private:
    FilePair *_lookup(ProxyFileHandle handle);
    ProxyFileHandle _register(FilePair pair);
    void _clearLastLookup();
    void _providersChanged();

    std::weak_ptr<FileSystemProxy> _weakSelf;
    std::shared_ptr<IFileSystemProxyCache> _cache;
    std::vector<std::shared_ptr<IFileSystemProxyProvider>> _providers;
    std::map<ProxyFileHandle, FilePair> _openFiles;
    ProxyFileHandle _lastHandle = 0;
    FilePair *_lastEntry = nullptr;
    ProxyFileHandle _rollingHandle = 1;
    std::shared_ptr<zkc::BaseObservable<>> _changeObservable;
    std::vector<std::shared_ptr<zkc::Deferred>> _observerTokens;
    std::mutex _mutex;
};

} // namespace zkt
