#include "engine/bibliography/BibtexResult.h"

namespace zkt {

zkc::String BibtexResult::logText() const
{
    if (!_job || !_searchPaths)
        return {};
    auto contents = _searchPaths->contentsOfFile(_job->folder(), _job->logName());
    if (!contents || contents->empty())
        return {};
    zkc::String text;
    if (text.loadDataToUTF8Storage(contents->data(), contents->size()))
        return text;
    std::u32string codepoints(contents->begin(), contents->end());
    text.loadDataToUTF32Storage(codepoints.data(), codepoints.size());
    return text;
}

} // namespace zkt
