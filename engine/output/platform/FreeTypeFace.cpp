#include "engine/output/platform/FreeTypeFace.h"
#include "engine/output/platform/FontTableCheck.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cctype>
#include <vector>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/output/FontWorkPool.h"
#include "engine/output/Type1ProgramSubset.h"

namespace zkt {

namespace freetypeface {

// A FreeType library object and the lock under which faces are made and
// done with in it (FreeType allows no two at once in one library; anything
// else a face does needs only that no other thread uses the same face).
struct LibrarySlot {
    std::mutex mutex;
    FT_Library library = nullptr;

    LibrarySlot()
    {
        if (FT_Init_FreeType(&library))
            library = nullptr;
    }
    ~LibrarySlot()
    {
        if (library)
            FT_Done_FreeType(library);
    }
};

// The library faces are made in on this thread: the font workers have one
// each, so that they open fonts side by side; every other thread shares one,
// kept for the whole process. A face holds its library until it is done.
std::shared_ptr<LibrarySlot> librarySlot()
{
    if (FontWorkPool::onWorkerThread()) {
        thread_local std::shared_ptr<LibrarySlot> own = std::make_shared<LibrarySlot>();
        return own;
    }
    static auto *shared = new std::shared_ptr<LibrarySlot>(std::make_shared<LibrarySlot>());
    return *shared;
}

// The PostScript names of a face's glyphs, looked up by name through a
// table of glyph numbers hashed by their names: the names themselves stay
// in FreeType's copy of them, which does not change once the face is made
// (a Type 1 program's), so that a program of a thousand glyphs costs a few
// kilobytes here rather than its names again.
class GlyphNames {
public:
    // Notes every glyph's name; a glyph whose name FreeType cannot give, or
    // gives cut short, has none. A face of more glyphs than the table's
    // numbers hold has no table (every lookup then fails).
    void read(FT_Face face)
    {
        _face = face;
        _count = size_t(std::max<FT_Long>(face->num_glyphs, 0));
        _slots.clear();
        if (!FT_HAS_GLYPH_NAMES(face) || _count == 0 || _count >= noGlyph)
            return;
        // Half the slots stay empty, for short probes; the names are read
        // once for the table and then let go of.
        size_t capacity = 16;
        while (capacity < 2 * _count)
            capacity *= 2;
        _slots.assign(capacity, noGlyph);
        std::vector<std::string> names(_count);
        for (size_t glyph = 0; glyph < _count; glyph++)
            names[glyph] = name(glyph);
        for (size_t glyph = 0; glyph < _count; glyph++) {
            const std::string &glyphName = names[glyph];
            if (glyphName.empty())
                continue;
            // Glyphs go in in order: a name that several glyphs have finds
            // the first.
            for (size_t at = hash(glyphName) & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
                if (_slots[at] == noGlyph) {
                    _slots[at] = uint16_t(glyph);
                    break;
                }
                if (names[_slots[at]] == glyphName)
                    break;
            }
        }
    }

    size_t size() const { return _count; }

    // The glyph's name; empty for none.
    std::string name(size_t glyph) const
    {
        char buffer[256];
        if (!_face || glyph >= _count || !FT_HAS_GLYPH_NAMES(_face) ||
            FT_Get_Glyph_Name(_face, FT_UInt(glyph), buffer, sizeof buffer) != 0)
            return {};
        size_t length = strnlen(buffer, sizeof buffer);
        return length + 1 < sizeof buffer ? std::string(buffer, length) : std::string();
    }

    // The first glyph of that name.
    bool find(std::string_view wanted, uint32_t &glyph) const
    {
        if (_slots.empty() || wanted.empty())
            return false;
        size_t mask = _slots.size() - 1;
        for (size_t at = hash(wanted) & mask; _slots[at] != noGlyph; at = (at + 1) & mask)
            if (name(_slots[at]) == wanted) {
                glyph = _slots[at];
                return true;
            }
        return false;
    }

private:
    static constexpr uint16_t noGlyph = 0xFFFF;
    static size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

