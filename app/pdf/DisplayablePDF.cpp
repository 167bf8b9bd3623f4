#include "app/pdf/DisplayablePDF.h"

#include "app/viewer/SyncDatabase.h"

#include "core/base/Data.h"
#include "core/base/File.h"
#include "engine/tex/driver/platform/PdfDocumentReader.h"

namespace qd {

std::shared_ptr<DisplayablePDF> DisplayablePDF::create(const zkc::String &path, bool flag,
                                                       std::shared_ptr<zkc::BaseError<>> &error)
{
    auto document = std::make_shared<DisplayablePDF>();
    error = document->init(path, flag);
    if (error) {
        return nullptr;
    }
    return document;
}

std::shared_ptr<zkc::BaseError<>> DisplayablePDF::init(const zkc::String &path, bool flag)
{
    _path = path;
    _fileName = path.lastPathComponent();
    _flag = flag;
    zkc::ReadRefusal why = zkc::ReadRefusal::none;
    auto data = zkc::readDataFromPath(path, UINT64_MAX, &why);
    if (!data) {
        if (why == zkc::ReadRefusal::notRegular) {
            // A FIFO, device or socket under the PDF's name is never opened:
            // said once, in the words of every other reader.
            zkc::logNotRegularFileOnce(path);
            return zkc::makeError(zkc::notRegularFileMessage(path));
        }
        return zkc::makeError(zkc::String("Could not read the PDF file: ") + path);
    }
    auto pages = zkt::platform::pdfPageCount(data->bytes(), data->length());
    if (!pages) {
        return zkc::makeError(zkc::String("Could not open the PDF document: ") + path);
    }
    _pageCount = *pages;
    return nullptr;
}

std::shared_ptr<SyncDatabase> DisplayablePDF::syncDatabase()
{
    std::lock_guard<std::mutex> lock(_syncMutex);
    if (!_syncRead) {
        _syncRead = true;
        _syncDatabase = SyncTexDatabase::openForOutput(_path, _syncBuildFolder, &_syncProblem);
    }
    return _syncDatabase;
}

bool DisplayablePDF::syncDatabaseReadsFile()
{
    // Held while another thread reads the file.
    std::unique_lock<std::mutex> lock(_syncMutex, std::try_to_lock);
    return !lock.owns_lock() || !_syncRead;
}

SyncReadProblem DisplayablePDF::syncDatabaseProblem()
{
    std::lock_guard<std::mutex> lock(_syncMutex);
    return _syncProblem;
}

} // namespace qd
