#include "engine/output/SyncTexRecorder.h"

#include "engine/tex/driver/FileIdManager.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace zkt {

namespace {

// Scaled points in a big point: 65536 × 72.27 / 72.
constexpr double scaledPointsPerBigPoint = 65781.76;

int64_t scaledFromBigPoints(double bigPoints) { return int64_t(std::llround(bigPoints * scaledPointsPerBigPoint)); }

// The page output gives a box's line two below the engine's line count at
// the box's making; SyncTeX keeps the count itself, as pdfTeX does.
constexpr int32_t firstSourceLine = 2;

} // namespace

void SyncTexRecorder::begin(bool)
{
    _pages.clear();
    _inPage = false;
}

void SyncTexRecorder::beginPage(const zkc::Size &)
{
    _pages.emplace_back();
    _inPage = true;
}

void SyncTexRecorder::endPage(const zkc::Colour &, const PageRevision &) { _inPage = false; }

void SyncTexRecorder::outputSyncRect(const SyncRect &rect)
{
    if (!_inPage || _pages.empty() || rect.fileId <= 0)
        return;
    // The rectangle's top edge and its whole height; its bottom edge serves
    // as the base line, with no depth below it.
    int64_t top = scaledFromBigPoints(rect.base);
    int64_t height = std::max<int64_t>(scaledFromBigPoints(rect.height), 0);
    _pages.back().boxes.push_back(Box{rect.fileId, std::max(rect.lineNumber, 0) + firstSourceLine, scaledFromBigPoints(rect.left),
                                      top + height, std::max<int64_t>(scaledFromBigPoints(rect.width), 0), height});
}

std::string SyncTexRecorder::synctexText(const InputNamer &namer, const std::string &sourceFolder) const
{
    // The files the boxes name, each once, with the path viewers find it by.
    std::map<int32_t, std::string> inputs;
    for (const auto &page : _pages)
        for (const auto &box : page.boxes)
            if (!inputs.count(box.fileId)) {
                std::string name = namer ? namer(box.fileId) : std::string();
                if (!name.empty() && name.front() != '/' && !sourceFolder.empty())
                    name = sourceFolder + "/" + name;
                inputs[box.fileId] = name;
            }

    std::string text = "SyncTeX Version:1\n";
    for (const auto &[tag, name] : inputs)
        if (!name.empty())
            text += "Input:" + std::to_string(tag) + ":" + name + "\n";
    text += "Output:pdf\nMagnification:1000\nUnit:1\nX Offset:0\nY Offset:0\nContent:\n";
    uint64_t records = 0;
    for (size_t index = 0; index < _pages.size(); ++index) {
        std::string number = std::to_string(index + 1);
        text += "{" + number + "\n";
        for (const auto &box : _pages[index].boxes) {
            if (inputs[box.fileId].empty())
                continue;
            text += "(" + std::to_string(box.fileId) + "," + std::to_string(box.line) + ":" + std::to_string(box.h) +
                    "," + std::to_string(box.v) + ":" + std::to_string(box.width) + "," +
                    std::to_string(box.height) + ",0\n)\n";
            records += 2;
        }
        text += "}" + number + "\n";
        records += 2;
    }
    text += "Postamble:\nCount:" + std::to_string(records) + "\nPost scriptum:\n";
    return text;
}

std::shared_ptr<zkc::Data> SyncTexRecorder::synctexGzipData(const InputNamer &namer,
                                                            const std::string &sourceFolder) const
{
    std::string text = synctexText(namer, sourceFolder);
    z_stream stream{};
    // 16 above the window bits: a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(text.data());
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    int status = deflate(&stream, Z_FINISH);
    size_t written = out.size() - stream.avail_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return nullptr;
    out.resize(written);
    return std::make_shared<zkc::Data>(out.data(), out.size());
}

SyncTexRecorder::InputNamer SyncTexRecorder::engineInputNamer()
{
    return [](int32_t fileId) { return FileIdManager::shared()->pathForId(fileId).stdString(); };
}

std::string SyncTexRecorder::synctexPathForOutput(const std::string &pdfPath)
{
    size_t slash = pdfPath.rfind('/');
    size_t dot = pdfPath.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? pdfPath.substr(0, dot)
                                                                                                 : pdfPath;
    return stem + ".synctex.gz";
}

} // namespace zkt
