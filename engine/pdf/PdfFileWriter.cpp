#include "engine/pdf/PdfFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfObjectTexts.h"
#include "engine/pdf/SideBySide.h"

namespace zkt {

// Kept apart from the pass's own helpers, which share a unit with these in
// a unity build.
namespace pdffilewriter {

// Threads that deflate streams beside the one that writes.
constexpr unsigned writerDeflaters = 4;

// Objects to one object stream, as qpdf's writer packs them.
constexpr size_t objectsPerStream = 100;

// The highest object number of a PDF file (the limit readers keep to).
constexpr int maxObjectNumber = 8388607;

// Bytes to be deflated by threads of their own, in the order they were
// given, save that the text of an object stream goes before them all: it is
// made by the writing thread while the threads deflate, and only a few such
// texts wait at a time (beyond those, the writing thread deflates one itself
// before it goes on). The writing thread asks for each job's result when it
// comes to it, and deflates those no thread has begun while it waits.
class Deflations {
public:
    Deflations() = default;
    Deflations(const Deflations &) = delete;
    Deflations &operator=(const Deflations &) = delete;
    ~Deflations() { stop(); }

    void start(unsigned threads)
    {
        for (unsigned t = 0; t < threads; t++) {
            try {
                _threads.emplace_back([this] { work(nullptr); });
            } catch (const std::system_error &) {
                break;
            }
        }
    }

    // The bytes of a stream's data, held until they are deflated.
    size_t add(std::shared_ptr<Buffer> data)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Job &job = _jobs.emplace_back();
        job.held = std::move(data);
        _more.notify_one();
        return _jobs.size() - 1;
    }

    // The text of an object stream.
    size_t add(std::string text)
    {
        size_t k;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            Job &job = _jobs.emplace_back();
            job.text = std::move(text);
            k = _jobs.size() - 1;
            _first.push_back(k);
            _more.notify_one();
        }
        while (deflateOneWaiting(waitingTexts))
            ;
        return k;
    }

    // The deflated bytes of job `k`, null when they could not be made; the
    // plain bytes are then in `plain`.
    const std::string *deflated(size_t k, std::string_view &plain)
    {
        Job *wanted;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            wanted = &_jobs[k];
        }
        work(wanted);
        if (wanted->made)
            return &wanted->packed;
        plain = wanted->bytes();
        return nullptr;
    }

    // Lets job `k`'s bytes go once written.
    void release(size_t k)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Job &job = _jobs[k];
        std::string().swap(job.packed);
        std::string().swap(job.text);
        job.held.reset();
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _more.notify_all();
        for (auto &thread : _threads)
            thread.join();
        _threads.clear();
    }

