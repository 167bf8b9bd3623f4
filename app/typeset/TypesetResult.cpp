#include "app/typeset/TypesetResult.h"

#include "app/core/Settings.h"
#include "app/pdf/DisplayablePDF.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"

namespace qd {

std::shared_ptr<TypesetOutput> TypesetOutput::make()
{
    return std::make_shared<TypesetOutput>();
}

zkc::String TypesetOutput::path() const
{
    return _temporaryItem ? _temporaryItem->path() : _path;
}

void TypesetOutput::setPathFromRootFile(const zkc::String &rootFilePath)
{
    if (rootFilePath.isEmpty()) {
        _path = zkc::String();
        return;
    }
    zkc::String base = rootFilePath.stringByDeletingPathExtension();
    _path = base + ".pdf";
    if (!exists()) {
        zkc::String upper = base + ".PDF";
        if (zkc::fileExistsAtPath(upper)) {
            _path = upper;
        }
    }
}

bool TypesetOutput::exists() const
{
    zkc::String where = path();
    return !where.isEmpty() && zkc::fileExistsAtPath(where);
}

bool TypesetOutput::isSameAs(const TypesetOutput &other) const
{
    return path() == other.path() && exists() == other.exists();
}

std::shared_ptr<DisplayablePDF> TypesetOutput::displayableOutput() const
{
    zkc::String where = path();
    if (where.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto document = DisplayablePDF::create(where, false, error);
    if (!document) {
        zkc::error("TypesetOutput::displayableOutput: Could not create DisplayablePDF from path: ", where);
        return nullptr;
    }
    return document;
}

void TypesetResult::init()
{
    _flag = false;
    _output = TypesetOutput::make();
    _log = TypesetLog::make();
    _log->setIssueLevel(Settings::shared().typesetIssueLevel());
}

std::shared_ptr<zkt::TexResult> TypesetResult::texResult() const
{
    return _output ? _output->texResult() : nullptr;
}

void TypesetResult::setTexResult(const std::shared_ptr<zkt::TexResult> &result)
{
    if (_output) {
        _output->setTexResult(result);
    }
}

bool TypesetResult::isEquivalentTo(const TypesetResult &other) const
{
    if (!_output || !other._output || !_output->isSameAs(*other._output)) {
        return false;
    }
    if (!_log || !other._log) {
        return !_log && !other._log;
    }
    return _log->hasSameIssuesAs(*other._log);
}

} // namespace qd
