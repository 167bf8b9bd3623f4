#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "engine/bibliography/BibliographyFileAccess.h"
#include "engine/bibliography/BibtexJob.h"
#include "engine/bibliography/bibtex/BibtexMissingFiles.h"
#include "engine/bibliography/bibtex/MarqelBibTeXState.h"

namespace zkt {

// The built-in BibTeX's only way to files: it opens, reads, writes and closes
// them through the file access, relative to the job's folder, notes missing
// inputs and keeps every handle of the run so that all are closed at its end.
class MarqelBibTeXRuntime {
public:
    using Handle = BibliographyFileAccess::Handle;

    MarqelBibTeXRuntime(std::shared_ptr<BibliographyFileAccess> searchPaths, std::shared_ptr<MarqelBibTeXState> state);

    void beginJob(std::shared_ptr<BibtexJob> job);
    const std::shared_ptr<BibtexJob> &job() const { return _job; }

    void topLevelAuxName();
    std::string getNameOfFile() const;
    bool a_open_in(Handle &slot, int kind);
    bool a_open_out(Handle &slot);
    void a_close(Handle &slot);
    bool eof(Handle handle);
    void readLine(Handle handle, int32_t limit);
    // Reads on in the same line after `last`, up to the limit.
    void readMore(Handle handle, int32_t limit);

    void write(Handle handle, const void *bytes, size_t length);
    void print(Handle handle, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void print_ln(Handle handle, const char *format, ...) __attribute__((format(printf, 3, 4)));

    std::vector<zkc::String> missingFiles() const;
    // Closes every handle the run still has open (the .bbl is flushed).
    void closeAll();

    // Cleans a file name: white space around it goes, and outer double quotes
    // around the whole name go as long as both are there.
    static std::string unquotedFileName(const std::string &name);

private:
    void _vprint(Handle handle, const char *format, va_list args);
    void _forget(Handle handle);

    std::shared_ptr<BibtexJob> _job;
    std::shared_ptr<BibliographyFileAccess> _searchPaths;
    std::shared_ptr<MarqelBibTeXState> _state;
    BibtexMissingFiles _missing;
    std::vector<Handle> _open;
    std::string _folder;
};

} // namespace zkt
