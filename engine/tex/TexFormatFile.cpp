// Format files: \dump writes the tables that INITEX has built into a ".dgst"
// file, and a later run starts from them. Every integer is 32 bits in the
// machine's byte order; memory words, equivalents and hash entries are 8
// bytes as they lie in memory. The loader checks every count and pointer
// before it indexes or allocates with it.

#include "engine/tex/ZKTexCore.h"

#include "engine/files/MappedFile.h"
#include "engine/tex/FormatDigest.h"

#include <string_view>

#include "engine/fonts/TypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace zkt {

namespace {

constexpr int32_t kFormatCode = 375429138;
constexpr int32_t kEndCode = 69069;

// The bytes of a format being written; they go to the file in one piece.
struct FormatWriter {
    std::string bytes;
    // Given each megabyte or so as it is made (the bytes are then let go
    // of); without it the bytes are kept whole.
    std::function<void(std::string_view part)> out;
    static constexpr size_t partBytes = size_t(1) << 20;
    void spill()
    {
        if (out && bytes.size() >= partBytes) {
            out(bytes);
            bytes.clear();
        }
    }
    void putInt(int32_t v)
    {
        bytes.append(reinterpret_cast<const char *>(&v), 4);
        spill();
    }
    void putWord(const memory_word &w)
    {
        bytes.append(reinterpret_cast<const char *>(&w), 8);
        spill();
    }
    void putHalves(const two_halves &h)
    {
        bytes.append(reinterpret_cast<const char *>(&h), 8);
        spill();
    }
    void putByte(uint8_t b)
    {
        bytes.push_back(char(b));
        spill();
    }
    void putShort(uint16_t v)
    {
        bytes.append(reinterpret_cast<const char *>(&v), 2);
        spill();
    }
};

// Reads a format held in memory; every read fails once the data runs out.
struct FormatReader {
    std::string_view bytes;
    size_t position = 0;
    // Told, every megabyte or so, how far the bytes were read (a mapped
    // file's pages then leave memory behind the reader).
    std::function<void(size_t read)> doneWith;
    size_t reported = 0;
    bool take(void *target, size_t n)
    {
        if (bytes.size() - position < n)
            return false;
        // A table of megabytes is copied a megabyte at a time, each let go
        // of before the next is read: the file's pages and the table made
        // from them are not in memory whole at once.
        constexpr size_t step = size_t(1) << 20;
        auto *to = static_cast<char *>(target);
        while (n > 0) {
            size_t part = doneWith ? std::min(n, step) : n;
            std::memcpy(to, bytes.data() + position, part);
            to += part;
            position += part;
            n -= part;
            if (doneWith && position - reported >= step) {
                reported = position;
                doneWith(position);
            }
        }
        return true;
    }
    // n items of `size` bytes into consecutive places, all or nothing.
    bool takeArray(void *target, size_t n, size_t size)
    {
        if (n > (bytes.size() - position) / size)
            return false;
        return take(target, n * size);
    }
    size_t remaining() const { return bytes.size() - position; }
    bool getInt(int32_t &v)
    {
        if (bytes.size() - position < 4)
            return false;
        std::memcpy(&v, bytes.data() + position, 4);
        position += 4;
        return true;
    }
    // An integer that must lie in [lo, hi].
    bool getInt(int32_t &v, int64_t lo, int64_t hi) { return getInt(v) && v >= lo && v <= hi; }
    bool atEnd() const { return position == bytes.size(); }
};

// Copies the word at `from` into the `count` words that follow it, in
// blocks that double in size (runs of the table of equivalents reach tens of
// thousands of words).
void repeatWord(memory_word *from, size_t count)
{
    memory_word *to = from + 1;
    size_t done = 0;
    while (done < count && done < 8) {
        to[done] = *from;
        done++;
    }
    while (done < count) {
        size_t n = std::min(done, count - done);
        std::memcpy(to + done, to, n * sizeof(memory_word));
        done += n;
    }
}

} // namespace

