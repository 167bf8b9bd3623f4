#include "app/typeset/LivePreviewWriter.h"

#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/SyncTexRecorder.h"
#include "engine/output/platform/PdfFinishingModule.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <filesystem>
#include <sstream>

namespace qd {

namespace {

// The writer's part of a saved engine state: where the next page goes. The
// deleter's type marks a state as one of this class's.
struct PreviewOutputState {
    size_t nextPage = 0;
    struct Deleter {
        void operator()(void *state) const { delete static_cast<PreviewOutputState *>(state); }
    };
};

// Never destroyed: an engine thread still running as the process exits may
// draw on it.
zkt::OutputPageContext *ignoredPage()
{
    static zkt::NullPageContext *page = new zkt::NullPageContext;
    return page;
}

} // namespace

namespace {

// A page's records deflated, after their length in 8 bytes.
std::string deflatedRecords(const std::string &records)
{
    uLongf length = compressBound(uLong(records.size()));
    std::string packed(8 + length, '\0');
    uint64_t size = records.size();
    std::memcpy(packed.data(), &size, 8);
    if (compress2(reinterpret_cast<Bytef *>(packed.data() + 8), &length,
                  reinterpret_cast<const Bytef *>(records.data()), uLong(records.size()), Z_BEST_SPEED) != Z_OK)
        return std::string();
    packed.resize(8 + length);
    packed.shrink_to_fit();
    return packed;
}

} // namespace

bool LivePreviewSync::read(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.rfind("SyncTeX Version:", 0) != 0)
        return false;
    inputs.clear();
    pages.clear();
    bool content = false;
    bool inPage = false;
    std::string page;
    while (std::getline(in, line)) {
        if (!content) {
            if (line.rfind("Input:", 0) == 0) {
                size_t colon = line.find(':', 6);
                if (colon == std::string::npos)
                    return false;
                inputs[int32_t(std::atoi(line.c_str() + 6))] = line;
            } else if (line == "Content:") {
                content = true;
            }
            continue;
        }
        if (line.rfind("Postamble:", 0) == 0)
            break;
        if (!line.empty() && line[0] == '{') {
            if (inPage)
                pages.push_back(deflatedRecords(page));
            page.clear();
            inPage = true;
        } else if (!line.empty() && line[0] == '}') {
            if (inPage)
                pages.push_back(deflatedRecords(page));
            page.clear();
            inPage = false;
        } else if (inPage) {
            page += line + "\n";
        }
    }
    if (inPage)
        pages.push_back(deflatedRecords(page));
    return content;
}

void LivePreviewSync::splice(const LivePreviewSync &other, size_t first, bool dropRest)
{
    for (const auto &[tag, line] : other.inputs)
        inputs[tag] = line;
    if (pages.size() < first)
        pages.resize(first, deflatedRecords(std::string()));
    for (size_t k = 0; k < other.pages.size(); k++) {
        if (first + k < pages.size())
            pages[first + k] = other.pages[k];
        else
            pages.push_back(other.pages[k]);
    }
    if (dropRest)
        pages.resize(first + other.pages.size());
}

std::string LivePreviewSync::pageRecords(size_t index) const
{
    if (index >= pages.size() || pages[index].size() < 8)
        return std::string();
    const std::string &packed = pages[index];
    uint64_t size = 0;
    std::memcpy(&size, packed.data(), 8);
    std::string records(size, '\0');
    uLongf length = uLongf(size);
    if (uncompress(reinterpret_cast<Bytef *>(records.data()), &length,
                   reinterpret_cast<const Bytef *>(packed.data() + 8), uLong(packed.size() - 8)) != Z_OK ||
        length != size)
        return std::string();
    return records;
}

