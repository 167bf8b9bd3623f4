// The core object: construction, the entry of a job and the non-local jump
// with which every run ends.

#include "engine/tex/ZKTexCore.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "engine/output/CorePageOutput.h"
#include "core/base/Sanitizers.h"

#if defined(ZK_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace zkt {

namespace {

// Thrown by abortRun and caught only in runJob: the jump back to the start
// of the run. Nothing else in the engine throws it or catches it, so frames
// in between unwind normally (destructors run, unlike a longjmp).
struct TexRunEnd {
    int code;
};

} // namespace

namespace {
// The block that ZKTexCore::operator new last handed out on this thread: its
// bytes are known to be zero until the constructor runs.
thread_local void *freshZeroedCore = nullptr;
} // namespace

void *ZKTexCore::operator new(std::size_t size)
{
    // The record is some megabytes, most of which every run writes (the
    // table of equivalents alone is filled whole by INITEX and by a format):
    // it lives in huge pages where the system offers them, so that it is
    // backed in a few faults rather than one per small page. The block starts
    // on a huge-page boundary; the slack around it is given back.
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t length = (size + 4095) & ~std::size_t(4095);
    const std::size_t reserved = length + hugePage;
    void *raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (start + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (std::size_t tail = start + reserved - (aligned + length))
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    void *p = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, length, MADV_HUGEPAGE);
#endif
#if defined(ZK_ADDRESS_SANITIZER)
    // The leak checker scans only the heap and the stacks: what the record
    // holds (its tables, files and callbacks) would look lost without this.
    __lsan_register_root_region(p, length);
#endif
    freshZeroedCore = p;
    return p;
}

void ZKTexCore::operator delete(void *p, std::size_t size)
{
    if (p) {
#if defined(ZK_ADDRESS_SANITIZER)
        __lsan_unregister_root_region(p, (size + 4095) & ~std::size_t(4095));
#endif
        munmap(p, size);
    }
}

ZKTexCore::ZKTexCore(std::shared_ptr<TexFileServices> fileServices)
    : lo_mem_max(memPool.loMemMax), hi_mem_min(memPool.hiMemMin), pool_ptr(strings.pool_ptr), str_ptr(strings.str_ptr),
      services(std::move(fileServices))
{
    // The state record starts zeroed; memory fresh from operator new is
    // zero already. The block starts at the whole object, which the record
    // need not (the error manager's table of virtual functions comes first).
    static_assert(std::is_trivially_default_constructible_v<ntexstate>,
                  "the state record is zeroed here, not initialised");
    if (static_cast<void *>(this) != freshZeroedCore)
        std::memset(static_cast<ntexstate *>(this), 0, sizeof(ntexstate));
    freshZeroedCore = nullptr;
    history = fatal_error_stop;
    selector = term_only;
    strings.setOverflowHandler([this](const std::string &message) { fatalError(message); });
    memPool.failureHandler = [this](const std::string &message) {
        if (services)
            services->logError(message);
    };
    bufferStorage.assign(size_t(buf_size) + 2, 0);
    buffer = bufferStorage.data();
    addStandardDriverParameters();
}

ZKTexCore::~ZKTexCore() = default;

void ZKTexCore::releaseNodes()
{
    memPool.discardWords();
    // The nodes' places in the source go with the nodes.
    nodeSources.release();
}

void ZKTexCore::releaseTables()
{
    releaseNodes();
    // The three tables lie one after another in the record: the whole pages
    // between the first word of eqtb and the end of the hash go back.
    constexpr uintptr_t page = 4096;
    auto from = (reinterpret_cast<uintptr_t>(&eqtb[0]) + page - 1) & ~(page - 1);
    auto to = reinterpret_cast<uintptr_t>(&hash[0] + (undefined_control_sequence - hash_base)) & ~(page - 1);
    static_assert(offsetof(ntexstate, xeq_level) > offsetof(ntexstate, eqtb) &&
                  offsetof(ntexstate, hash) > offsetof(ntexstate, xeq_level));
    if (to > from) {
#ifdef MADV_NOHUGEPAGE
        // Without this the kernel's huge-page collector may fill the given
        // back pages again: one page still present in a 2 MB extent is enough.
        madvise(reinterpret_cast<void *>(from), to - from, MADV_NOHUGEPAGE);
#endif
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
    }
    // The strings (a format's pool is megabytes) are read by nothing more.
    strings.releaseStorage();
    _tablesReleased = true;
}

