#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zkc {
class TemporaryFileSystemItem;
}
namespace zkt {
class CoreGraphicsOutputContext;
class FileAccessSet;
class SyncTexRecorder;
class TexJob;
} // namespace zkt

namespace qd {

class FileSystem;
class FileSystemItem;
class Workspace;

// The document information written into a PDF.
struct PdfDocumentInfo {
    zkc::String title;
    zkc::String author;
    zkc::String subject;
};

// An output context that writes the PDF of a built-in engine run to
// destination items of the application's file systems.
class IAtomicPdfWriterContext : public zkt::OutputContext {
public:
    virtual std::shared_ptr<zkc::BaseError<>> writeError() = 0;

protected:
    ~IAtomicPdfWriterContext() = default;
};

// Draws the pages of a run's final pass once, into one temporary PDF; when
// the run ends it reads that file once and hands the same bytes to every
// destination's file system as an atomic write, so that a reader of a
// destination sees the old file or the whole new one. Each successful write
// raises the shared counter; the workspace hears of the new PDF on the main
// queue. A run whose begin is not the final pass writes nothing.
class AtomicPdfWriterContext final : public IAtomicPdfWriterContext,
                                     public std::enable_shared_from_this<AtomicPdfWriterContext> {
public:
    // A ready writer, or an empty pointer (and a debug line) when its PDF
    // context cannot be set up.
    static std::shared_ptr<AtomicPdfWriterContext>
    create(const std::vector<std::shared_ptr<FileSystemItem>> &items,
           const std::shared_ptr<zkt::FileAccessSet> &fileAccess, const PdfDocumentInfo &information,
           const std::shared_ptr<std::atomic<unsigned long>> &pdfWriteCounter,
           const std::shared_ptr<Workspace> &workspace);

    std::shared_ptr<zkc::BaseError<>> init(const std::vector<std::shared_ptr<FileSystemItem>> &items,
                                           const std::shared_ptr<zkt::FileAccessSet> &fileAccess,
                                           const PdfDocumentInfo &information);

    void begin(bool finalPass) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    zkt::OutputPageContext *pageContext() override;
    void end() override;
    void pushTypesetFont(const zkt::OutputFontId &font) override;
    void noteOutline(const zkt::OutlineEntry &entry) override;
    // Always empty: failed destinations are logged one by one.
    std::shared_ptr<zkc::BaseError<>> writeError() override { return nullptr; }

    // The destinations that could not be written at the run's end, each with
    // the reason.
    std::vector<std::pair<zkc::String, zkc::String>> failedWrites() const;
    // The temporary PDF's path (for tests and the thumbnail).
    zkc::String temporaryPath() const;
    bool isActive() const { return _active; }
    // Writes the pages of whatever pass runs, not only the final one (the
    // preview of a live typeset, a single pass).
    void setWritesEveryPass(bool every) { _everyPass = every; }
    // Beside the first destination, the SyncTeX file of the same pass
    // ("NAME.synctex.gz"), from the boxes the recorder (another output
    // context of the job) kept; source names relative to the folder.
    void setSyncTex(const std::shared_ptr<zkt::SyncTexRecorder> &recorder, const zkc::String &sourceFolder);
    // A Unicode-mode run's file embeds TeX's Type 1 fonts as xdvipdfmx does
    // (see zkt::CoreGraphicsOutputContext::setType1FontsAsCff).
    void setType1FontsAsCff(bool asCff);

private:
    std::shared_ptr<zkt::CoreGraphicsOutputContext> _pdfContext;
    std::shared_ptr<zkc::TemporaryFileSystemItem> _temporaryFile;
    std::shared_ptr<std::atomic<unsigned long>> _pdfWriteCounter;
    std::vector<std::shared_ptr<FileSystem>> _fileSystems;
    std::vector<zkc::String> _paths;
    // Each destination's description, for the log when its file system is
    // not registered.
    std::vector<zkc::String> _descriptions;
    bool _active = false;
    bool _everyPass = false;
    // The pages of the current pass.
    int _pagesBegun = 0;
    std::shared_ptr<Workspace> _workspace;
    std::shared_ptr<zkt::SyncTexRecorder> _syncTex;
    zkc::String _syncTexSourceFolder;
    mutable std::mutex _failureMutex;
    std::vector<std::pair<zkc::String, zkc::String>> _failedWrites;
};

// The writer a typeset attaches to its engine job for the requested
// destinations (empty document information); an empty pointer, logged, when
// it cannot be made.
std::shared_ptr<AtomicPdfWriterContext> createPdfWriter(
    const std::vector<std::shared_ptr<FileSystemItem>> &items, const std::shared_ptr<zkt::FileAccessSet> &fileAccess,
    const std::shared_ptr<std::atomic<unsigned long>> &pdfWriteCounter, const std::shared_ptr<Workspace> &workspace);

// Gives an engine job that is not live preview the writer of the requested
// destinations, among its output contexts; nothing for no destinations. A
// writer that cannot be made is logged and the job runs without it.
// With a source folder, the job records its boxes too, and the SyncTeX
// file is written beside the first destination.
std::shared_ptr<AtomicPdfWriterContext>
attachPdfWriter(zkt::TexJob &job, const std::vector<std::shared_ptr<FileSystemItem>> &items,
                const std::shared_ptr<zkt::FileAccessSet> &fileAccess,
                const std::shared_ptr<std::atomic<unsigned long>> &pdfWriteCounter,
                const std::shared_ptr<Workspace> &workspace, const zkc::String &syncTexSourceFolder = zkc::String());

// The SyncTeX recorder among a job's output contexts, for the writer.
void attachSyncTexRecorder(zkt::TexJob &job, const std::shared_ptr<AtomicPdfWriterContext> &writer,
                           const zkc::String &sourceFolder);

} // namespace qd