std::shared_ptr<zkc::Data> LivePreviewSync::gzipped(int level) const
{
    z_stream stream{};
    // 16 above the window's bits: a gzip header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    std::string out;
    bool ok = true;
    auto add = [&](const std::string &piece, bool last) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
        stream.avail_in = uInt(piece.size());
        unsigned char buffer[65536];
        int status = Z_OK;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                return;
            }
            out.append(reinterpret_cast<const char *>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    };
    std::string head = "SyncTeX Version:1\n";
    for (const auto &[tag, line] : inputs)
        head += line + "\n";
    head += "Output:pdf\nMagnification:1000\nUnit:1\nX Offset:0\nY Offset:0\nContent:\n";
    add(head, false);
    uint64_t records = 0;
    for (size_t index = 0; index < pages.size() && ok; ++index) {
        std::string number = std::to_string(index + 1);
        std::string page = pageRecords(index);
        // Each box is an opening and a closing record.
        for (char c : page)
            records += c == '\n' ? 1 : 0;
        records += 2;
        add("{" + number + "\n" + page + "}" + number + "\n", false);
    }
    if (ok)
        add("Postamble:\nCount:" + std::to_string(records) + "\nPost scriptum:\n", true);
    deflateEnd(&stream);
    if (!ok)
        return nullptr;
    return std::make_shared<zkc::Data>(out.data(), out.size());
}

std::pair<std::string, int64_t> LivePreviewSync::firstSourceOnPage(size_t index,
                                                                   const std::set<std::string> &names) const
{
    std::map<int32_t, std::string> files;
    for (const auto &[tag, line] : inputs) {
        size_t slash = line.rfind('/');
        size_t colon = line.find(':', 6);
        std::string file = line.substr(slash != std::string::npos ? slash + 1 : colon + 1);
        if (names.count(file))
            files[tag] = file;
    }
    if (files.empty())
        return {std::string(), 0};
    for (size_t page = std::min(index + 1, pages.size()); page-- > 0;) {
        int32_t chosen = 0;
        bool found = false;
        int64_t first = 0;
        std::istringstream in(pageRecords(page));
        std::string record;
        while (std::getline(in, record)) {
            if (record.size() < 4 || !std::strchr("([hvxgk$r", record[0]))
                continue;
            char *end = nullptr;
            long tag = std::strtol(record.c_str() + 1, &end, 10);
            if (!end || *end != ',' || !files.count(int32_t(tag)) || (found && int32_t(tag) != chosen))
                continue;
            long long line = std::strtoll(end + 1, nullptr, 10);
            if (line <= 0)
                continue;
            chosen = int32_t(tag);
            found = true;
            if (first == 0 || line < first)
                first = line;
        }
        if (found)
            return {files[chosen], first};
    }
    return {std::string(), 0};
}

std::shared_ptr<LivePreviewWriter> LivePreviewWriter::create(const std::shared_ptr<zkt::OutputFontManager> &fonts)
{
    auto writer = std::make_shared<LivePreviewWriter>();
    writer->_fonts = fonts ? fonts : std::make_shared<zkt::OutputFontManager>();
    writer->_pagesFile = zkc::TemporaryFileSystemItem::create(zkc::String("pdf"));
    if (!writer->_pagesFile)
        return nullptr;
    auto pdf = std::make_shared<zkt::CoreGraphicsOutputContext>();
    if (auto error =
            pdf->init(writer->_fonts, writer->_pagesFile->path(), zkc::String(), zkc::String(), zkc::String())) {
        zkc::error("LivePreviewWriter: the page context cannot be made: ", error->description());
        return nullptr;
    }
    writer->_pdf = pdf;
    return writer;
}

void LivePreviewWriter::startDocument()
{
    _pdf->begin(true);
    _active = true;
    _ended = false;
    _pagesDrawn = 0;
}

void LivePreviewWriter::begin(bool)
{
    // A run from the top of the document.
    _firstPage = 0;
    startDocument();
}

bool LivePreviewWriter::restoreSavedOutputState(const std::shared_ptr<void> &state)
{
    if (!state || !std::get_deleter<PreviewOutputState::Deleter>(state))
        return false;
    _firstPage = static_cast<const PreviewOutputState *>(state.get())->nextPage;
    startDocument();
    return true;
}

std::shared_ptr<void> LivePreviewWriter::savedOutputState()
{
    auto *state = new PreviewOutputState;
    state->nextPage = _firstPage + _pagesDrawn;
    return std::shared_ptr<void>(state, PreviewOutputState::Deleter());
}