    FT_Face _face = nullptr;
    size_t _count = 0;
    // Each named glyph in the slot of its name's hash, or the first free
    // one after it; noGlyph in the empty ones.
    std::vector<uint16_t> _slots;
};

} // namespace freetypeface

using freetypeface::GlyphNames;
using freetypeface::LibrarySlot;
using freetypeface::librarySlot;

// The face and the bytes it was read from; kept until cairo lets go of the
// face.
struct FreeTypeFace::Storage {
    // The whole file; null while a Type 1 program that can be read again is
    // not needed whole (the start of its clear-text part is kept in
    // `clearText`).
    std::shared_ptr<zkc::Data> bytes;
    // Such a program read again, kept until its shortened program is made
    // for the glyphs drawn so far: cairo reads the whole program several
    // times when a page first shows the face, and the program is made from
    // the same bytes.
    std::shared_ptr<zkc::Data> readBytes;
    size_t length = 0;
    // As much of the clear-text part as cairo reads to learn that the font
    // is a Type 1 one (its first 64 bytes), and a little more.
    static constexpr size_t clearTextKept = 256;
    std::string clearText;
    BytesReader readAgain;
    // A digest of the whole file, that the bytes read again must match;
    // and whether they were found not to (they are then not asked for
    // again).
    size_t digest = 0;
    bool readAgainFailed = false;
    FT_Face face = nullptr;
    std::shared_ptr<LibrarySlot> library;
    std::weak_ptr<Storage> self;
    // Held around what this code asks of the face after it is made.
    std::mutex faceMutex;

    // A Type 1 program in PFB segments is read through this stream: whole by
    // FreeType when the face is made, and by cairo's subsetter, when a PDF
    // file is finished, as the program of the glyphs drawn so far (the same
    // length, the rest zero bytes, which cairo passes over) once it is made,
    // else whole. The glyphs drawn only grow, so that whichever program a
    // file's subsetter reads holds every glyph the file drew.
    FT_StreamRec stream{};
    bool throughStream = false;
    // Where the clear-text segment of the whole program ends.
    size_t wholeHeaderEnd = 0;
    std::mutex programMutex;
    // Held while a shortened program is made (outside programMutex).
    std::mutex makingMutex;
    bool opened = false;
    // The glyphs' names: a Type 1 program's, read when the face is made;
    // another font's, read when a name is first looked up (under
    // faceMutex).
    GlyphNames names;
    bool namesMade = false;
    std::vector<uint8_t> drawn;
    // The number of glyphs drawn, that the program served was made for, and
    // that a worker was last asked to make it for.
    size_t drawnCount = 0, servedFor = 0, askedFor = 0;
    std::shared_ptr<const std::string> served;
    // The program a worker was last asked to make (see makeProgramMeanwhile).
    std::shared_ptr<FontWork> pending;
    // The clear-text segment FreeType reads while the face is made: the
    // program's own, but for a custom encoding given as the standard one
    // (see withStandardEncoding). Empty when it is the program's own.
    std::string openingHeader;

    ~Storage()
    {
        if (face) {
            std::lock_guard<std::mutex> lock(library->mutex);
            FT_Done_Face(face);
        }
    }

    // The whole program, read again when it was let go of: null when it
    // cannot be, or the bytes read differ from those the face was made from.
    // Not under programMutex: the file is read outside it, so that the
    // drawing thread noting its glyphs never waits for a read.
    std::shared_ptr<zkc::Data> wholeBytes()
    {
        {
            std::lock_guard<std::mutex> lock(programMutex);
            if (bytes)
                return bytes;
            if (readBytes)
                return readBytes;
            if (readAgainFailed || !readAgain)
                return nullptr;
        }
        // readAgain, length, clearText and digest stay as the face was made.
        std::shared_ptr<zkc::Data> again = readAgain();
        if (!again || again->length() != length || clearText.size() > length ||
            std::memcmp(again->bytes(), clearText.data(), clearText.size()) != 0 || digestOf(*again) != digest) {
            std::lock_guard<std::mutex> lock(programMutex);
            readAgainFailed = true;
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(programMutex);
        if (!readBytes && !(opened && drawnCount != 0 && servedFor == drawnCount))
            readBytes = again;
        return again;
    }

    static size_t digestOf(const zkc::Data &data)
    {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char *>(data.bytes()), data.length()));
    }

    // The whole program for reading through the stream, kept from now on.
    std::shared_ptr<zkc::Data> keptWholeBytes()
    {
        std::shared_ptr<zkc::Data> whole = wholeBytes();
        std::lock_guard<std::mutex> lock(programMutex);
        if (!bytes)
            bytes = whole;
        return bytes;
    }