private:
    // Texts of object streams that may wait to be deflated.
    static constexpr size_t waitingTexts = 2;

    struct Job {
        // The bytes to deflate: a stream's data, or text made here.
        std::shared_ptr<Buffer> held;
        std::string text;
        std::string packed;
        bool begun = false;
        bool made = false;
        bool done = false;

        std::string_view bytes() const
        {
            if (held)
                return {reinterpret_cast<const char *>(held->getBuffer()), held->getSize()};
            return text;
        }
    };

    // The next job to begin, marked begun; null when none waits. Under the
    // lock.
    Job *take()
    {
        while (!_first.empty()) {
            Job &job = _jobs[_first.front()];
            _first.pop_front();
            if (!job.begun) {
                job.begun = true;
                return &job;
            }
        }
        while (_next < _jobs.size()) {
            Job &job = _jobs[_next++];
            if (!job.begun) {
                job.begun = true;
                return &job;
            }
        }
        return nullptr;
    }

    // Deflates `job`, begun by this thread, into `room` (kept from one job
    // to the next: a block as large as the plain bytes is not made and let
    // go for each), and keeps what it took. The lock is let go meanwhile.
    void deflate(Job &job, std::unique_lock<std::mutex> &lock, std::string &room)
    {
        lock.unlock();
        std::string_view bytes = job.bytes();
        bool made = deflateStreamBytes(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), room);
        std::string packed;
        if (made)
            packed.assign(room.data(), room.size());
        lock.lock();
        if (made) {
            job.packed = std::move(packed);
            job.made = true;
            // The plain bytes are no longer needed.
            job.held.reset();
            std::string().swap(job.text);
        }
        job.done = true;
        _finished.notify_all();
    }

    // Deflates the first object stream's text when more than `waiting`
    // wait; whether it did.
    bool deflateOneWaiting(size_t waiting)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        size_t unbegun = 0;
        for (size_t k : _first)
            unbegun += _jobs[k].begun ? 0 : 1;
        if (unbegun <= waiting)
            return false;
        Job *job = take();
        if (!job)
            return false;
        std::string room;
        deflate(*job, lock, room);
        return true;
    }

    // Deflates the jobs not yet begun, one at a time: a thread of its own
    // until it is stopped, the writing thread until `wanted` is done.
    void work(Job *wanted)
    {
        std::string room;
        std::unique_lock<std::mutex> lock(_mutex);
        while (!(wanted && wanted->done)) {
            if (!wanted && _stopping)
                return;
            Job *job = take();
            if (!job) {
                if (wanted)
                    _finished.wait(lock, [&] { return wanted->done || !_first.empty() || _next < _jobs.size(); });
                else
                    _more.wait(lock, [&] { return _stopping || !_first.empty() || _next < _jobs.size(); });
                continue;
            }
            deflate(*job, lock, room);
        }
    }

    // A deque: a job stays where it is while others are added.
    std::deque<Job> _jobs;
    // The object streams' jobs, taken first.
    std::deque<size_t> _first;
    std::mutex _mutex;
    std::condition_variable _more;
    std::condition_variable _finished;
    size_t _next = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

// The output file, with the offset of what is written next.
class Output {
public:
    explicit Output(const std::string &path) : _path(path)
    {
        _file = std::fopen(path.c_str(), "wb");
        if (!_file)
            throw std::runtime_error(path + ": " + std::strerror(errno));
        std::setvbuf(_file, nullptr, _IOFBF, size_t(64) << 10);
    }
    ~Output()
    {
        if (_file)
            std::fclose(_file);
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void write(std::string_view bytes)
    {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), _file) != bytes.size())
            throw std::runtime_error(_path + ": " + std::strerror(errno));
        _offset += bytes.size();
    }
    uint64_t offset() const { return _offset; }

    void close()
    {
        std::FILE *file = std::exchange(_file, nullptr);
        if (std::fclose(file) != 0)
            throw std::runtime_error(_path + ": " + std::strerror(errno));
    }

private:
    std::string _path;
    std::FILE *_file = nullptr;
    uint64_t _offset = 0;
};

// The indirect objects the trailer reaches, each once, in the order qpdf
// lists the objects it may pack (depth first, each container's items in
// their order, a stream's length left out): qpdf's own writer cuts that list
// into its object streams, and so does this one, so that a file written by
// either packs the same objects together. A dictionary's null values (a
// reference to an object the file does not have among them) are left out,
// as neither writer writes them.
// An object the document holds as its text (`texts`) is reached like a
// container of the objects its text refers to.
// `reachedStream` is told of each stream as it is reached.
std::vector<QPDFObjectHandle> reachedObjects(QPDF &pdf, QPDFObjectHandle trailer, const PdfObjectTexts *texts,
                                             const std::function<void(QPDFObjectHandle &)> &reachedStream)
{
    std::vector<QPDFObjectHandle> reached;
    std::vector<uint8_t> seen;
    std::vector<QPDFObjectHandle> waiting{trailer};
    auto wait = [&](QPDFObjectHandle item) {
        if (item.isIndirect() || item.isArray() || item.isDictionary())
            waiting.push_back(std::move(item));
    };
    while (!waiting.empty()) {
        QPDFObjectHandle item = std::move(waiting.back());
        waiting.pop_back();
        if (item.isIndirect()) {
            QPDFObjGen og = item.getObjGen();
            if (og.getObj() <= 0)
                continue;
            // The tables here are by object number: a reference beyond
            // the numbers a PDF file may have is refused rather than given
            // room.
            if (og.getObj() > maxObjectNumber)
                throw std::runtime_error("an object is numbered " + std::to_string(og.getObj()) +
                                         ", beyond the numbers a PDF file may have");
            size_t id = size_t(og.getObj());
            if (id >= seen.size())
                seen.resize(std::max(id + 1, seen.size() * 2), 0);
            if (seen[id])
                continue;
            seen[id] = 1;
            if (item.getOwningQPDF() != &pdf)
                throw std::logic_error("an object of another document is referred to");
            reached.push_back(item);
            if (const PdfObjectTexts::Text *text = texts ? texts->find(og.getObj()) : nullptr) {
                for (auto entry = text->references.rbegin(); entry != text->references.rend(); ++entry)
                    wait(entry->second);
                continue;
            }
            if (item.isStream()) {
                // A stream's length is written anew, beside its data.
                std::map<std::string, QPDFObjectHandle> items = item.getDict().getDictAsMap();
                for (auto entry = items.rbegin(); entry != items.rend(); ++entry)
                    if (entry->first != "/Length" && !entry->second.isNull())
                        wait(entry->second);
                reachedStream(item);
                continue;
            }
        }
        // The items go on the stack last first, to be taken in their order.
        if (item.isArray()) {
            std::vector<QPDFObjectHandle> items = item.getArrayAsVector();
            for (auto entry = items.rbegin(); entry != items.rend(); ++entry)
                wait(*entry);
        } else if (item.isDictionary()) {
            std::map<std::string, QPDFObjectHandle> items = item.getDictAsMap();
            for (auto entry = items.rbegin(); entry != items.rend(); ++entry)
                if (!entry->second.isNull())
                    wait(entry->second);
        }
    }
    return reached;
}