// Merges the variable-size free list into one list sorted by address, as
// the dump needs it.
void ZKTexCore::sort_avail()
{
    pointer p, q, r, old_rover;
    p = get_node(010000000000);
    p = rlink(rover);
    rlink(rover) = max_halfword;
    old_rover = rover;
    while (p != old_rover) {
        if (p < rover) {
            q = p;
            p = rlink(q);
            rlink(q) = rover;
            rover = q;
        } else {
            q = rover;
            while (rlink(q) < p)
                q = rlink(q);
            r = rlink(p);
            rlink(p) = rlink(q);
            rlink(q) = p;
            p = r;
        }
    }
    p = rover;
    while (rlink(p) != max_halfword) {
        llink(rlink(p)) = p;
        p = rlink(p);
    }
    rlink(p) = rover;
    llink(rover) = p;
}

void ZKTexCore::store_fmt_file()
{
    if (save_ptr != 0) {
        print_err(TS::You_can_sq_t_dump_inside_a_group);
        help1(TS::bq_lb_dot_dot_dot_bs_dump_rb_sq_is_a_no_minus_no);
        succumb();
    }
    // The identification of the format.
    selector = new_string;
    print(TS::lp_preloaded_format_eq);
    print(job_name);
    print_char(' ');
    print_int(year());
    print_char('.');
    print_int(month());
    print_char('.');
    print_int(day());
    print_char(')');
    selector = interaction == batch_mode ? log_only : term_and_log;
    str_room(1);
    format_ident = make_string();
    pack_job_name(TS::dot_dgst);
    while (!openOutputFile(fmt_file))
        prompt_file_name(TS::format_file_name, TS::dot_dgst);
    print_nl(TS::Beginning_to_dump_on_file);
    slow_print(make_name_string());
    flush_string();
    print_nl(TS::empty);
    slow_print(format_ident);

    // The format goes to its file a megabyte at a time, its digest taken
    // as it goes: the tables and the file's bytes are not in memory whole
    // at once (some 20 MB for LaTeX, and as much again while a single
    // block of them grew).
    FormatDigester digester;
    bool writeFailed = false;
    FormatWriter w;
    w.bytes.reserve(FormatWriter::partBytes + 64);
    w.out = [&](std::string_view part) {
        digester.add(part);
        if (services && !writeFailed && !services->writeChecked(fmt_file, part.data(), part.size()))
            writeFailed = true;
    };
    // The constants.
    w.putInt(kFormatCode);
    w.putInt(eTeX_mode);
    eqtb[eTeX_state_base + TeXXeT_code].cint = 0;
    while (pseudo_files != null)
        pseudo_close();
    w.putInt(mem_bot);
    w.putInt(mem_top);
    w.putInt(eqtb_size);
    w.putInt(hash_prime);
    w.putInt(hyph_size);

    // The string pool.
    w.putInt(pool_ptr);
    w.putInt(str_ptr);
    {
        auto &starts = strings.rawStarts();
        for (int32_t k = 0; k <= str_ptr; k++)
            w.putInt(size_t(k) < starts.size() ? starts[size_t(k)] : 0);
        for (int32_t k = 0; k < pool_ptr; k++)
            w.putInt(strings.characterAt(k));
    }
    print_ln();
    print_int(str_ptr);
    print(TS::strings_of_total_length);
    print_int(pool_ptr);

    // The dynamic memory.
    sort_avail();
    var_used = 0;
    w.putInt(lo_mem_max);
    w.putInt(rover);
    if (eTeX_ex())
        for (int32_t k = int_val; k <= tok_val; k++)
            w.putInt(sa_root[k]);
    int64_t x = 0;
    {
        pointer p = mem_bot, q = rover;
        do {
            for (pointer k = p; k <= q + 1; k++)
                w.putWord(mem(k));
            x += q + 2 - p;
            var_used += q - p;
            p = q + node_size(q);
            q = rlink(q);
        } while (q != rover);
        var_used += lo_mem_max - p;
        dyn_used = mem_end + 1 - hi_mem_min;
        for (pointer k = p; k <= lo_mem_max; k++)
            w.putWord(mem(k));
        x += lo_mem_max + 1 - p;
        w.putInt(hi_mem_min);
        w.putInt(avail);
        for (pointer k = mem_end; k >= hi_mem_min; k--)
            w.putWord(mem(k));
        x += mem_end + 1 - hi_mem_min;
        for (p = avail; p != null; p = link(p))
            dyn_used--;
    }
    if (releaseNodesOnceDumped)
        memPool.discardWords();
    w.putInt(var_used);
    w.putInt(dyn_used);
    print_ln();
    print_int(int32_t(x));
    print(TS::memory_locations_dumped_semi_current_usage_is);
    print_int(var_used);
    print_char('&');
    print_int(dyn_used);

    // The table of equivalents, in runs of repeated entries: up to `end`,
    // each run of distinct entries is written with its length, followed by
    // the number of copies of its last entry that come next. Regions 1-4
    // compare whole words, regions 5-6 their integer halves.
    int32_t k = active_base;
    auto dumpRuns = [&](int32_t end, auto same) {
        do {
            int32_t j = k, l = end;
            bool found = false;
            while (j < end - 1) {
                if (same(eqtb[j], eqtb[j + 1])) {
                    found = true;
                    break;
                }
                j++;
            }
            if (found) {
                j++;
                l = j;
                while (j < end - 1 && same(eqtb[j], eqtb[j + 1]))
                    j++;
            }
            w.putInt(l - k);
            for (int32_t i = k; i < l; i++)
                w.putWord(eqtb[i]);
            k = j + 1;
            w.putInt(k - l);
        } while (k < end);
    };
    dumpRuns(int_base, [](const memory_word &a, const memory_word &b) { return a.raw == b.raw; });
    dumpRuns(eqtb_size + 1, [](const memory_word &a, const memory_word &b) { return a.cint == b.cint; });
    // The hash.
    w.putInt(par_loc);
    w.putInt(write_loc);
    w.putInt(hash_used);
    cs_count = frozen_control_sequence - 1 - hash_used;
    for (pointer p = hash_base; p <= hash_used; p++) {
        if (text(p) != 0) {
            w.putInt(p);
            w.putInt(text(p));
            w.putInt(next(p));
            cs_count++;
        }
    }
    for (pointer p = hash_used + 1; p <= undefined_control_sequence - 1; p++) {
        w.putInt(text(p));
        w.putInt(next(p));
    }
    w.putInt(cs_count);
    // The names under which the primitives were entered: print_cmd_chr
    // prints a primitive by its command and modifier through this table,
    // which only an INITEX run fills.
    w.putInt(int32_t(primitiveNames.size()));
    for (const auto &[key, name] : primitiveNames) {
        w.putInt(int32_t(key >> 32));
        w.putInt(int32_t(uint32_t(key)));
        w.putInt(name);
    }
    print_ln();
    print_int(cs_count);
    print(TS::multiletter_control_sequences);

    // The fonts.
    ensureFontTables();
    w.putInt(font_ptr);
    for (int32_t k = null_font; k <= font_ptr; k++) {
        FontInfoRecord r = size_t(k) < fontInfo.size() ? fontInfo[size_t(k)] : FontInfoRecord{};
        for (int32_t v : {r.unused0, r.unused1, r.size, r.dsize, r.name, r.area, r.glue, r.hyphenChar, r.skewChar})
            w.putInt(v);
        print_nl(TS::bs_font);
        print_esc(font_id_text(k));
        print_char('=');
        print_file_name(r.name, r.area, str(TS::empty));
        if (r.size != r.dsize) {
            printASCII(" at ");
            print_scaled(r.size);
            printASCII("pt");
        }
    }
    // The fonts' parameter tables as they stand, \fontdimen changes
    // included (LaTeX keeps tables of integers in font parameters): for
    // fonts 1..font_ptr the number of parameters, then parameters 1 to n.
    for (int32_t k = null_font + 1; k <= font_ptr; k++) {
        int32_t n = std::max(zktexGetNumberOfFontParameters(k), 0);
        w.putInt(n);
        for (int32_t i = 1; i <= n; i++)
            w.putInt(zktexGetFontParameter(k, i));
    }

    // The hyphenation tables.
    ensureHyphenationTables();
    w.putInt(hyph_count);
    for (int32_t k = 0; k <= hyph_size; k++) {
        if (hyph_word[size_t(k)] != 0) {
            w.putInt(k);
            w.putInt(hyph_word[size_t(k)]);
            w.putInt(hyph_list[size_t(k)]);
        }
    }
    print_ln();
    print_int(hyph_count);
    print(TS::hyphenation_exception);
    if (hyph_count != 1)
        print_char('s');
    if (trie_not_ready)
        init_trie();
    ensureTrieSize(trie_max + 1);
    w.putInt(trie_max);
    w.putInt(hyph_start);
    for (int32_t k = 0; k <= trie_max; k++)
        w.putHalves(trie[size_t(k)]);
    w.putInt(trie_op_ptr);
    for (int32_t k = 1; k <= trie_op_ptr; k++)
        w.putByte(hyf_distance[size_t(k)]);
    for (int32_t k = 1; k <= trie_op_ptr; k++)
        w.putByte(hyf_num[size_t(k)]);
    for (int32_t k = 1; k <= trie_op_ptr; k++)
        w.putShort(hyf_next[size_t(k)]);
    print_nl(TS::Hyphenation_trie_of_length);
    print_int(trie_max);
    print(TS::has);
    print_int(trie_op_ptr);
    print(TS::op);
    if (trie_op_ptr != 1)
        print_char('s');
    print(TS::out_of);
    print_int(trie_op_size);
    for (int32_t k = 255; k >= 0; k--) {
        if (trie_used[k] > min_quarterword) {
            print_nl(str(TS::empty));
            printASCII("  ");
            print_int(trie_used[k]);
            print(TS::for_language);
            print_int(k);
            w.putInt(k);
            w.putInt(trie_used[k]);
        }
    }

    // The last few things and the closing check.
    w.putInt(interaction);
    w.putInt(format_ident);
    w.putInt(kEndCode);
    w.out(w.bytes);
    w.bytes.clear();
    uint64_t digest = digester.finish();
    w.out = nullptr;
    w.bytes.append(reinterpret_cast<const char *>(&digest), kFormatDigestSize);
    tracing_stats() = 0;
    if (services) {
        if (writeFailed || !services->writeChecked(fmt_file, w.bytes.data(), w.bytes.size())) {
            // The format is incomplete: the run must not read as a success.
            services->logError("ZKTexCore::zktexDumpMemory: failed to write dump to format");
            abortRequested.store(1);
            formatWriteFailed = true;
        }
        closeFile(fmt_file);
    }
    fmt_file = nullptr;
}