    // The shortened program of the glyphs drawn so far when it is made (null
    // when it is not, or when none can be made: the whole program is then
    // read); `made` says which. Under programMutex.
    std::shared_ptr<const std::string> madeProgram(bool &made) const
    {
        made = !opened || drawnCount == 0 || servedFor == drawnCount;
        return opened && drawnCount != 0 && servedFor == drawnCount ? served : nullptr;
    }

    // Makes the program the stream gives for the glyphs drawn so far, from
    // `whole` when it is given (the whole program, read already), and gives
    // it: null for the whole one. One thread makes it at a time, outside
    // programMutex.
    std::shared_ptr<const std::string> program(std::shared_ptr<zkc::Data> whole = nullptr)
    {
        std::lock_guard<std::mutex> making(makingMutex);
        size_t count = 0;
        std::vector<std::string> wanted;
        {
            std::lock_guard<std::mutex> lock(programMutex);
            bool made = false;
            std::shared_ptr<const std::string> ready = madeProgram(made);
            if (made)
                return ready;
            count = drawnCount;
            if (names.size() > 0) {
                // The subsetter always takes glyph 0 (".notdef").
                wanted.push_back(names.name(0));
                for (size_t glyph = 1; glyph < drawn.size(); glyph++)
                    if (drawn[glyph])
                        wanted.push_back(names.name(glyph));
            }
        }
        // The program is taken apart when it is needed, and let go of once
        // the shortened program is made: kept from the first drawing on, the
        // parts of every font of a document would be held together (as much
        // again as the programs themselves).
        std::string shortened;
        if (!wanted.empty()) {
            if (!whole)
                whole = wholeBytes();
            if (whole)
                if (std::unique_ptr<Type1ProgramSubset> subset =
                        Type1ProgramSubset::make(whole->bytes(), whole->length()))
                    shortened = subset->programFor(wanted);
        }
        std::lock_guard<std::mutex> lock(programMutex);
        servedFor = count;
        served = shortened.empty() ? nullptr : std::make_shared<const std::string>(std::move(shortened));
        // Glyphs drawn from now on need the file read again.
        if (served)
            readBytes.reset();
        return served;
    }

    // Has a font worker make the shortened program of the glyphs drawn so
    // far, from the whole program just read, unless one was asked to make
    // it already; with no workers it is made here.
    void makeProgramMeanwhile(std::shared_ptr<zkc::Data> whole)
    {
        FontWorkPool &pool = FontWorkPool::shared();
        bool workers = pool.hasWorkers();
        std::shared_ptr<FontWork> work;
        {
            std::lock_guard<std::mutex> lock(programMutex);
            if (askedFor == drawnCount)
                return;
            askedFor = drawnCount;
            if (workers) {
                // Nothing is made for a face let go of before a worker
                // takes it.
                work = std::make_shared<FontWork>([weak = self, whole] {
                    if (std::shared_ptr<Storage> storage = weak.lock())
                        storage->program(whole);
                });
                pending = work;
            }
        }
        if (!work) {
            program(std::move(whole));
            return;
        }
        pool.submit(work, FontWorkPool::Urgency::later);
    }

    // The work asked for by makeProgramMeanwhile, done here unless a worker
    // has taken it (then waited for), so that its bytes are not read again.
    void finishPendingWork()
    {
        std::shared_ptr<FontWork> work;
        {
            std::lock_guard<std::mutex> lock(programMutex);
            work = std::move(pending);
            pending.reset();
        }
        if (work)
            work->runOrWait();
    }