// Bytes enough for `value` in a cross-reference stream's field.
int fieldBytes(uint64_t value)
{
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        bytes++;
    return bytes;
}

// The version of the file: the document's, at least 1.5 (object streams).
std::string fileVersion(QPDF &pdf)
{
    std::string version = pdf.getPDFVersion();
    int major = 0, minor = 0;
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2 || major < 1 || (major == 1 && minor < 5))
        return "1.5";
    return version;
}

// The file's identifier: the first part kept from the document's, the
// second new to this file (from the time, the file's name and the
// document's information). It tells files apart, and keeps nothing secret:
// two FNV-1a hashes of those make it, rather than a cryptographic digest
// whose library would be set up for it alone.
QPDFObjectHandle fileIdentifier(QPDFObjectHandle trailer, const std::string &path)
{
    std::string seed = std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + path;
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (info.isDictionary())
        for (auto &[key, value] : info.getDictAsMap())
            if (value.isString())
                seed += " " + value.getStringValue();
    std::string second;
    for (uint64_t hash : {uint64_t(14695981039346656037ull), uint64_t(0x9e3779b97f4a7c15ull)}) {
        for (unsigned char c : seed)
            hash = (hash ^ c) * 1099511628211ull;
        for (int b = 0; b < 8; b++)
            second += char((hash >> (8 * b)) & 0xff);
    }
    std::string first = second;
    QPDFObjectHandle old = trailer.getKey("/ID");
    if (old.isArray() && old.getArrayNItems() == 2 && old.getArrayItem(0).isString())
        first = old.getArrayItem(0).getStringValue();
    return QPDFObjectHandle::newArray({QPDFObjectHandle::newString(first), QPDFObjectHandle::newString(second)});
}

struct XrefEntry {
    uint8_t type = 0;
    uint64_t field = 0;
    uint32_t index = 0;
};

// Whether `object` may go into an object stream: not a stream, nor a
// signature, whose bytes a signer points at in the file.
bool packable(QPDFObjectHandle object)
{
    return !object.isStream() &&
           !(object.isDictionaryOfType("/Sig") && object.hasKey("/ByteRange") && object.hasKey("/Contents"));
}

