#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bibliography/BibliographyFileAccess.h"
#include "engine/bibliography/BibtexJob.h"

namespace zkt {

// The report of one BibTeX run. exitStatus is 0 when the run went through the
// program's end of run (whatever its history, fatal errors included) and 1
// when it gave up before its log and output files were open. history is the
// worst that happened in a run that went through: 0 spotless, 1 warnings,
// 2 errors, 3 a fatal error.
class BibtexResult {
public:
    BibtexResult(std::shared_ptr<BibtexJob> job, std::shared_ptr<BibliographyFileAccess> searchPaths,
                 int32_t exitStatus, std::vector<zkc::String> missingFiles, int32_t history = 0)
        : _job(std::move(job)), _exitStatus(exitStatus), _history(history), _missingFiles(std::move(missingFiles)),
          _searchPaths(std::move(searchPaths))
    {}

    const std::shared_ptr<BibtexJob> &job() const { return _job; }
    int32_t exitStatus() const { return _exitStatus; }
    int32_t status() const { return _exitStatus; }
    int32_t history() const { return _history; }
    const std::vector<zkc::String> &missingFiles() const { return _missingFiles; }

    // The whole text of the run's log, read back through the file access from
    // the job's folder; empty when the log does not exist or is empty. A log
    // that is not valid UTF-8 (a database in another encoding echoed in a
    // message) is read with each byte as the code point of its value, so that
    // no log is lost.
    zkc::String logText() const;

private:
    std::shared_ptr<BibtexJob> _job;
    int32_t _exitStatus;
    int32_t _history;
    std::vector<zkc::String> _missingFiles;
    std::shared_ptr<BibliographyFileAccess> _searchPaths;
};

} // namespace zkt