    static unsigned long read(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count)
    {
        auto *storage = static_cast<Storage *>(stream->descriptor.pointer);
        size_t size = storage->length;
        // A count of 0 asks to seek: anything but 0 is a failure.
        if (offset > size)
            return count == 0 ? 1 : 0;
        if (count == 0)
            return 0;
        size_t n = std::min<size_t>(count, size - offset);
        bool opening = false, held = false, made = false;
        std::shared_ptr<const std::string> shortened;
        {
            std::lock_guard<std::mutex> lock(storage->programMutex);
            opening = !storage->opened;
            held = storage->bytes != nullptr;
            shortened = storage->madeProgram(made);
        }
        // The clear-text part is the same in every program: reading its
        // start (as cairo does to learn whether a font is a Type 1 font)
        // needs no shortened one.
        const std::string &clear = storage->clearText;
        if (!held && offset + n <= clear.size()) {
            std::memcpy(buffer, clear.data() + offset, n);
            return n;
        }
        if (opening || offset + n <= storage->wholeHeaderEnd || (made && !shortened)) {
            // FreeType reading the program as the face is made, or a program
            // that is never shortened: the whole one, kept.
            std::shared_ptr<zkc::Data> whole = storage->keptWholeBytes();
            if (!whole)
                return zeroes(buffer, n);
            std::memcpy(buffer, whole->bytes() + offset, n);
            const std::string &header = storage->openingHeader;
            if (opening && offset < header.size())
                std::memcpy(buffer, header.data() + offset, std::min(n, header.size() - size_t(offset)));
            return n;
        }
        if (!made) {
            // Read while pages are still drawn (cairo looks at the program
            // when a page first shows the font, to learn whether it is a CFF
            // one): the whole program, read again, gives the same answers, and the program of the
            // glyphs drawn so far is made meanwhile on a font worker from
            // those bytes, rather than here on the drawing thread. A PDF file
            // is finished once they are made (see makeShortenedPrograms).
            std::shared_ptr<zkc::Data> whole = storage->wholeBytes();
            if (!whole)
                return zeroes(buffer, n);
            std::memcpy(buffer, whole->bytes() + offset, n);
            storage->makeProgramMeanwhile(std::move(whole));
            return n;
        }
        // The shortened program, then zero bytes up to the whole length.
        size_t kept = offset < shortened->size() ? std::min(n, shortened->size() - offset) : 0;
        if (kept)
            std::memcpy(buffer, shortened->data() + offset, kept);
        std::memset(buffer + kept, 0, n - kept);
        return n;
    }

    // When the file was let go of and cannot be read again as it was, the
    // stream gives zero bytes, which no reader takes for a Type 1 program
    // (cairo draws the glyphs from their outlines instead), rather than fail
    // a read in the middle of the program.
    static unsigned long zeroes(unsigned char *buffer, size_t n)
    {
        std::memset(buffer, 0, n);
        return n;
    }
};