// The document's objects numbered afresh, from 1, in the order qpdf's
// writer gives them their numbers: an object when it is first referred to
// from what is written before it (from the trailer's /Root on), the objects
// of an object stream one after the other, after the stream's own number,
// when the first of them is referred to. Objects are unparsed under their
// new numbers in that order.
class Renumbering {
public:
    // `groups` are the object streams, each the objects it packs by their
    // old numbers, `lastId` the highest old number.
    Renumbering(const std::vector<std::vector<QPDFObjectHandle>> &groups, int lastId, const PdfObjectTexts *texts)
        : _groups(groups), _texts(texts), _number(size_t(lastId) + 1, 0), _group(size_t(lastId) + 1, -1),
          _groupNumber(groups.size(), 0)
    {
        for (size_t g = 0; g < groups.size(); g++)
            for (const auto &object : groups[g])
                _group[size_t(object.getObjectID())] = int(g);
    }

    // An object to be written: an indirect object, or an object stream.
    struct Item {
        QPDFObjectHandle object;
        int group = -1;
    };

    // Gives `object` (and what it refers to, when it is direct) its number
    // when it has none yet.
    void refer(QPDFObjectHandle object)
    {
        if (object.isIndirect()) {
            int id = object.getObjectID();
            if (id <= 0 || size_t(id) >= _number.size())
                throw std::logic_error("an object outside the document is referred to");
            if (_number[size_t(id)] != 0)
                return;
            int g = _group[size_t(id)];
            if (g < 0) {
                _number[size_t(id)] = _next++;
                _queue.push_back({object, -1});
                return;
            }
            _groupNumber[size_t(g)] = _next++;
            _queue.push_back({QPDFObjectHandle(), g});
            for (const auto &member : _groups[size_t(g)])
                _number[size_t(member.getObjectID())] = _next++;
            return;
        }
        if (object.isArray()) {
            for (auto &item : object.getArrayAsVector())
                refer(item);
        } else if (object.isDictionary()) {
            for (auto &[key, value] : object.getDictAsMap())
                if (!value.isNull())
                    refer(value);
        }
    }

    // The next object to write, in the order they were numbered; false
    // once all are written.
    bool next(Item &item)
    {
        if (_taken >= _queue.size())
            return false;
        item = _queue[_taken];
        _queue[_taken++] = Item();
        return true;
    }

    int number(int oldId) const { return _number[size_t(oldId)]; }
    int groupNumber(size_t g) const { return _groupNumber[g]; }
    // The number the next object would have.
    int following() const { return _next; }

    // Appends `object` to `out` under the new numbers: the value of an
    // indirect object itself with `resolve`, else a reference to it (which
    // numbers it when it has no number yet).
    void unparse(QPDFObjectHandle object, std::string &out, bool resolve = false)
    {
        if (resolve && _texts && object.isIndirect()) {
            if (const PdfObjectTexts::Text *text = _texts->find(object.getObjectID())) {
                size_t from = 0;
                for (const auto &[at, reference] : text->references) {
                    out.append(text->text, from, at - from);
                    unparse(reference, out);
                    from = at;
                }
                out.append(text->text, from, std::string::npos);
                return;
            }
        }
        if (!resolve && object.isIndirect()) {
            refer(object);
            out += std::to_string(number(object.getObjectID()));
            out += " 0 R";
            return;
        }
        if (object.isArray()) {
            out += '[';
            for (auto &item : object.getArrayAsVector()) {
                out += ' ';
                unparse(item, out);
            }
            out += " ]";
        } else if (object.isDictionary()) {
            unparseDictionary(object.getDictAsMap(), out);
        } else if (object.isStream()) {
            throw std::logic_error("a stream inside an object");
        } else {
            out += object.unparseResolved();
        }
    }

    void unparseDictionary(const std::map<std::string, QPDFObjectHandle> &items, std::string &out)
    {
        out += "<<";
        for (const auto &[key, item] : items) {
            QPDFObjectHandle value = item;
            if (value.isNull())
                continue;
            out += ' ';
            out += name(key);
            out += ' ';
            unparse(value, out);
        }
        out += " >>";
    }

private:
    // A key as the file writes it (with its characters escaped).
    const std::string &name(const std::string &key)
    {
        auto [found, added] = _names.try_emplace(key);
        if (added)
            found->second = QPDFObjectHandle::newName(key).unparse();
        return found->second;
    }

    const std::vector<std::vector<QPDFObjectHandle>> &_groups;
    const PdfObjectTexts *_texts;
    std::vector<int> _number;
    std::vector<int> _group;
    std::vector<int> _groupNumber;
    std::vector<Item> _queue;
    size_t _taken = 0;
    int _next = 1;
    std::map<std::string, std::string> _names;
};

