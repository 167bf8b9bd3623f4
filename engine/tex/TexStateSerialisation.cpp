// Writing the core's state to a byte stream at a stopping point and reading
// it back into a fresh core. The state record goes as one raw region (it is
// trivially copyable; its file handles stay valid because the file services
// outlive the core that resumes); the growable tables follow, each as a
// 64-bit count and its entries as they lie in memory. Every count read back
// is checked before anything is allocated or read for it.

#include <cstring>
#include <type_traits>

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/CorePageOutput.h"
#include "engine/tex/StateImage.h"
#include "engine/tex/driver/SavedState.h"
#include "engine/tex/driver/StoppingPointManager.h"
#include "engine/tex/ZKTexCore.h"

namespace zkt {

namespace {

using ErrorPtr = std::shared_ptr<zkc::BaseError<>>;

// No table of the engine holds more entries than memory has addresses.
constexpr int64_t kMaximumEntries = int64_t(1) << 27;

constexpr size_t kFlagPageSize = 16384;

struct PrimitiveName {
    int64_t key;
    int64_t name; // a string number; 64 bits so that the entry has no padding
};

template <typename T>
ErrorPtr writeVector(zkc::Writer &writer, const std::vector<T> &v, const std::string &what, const char *blobWord)
{
    static_assert(std::is_trivially_copyable_v<T>);
    int64_t n = int64_t(v.size());
    if (!writer.writeBytes(&n, sizeof n))
        return zkc::makeError(zkc::String("Unable to serialise " + what + " size"));
    if (!writer.writeBytes(v.data(), v.size() * sizeof(T)))
        return zkc::makeError(zkc::String("Unable to serialise " + what + " " + blobWord));
    return nullptr;
}

template <typename T>
ErrorPtr readVector(zkc::Reader &reader, std::vector<T> &v, const std::string &what, const char *blobWord)
{
    static_assert(std::is_trivially_copyable_v<T>);
    int64_t n = 0;
    if (!reader.readBytes(&n, sizeof n) || n < 0 || n > kMaximumEntries)
        return zkc::makeError(zkc::String("Unable to deserialise " + what + " size"));
    // Read into a scratch vector so that a short stream leaves v as it was.
    std::vector<T> loaded(static_cast<size_t>(n));
    if (!reader.readBytes(loaded.data(), size_t(n) * sizeof(T)))
        return zkc::makeError(zkc::String("Unable to deserialise " + what + " " + blobWord));
    v = std::move(loaded);
    return nullptr;
}

// The flag pages of check_mem: the number of page slots, then per slot a
// flag byte (1 when the page exists) followed by the page's bytes.
ErrorPtr writeFlagPages(zkc::Writer &writer, const std::vector<std::unique_ptr<uint8_t[]>> &pages)
{
    int64_t slots = int64_t(pages.size());
    if (!writer.writeBytes(&slots, sizeof slots))
        return zkc::makeError("Sparsevector::serialiseTo: failed to write allocated block count");
    for (const auto &page : pages) {
        uint8_t present = page ? 1 : 0;
        if (!writer.writeByte(present))
            return zkc::makeError("Sparsevector::serialiseTo: failed to write block allocated flag");
        if (page && !writer.writeBytes(page.get(), kFlagPageSize))
            return zkc::makeError("Sparsevector::serialiseTo: failed to write block");
    }
    return nullptr;
}

ErrorPtr readFlagPages(zkc::Reader &reader, std::vector<std::unique_ptr<uint8_t[]>> &pages)
{
    int64_t slots = 0;
    // One slot per 16384 addresses of a 2^26-word memory.
    if (!reader.readBytes(&slots, sizeof slots) || slots < 0 || slots > (int64_t(1) << 12))
        return zkc::makeError("Sparsevector::initWithReader: failed to read allocated block count");
    std::vector<std::unique_ptr<uint8_t[]>> loaded(static_cast<size_t>(slots));
    for (auto &page : loaded) {
        uint8_t present = 0;
        if (!reader.readBytes(&present, 1) || present > 1)
            return zkc::makeError("Sparsevector::initWithReader: failed to read block allocated flag");
        if (present) {
            page = std::make_unique<uint8_t[]>(kFlagPageSize);
            if (!reader.readBytes(page.get(), kFlagPageSize))
                return zkc::makeError("Sparsevector::initWithReader: failed to read block");
        }
    }
    pages = std::move(loaded);
    return nullptr;
}

} // namespace

ErrorPtr TexFileServices::serialiseTo(zkc::Writer &)
{
    return zkc::makeError("TexFileServices::serialiseTo: these file services cannot save their open files");
}

ErrorPtr TexFileServices::restoreFrom(zkc::Reader &)
{
    return zkc::makeError("TexFileServices::restoreFrom: these file services cannot restore open files");
}

ErrorPtr ZKTexCore::serialiseTexState(zkc::Writer &writer)
{
    uint8_t modes[2] = {uint8_t(unicodeMode), uint8_t(iniVersion)};
    if (!writer.writeBytes(modes, sizeof modes))
        return zkc::makeError("Unable to serialise the bulk of the ntexstate");
    const ntexstate &record = *this;
    if (!writer.writeBytes(&record, sizeof(ntexstate)))
        return zkc::makeError("Unable to serialise the bulk of the ntexstate");
    if (auto e = memPool.serialiseTo(writer))
        return zkc::makeError("Unable to serialise main memory block", e);
    if (auto e = writeFlagPages(writer, freePages))
        return zkc::makeError("Unable to serialise free block", e);
    if (auto e = writeFlagPages(writer, wasFreePages))
        return zkc::makeError("Unable to serialise was_free block", e);
    if (auto e = strings.serialiseTo(writer))
        return zkc::makeError("Unable to serialise string pool", e);
    return serialiseSmallTables(writer);
}

// The tables beside the record, the memory and the string pool.
ErrorPtr ZKTexCore::serialiseSmallTables(zkc::Writer &writer)
{
    if (auto e = writeVector(writer, param_stack, "parameter stack", "blob"))
        return e;
    if (auto e = writeVector(writer, fontInfo, "font stack", "blob"))
        return e;
    if (auto e = writeVector(writer, input_stack, "input stack", "blob"))
        return e;
    if (auto e = writeVector(writer, input_file, "input file stack", "blob"))
        return e;
    if (auto e = writeVector(writer, save_stack, "save stack", "blob"))
        return e;
    // The growable tables beyond the state record: the line buffer and the
    // hyphenation patterns and exceptions (a run may have added either).
    if (auto e = writeVector(writer, bufferStorage, "line buffer", "blob"))
        return e;
    if (auto e = writeVector(writer, trie, "trie", "blob"))
        return e;
    if (auto e = writeVector(writer, hyf_distance, "hyphenation op distances", "blob"))
        return e;
    if (auto e = writeVector(writer, hyf_num, "hyphenation op numbers", "blob"))
        return e;
    if (auto e = writeVector(writer, hyf_next, "hyphenation op links", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_op_val, "hyphenation op values", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_op_lang, "hyphenation op languages", "blob"))
        return e;
    if (auto e = writeVector(writer, trieOpHashTable, "hyphenation op hash", "blob"))
        return e;
    if (auto e = writeVector(writer, hyph_word, "hyphenation exception words", "blob"))
        return e;
    if (auto e = writeVector(writer, hyph_list, "hyphenation exception lists", "blob"))
        return e;
    // INITEX's linked trie, for a run saved before its patterns were packed.
    if (auto e = writeVector(writer, trie_c, "linked trie characters", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_o, "linked trie ops", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_l, "linked trie links", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_r, "linked trie siblings", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_hash, "linked trie hash", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_taken, "trie taken flags", "blob"))
        return e;
    if (auto e = writeVector(writer, trie_min, "trie minima", "blob"))
        return e;
    // The names that print_cmd_chr shows for primitives (from INITEX's
    // table or the format's).
    std::vector<PrimitiveName> names;
    names.reserve(primitiveNames.size());
    for (const auto &[key, name] : primitiveNames)
        names.push_back({key, int64_t(name)});
    if (auto e = writeVector(writer, names, "primitive names", "blob"))
        return e;
    // Font tables are made on first use; a run saved before that has none.
    uint8_t haveFonts = typesetFontManager && fontTablesStarted ? 1 : 0;
    if (!writer.writeByte(haveFonts))
        return zkc::makeError("Unable to serialise the font manager");
    if (haveFonts)
        if (auto e = typesetFontManager->serialiseTo(writer))
            return zkc::makeError("Unable to serialise the font manager", e);
    return nullptr;
}

ErrorPtr ZKTexCore::restoreTexState(zkc::Reader &reader)
{
    uint8_t modes[2] = {0, 0};
    if (!reader.readBytes(modes, sizeof modes) || modes[0] > 1 || modes[1] > 1)
        return zkc::makeError("Unable to deserialise the bulk of the ntexstate");
    // The font tables start afresh; the record, fontInfo and the manager's
    // table below then put the saved fonts back together.
    unicodeMode = modes[0] != 0;
    iniVersion = modes[1] != 0;
    initializeFontTables();
    ntexstate &record = *this;
    if (!reader.readBytes(&record, sizeof(ntexstate)))
        return zkc::makeError("Unable to deserialise the bulk of the ntexstate");
    if (auto e = memPool.restoreFrom(reader))
        return zkc::makeError("Unable to deserialise main memory block", e);
    // The saved nodes' sources are not kept: theirs would be later nodes'.
    nodeSources.release();
    if (auto e = readFlagPages(reader, freePages))
        return zkc::makeError("Unable to deserialise free block", e);
    if (auto e = readFlagPages(reader, wasFreePages))
        return zkc::makeError("Unable to deserialise was_free block", e);
    if (auto e = strings.restoreFrom(reader))
        return zkc::makeError("Unable to deserialise string pool", e);
    return restoreSmallTables(reader);
}

ErrorPtr ZKTexCore::restoreSmallTables(zkc::Reader &reader)
{
    if (auto e = readVector(reader, param_stack, "parameter stack", "data"))
        return e;
    paramEnds.assign(param_stack.size(), ArgumentEnd{null, 0});
    if (auto e = readVector(reader, fontInfo, "font stack", "data"))
        return e;
    if (auto e = readVector(reader, input_stack, "input stack", "blob"))
        return e;
    if (auto e = readVector(reader, input_file, "input file stack", "blob"))
        return e;
    if (auto e = readVector(reader, save_stack, "save stack", "blob"))
        return e;
    if (auto e = readVector(reader, bufferStorage, "line buffer", "blob"))
        return e;
    if (bufferStorage.size() < size_t(buf_size) + 2)
        bufferStorage.resize(size_t(buf_size) + 2, 0);
    buffer = bufferStorage.data();
    if (auto e = readVector(reader, trie, "trie", "blob"))
        return e;
    if (auto e = readVector(reader, hyf_distance, "hyphenation op distances", "blob"))
        return e;
    if (auto e = readVector(reader, hyf_num, "hyphenation op numbers", "blob"))
        return e;
    if (auto e = readVector(reader, hyf_next, "hyphenation op links", "blob"))
        return e;
    if (auto e = readVector(reader, trie_op_val, "hyphenation op values", "blob"))
        return e;
    if (auto e = readVector(reader, trie_op_lang, "hyphenation op languages", "blob"))
        return e;
    if (auto e = readVector(reader, trieOpHashTable, "hyphenation op hash", "blob"))
        return e;
    if (auto e = readVector(reader, hyph_word, "hyphenation exception words", "blob"))
        return e;
    if (auto e = readVector(reader, hyph_list, "hyphenation exception lists", "blob"))
        return e;
    if (auto e = readVector(reader, trie_c, "linked trie characters", "blob"))
        return e;
    if (auto e = readVector(reader, trie_o, "linked trie ops", "blob"))
        return e;
    if (auto e = readVector(reader, trie_l, "linked trie links", "blob"))
        return e;
    if (auto e = readVector(reader, trie_r, "linked trie siblings", "blob"))
        return e;
    if (auto e = readVector(reader, trie_hash, "linked trie hash", "blob"))
        return e;
    if (auto e = readVector(reader, trie_taken, "trie taken flags", "blob"))
        return e;
    if (auto e = readVector(reader, trie_min, "trie minima", "blob"))
        return e;
    std::vector<PrimitiveName> names;
    if (auto e = readVector(reader, names, "primitive names", "blob"))
        return e;
    primitiveNames.clear();
    for (const PrimitiveName &entry : names) {
        if (entry.name < 0 || entry.name > INT32_MAX)
            return zkc::makeError("Unable to deserialise primitive names blob");
        primitiveNames.emplace(entry.key, str_number(entry.name));
    }
    uint8_t haveFonts = 0;
    if (!reader.readBytes(&haveFonts, 1) || haveFonts > 1)
        return zkc::makeError("Unable to deserialise the font manager");
    if (haveFonts) {
        if (!typesetFontManager)
            return zkc::makeError("Unable to deserialise the font manager: this core has none");
        if (auto e = typesetFontManager->restoreFrom(reader))
            return zkc::makeError("Unable to deserialise the font manager", e);
    }
    // The record's counts must agree with the tables read after it.
    auto within = [](int64_t count, size_t size) { return count >= 0 && size_t(count) <= size; };
    const char *disagreeing = nullptr;
    if (fontInfo.empty() ? font_ptr != 0 : !within(font_ptr, fontInfo.size() - 1))
        disagreeing = "font_ptr";
    else if (!within(input_ptr, input_stack.size()))
        disagreeing = "input_ptr";
    else if (!within(param_ptr, param_stack.size()))
        disagreeing = "param_ptr";
    else if (!within(save_ptr, save_stack.size()))
        disagreeing = "save_ptr";
    else if (!within(in_open, input_file.size()))
        disagreeing = "in_open";
    if (disagreeing)
        return zkc::makeError(
            zkc::String(std::string("Unable to deserialise the state: ") + disagreeing + " lies outside its table"));
    return nullptr;
}

// ---- The state as a saved state holds it: the record, the memory and the
// string pool as an image in chunks shared with the image saved or restored
// last, the rest as a stream that begins with the two mode bytes.

ErrorPtr ZKTexCore::captureTexState(StateImage &image, zkc::Writer &writer)
{
    const StateImage *previous = lastStateImage.get();
    const ntexstate &record = *this;
    image.record.capture(&record, sizeof(ntexstate), false, previous ? &previous->record : nullptr);
    image.captureMemory(memPool, previous);
    if (!image.captureStrings(strings, previous))
        return zkc::makeError("Unable to serialise string pool: the pool pointers lie outside the pool");
    uint8_t modes[2] = {uint8_t(unicodeMode), uint8_t(iniVersion)};
    if (!writer.writeBytes(modes, sizeof modes))
        return zkc::makeError("Unable to serialise the bulk of the ntexstate");
    if (auto e = writeFlagPages(writer, freePages))
        return zkc::makeError("Unable to serialise free block", e);
    if (auto e = writeFlagPages(writer, wasFreePages))
        return zkc::makeError("Unable to serialise was_free block", e);
    return serialiseSmallTables(writer);
}

ErrorPtr ZKTexCore::restoreTexState(const StateImage &image, zkc::Reader &reader)
{
    uint8_t modes[2] = {0, 0};
    if (!reader.readBytes(modes, sizeof modes) || modes[0] > 1 || modes[1] > 1)
        return zkc::makeError("Unable to deserialise the bulk of the ntexstate");
    if (image.record.length() != sizeof(ntexstate))
        return zkc::makeError("Unable to deserialise the bulk of the ntexstate");
    unicodeMode = modes[0] != 0;
    iniVersion = modes[1] != 0;
    initializeFontTables();
    ntexstate &record = *this;
    image.record.copyTo(&record);
    if (!image.restoreMemory(memPool))
        return zkc::makeError("Unable to deserialise main memory block");
    nodeSources.release();
    if (!image.restoreStrings(strings))
        return zkc::makeError("Unable to deserialise string pool");
    if (auto e = readFlagPages(reader, freePages))
        return zkc::makeError("Unable to deserialise free block", e);
    if (auto e = readFlagPages(reader, wasFreePages))
        return zkc::makeError("Unable to deserialise was_free block", e);
    return restoreSmallTables(reader);
}

// ---- The whole core: the TeX state, then what lives beside it in the
// driver's objects: the file services' open files, the stopping points' file
// ids, and the colours and picture state of page output.

ErrorPtr ZKTexCore::serialiseTo(zkc::Writer &writer)
{
    if (auto e = serialiseTexState(writer))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise the state", e);
    return serialiseDriverState(writer);
}

ErrorPtr ZKTexCore::serialiseDriverState(zkc::Writer &writer)
{
    if (!services)
        return zkc::makeError(
            "ZKTexCore::serialiseTo: Failed to serialise the search paths: the core has no file services");
    if (auto e = services->serialiseTo(writer))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise the search paths", e);
    uint8_t haveStoppingPoints = stoppingPoints ? 1 : 0;
    if (!writer.writeByte(haveStoppingPoints))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise the stop point manager");
    if (stoppingPoints)
        if (auto e = stoppingPoints->serialiseTo(writer))
            return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise the stop point manager", e);
    PageOutput &output = pageOutput();
    if (auto e = output.colourStack->serialiseTo(writer))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise _colourStack", e);
    if (auto e = output.pgfInterpreter->serialiseTo(writer))
        return zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise the pgf interepreter", e);
    return nullptr;
}

ErrorPtr ZKTexCore::restoreFrom(zkc::Reader &reader)
{
    if (auto e = restoreTexState(reader))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise the state", e);
    return restoreDriverState(reader);
}

ErrorPtr ZKTexCore::restoreDriverState(zkc::Reader &reader)
{
    if (!services)
        return zkc::makeError(
            "ZKTexCore::restoreFrom: Failed to deserialise _searchPaths: the core has no file services");
    if (auto e = services->restoreFrom(reader))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _searchPaths", e);
    uint8_t haveStoppingPoints = 0;
    if (!reader.readBytes(&haveStoppingPoints, 1) || haveStoppingPoints > 1)
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _stopPointManager");
    if (haveStoppingPoints) {
        if (!stoppingPoints)
            stoppingPoints = std::make_shared<StoppingPointManager>();
        if (auto e = stoppingPoints->restoreFrom(reader))
            return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _stopPointManager", e);
    }
    PageOutput &output = pageOutput();
    if (auto e = output.colourStack->restoreFrom(reader))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _colourStack", e);
    if (auto e = output.pgfInterpreter->restoreFrom(reader))
        return zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise _pgfInterpreter", e);
    return nullptr;
}

namespace {
// The most node memory a saved state copies (in words, 64 MiB). Its image
// holds every word the pools have grown to, beside the pools themselves for
// the rest of the run: a run holding more (a paragraph of a whole 100 MB
// text, on its way to filling all 512 MiB) saves no state, and a later run
// resumes from an earlier one.
constexpr size_t kLargestSavedNodeWords = size_t(8) << 20;
} // namespace

// Saves the run at a stop point that asks for it. The core is not changed;
// a failure is logged and the run goes on without a saved state, as it does
// when the node memory is too large to copy.
void ZKTexCore::saveStateAtStopPoint(const StopPoint &stopPoint)
{
    if (nodeWordsHeld() > kLargestSavedNodeWords)
        return;
    // The files the state shares with the run hold every byte printed.
    flushOutputBytes();
    std::shared_ptr<SavedState> state = SavedState::create();
    PageOutput &output = pageOutput();
    if (!output.outputContextStack.empty())
        state->outputState = output.outputContextStack.front()->savedOutputState();
    state->usedImages = output.usedImages;
    state->epsIssueAdded = output.epsIssueAdded;
    state->logLength = uint64_t(logFileBytesWritten);
    auto image = std::make_shared<StateImage>();
    // The writable layer's files are shared with the run, not copied.
    SharingStateWriter writer(state->layerFiles);
    ErrorPtr error;
    if (!writer.init(state->data))
        error = zkc::makeError("ZKTexCore::serialiseTo: unable to initialise the writer");
    else if (auto e = captureTexState(*image, writer))
        error = zkc::makeError("ZKTexCore::serialiseTo: Failed to serialise the state", e);
    else
        error = serialiseDriverState(writer);
    if (error) {
        if (services)
            services->logError("Failed to serialise: " + error->description().stdString());
        return;
    }
    state->image = image;
    lastStateImage = std::move(image);
    state->stopPoint = stopPoint;
    savedStates[stopPoint] = std::move(state);
}

// Puts the saved state of the job into this core, in place of starting TeX
// afresh; main control then carries on with the command at which the state
// was saved.
ErrorPtr ZKTexCore::resumeFromSavedState()
{
    const SavedState &saved = *job.savedState;
    SharingStateReader reader(saved.layerFiles);
    if (!saved.data || !reader.init(saved.data))
        return zkc::makeError("ZKTexCore::initialiseTex: unable to initialise the reader");
    if (saved.data->length() >= 1 && (saved.data->bytes()[0] != 0) != unicodeMode)
        return zkc::makeError("ZKTexCore::initialiseTex: unable to restore from the dump: the state was saved in "
                              "another character mode");
    if (saved.image) {
        if (auto e = restoreTexState(*saved.image, reader))
            return zkc::makeError("ZKTexCore::initialiseTex: unable to restore from the dump",
                                  zkc::makeError("ZKTexCore::restoreFrom: Failed to deserialise the state", e));
        if (auto e = restoreDriverState(reader))
            return zkc::makeError("ZKTexCore::initialiseTex: unable to restore from the dump", e);
        lastStateImage = saved.image;
    } else if (auto e = restoreFrom(reader)) {
        return zkc::makeError("ZKTexCore::initialiseTex: unable to restore from the dump", e);
    }
    // The switches are the job's own, as for a run that starts afresh.
    debugEnabled = job.debugEnabled;
    statisticsEnabled = job.statisticsEnabled;
    if (saved.outputState) {
        PageOutput &output = pageOutput();
        if (output.outputContextStack.empty() ||
            !output.outputContextStack.front()->restoreSavedOutputState(saved.outputState)) {
            if (services)
                services->logError("ZKTexCore::initialiseTex: unable to load gpu state");
        }
    }
    logFileBytesWritten = int64_t(saved.logLength);
    return nullptr;
}

} // namespace zkt