namespace {

const cairo_user_data_key_t storageKey = {};

void releaseStorage(void *data)
{
    delete static_cast<std::shared_ptr<void> *>(data);
}

// TrueType, OpenType (CFF) and collections: the files whose tables are read
// by cairo's subsetters.
bool isSfnt(const uint8_t *p, size_t n)
{
    if (n < 4)
        return false;
    uint32_t tag = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return tag == 0x00010000 || tag == 0x4F54544F || tag == 0x74727565 || tag == 0x74746366;
}

bool isPostScriptSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The word `word` in text[from, to) with white space (or the range's ends)
// on both sides; npos when there is none.
size_t findSpacedWord(std::string_view text, size_t from, std::string_view word)
{
    for (size_t at = text.find(word, from); at != std::string_view::npos; at = text.find(word, at + 1)) {
        bool before = at == 0 || isPostScriptSpace(text[at - 1]);
        size_t end = at + word.size();
        bool after = end == text.size() || isPostScriptSpace(text[end]);
        if (before && after)
            return at;
    }
    return std::string_view::npos;
}

// The clear-text segment of a PFB program (its six-byte segment header
// first) with a custom encoding ("/Encoding 256 array ... def") given as
// "/Encoding StandardEncoding def" and spaces up to the same length; empty
// when it has no such encoding or it cannot be told where it ends. FreeType
// matches every name of a custom encoding against every glyph name when it
// makes a face, which costs more than the rest of the reading; the faces
// here draw glyphs by number with no character map, so that the encoding is
// never used (the embedded program is read from the stream afterwards, with
// the program's own encoding).
std::string withStandardEncoding(const uint8_t *bytes, size_t end)
{
    std::string_view text(reinterpret_cast<const char *>(bytes), end);
    size_t at = text.find("/Encoding", 6);
    if (at == std::string_view::npos)
        return {};
    size_t value = at + 9;
    while (value < end && isPostScriptSpace(text[value]))
        value++;
    if (value >= end || text[value] < '0' || text[value] > '9')
        return {};
    size_t def = findSpacedWord(text, value, "def");
    if (def == std::string_view::npos)
        return {};
    // Nothing but the array's own words may come before that "def".
    std::string_view body = text.substr(value, def - value);
    if (body.find("/Encoding") != std::string_view::npos)
        return {};
    for (std::string_view word : {"dict", "begin", "end", "def"})
        if (findSpacedWord(body, 0, word) != std::string_view::npos)
            return {};
    std::string header(text);
    static constexpr std::string_view standard = "/Encoding StandardEncoding def";
    size_t length = def + 3 - at;
    if (length < standard.size())
        return {};
    header.replace(at, length, std::string(standard) + std::string(length - standard.size(), ' '));
    return header;
}

} // namespace

namespace {

// The numbers after `key` in the clear-text part of a Type 1 program (up to
// `count`, inside brackets or braces or none), each cut to a whole number
// as pdfTeX cuts them; fewer when the key is missing or the numbers end.
std::vector<int> programNumbers(std::string_view header, std::string_view key, size_t count)
{
    std::vector<int> numbers;
    size_t at = header.find(key);
    while (at != std::string_view::npos && at + key.size() < header.size() &&
           (std::isalnum(static_cast<unsigned char>(header[at + key.size()])) != 0))
        at = header.find(key, at + key.size());
    if (at == std::string_view::npos)
        return numbers;
    size_t p = at + key.size();
    while (p < header.size() && std::strchr(" \t\r\n[{", header[p]) && header[p] != '\0')
        p++;
    while (numbers.size() < count && p < header.size()) {
        std::string word;
        while (p < header.size() && (std::isdigit(static_cast<unsigned char>(header[p])) || header[p] == '-' ||
                                     header[p] == '+' || header[p] == '.'))
            word.push_back(header[p++]);
        if (word.empty())
            break;
        char *end = nullptr;
        double value = std::strtod(word.c_str(), &end);
        if (end == word.c_str() || !std::isfinite(value) || std::fabs(value) > 1e6)
            break;
        numbers.push_back(int(value));
        while (p < header.size() && (header[p] == ' ' || header[p] == '\t' || header[p] == '\r' || header[p] == '\n'))
            p++;
    }
    return numbers;
}

} // namespace

std::pair<std::shared_ptr<FreeTypeFace>, std::shared_ptr<zkc::BaseError<>>>
FreeTypeFace::open(const zkc::String &path, std::shared_ptr<zkc::Data> bytes, int32_t index, BytesReader readAgain)
{
    auto storage = std::make_shared<Storage>();
    storage->self = storage;
    storage->bytes = std::move(bytes);
    if (!storage->bytes || storage->bytes->length() == 0)
        return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: could not read the font file ") + path)};
    // An OpenType or TrueType face is checked before cairo's subsetter sees
    // it: a damaged one is refused here rather than read out of bounds when
    // the PDF is finished.
    if (isSfnt(storage->bytes->bytes(), storage->bytes->length())) {
        std::string problem = checkFontTables(storage->bytes->bytes(), storage->bytes->length(), index);
        if (!problem.empty())
            return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: the font file ") + path +
                                            " is damaged: " + zkc::String(problem))};
    }
    {
        storage->library = librarySlot();
        FT_Library lib = storage->library->library;
        if (!lib)
            return {nullptr, zkc::makeError("FreeTypeFace::open: FreeType could not be started")};
        const uint8_t *b = storage->bytes->bytes();
        size_t n = storage->bytes->length();
        storage->length = n;
        storage->throughStream = n > 6 && b[0] == 0x80 && b[1] == 0x01;
        FT_Error e = 0;
        std::unique_lock<std::mutex> libraryLock(storage->library->mutex);
        if (storage->throughStream) {
            storage->wholeHeaderEnd = 6 + (size_t(b[2]) | size_t(b[3]) << 8 | size_t(b[4]) << 16 | size_t(b[5]) << 24);
            if (storage->wholeHeaderEnd <= n)
                storage->openingHeader = withStandardEncoding(b, storage->wholeHeaderEnd);
            storage->stream.size = static_cast<unsigned long>(n);
            storage->stream.descriptor.pointer = storage.get();
            storage->stream.read = &Storage::read;
            FT_Open_Args args{};
            args.flags = FT_OPEN_STREAM;
            args.stream = &storage->stream;
            e = FT_Open_Face(lib, &args, FT_Long(index), &storage->face);
        } else {
            e = FT_New_Memory_Face(lib, static_cast<const FT_Byte *>(b), FT_Long(n), FT_Long(index), &storage->face);
        }
        libraryLock.unlock();
        if (e || !storage->face) {
            storage->face = nullptr;
            return {nullptr,
                    zkc::makeError(zkc::String("FreeTypeFace::open: not a font file FreeType can read: ") + path)};
        }
        if (storage->throughStream) {
            // The names of the glyphs, for the shortened programs and the
            // lookups by name.
            storage->names.read(storage->face);
            storage->namesMade = true;
            std::lock_guard<std::mutex> programLock(storage->programMutex);
            storage->drawn.assign(storage->names.size(), 0);
            storage->opened = true;
            storage->openingHeader.clear();
            storage->openingHeader.shrink_to_fit();
        }
    }
    std::shared_ptr<FreeTypeFace> result(new FreeTypeFace);
    result->_path = path;
    result->_index = index;
    result->_storage = storage;
    result->_glyphCount = storage->face->num_glyphs;
    // No character map is active: the PDF writer then learns each glyph's
    // text only from the text drawn with it, and keeps all glyphs of a font
    // in one embedded font.
    storage->face->charmap = nullptr;
    if (const char *name = FT_Get_Postscript_Name(storage->face))
        result->_postscriptName = name;
    if (storage->throughStream && storage->wholeHeaderEnd <= storage->bytes->length()) {
        std::string_view header(reinterpret_cast<const char *>(storage->bytes->bytes()) + 6,
                                storage->wholeHeaderEnd - 6);
        ProgramDescription &d = result->_description;
        std::vector<int> box = programNumbers(header, "/FontBBox", 4);
        if (box.size() == 4) {
            d.hasBoundingBox = true;
            std::copy(box.begin(), box.end(), d.boundingBox);
        }
        std::vector<int> angle = programNumbers(header, "/ItalicAngle", 1);
        if (angle.size() == 1) {
            d.hasItalicAngle = true;
            d.italicAngle = angle[0];
        }
        PS_PrivateRec priv{};
        if (FT_Get_PS_Font_Private(storage->face, &priv) == 0) {
            // FreeType keeps /StdVW as the "standard height"; pdfTeX copies
            // it as it is, 0 too (URW's Symbol has "StdVW [0]").
            d.hasStemWidth = true;
            d.stemWidth = priv.standard_height[0];
        }
    }
    cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(storage->face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return {nullptr, zkc::makeError(zkc::String("FreeTypeFace::open: cairo cannot use the font ") + path)};
    }
    // cairo may keep the face beyond this object: it holds the storage too.
    auto *hold = new std::shared_ptr<void>(storage);
    if (cairo_font_face_set_user_data(face, &storageKey, hold, releaseStorage) != CAIRO_STATUS_SUCCESS) {
        delete hold;
        cairo_font_face_destroy(face);
        return {nullptr, zkc::makeError("FreeTypeFace::open: out of memory")};
    }
    result->_cairoFace = face;
    if (storage->throughStream && readAgain && storage->wholeHeaderEnd <= storage->length) {
        // FreeType holds the glyph programs it read: the file is needed
        // whole again only for a PDF file.
        std::lock_guard<std::mutex> programLock(storage->programMutex);
        storage->clearText.assign(reinterpret_cast<const char *>(storage->bytes->bytes()),
                                  std::min(storage->wholeHeaderEnd, Storage::clearTextKept));
        storage->digest = Storage::digestOf(*storage->bytes);
        storage->readAgain = std::move(readAgain);
        storage->bytes.reset();
    }
    return {result, nullptr};
}

