#include "engine/output/SyncTexRecorder.h"

#include "engine/output/platform/GzipText.h"
#include "engine/tex/driver/FileIdManager.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace zkt {

namespace {

// The letter that begins a record of the kind in the file.
char recordLetter(SyncRecord::Kind kind)
{
    switch (kind) {
    case SyncRecord::Kind::hboxBegin: return '(';
    case SyncRecord::Kind::hboxEnd: return ')';
    case SyncRecord::Kind::vboxBegin: return '[';
    case SyncRecord::Kind::vboxEnd: return ']';
    case SyncRecord::Kind::voidHBox: return 'h';
    case SyncRecord::Kind::voidVBox: return 'v';
    case SyncRecord::Kind::current: return 'x';
    case SyncRecord::Kind::glue:
    case SyncRecord::Kind::formGlue: return 'g';
    case SyncRecord::Kind::kern: return 'k';
    case SyncRecord::Kind::math: return '$';
    case SyncRecord::Kind::rule: return 'r';
    case SyncRecord::Kind::form: return 'f';
    case SyncRecord::Kind::off: break;
    }
    return 'x';
}

bool opensBox(SyncRecord::Kind kind)
{
    return kind == SyncRecord::Kind::hboxBegin || kind == SyncRecord::Kind::vboxBegin;
}

bool closesBox(SyncRecord::Kind kind)
{
    return kind == SyncRecord::Kind::hboxEnd || kind == SyncRecord::Kind::vboxEnd;
}

} // namespace

void SyncTexRecorder::begin(bool)
{
    _pages.clear();
    _inPage = false;
    _namedInputs.clear();
    _unnamedInputs.clear();
}

void SyncTexRecorder::noteSyncInput(int32_t fileId, bool named)
{
    (named ? _namedInputs : _unnamedInputs).insert(fileId);
}

void SyncTexRecorder::beginPage(const zkc::Size &)
{
    _pages.emplace_back();
    _inPage = true;
}

void SyncTexRecorder::endPage(const zkc::Colour &, const PageRevision &)
{
    _inPage = false;
}

void SyncTexRecorder::outputSyncRecord(const SyncRecord &record)
{
    if (!_inPage || _pages.empty())
        return;
    if (record.kind == SyncRecord::Kind::off) {
        _pages.back().off = true;
        _pages.back().records.clear();
        return;
    }
    if (!_pages.back().off)
        _pages.back().records.push_back(record);
}