void LivePreviewWriter::beginPage(const zkc::Size &pageSize)
{
    if (!_active)
        return;
    _pdf->beginPage(pageSize);
    _inPage = true;
}

void LivePreviewWriter::endPage(const zkc::Colour &pageColour, const PageRevision &revision)
{
    if (!_active || !_inPage)
        return;
    _pdf->endPage(pageColour, revision);
    _inPage = false;
    _pagesDrawn++;
}

zkt::OutputPageContext *LivePreviewWriter::pageContext()
{
    if (_active)
        if (zkt::OutputPageContext *page = _pdf->pageContext())
            return page;
    return ignoredPage();
}

void LivePreviewWriter::pushTypesetFont(const zkt::OutputFontId &font)
{
    if (_active)
        _pdf->pushTypesetFont(font);
}

void LivePreviewWriter::end()
{
    // The run went through the end of the document.
    _ended = true;
}

std::shared_ptr<zkc::BaseError<>> LivePreviewWriter::publish(const zkc::String &basePath,
                                                             const zkc::String &previewPath, LivePreviewSync &sync)
{
    if (!_active)
        return zkc::makeError("LivePreviewWriter: the run drew no page");
    _active = false;
    if (_inPage) {
        // A page cut off by the run's stop is not shown.
        _pdf->endPage(zkc::Colour(1, 1, 1, 1), PageRevision());
        _inPage = false;
    }
    if (_pagesDrawn == 0 && !_ended)
        return zkc::makeError("LivePreviewWriter: the run drew no page");
    _pdf->end();
    if (auto failure = _pdf->result())
        return failure;
    std::error_code failed;
    std::string base = basePath.stdString();
    bool haveBase = !base.empty() && std::filesystem::is_regular_file(base, failed);
    if (_firstPage > 0 && !haveBase)
        return zkc::makeError("LivePreviewWriter: the pages before the run's are not shown anywhere");
    std::string pages = _pagesFile->path().stdString();
    std::string target = previewPath.stdString();
    bool appended = false;
    std::string why;
    if (!haveBase) {
        // The whole preview.
        std::filesystem::copy_file(pages, target + ".new", std::filesystem::copy_options::overwrite_existing, failed);
        if (failed || std::rename((target + ".new").c_str(), target.c_str()) != 0)
            return zkc::makeError(zkc::String("LivePreviewWriter: cannot write ") + previewPath);
    } else if (const zkt::PdfFinishingModule *module = zkt::pdfFinishingModule(why); !module) {
        return zkc::makeError(zkc::String("LivePreviewWriter: ") + zkc::String(why));
    } else if (auto error = module->splicePdfPages(base, pages, _firstPage, _ended, target, size_t(3 * sync.wholeBytes),
                                                   &appended)) {
        return error;
    }
    uint64_t wholeBytes = sync.wholeBytes;
    if (!appended) {
        wholeBytes = std::filesystem::file_size(target, failed);
        if (failed)
            wholeBytes = 0;
    }
    LivePreviewSync drawn;
    if (_syncTex && drawn.read(_syncTex->synctexText(zkt::SyncTexRecorder::engineInputNamer(), _syncTexFolder))) {
        if (!haveBase)
            sync = LivePreviewSync();
        sync.wholeBytes = wholeBytes;
        sync.splice(drawn, _firstPage, _ended || !haveBase);
        if (auto data = sync.gzipped(Z_BEST_SPEED)) {
            std::string syncPath = zkt::SyncTexRecorder::synctexPathForOutput(target);
            if (!data->writeToPath(zkc::String(syncPath + ".new")) ||
                std::rename((syncPath + ".new").c_str(), syncPath.c_str()) != 0)
                zkc::error("LivePreviewWriter: the SyncTeX file was not written beside ", previewPath);
        }
    }
    sync.wholeBytes = wholeBytes;
    _previewWhole = haveBase || _firstPage == 0;
    _wroteAnew = !haveBase;
    return nullptr;
}

} // namespace qd
