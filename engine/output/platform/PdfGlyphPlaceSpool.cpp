#include "engine/output/platform/PdfGlyphPlaceSpool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zkt {

PdfGlyphPlaceSpool::PdfGlyphPlaceSpool()
{
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/zktex-glyphs-XXXXXX";
    _file = ::mkstemp(pattern.data());
    if (_file >= 0) {
        ::unlink(pattern.c_str());
        _offsets.push_back(0);
    }
}

PdfGlyphPlaceSpool::~PdfGlyphPlaceSpool()
{
    if (_writer.joinable()) {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _stop = true;
        }
        _work.notify_one();
        _writer.join();
    }
    if (_file >= 0)
        ::close(_file);
}

namespace {

// The bytes of a place: its two coordinates as the process holds them.
constexpr size_t placeBytes = 2 * sizeof(double);

template <typename T>
void appendRaw(std::string &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

template <typename T>
bool readRaw(std::string_view in, size_t &at, T &value)
{
    if (in.size() - at < sizeof value)
        return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

// The writing thread is woken for this many pages at a time (waking it
// costs the drawing thread a system call), and the drawing waits when it
// runs this far ahead of the writing: what the spool holds stays small.
constexpr size_t wokenForPages = 8;
constexpr size_t queuedPages = 32;

} // namespace

void PdfGlyphPlaceSpool::addPage(PdfPageGlyphs &page)
{
    _pages++;
    // Once the writing thread runs, only it looks at the file.
    if (!_writer.joinable() && _file >= 0) {
        try {
            _writer = std::thread([this] { writePages(); });
        } catch (const std::system_error &) {
            // Written here, page after page.
        }
    }
    if (!_writer.joinable()) {
        store(page);
        return;
    }
    bool wake = false;
    {
        std::unique_lock<std::mutex> hold(_lock);
        _room.wait(hold, [&] { return _queue.size() < queuedPages; });
        _queue.push_back(std::move(page));
        wake = _queue.size() >= wokenForPages && !_writing;
    }
    if (wake)
        _work.notify_one();
    page = PdfPageGlyphs();
}

void PdfGlyphPlaceSpool::writePages()
{
    std::deque<PdfPageGlyphs> taken;
    std::unique_lock<std::mutex> hold(_lock);
    while (true) {
        _work.wait(hold, [&] { return _stop || _queue.size() >= wokenForPages || (_draining && !_queue.empty()); });
        // A spool let go of has no reader left for what it holds.
        if (_stop)
            return;
        taken.swap(_queue);
        _writing = true;
        hold.unlock();
        _room.notify_all();
        for (PdfPageGlyphs &page : taken)
            store(page);
        taken.clear();
        hold.lock();
        _writing = false;
        _room.notify_all();
    }
}

void PdfGlyphPlaceSpool::waitForWrites() const
{
    if (!_writer.joinable())
        return;
    std::unique_lock<std::mutex> hold(_lock);
    if (_queue.empty() && !_writing)
        return;
    _draining = true;
    _work.notify_one();
    _room.wait(hold, [&] { return _queue.empty() && !_writing; });
    _draining = false;
}

void PdfGlyphPlaceSpool::store(PdfPageGlyphs &page)
{
    for (auto &entry : page)
        std::sort(entry.second.begin(), entry.second.end());
    if (_file >= 0) {
        // Each key: its length and bytes, the number of its places and the
        // places themselves, as the process holds them.
        _buffer.clear();
        for (const auto &[key, places] : page) {
            appendRaw(_buffer, uint32_t(key.size()));
            _buffer += key;
            appendRaw(_buffer, uint32_t(places.size()));
            // The places in one piece: appended a number at a time, they
            // cost as much again as the sort.
            size_t at = _buffer.size();
            _buffer.resize(at + places.size() * placeBytes);
            char *out = _buffer.data() + at;
            for (const auto &place : places) {
                std::memcpy(out, &place.first, sizeof(double));
                std::memcpy(out + sizeof(double), &place.second, sizeof(double));
                out += placeBytes;
            }
        }
        uint64_t at = _offsets.back();
        bool written = true;
        for (size_t done = 0; done < _buffer.size();) {
            ssize_t n = ::pwrite(_file, _buffer.data() + done, _buffer.size() - done, off_t(at + done));
            if (n <= 0) {
                written = false;
                break;
            }
            done += size_t(n);
        }
        if (written) {
            _offsets.push_back(at + _buffer.size());
            page.clear();
            if (_buffer.capacity() > (size_t(1) << 20))
                std::string().swap(_buffer);
            return;
        }
        // The pages so far are read back and kept in memory from now on.
        std::vector<PdfPageGlyphs> kept(_offsets.size() - 1);
        for (size_t k = 0; k < kept.size(); k++)
            readStoredPage(k, kept[k]);
        ::close(_file);
        _file = -1;
        _offsets.clear();
        _kept = std::move(kept);
    }
    _kept.push_back(std::move(page));
    page = PdfPageGlyphs();
}

bool PdfGlyphPlaceSpool::readPage(size_t k, PdfPageGlyphs &page) const
{
    waitForWrites();
    return readStoredPage(k, page);
}

bool PdfGlyphPlaceSpool::readStoredPage(size_t k, PdfPageGlyphs &page) const
{
    page.clear();
    if (_file < 0) {
        if (k >= _kept.size())
            return false;
        page = _kept[k];
        return true;
    }
    if (k + 1 >= _offsets.size())
        return false;
    // The bytes of one page land in a buffer kept from page to page: made
    // (and zeroed) anew for each, it cost as much as reading the places.
    const size_t size = size_t(_offsets[k + 1] - _offsets[k]);
    if (_readBuffer.size() < size)
        _readBuffer.resize(size);
    for (size_t done = 0; done < size;) {
        ssize_t n = ::pread(_file, _readBuffer.data() + done, size - done, off_t(_offsets[k] + done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    const std::string_view bytes(_readBuffer.data(), size);
    size_t at = 0;
    while (at < bytes.size()) {
        uint32_t length = 0, count = 0;
        if (!readRaw(bytes, at, length) || bytes.size() - at < length)
            break;
        std::string key(bytes.substr(at, length));
        at += length;
        if (!readRaw(bytes, at, count) || (bytes.size() - at) / placeBytes < count)
            break;
        auto &places = page[std::move(key)];
        places.resize(count);
        const char *in = bytes.data() + at;
        for (auto &place : places) {
            std::memcpy(&place.first, in, sizeof(double));
            std::memcpy(&place.second, in + sizeof(double), sizeof(double));
            in += placeBytes;
        }
        at += size_t(count) * placeBytes;
    }
    if (at != bytes.size()) {
        page.clear();
        return false;
    }
    return true;
}

namespace {

// The fields of a turn, each as (its number, its value), which keep their
// order when the places of a key are sorted.
constexpr int turnFields = 16;

std::string turnKey(size_t n)
{
    return " turn " + std::to_string(n);
}

} // namespace

void addDriverTurns(PdfPageGlyphs &page, const std::vector<PdfDriverTurn> &turns)
{
    for (size_t n = 0; n < turns.size(); n++) {
        const PdfDriverTurn &t = turns[n];
        const double values[turnFields] = {double(t.pivotX),
                                           double(t.pivotY),
                                           t.matrix[0],
                                           t.matrix[1],
                                           t.matrix[2],
                                           t.matrix[3],
                                           double(t.parent),
                                           t.xx,
                                           t.xy,
                                           t.yx,
                                           t.yy,
                                           t.x0,
                                           t.y0,
                                           t.pageHeight,
                                           t.shiftX,
                                           t.shiftY};
        auto &fields = page[turnKey(n)];
        fields.clear();
        for (int k = 0; k < turnFields; k++)
            fields.emplace_back(double(k), values[k]);
        page[turnKey(n) + " glyphs"] = t.glyphs;
    }
}

std::vector<PdfDriverTurn> driverTurns(const PdfPageGlyphs &page)
{
    std::vector<PdfDriverTurn> turns;
    for (size_t n = 0;; n++) {
        auto found = page.find(turnKey(n));
        if (found == page.end() || found->second.size() != size_t(turnFields))
            break;
        double v[turnFields];
        for (int k = 0; k < turnFields; k++)
            v[k] = found->second[size_t(k)].second;
        PdfDriverTurn t;
        t.pivotX = int64_t(v[0]);
        t.pivotY = int64_t(v[1]);
        for (int k = 0; k < 4; k++)
            t.matrix[k] = v[2 + k];
        t.parent = int32_t(v[6]);
        t.xx = v[7];
        t.xy = v[8];
        t.yx = v[9];
        t.yy = v[10];
        t.x0 = v[11];
        t.y0 = v[12];
        t.pageHeight = v[13];
        t.shiftX = v[14];
        t.shiftY = v[15];
        // A parent comes before its children.
        if (t.parent >= int32_t(n) || t.parent < -1)
            break;
        auto glyphs = page.find(turnKey(n) + " glyphs");
        if (glyphs != page.end())
            t.glyphs = glyphs->second;
        turns.push_back(std::move(t));
    }
    return turns;
}

} // namespace zkt
