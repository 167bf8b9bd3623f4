#include "app/typeset/AtomicPdfWriterContext.h"

#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/workspace/Workspace.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"
#include "core/queue/Queue.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/SyncTexRecorder.h"
#include "engine/tex/driver/ZKTex.h"

#include <future>
#include <mutex>
#include <system_error>

namespace qd {

namespace {

// The page that inactive writers hand out: it ignores every drawing.
zkt::OutputPageContext *nullPage()
{
    static std::once_flag once;
    static std::shared_ptr<zkt::NullPageContext> *page = nullptr;
    std::call_once(once,
                   [] { page = new std::shared_ptr<zkt::NullPageContext>(std::make_shared<zkt::NullPageContext>()); });
    return page->get();
}

} // namespace

std::shared_ptr<AtomicPdfWriterContext> AtomicPdfWriterContext::create(
    const std::vector<std::shared_ptr<FileSystemItem>> &items, const std::shared_ptr<zkt::FileAccessSet> &fileAccess,
    const PdfDocumentInfo &information, const std::shared_ptr<std::atomic<unsigned long>> &pdfWriteCounter,
    const std::shared_ptr<Workspace> &workspace)
{
    auto writer = std::make_shared<AtomicPdfWriterContext>();
    auto error = writer->init(items, fileAccess, information);
    writer->_pdfWriteCounter = pdfWriteCounter;
    writer->_workspace = workspace;
    if (error) {
        zkc::debug("AtomicPdfWriterContext::create error in init", error->message);
        return nullptr;
    }
    return writer;
}

std::shared_ptr<zkc::BaseError<>>
AtomicPdfWriterContext::init(const std::vector<std::shared_ptr<FileSystemItem>> &items,
                             const std::shared_ptr<zkt::FileAccessSet> &fileAccess, const PdfDocumentInfo &information)
{
    _temporaryFile = zkc::TemporaryFileSystemItem::create("pdf");
    auto manager = FileSystemManager::shared();
    for (const auto &item : items) {
        _fileSystems.push_back(item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr);
        _paths.push_back(item ? item->path : zkc::String());
        _descriptions.push_back(item ? item->description() : zkc::String("null"));
    }
    auto fonts = fileAccess ? fileAccess->outputFontManager() : nullptr;
    if (!fonts)
        fonts = std::make_shared<zkt::OutputFontManager>();
    auto context = std::make_shared<zkt::CoreGraphicsOutputContext>();
    zkc::String path = _temporaryFile ? _temporaryFile->path() : zkc::String();
    if (auto error = path.isEmpty()
                         ? zkc::makeError("CoreGraphicsOutputContext::init() passed empty path")
                         : context->init(fonts, path, information.title, information.author, information.subject))
        return zkc::makeError("AtomicPdfWriterContext::init(): core graphics output context initialisation failed",
                              error);
    _pdfContext = context;
    return nullptr;
}

void AtomicPdfWriterContext::setType1FontsAsCff(bool asCff)
{
    if (_pdfContext)
        _pdfContext->setType1FontsAsCff(asCff);
}

zkc::String AtomicPdfWriterContext::temporaryPath() const
{
    return _temporaryFile ? _temporaryFile->path() : zkc::String();
}

void AtomicPdfWriterContext::begin(bool finalPass)
{
    _active = (finalPass || _everyPass) && _pdfContext;
    _pagesBegun = 0;
    if (_active)
        _pdfContext->begin(true);
}

void AtomicPdfWriterContext::beginPage(const zkc::Size &pageSize)
{
    if (_active) {
        _pagesBegun++;
        _pdfContext->beginPage(pageSize);
    }
}

void AtomicPdfWriterContext::endPage(const zkc::Colour &pageColour, const PageRevision &revision)
{
    if (_active)
        _pdfContext->endPage(pageColour, revision);
}

zkt::OutputPageContext *AtomicPdfWriterContext::pageContext()
{
    if (_active)
        if (zkt::OutputPageContext *page = _pdfContext->pageContext())
            return page;
    return nullPage();
}

void AtomicPdfWriterContext::pushTypesetFont(const zkt::OutputFontId &font)
{
    if (_active)
        _pdfContext->pushTypesetFont(font);
}

void AtomicPdfWriterContext::noteOutline(const zkt::OutlineEntry &entry)
{
    if (_active)
        _pdfContext->noteOutline(entry);
}

void AtomicPdfWriterContext::end()
{
    if (!_active)
        return;
    _active = false;
    // The SyncTeX file (its text and its compression cost a long document's
    // pass about a tenth of its time) is made on a second thread while the
    // PDF is finished; the pages it describes are all shipped by now.
    std::future<std::shared_ptr<zkc::Data>> syncData;
    if (_syncTex && _syncTex->hasFile() && !_fileSystems.empty() && _fileSystems.front()) {
        auto recorder = _syncTex;
        std::string folder = _syncTexSourceFolder.stdString();
        auto make = [recorder, folder] {
            return recorder->synctexGzipData(zkt::SyncTexRecorder::engineInputNamer(), folder);
        };
        try {
            syncData = std::async(std::launch::async, make);
        } catch (const std::system_error &) {
            // No thread to be had: it is made below, after the PDF.
            syncData = std::async(std::launch::deferred, make);
        }
    }
    _pdfContext->end();
    // One read of the finished file; a file the context could not finish is
    // never written over a good PDF.
    std::shared_ptr<zkc::Data> data;
    if (_pagesBegun == 0) {
        // A document that shipped no page ("No pages of output."): as with
        // pdfTeX, no file, and an earlier run's stays.
        std::lock_guard<std::mutex> lock(_failureMutex);
        for (const zkc::String &path : _paths)
            _failedWrites.emplace_back(path, zkc::String("the typeset made no PDF"));
        return;
    }
    if (auto failure = _pdfContext->result())
        zkc::error("AtomicPdfWriterContext::end(): the PDF was not finished: ", failure->message);
    else
        data = zkc::readDataFromPath(_temporaryFile->path());
    auto counter = _pdfWriteCounter;
    auto self = shared_from_this();
    auto fail = [self](const zkc::String &path, const zkc::String &reason) {
        zkc::error(zkc::String::format("AtomicPdfWriterContext::end(): failed to write PDF: %@", reason));
        std::lock_guard<std::mutex> lock(self->_failureMutex);
        self->_failedWrites.emplace_back(path, reason);
    };
    for (size_t i = 0; i < _fileSystems.size(); i++) {
        if (!_fileSystems[i]) {
            fail(_paths[i], zkc::String("no file system is registered for ") + _descriptions[i]);
            continue;
        }
        if (!data) {
            // The previous PDF stays as it was.
            fail(_paths[i], zkc::String("the PDF was not finished"));
            continue;
        }
        zkc::String path = _paths[i];
        _fileSystems[i]->writeData(data, path, true, [counter, fail, path](std::shared_ptr<zkc::BaseError<>> error) {
            if (error)
                fail(path, error->message.isEmpty() ? error->description() : error->message);
            else if (counter)
                counter->fetch_add(1);
        });
    }
    if (_syncTex && data && !_fileSystems.empty() && _fileSystems.front()) {
        // Beside the project's PDF, as pdfTeX leaves it; a failure costs
        // only the jumps between source and PDF.
        zkc::String path(zkt::SyncTexRecorder::synctexPathForOutput(_paths.front().stdString()));
        auto fileSystem = _fileSystems.front();
        auto removeOutOfDate = [&fileSystem](const zkc::String &stale) {
            auto [item, lookup] = fileSystem->itemForPath(stale);
            if (!lookup && fileSystem->itemExists(item).first)
                if (auto error = fileSystem->removeItem(item))
                    zkc::error("AtomicPdfWriterContext::end(): the out-of-date SyncTeX file ", stale,
                               " was not removed: ", error->description());
        };
        // An uncompressed SyncTeX file of another road (a build script's)
        // describes another PDF.
        removeOutOfDate(path.stringByDeletingPathExtension());
        auto sync = syncData.valid() ? syncData.get() : nullptr;
        if (!_syncTex->hasFile()) {
            // The document turned SyncTeX off before its first page (or
            // shipped none): as with pdfTeX, no file, and an earlier run's
            // would describe other pages.
            removeOutOfDate(path);
        } else if (sync)
            fileSystem->writeData(sync, path, true, [path](std::shared_ptr<zkc::BaseError<>> error) {
                if (error)
                    zkc::error("AtomicPdfWriterContext::end(): the SyncTeX file was not written to ", path, ": ",
                               error->description());
            });
    }
    if (_workspace) {
        auto workspace = _workspace;
        auto temporary = _temporaryFile;
        zkc::Queue::mainQueue()->async(
            [workspace, temporary] { workspace->updateThumbnailFromPDF(temporary->path()); });
    }
}

std::shared_ptr<AtomicPdfWriterContext> createPdfWriter(
    const std::vector<std::shared_ptr<FileSystemItem>> &items, const std::shared_ptr<zkt::FileAccessSet> &fileAccess,
    const std::shared_ptr<std::atomic<unsigned long>> &pdfWriteCounter, const std::shared_ptr<Workspace> &workspace)
{
    auto writer = AtomicPdfWriterContext::create(items, fileAccess, PdfDocumentInfo{}, pdfWriteCounter, workspace);
    if (!writer)
        zkc::error("TypesetController:  createPdfWriter(): error when creating pdf output context: ");
    return writer;
}

std::shared_ptr<AtomicPdfWriterContext>
attachPdfWriter(zkt::TexJob &job, const std::vector<std::shared_ptr<FileSystemItem>> &items,
                const std::shared_ptr<zkt::FileAccessSet> &fileAccess,
                const std::shared_ptr<std::atomic<unsigned long>> &pdfWriteCounter,
                const std::shared_ptr<Workspace> &workspace, const zkc::String &syncTexSourceFolder)
{
    if (items.empty())
        return nullptr;
    auto writer = createPdfWriter(items, fileAccess, pdfWriteCounter, workspace);
    if (writer) {
        job.outputContexts.push_back(writer);
        if (!syncTexSourceFolder.isEmpty())
            attachSyncTexRecorder(job, writer, syncTexSourceFolder);
    } else {
        zkc::error("Failed to create context for items");
    }
    return writer;
}

void AtomicPdfWriterContext::setSyncTex(const std::shared_ptr<zkt::SyncTexRecorder> &recorder,
                                        const zkc::String &sourceFolder)
{
    _syncTex = recorder;
    _syncTexSourceFolder = sourceFolder;
}

void attachSyncTexRecorder(zkt::TexJob &job, const std::shared_ptr<AtomicPdfWriterContext> &writer,
                           const zkc::String &sourceFolder)
{
    if (!writer)
        return;
    auto recorder = std::make_shared<zkt::SyncTexRecorder>();
    job.outputContexts.push_back(recorder);
    writer->setSyncTex(recorder, sourceFolder);
}

std::vector<std::pair<zkc::String, zkc::String>> AtomicPdfWriterContext::failedWrites() const
{
    std::lock_guard<std::mutex> lock(_failureMutex);
    return _failedWrites;
}

} // namespace qd