// Keys of a trailer that the file's cross-reference stream sets itself or
// that say how the old file was laid out.
bool droppedTrailerKey(const std::string &key)
{
    for (const char *own : {"/ID", "/Encrypt", "/Prev", "/Index", "/W", "/Length", "/Filter", "/DecodeParms", "/Type",
                            "/XRefStm", "/Size"})
        if (key == own)
            return true;
    return false;
}

} // namespace pdffilewriter

void writePdfFile(QPDF &pdf, const std::string &path)
{
    using namespace pdffilewriter;
#if defined(__GLIBC__)
    // What the steps before let go of goes back to the system before the
    // file is put together beside the document.
    ::malloc_trim(0);
#endif
    QPDFObjectHandle trailer = pdf.getTrailer();

    // Shared with the streams' new data, which may be asked for after.
    auto deflations = std::make_shared<Deflations>();
    unsigned processors = availableProcessors();
    deflations->start(std::min(writerDeflaters, processors > 1 ? processors - 1 : 0u));
    // The threads end with the writing, whether or not it is finished (the
    // document, which may outlive it, asks this thread for what it needs).
    struct Stopping {
        Deflations &deflations;
        ~Stopping() { deflations.stop(); }
    } stopping{*deflations};

    // The plain streams' deflation begins as each is reached, while the
    // rest are found and the objects numbered and unparsed. Each stream's
    // data is taken out of qpdf (which lets its own copy go) and given back
    // deflated: a stream under two numbers (made indirect twice) is deflated
    // once, and written twice.
    std::vector<std::pair<int, size_t>> streamJobs;
    auto takePlain = [&](QPDFObjectHandle &stream) {
        QPDFObjectHandle dict = stream.getDict();
        if (!dict.getKey("/Filter").isNull() || !dict.getKey("/DecodeParms").isNull() ||
            dict.isDictionaryOfType("/Metadata"))
            return;
        // Without a filter the stream's bytes are its data.
        std::shared_ptr<Buffer> data = stream.getRawStreamData();
        if (!data || data->getSize() == 0 || data->getSize() > UINT_MAX / 2)
            return;
        size_t k = deflations->add(std::move(data));
        streamJobs.emplace_back(stream.getObjectID(), k);
        stream.replaceStreamData(
            [deflations, k](Pipeline *pipeline) {
                std::string_view plain;
                const std::string *bytes = deflations->deflated(k, plain);
                if (!bytes)
                    throw std::runtime_error("a stream could not be deflated");
                pipeline->write(reinterpret_cast<const unsigned char *>(bytes->data()), bytes->size());
                pipeline->finish();
            },
            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    };
    const PdfObjectTexts *texts = PdfObjectTexts::of(pdf);
    std::vector<QPDFObjectHandle> objects = reachedObjects(pdf, trailer, texts, takePlain);
    int lastId = 0;
    for (auto &object : objects)
        lastId = std::max(lastId, object.getObjectID());
    std::vector<size_t> jobOfStream(size_t(lastId) + 1, SIZE_MAX);
    for (auto [id, k] : streamJobs)
        jobOfStream[size_t(id)] = k;
    std::vector<std::pair<int, size_t>>().swap(streamJobs);
    std::vector<QPDFObjectHandle> packed;
    for (auto &object : objects)
        if (!object.isStream() && object.getGeneration() == 0 && packable(object))
            packed.push_back(object);
    // As many object streams as a hundred objects to each need, shared out
    // evenly in the order the objects were found; in each, the objects by
    // their old numbers.
    std::vector<std::vector<QPDFObjectHandle>> groups;
    {
        size_t count = (packed.size() + objectsPerStream - 1) / objectsPerStream;
        size_t each = count ? (packed.size() + count - 1) / count : 0;
        for (size_t from = 0; from < packed.size(); from += each) {
            auto &group = groups.emplace_back(packed.begin() + std::ptrdiff_t(from),
                                              packed.begin() + std::ptrdiff_t(std::min(packed.size(), from + each)));
            std::sort(group.begin(), group.end(),
                      [](QPDFObjectHandle &a, QPDFObjectHandle &b) { return a.getObjectID() < b.getObjectID(); });
        }
        std::vector<QPDFObjectHandle>().swap(packed);
    }
    objects.clear();

    // What is written, in its order: each stream's dictionary (its data is
    // taken when it is written), each object stream's deflation, each other
    // object's text.
    struct Written {
        int number = 0;
        QPDFObjectHandle stream;
        size_t job = SIZE_MAX;
        std::map<std::string, QPDFObjectHandle> dict;
        std::string text;
        size_t objects = 0;
        size_t first = 0;
    };
    std::vector<Written> written;
    Renumbering numbers(groups, lastId, texts);
    QPDFObjectHandle kept = trailer.shallowCopy();
    for (auto &[key, value] : trailer.getDictAsMap())
        if (droppedTrailerKey(key))
            kept.removeKey(key);
    numbers.refer(kept.getKey("/Root"));
    for (auto &[key, value] : kept.getDictAsMap())
        numbers.refer(value);
    std::vector<XrefEntry> xref;
    auto entry = [&](int number) -> XrefEntry & {
        if (size_t(number) >= xref.size())
            xref.resize(std::max(size_t(number) + 1, xref.size() * 2));
        return xref[size_t(number)];
    };
    std::string offsets, body;
    for (Renumbering::Item item; numbers.next(item);) {
        Written &out = written.emplace_back();
        if (item.group >= 0) {
            const auto &group = groups[size_t(item.group)];
            out.number = numbers.groupNumber(size_t(item.group));
            offsets.clear();
            body.clear();
            for (size_t k = 0; k < group.size(); k++) {
                int number = numbers.number(group[k].getObjectID());
                XrefEntry &packedEntry = entry(number);
                packedEntry.type = 2;
                packedEntry.field = uint64_t(out.number);
                packedEntry.index = uint32_t(k);
                offsets += std::to_string(number);
                offsets += ' ';
                offsets += std::to_string(body.size());
                offsets += ' ';
                numbers.unparse(group[k], body, true);
                body += '\n';
            }
            out.objects = group.size();
            out.first = offsets.size();
            std::string text;
            text.reserve(offsets.size() + body.size());
            text += offsets;
            text += body;
            out.job = deflations->add(std::move(text));
            continue;
        }
        out.number = numbers.number(item.object.getObjectID());
        if (item.object.isStream()) {
            out.stream = item.object;
            out.job = jobOfStream[size_t(item.object.getObjectID())];
            out.dict = item.object.getDict().getDictAsMap();
            out.dict.erase("/Length");
            auto parameters = out.dict.find("/DecodeParms");
            if (parameters != out.dict.end() && parameters->second.isArray() &&
                parameters->second.getArrayNItems() == 0)
                out.dict.erase(parameters);
            // The dictionary is unparsed here, for the numbers of what it
            // refers to, and again once the data's length is known.
            std::string ignored;
            numbers.unparseDictionary(out.dict, ignored);
        } else {
            numbers.unparse(item.object, out.text, true);
        }
    }
    int xrefNumber = numbers.following();

    Output file(path);
    file.write("%PDF-" + fileVersion(pdf) + "\n%\xbf\xf7\xa2\xfe\n");
    auto place = [&](int number) {
        XrefEntry &placed = entry(number);
        placed.type = 1;
        placed.field = file.offset();
        placed.index = 0;
        file.write(std::to_string(number) + " 0 obj\n");
    };
    auto writeStream = [&](std::map<std::string, QPDFObjectHandle> &dict, std::string_view bytes) {
        dict["/Length"] = QPDFObjectHandle::newInteger(int64_t(bytes.size()));
        std::string text;
        numbers.unparseDictionary(dict, text);
        text += "\nstream\n";
        file.write(text);
        file.write(bytes);
        file.write("\nendstream\nendobj\n");
    };
    for (Written &out : written) {
        place(out.number);
        if (out.objects) {
            std::map<std::string, QPDFObjectHandle> dict;
            dict["/Type"] = QPDFObjectHandle::newName("/ObjStm");
            dict["/N"] = QPDFObjectHandle::newInteger(int64_t(out.objects));
            dict["/First"] = QPDFObjectHandle::newInteger(int64_t(out.first));
            std::string_view plain;
            const std::string *deflated = deflations->deflated(out.job, plain);
            if (deflated)
                dict["/Filter"] = QPDFObjectHandle::newName("/FlateDecode");
            writeStream(dict, deflated ? std::string_view(*deflated) : plain);
            deflations->release(out.job);
        } else if (out.stream.isInitialized()) {
            if (out.job == SIZE_MAX) {
                std::shared_ptr<Buffer> data = out.stream.getRawStreamData();
                std::string_view bytes;
                if (data)
                    bytes = {reinterpret_cast<const char *>(data->getBuffer()), data->getSize()};
                writeStream(out.dict, bytes);
            } else {
                // Plain again when it could not be deflated.
                std::string_view plain;
                const std::string *deflated = deflations->deflated(out.job, plain);
                out.dict.erase("/Filter");
                out.dict.erase("/DecodeParms");
                if (deflated)
                    out.dict["/Filter"] = QPDFObjectHandle::newName("/FlateDecode");
                writeStream(out.dict, deflated ? std::string_view(*deflated) : plain);
            }
        } else {
            file.write(out.text);
            file.write("\nendobj\n");
        }
        out = Written();
    }
    deflations->stop();

    // The cross-reference stream, which is the trailer too.
    xref.resize(size_t(xrefNumber) + 1);
    uint64_t xrefOffset = file.offset();
    XrefEntry &self = xref[size_t(xrefNumber)];
    self.type = 1;
    self.field = xrefOffset;
    uint64_t widest = 0;
    uint32_t highest = 0;
    for (const XrefEntry &each : xref) {
        widest = std::max(widest, each.field);
        highest = std::max(highest, each.index);
    }
    int fieldWidth = fieldBytes(widest), indexWidth = fieldBytes(highest);
    // Each row after a PNG "Up" tag, as the difference from the row above:
    // the offsets rise slowly from row to row and deflate to little.
    size_t columns = size_t(1 + fieldWidth + indexWidth);
    std::string table;
    table.reserve(xref.size() * (columns + 1));
    std::string row(columns, '\0'), above(columns, '\0');
    for (const XrefEntry &each : xref) {
        size_t at = 0;
        row[at++] = char(each.type);
        for (int b = fieldWidth - 1; b >= 0; b--)
            row[at++] = char((each.field >> (8 * b)) & 0xff);
        for (int b = indexWidth - 1; b >= 0; b--)
            row[at++] = char((each.index >> (8 * b)) & 0xff);
        table += '\x02';
        for (size_t k = 0; k < columns; k++)
            table += char(uint8_t(row[k]) - uint8_t(above[k]));
        std::swap(row, above);
    }
    std::map<std::string, QPDFObjectHandle> dict = kept.getDictAsMap();
    dict["/Type"] = QPDFObjectHandle::newName("/XRef");
    dict["/Size"] = QPDFObjectHandle::newInteger(int64_t(xref.size()));
    dict["/W"] = QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(1), QPDFObjectHandle::newInteger(fieldWidth),
                                             QPDFObjectHandle::newInteger(indexWidth)});
    dict["/ID"] = fileIdentifier(trailer, path);
    std::string packedTable;
    bool deflated =
        deflateStreamBytes(reinterpret_cast<const unsigned char *>(table.data()), table.size(), packedTable);
    // The rows' tags are read by the filter alone.
    if (!deflated)
        throw std::runtime_error(path + ": the cross-reference stream could not be deflated");
    dict["/Filter"] = QPDFObjectHandle::newName("/FlateDecode");
    QPDFObjectHandle parameters = QPDFObjectHandle::newDictionary();
    parameters.replaceKey("/Columns", QPDFObjectHandle::newInteger(int64_t(columns)));
    parameters.replaceKey("/Predictor", QPDFObjectHandle::newInteger(12));
    dict["/DecodeParms"] = parameters;
    place(xrefNumber);
    writeStream(dict, packedTable);
    file.write("startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
    file.close();
}

} // namespace zkt
