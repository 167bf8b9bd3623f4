#pragma once

#include "app/viewer/DisplayableDocument.h"
#include "core/base/Error.h"
#include "core/text/String.h"

#include <memory>
#include <mutex>

namespace qd {

// A PDF file opened for display.
class DisplayablePDF : public DisplayableDocument {
public:
    // Opens the PDF at `path`; an empty pointer and the error when it cannot.
    static std::shared_ptr<DisplayablePDF> create(const zkc::String &path, bool flag,
                                                  std::shared_ptr<zkc::BaseError<>> &error);

    // Stores the path, its last component and the flag and opens the file;
    // an empty error on success.
    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &path, bool flag);

    const zkc::String &path() const { return _path; }
    const zkc::String &fileName() const { return _fileName; }
    bool flag() const { return _flag; }
    int pageCount() const override { return _pageCount; }
    bool openedFromDisk() const override { return _flag; }

    // The SyncTeX data a TeX tool wrote for this PDF, read on first use:
    // beside the PDF, else in the build folder when one was set.
    std::shared_ptr<SyncDatabase> syncDatabase() override;
    bool syncDatabaseReadsFile() override;
    SyncReadProblem syncDatabaseProblem() override;

private:
    zkc::String _path;
    zkc::String _fileName;
    bool _flag = false;
    int _pageCount = 0;
    std::mutex _syncMutex;
    zkc::String _syncBuildFolder;
    bool _syncRead = false;
    std::shared_ptr<SyncDatabase> _syncDatabase;
    SyncReadProblem _syncProblem = SyncReadProblem::none;
};

} // namespace qd