FreeTypeFace::~FreeTypeFace()
{
    if (_cairoFace)
        cairo_font_face_destroy(_cairoFace);
}

std::mutex &FreeTypeFace::readingLock()
{
    static std::mutex &lock = *new std::mutex;
    return lock;
}

uint32_t FreeTypeFace::glyphForName(const std::string &name) const
{
    std::lock_guard<std::mutex> lock(_storage->faceMutex);
    FT_Face face = _storage->face;
    // A Type 1 program's names were noted when its face was made, from
    // FreeType's table of them, which does not change afterwards: they are
    // read without cairo's lock. Another font's are read under it.
    std::unique_lock<std::mutex> reading;
    if (!_storage->throughStream)
        reading = std::unique_lock<std::mutex>(readingLock());
    if (!_storage->namesMade) {
        _storage->namesMade = true;
        _storage->names.read(face);
    }
    uint32_t glyph = 0;
    if (_storage->names.find(name, glyph))
        return glyph;
    if (!reading)
        reading = std::unique_lock<std::mutex>(readingLock());
    return FT_Get_Name_Index(face, name.c_str());
}

uint32_t FreeTypeFace::glyphForCodePoint(uint32_t codePoint) const
{
    std::lock_guard<std::mutex> lock(_storage->faceMutex);
    std::lock_guard<std::mutex> reading(readingLock());
    if (FT_Select_Charmap(_storage->face, FT_ENCODING_UNICODE) != 0)
        return 0;
    uint32_t glyph = FT_Get_Char_Index(_storage->face, codePoint);
    _storage->face->charmap = nullptr;
    return glyph;
}