bool ZKTexCore::load_fmt_file()
{
    if (job.formatMapping) {
        // The pages read are let go of as the loader goes (the digest, then
        // the tables), so that the file and the tables made from it are
        // never in memory whole at once.
        std::shared_ptr<MappedFile> mapping = job.formatMapping;
        bool loaded =
            loadFormatFromBytes(std::string_view(reinterpret_cast<const char *>(mapping->bytes()), mapping->length()),
                                [mapping](size_t read) { mapping->releasePagesBefore(read); });
        // The loader copied what it keeps: the file's pages (some 20 MB for
        // LaTeX) need not stay in the job's memory.
        job.formatMapping->releasePages();
        return loaded;
    }
    if (job.formatBytes)
        return loadFormatFromBytes(
            std::string_view(reinterpret_cast<const char *>(job.formatBytes->bytes()), job.formatBytes->length()));
    std::string data;
    if (!services || !services->readFontFile(job.formatPath, data))
        return false;
    return loadFormatFromBytes(data);
}

bool ZKTexCore::loadFormatFromBytes(std::string_view file, const std::function<void(size_t read)> &doneWith)
{
    // A file damaged on disk is refused before any of its words is trusted.
    // The job's mapped format, found whole by an earlier run and standing on
    // disk as it stood then, is not read through again for its digest.
    std::string_view data;
    const std::shared_ptr<MappedFile> &mapping = job.formatMapping;
    std::optional<MappedFile::DiskState> state;
    if (mapping && file.data() == reinterpret_cast<const char *>(mapping->bytes()) && file.size() == mapping->length())
        state = mapping->diskState();
    if (state && file.size() >= kFormatDigestSize && mapping->foundWholeAs(*state)) {
        data = file.substr(0, file.size() - kFormatDigestSize);
    } else if (!checkFormatDigest(file, data, doneWith)) {
        if (services) {
            services->logError("load_fmt_file(): the format's digest does not match its contents");
            services->printLines("! The format file is damaged (its digest does not match its contents).");
        }
        return false;
    } else if (state) {
        mapping->noteFoundWhole(*state);
    }
    FormatReader r{.bytes = data, .doneWith = doneWith};
    int32_t x;
    auto mustIncrease = [this](const char *what) {
        if (services)
            services->printLines("---! Must increase the ", what);
        return false;
    };

    // The constants.
    if (!r.getInt(x) || x != kFormatCode)
        return false;
    if (!r.getInt(x, 0, 1))
        return false;
    eTeX_mode = uint8_t(x);
    if (eTeX_ex()) {
        max_reg_num = 32767;
        max_reg_help_line = str(TS::A_register_number_must_be_between_0_and_32767_do);
    } else {
        max_reg_num = 255;
        max_reg_help_line = str(TS::A_register_number_must_be_between_0_and_255_dot);
    }
    for (int32_t expected : {int32_t(mem_bot), mem_top, eqtb_size, hash_prime, hyph_size})
        if (!r.getInt(x) || x != expected)
            return false;

    // The string pool.
    int32_t poolCount, stringCount;
    if (!r.getInt(poolCount, 0, StringPool::kLimit) || !r.getInt(stringCount, 0, StringPool::kLimit))
        return false;
    // Both tables must be in the file before anything is allocated for them.
    if (r.remaining() < (size_t(stringCount) + 1 + size_t(poolCount)) * 4)
        return false;
    strings.resize(size_t(poolCount) + StringPool::kSlack, size_t(stringCount) + 1 + StringPool::kSlack);
    if (!r.takeArray(strings.rawStarts().data(), size_t(stringCount) + 1, 4))
        return false;
    // The file's 32-bit codes into the pool's storage (a byte each while
    // they are below 256).
    for (int32_t k = 0; k < poolCount;) {
        int32_t part[4096];
        int32_t n = std::min(poolCount - k, int32_t(std::size(part)));
        if (!r.takeArray(part, size_t(n), 4))
            return false;
        for (int32_t j = 0; j < n; j++)
            strings.setCharacterAt(k + j, part[j]);
        k += n;
    }
    // Every string in use lies inside the pool (in Unicode mode the starts
    // table begins at the first stored string).
    {
        if (stringCount < strings.firstStringNumber)
            return false;
        const auto &starts = strings.rawStarts();
        const size_t used = size_t(stringCount - strings.firstStringNumber) + 1;
        for (size_t k = 0; k < used; k++)
            if (starts[k] < (k ? starts[k - 1] : 0) || starts[k] > poolCount)
                return false;
    }
    pool_ptr = poolCount;
    str_ptr = stringCount;
    init_str_ptr = str_ptr;
    init_pool_ptr = pool_ptr;

    // The dynamic memory.
    int32_t loMax, rov;
    if (!r.getInt(loMax, lo_mem_stat_max + 1000, hi_mem_stat_min - 1))
        return false;
    if (!r.getInt(rov, lo_mem_stat_max + 1, loMax))
        return false;
    if (eTeX_ex())
        for (int32_t k = int_val; k <= tok_val; k++)
            if (!r.getInt(sa_root[k], null, loMax))
                return false;
    lo_mem_max = loMax;
    rover = rov;
    // A block of the lower memory; the memory grows only for words that
    // the file holds.
    auto readWords = [&](pointer from, int64_t count, const char *failure) {
        if (count <= 0)
            return true;
        if (int64_t(r.remaining()) < count * 8) {
            if (services) {
                services->logError("ZKTexCore::zktexUndumpMemory: failed to read dump from format");
                services->logError(failure);
            }
            return false;
        }
        if (!memPool.ensureLower(int32_t(from + count - 1))) {
            if (services)
                services->logError("MemoryPool::_reallocLowerPool(): the realloc failed");
            return false;
        }
        return r.takeArray(memPool.lowerWords() + from, size_t(count), sizeof(memory_word));
    };
    {
        pointer p = mem_bot, q = rover;
        do {
            // Free blocks come in increasing order and lie inside the memory.
            if (q < p || q + 1 > lo_mem_max)
                return false;
            if (!readWords(p, int64_t(q) + 2 - p, "load_fmt_file(): failure when undumping the multi word node heap"))
                return false;
            int32_t size = node_size(q);
            if (size < 2 || int64_t(q) + size > lo_mem_max)
                return false;
            p = q + size;
            pointer following = rlink(q);
            if (following < 0 || following > lo_mem_max || (q >= following && following != rover))
                return false;
            q = following;
        } while (q != rover);
        if (!readWords(p, int64_t(lo_mem_max) + 1 - p,
                       "load_fmt_file(): failure when undumping the mystery part of the lo heap"))
            return false;
        if (!memPool.ensureLower(lo_mem_max)) {
            if (services)
                services->logError("MemoryPool::_reallocLowerPool(): the realloc failed");
            return false;
        }
    }
    int32_t hiMin;
    if (!r.getInt(hiMin, lo_mem_max + 1, hi_mem_stat_min))
        return false;
    if (!r.getInt(avail, null, mem_top))
        return false;
    mem_end = mem_top;
    if (r.remaining() < (size_t(mem_end) + 1 - size_t(hiMin)) * 8) {
        if (services) {
            services->logError("ZKTexCore::zktexUndumpMemory: failed to read dump from format");
            services->logError(
                "load_fmt_file(): failure when undumping the top of the memory pool and single word heap");
        }
        return false;
    }
    if (!memPool.ensureUpperPointer(hiMin)) {
        if (services)
            services->logError("MemoryPool::_reallocUpperPool(): the realloc failed");
        return false;
    }
    hi_mem_min = hiMin;
    memPool.dividingLine = hi_mem_min;
    // The file holds the block from mem_end down to hi_mem_min; memory
    // keeps it in ascending order.
    if (!r.takeArray(&mem(hi_mem_min), size_t(mem_end) + 1 - size_t(hi_mem_min), sizeof(memory_word)))
        return false;
    std::reverse(&mem(hi_mem_min), &mem(mem_end) + 1);
    if (!r.getInt(var_used) || !r.getInt(dyn_used))
        return false;

    // The table of equivalents.
    {
        int32_t k = active_base;
        do {
            if (!r.getInt(x, 1, eqtb_size - k + 1))
                return false;
            if (!r.takeArray(&eqtb[k], size_t(x), sizeof(memory_word)))
                return false;
            k += x;
            if (!r.getInt(x, 0, eqtb_size - k + 1))
                return false;
            repeatWord(&eqtb[k - 1], size_t(x));
            k += x;
        } while (k <= eqtb_size);
    }
    // The hash.
    if (!r.getInt(par_loc, hash_base, frozen_control_sequence))
        return false;
    par_token = cs_token_flag + par_loc;
    if (!r.getInt(write_loc, hash_base, frozen_control_sequence))
        return false;
    if (!r.getInt(hash_used, hash_base, frozen_control_sequence))
        return false;
    {
        pointer p = hash_base - 1;
        do {
            if (!r.getInt(p, p + 1, hash_used))
                return false;
            if (!r.getInt(text(p)) || !r.getInt(next(p)))
                return false;
        } while (p != hash_used);
        // The tail holds each entry's text before its link, the other way
        // round from the table.
        size_t tail = size_t(undefined_control_sequence - 1 - hash_used);
        two_halves *entries = &hash[hash_used + 1 - hash_base];
        if (!r.takeArray(entries, tail, sizeof(two_halves)))
            return false;
        for (size_t k = 0; k < tail; k++)
            std::swap(entries[k].rh, entries[k].lh);
    }
    if (!r.getInt(cs_count))
        return false;
    {
        int32_t names;
        if (!r.getInt(names, 0, r.remaining() / 12))
            return false;
        primitiveNames.clear();
        // The dump writes the names in the order of their keys, so each one
        // goes at the end of the table.
        for (int32_t k = 0; k < names; k++) {
            int32_t c, o, name;
            if (!r.getInt(c, 0, 0xFFFF) || !r.getInt(o) || !r.getInt(name, 0, str_ptr - 1))
                return false;
            primitiveNames.emplace_hint(primitiveNames.end(), (int64_t(c) << 32) | uint32_t(o), name);
        }
    }

    // The fonts.
    int32_t fonts;
    if (!r.getInt(fonts) || fonts < null_font)
        return false;
    if (fonts > font_max)
        return mustIncrease("font max");
    if (r.remaining() < (size_t(fonts) + 1) * 36) {
        if (services)
            services->logError("load_fmt_file(): failed to read font stack");
        return false;
    }
    std::vector<FontInfoRecord> records(size_t(fonts) + 1);
    for (auto &f : records)
        for (int32_t *v :
             {&f.unused0, &f.unused1, &f.size, &f.dsize, &f.name, &f.area, &f.glue, &f.hyphenChar, &f.skewChar})
            r.getInt(*v);
    std::vector<FormatFontParameters> parameters(static_cast<size_t>(fonts));
    for (auto &table : parameters) {
        int32_t n;
        if (!r.getInt(n, 0, fontParameterLimit) || r.remaining() < size_t(n) * 4)
            return false;
        table.count = size_t(n);
        for (int32_t k = 0; k < n; k++) {
            int32_t v = 0;
            r.getInt(v);
            if (v != 0) {
                table.values.resize(size_t(k) + 1, 0);
                table.values[size_t(k)] = v;
            }
        }
    }
    initializeFontTables();
    font_ptr = fonts;
    fontInfo = std::move(records);
    formatFontParameters = std::move(parameters);

    // The hyphenation tables.
    initializeHyphenationTables();
    if (!r.getInt(x, 0, hyph_size))
        return false;
    hyph_count = uint16_t(x);
    for (int32_t k = 1; k <= hyph_count; k++) {
        int32_t j;
        if (!r.getInt(j, 0, hyph_size) || !r.getInt(hyph_word[size_t(j)], 0, str_ptr) ||
            !r.getInt(hyph_list[size_t(j)], min_halfword, max_halfword))
            return false;
    }
    int32_t j;
    if (!r.getInt(j) || j < 0)
        return false;
    if (j > trie_size)
        return mustIncrease("trie size");
    if (iniVersion)
        trie_max = j;
    if (!r.getInt(hyph_start, 0, j))
        return false;
    if (r.remaining() < (size_t(j) + 1) * 8)
        return false;
    ensureTrieSize(std::max(j, 256) + characterCount() + 2);
    if (!r.takeArray(trie.data(), size_t(j) + 1, sizeof(two_halves)))
        return false;
    if (!r.getInt(j) || j < 0)
        return false;
    if (j > trie_op_size)
        return mustIncrease("trie op size");
    if (iniVersion)
        trie_op_ptr = j;
    if (!r.takeArray(&hyf_distance[1], size_t(j), 1) || !r.takeArray(&hyf_num[1], size_t(j), 1) ||
        !r.takeArray(&hyf_next[1], size_t(j), 2))
        return false;
    for (int32_t k = 1; k <= j; k++)
        if (hyf_distance[size_t(k)] > 63 || hyf_num[size_t(k)] > 63 || hyf_next[size_t(k)] > trie_op_size)
            return false;
    if (iniVersion)
        std::fill(std::begin(trie_used), std::end(trie_used), uint16_t(min_quarterword));
    {
        int32_t k = 256;
        while (j > 0) {
            if (!r.getInt(k, 0, k - 1) || !r.getInt(x, 1, j))
                return false;
            if (iniVersion)
                trie_used[k] = uint16_t(x);
            j -= x;
            op_start[k] = j;
        }
    }
    if (iniVersion)
        trie_not_ready = false;

    // The interaction mode, the identification and the closing check.
    if (!r.getInt(x, batch_mode, error_stop_mode))
        return false;
    interaction = nonstop_mode;
    if (!r.getInt(format_ident, 0, str_ptr))
        return false;
    if (!r.getInt(x) || x != kEndCode || !r.atEnd())
        return false;
    return true;
}