std::string SyncTexRecorder::synctexText(const InputNamer &namer, const std::string &sourceFolder) const
{
    // The files the records name and those noted as named, each once, with
    // the path viewers find it by.
    std::map<int32_t, std::string> inputs;
    auto addInput = [&](int32_t fileId) {
        if (fileId <= 0 || inputs.count(fileId))
            return;
        std::string name = namer ? namer(fileId) : std::string();
        if (!name.empty() && name.front() != '/' && !sourceFolder.empty())
            name = sourceFolder + "/" + name;
        inputs[fileId] = name;
    };
    for (const auto &page : _pages)
        for (const auto &record : page.records)
            if (!closesBox(record.kind) && record.kind != SyncRecord::Kind::form)
                addInput(record.fileId);
    for (int32_t fileId : _namedInputs)
        addInput(fileId);
    auto known = [&](int32_t fileId) {
        auto found = inputs.find(fileId);
        return found != inputs.end() && !found->second.empty();
    };

    std::string text = "SyncTeX Version:1\n";
    for (const auto &[tag, name] : inputs)
        if (!name.empty() && (_namedInputs.count(tag) || !_unnamedInputs.count(tag)))
            text += "Input:" + std::to_string(tag) + ":" + name + "\n";
    text += "Output:pdf\nMagnification:1000\nUnit:1\nX Offset:0\nY Offset:0\nContent:\n";
    uint64_t count = 0;
    // A long document's file is megabytes of numbers: they are written in
    // place, and the text is given room for its records at once.
    size_t records = 0;
    for (const auto &page : _pages)
        records += page.records.size();
    text.reserve(text.size() + records * 24 + _pages.size() * 16 + 64);
    auto field = [&](int64_t value) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text.append(digits, size_t(end - digits));
    };
    // "TAG,LINE:H,V", the place every record of a file's line starts with.
    auto place = [&](const SyncRecord &record) {
        field(record.fileId);
        text += ",";
        field(record.line);
        text += ":";
        field(record.h);
        text += ",";
        field(record.v);
    };
    for (size_t index = 0; index < _pages.size(); ++index) {
        std::string number = std::to_string(index + 1);
        text += "{" + number + "\n";
        // A box of no known file is left out with its ends; what it holds
        // stays, in the box around it.
        std::vector<std::pair<bool, char>> written;
        for (const auto &record : _pages[index].records) {
            if (closesBox(record.kind)) {
                if (written.empty())
                    continue;
                bool wasWritten = written.back().first;
                written.pop_back();
                if (!wasWritten)
                    continue;
                text += recordLetter(record.kind);
                text += "\n";
                ++count;
                continue;
            }
            if (record.kind == SyncRecord::Kind::form) {
                // "fNUMBER:h,v", as pdfTeX writes a form's use.
                text += "f";
                field(record.fileId);
                text += ":";
                field(record.h);
                text += ",";
                field(record.v);
                text += "\n";
                ++count;
                continue;
            }
            if (record.kind == SyncRecord::Kind::formGlue)
                continue;
            bool write = known(record.fileId);
            if (opensBox(record.kind))
                written.push_back({write, record.kind == SyncRecord::Kind::hboxBegin ? ')' : ']'});
            if (!write)
                continue;
            text += recordLetter(record.kind);
            place(record);
            switch (record.kind) {
            case SyncRecord::Kind::hboxBegin:
            case SyncRecord::Kind::vboxBegin:
            case SyncRecord::Kind::voidHBox:
            case SyncRecord::Kind::voidVBox:
            case SyncRecord::Kind::rule:
                text += ":";
                field(record.width);
                text += ",";
                field(record.height);
                text += ",";
                field(record.depth);
                break;
            case SyncRecord::Kind::kern:
                text += ":";
                field(record.width);
                break;
            default: break;
            }
            text += "\n";
            ++count;
        }
        // A page cut short (its boxes never ended) is closed here.
        while (!written.empty()) {
            if (written.back().first) {
                text += written.back().second;
                text += "\n";
                ++count;
            }
            written.pop_back();
        }
        // The glue of the page's forms, after its boxes.
        for (const auto &record : _pages[index].records)
            if (record.kind == SyncRecord::Kind::formGlue && known(record.fileId)) {
                text += "g";
                place(record);
                text += "\n";
                ++count;
            }
        text += "}" + number + "\n";
        count += 2;
    }
    text += "Postamble:\nCount:" + std::to_string(count) + "\nPost scriptum:\n";
    return text;
}

std::shared_ptr<zkc::Data> SyncTexRecorder::synctexGzipData(const InputNamer &namer,
                                                            const std::string &sourceFolder) const
{
    if (!hasFile())
        return nullptr;
    return gzipText(synctexText(namer, sourceFolder), Z_DEFAULT_COMPRESSION);
}

SyncTexRecorder::InputNamer SyncTexRecorder::engineInputNamer()
{
    return [](int32_t fileId) { return FileIdManager::shared()->pathForId(fileId).stdString(); };
}

std::string SyncTexRecorder::synctexPathForOutput(const std::string &pdfPath)
{
    size_t slash = pdfPath.rfind('/');
    size_t dot = pdfPath.rfind('.');
    std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? pdfPath.substr(0, dot) : pdfPath;
    return stem + ".synctex.gz";
}

} // namespace zkt