void ZKTexCore::addStandardDriverParameters()
{
    dynamicIntegerParameters = {
        {"synctex", 55}, {"MarqelTeXFileEncoding", fileEncodingParameterCode}, {"suppressfontnotfounderror", 57}};
    dynamicDimensionParameters = {{"pdfpagewidth", 21}, {"pdfpageheight", 22}};
}

TexRunOutcome ZKTexCore::runJob(const TexJobSettings &settings)
{
    return runWithBody(settings, nullptr);
}

TexRunOutcome ZKTexCore::runWithBody(const TexJobSettings &settings, const std::function<void()> &body)
{
    job = settings;
    _tablesReleased = false;
    unicodeMode = settings.unicodeMode;
    strings.firstStringNumber = unicodeMode ? 65535 : 0;
    iniVersion = settings.formatPath.empty() && !settings.formatBytes && !settings.formatMapping;
    formatWriteFailed = false;
    span_code = characterCodeBound();
    cr_code = crCode();
    cr_cr_code = crCrCode();
    non_char = unicodeMode ? 65538 : 258;
    no_expand_flag = unicodeMode ? 65537 : 257;
    // A stop asked for before the run began ends it at once: the flag is
    // cleared first and the job's request read after, so a request made in
    // between is seen one way or the other.
    abortRequested.store(0);
    if (settings.stopRequested && settings.stopRequested->load())
        abortRequested.store(1);
    expandDepthCount = 0;
    primitiveNames.clear();
    savedStates.clear();
    if (pageOutputState)
        pageOutputState->outputFonts.clear();
    runEndedNormally = false;
    resumingFromSavedState = false;
    noteStackLimit();
    lastFatalError.clear();
    pendingOutputFile = nullptr;
    pendingOutputLength = 0;
    TexRunOutcome outcome = TexRunOutcome::failed;
    try {
        if (abortRequested.load()) {
            history = fatal_error_stop;
            abortRun(1);
        }
        if (body) {
            std::string error;
            if (!initialiseWithoutStartingState(error))
                finalEnd();
            body();
            finalEnd();
        }
        tex_body();
    } catch (const TexRunEnd &end) {
        outcome = end.code == 1 ? TexRunOutcome::succeeded : TexRunOutcome::failed;
    }
    closeFilesLeftOpen();
    return outcome;
}

// A run may end with files still open (input levels, \read streams, a
// transcript not yet closed); the process goes on, so they are closed here.
void ZKTexCore::closeFilesLeftOpen()
{
    flushOutputBytes();
    pendingOutputFile = nullptr;
    if (!services)
        return;
    for (auto &record : input_file)
        if (record.file) {
            services->close(record.file);
            record.file = nullptr;
        }
    for (auto &file : read_file)
        if (file) {
            services->close(file);
            file = nullptr;
        }
    for (int k = 0; k < 16; k++)
        if (write_open[k] && write_file[k]) {
            services->close(write_file[k]);
            write_file[k] = nullptr;
            write_open[k] = false;
        }
    if (log_file) {
        services->close(log_file);
        log_file = nullptr;
        log_opened = false;
    }
}

void ZKTexCore::abortRun(int a)
{
    throw TexRunEnd{a + 1};
}

void ZKTexCore::finalEnd()
{
    update_terminal();
    abortRunForHistory();
}

void ZKTexCore::abortRunForHistory()
{
    abortRun(history > warning_issued ? 1 : 0);
}

void ZKTexCore::checkAbortRequest()
{
    if (abortRequested.load(std::memory_order_relaxed))
        abortRun(1);
}

void ZKTexCore::fatalError(const std::string &message)
{
    lastFatalError = "MarqelTeX aborting due to fatal error: " + message;
    if (services)
        services->logError("MarqelTeX: fatal error: '" + message + "'");
    if (log_opened && log_file) {
        std::string text = "Fatal error in MarqelTeX: " + message + "\n";
        writeTranscriptBytes(text.data(), text.size());
    }
    succumb();
}

} // namespace zkt

namespace zkt {

void ZKTexCore::internalError(const zkc::String &message)
{
    print_nl(str(TS::empty));
    printASCII("ZKTexCore::internalError: ");
    for (unsigned long long k = 0; k < message.length(); k++)
        print_char(int32_t(message.codepointAtIndex(k)));
    print_ln();
}

void ZKTexCore::notYetAvailable(const char *procedure)
{
    fatalError(std::string("this engine cannot yet carry out ") + procedure);
}

} // namespace zkt
