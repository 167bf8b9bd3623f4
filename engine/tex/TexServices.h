#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "engine/tex/TexTypes.h"

namespace zkc {
class Reader;
class Writer;
} // namespace zkc

namespace zkt {

// What the engine core needs of its driver to read and write files: opening
// input and output files by name, reading one line, writing bytes, closing.
// Names are UTF-8. The driver owns the handles.
class TexFileServices {
public:
    virtual ~TexFileServices() = default;

    // Opens `name` (already trimmed of blanks and quotes) for reading; `kind`
    // is 1 for TeX input files. On success returns the handle and sets
    // `openedName` to the name that was opened.
    virtual TexFile openInput(const std::string &name, int kind, std::string &openedName) = 0;
    virtual TexFile openOutput(const std::string &name, std::string &openedName) = 0;
    // Reads the next line of `file` as code points (no line end) into `line`;
    // false at the end of the file when nothing was read.
    virtual bool readLine(TexFile file, std::u32string &line) = 0;
    // Reads the next line of `file` as readLine does, straight into `codes`
    // (room for `room` entries), leaving out code points above U+FFFF;
    // `length` is the number stored, `truncated` whether the line had more.
    virtual bool readLineInto(TexFile file, int32_t *codes, size_t room, size_t &length, bool &truncated)
    {
        thread_local std::u32string line;
        length = 0;
        truncated = false;
        if (!readLine(file, line))
            return false;
        for (char32_t c : line) {
            if (c > 0xFFFF)
                continue;
            if (length >= room) {
                truncated = true;
                break;
            }
            codes[length++] = int32_t(c);
        }
        return true;
    }
    // Reads a line from the terminal; false when there is none.
    virtual bool readTerminalLine(std::u32string &line) = 0;
    virtual void write(TexFile file, const char *bytes, size_t count) = 0;
    // Writes and tells whether every byte was written.
    virtual bool writeChecked(TexFile file, const char *bytes, size_t count)
    {
        write(file, bytes, count);
        return true;
    }
    virtual void close(TexFile file) = 0;
    // Reads a whole font file ("cmr10.tfm", "aer10.vf", or a name with
    // folders) from the font folders into `bytes`; false when there is none.
    virtual bool readFontFile(const std::string &, std::string &) { return false; }
    // Reports a name that could not be found.
    virtual void noteMissingFile(const std::string &) {}
    // The id of a path in the table of file ids (ids start at 1).
    virtual int32_t fileIdForPath(const std::string &path) = 0;
    // Tells the stopping points of the run about an opened input file.
    virtual void noteInputFile(const std::string &, int32_t) {}
    // An error-level message for the application log.
    virtual void logError(const std::string &message) = 0;
    // Writes lines to the process's standard output.
    virtual void printLines(const char *a, const char *b = nullptr, const char *c = nullptr) = 0;

    // Saving a run at a stopping point: the open files with their positions
    // (their handles must mean the same files again after restoreFrom), the
    // file ids and the names that were not found. Services that cannot do
    // this answer with an error, and the run is not saved.
    virtual std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    virtual std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);
};

class SavedState;
class MappedFile;

// The settings of one job.
struct TexJobSettings {
    std::string inputFilePath; // the main input file, as given
    std::string formatPath;    // empty for INITEX
    // The format's bytes, when the driver has them already (in place of
    // formatPath).
    std::shared_ptr<zkc::Data> formatBytes;
    // The format's file mapped into memory (in place of both).
    std::shared_ptr<MappedFile> formatMapping;
    std::string jobName; // empty: named after the first input file (or "texput")
    bool unicodeMode = false;
    bool debugEnabled = false;
    bool statisticsEnabled = true;
    // The value \synctex starts at: 1 keeps a SyncTeX map of every page
    // unless the document turns it off; 0 keeps none unless the document
    // turns it on (pdfTeX without -synctex).
    int32_t initialSynctex = 1;
    // A state saved at a stopping point of an earlier run of the same job:
    // the run carries on from there instead of starting afresh.
    std::shared_ptr<SavedState> savedState;
    // Set by whoever wants the job stopped, possibly before its run begins:
    // a run that finds it set ends at once.
    std::shared_ptr<std::atomic<bool>> stopRequested;
};

} // namespace zkt