// The typeset font manager learns the fonts of the format again, under the
// same numbers.
void ZKTexCore::reloadFormatFonts()
{
    for (int32_t f = null_font + 1; f <= font_ptr; f++) {
        std::string fullName = stringToUTF8(font_area(f));
        if (!fullName.empty() && fullName.back() != '/')
            fullName += '/';
        fullName += stringToUTF8(font_name(f));
        auto font =
            typesetFontManager->appendFontWithIdentifier(TypesetFontIdentifier(zkc::String(fullName), font_size(f)));
        if (font && size_t(f) <= formatFontParameters.size()) {
            // The table grows to the format's length, its new entries 0, so
            // that only the font's own entries and those not 0 need setting.
            const FormatFontParameters &table = formatFontParameters[size_t(f) - 1];
            auto value = [&table](size_t i) { return i <= table.values.size() ? table.values[i - 1] : 0; };
            size_t own = size_t(std::max<int64_t>(font->numberOfFontParameters(), 0));
            if (table.count > 0)
                font->setFontParameter(int32_t(table.count), value(table.count));
            for (size_t i = std::max(table.values.size(), std::min(own, table.count)); i > 0; i--)
                if (value(i) != 0 || i <= own)
                    font->setFontParameter(int32_t(i), value(i));
        }
    }
    formatFontParameters.clear();
}

} // namespace zkt