bool FreeTypeFace::glyphLoads(uint32_t glyph) const
{
    std::lock_guard<std::mutex> lock(_storage->faceMutex);
    if (glyph >= uint32_t(_glyphCount))
        return false;
    // Every TeX font drawn from this face asks again for the glyphs it draws.
    if (_glyphLoads.empty())
        _glyphLoads.assign(size_t(_glyphCount), 0);
    uint8_t &state = _glyphLoads[glyph];
    if (state == 0) {
        std::lock_guard<std::mutex> reading(readingLock());
        state = FT_Load_Glyph(_storage->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 ? 1 : 2;
    }
    return state == 1;
}

std::string FreeTypeFace::glyphName(uint32_t glyph) const
{
    if (_storage->throughStream)
        return _storage->names.name(glyph);
    std::lock_guard<std::mutex> lock(_storage->faceMutex);
    std::lock_guard<std::mutex> reading(readingLock());
    if (glyph >= uint32_t(_glyphCount) || !FT_HAS_GLYPH_NAMES(_storage->face))
        return {};
    char name[128];
    if (FT_Get_Glyph_Name(_storage->face, glyph, name, sizeof name) != 0)
        return {};
    return name;
}

std::shared_ptr<zkc::Data> FreeTypeFace::type1ProgramBytes() const
{
    if (!_storage)
        return nullptr;
    std::shared_ptr<zkc::Data> whole = _storage->wholeBytes();
    if (!whole || isSfnt(whole->bytes(), whole->length()))
        return nullptr;
    return whole;
}

std::shared_ptr<zkc::Data> FreeTypeFace::sfntBytes() const
{
    if (!_storage || _storage->throughStream || !_storage->bytes ||
        !isSfnt(_storage->bytes->bytes(), _storage->bytes->length()))
        return nullptr;
    return _storage->bytes;
}

void FreeTypeFace::noteDrawnGlyphs(const unsigned long *glyphs, size_t count, size_t stride)
{
    Storage &storage = *_storage;
    if (!storage.throughStream || count == 0)
        return;
    std::lock_guard<std::mutex> lock(storage.programMutex);
    const auto *at = reinterpret_cast<const unsigned char *>(glyphs);
    for (size_t k = 0; k < count; k++, at += stride) {
        unsigned long glyph = 0;
        std::memcpy(&glyph, at, sizeof glyph);
        if (glyph < storage.drawn.size() && !storage.drawn[glyph]) {
            storage.drawn[glyph] = 1;
            storage.drawnCount++;
        }
    }
}

bool FreeTypeFace::shortensProgram() const
{
    return _storage->throughStream;
}

void FreeTypeFace::makeShortenedPrograms(const std::vector<std::shared_ptr<FreeTypeFace>> &faces)
{
    FontWorkPool &pool = FontWorkPool::shared();
    std::vector<std::shared_ptr<FontWork>> works;
    std::vector<const Storage *> seen;
    for (const auto &face : faces) {
        if (!face || !face->_storage->throughStream ||
            std::find(seen.begin(), seen.end(), face->_storage.get()) != seen.end())
            continue;
        seen.push_back(face->_storage.get());
        auto work = std::make_shared<FontWork>([storage = face->_storage] {
            storage->finishPendingWork();
            storage->program();
        });
        pool.submit(work, FontWorkPool::Urgency::soon);
        works.push_back(std::move(work));
    }
    for (const auto &work : works)
        pool.runOrHelp(*work);
}

} // namespace zkt
