#include "engine/bibliography/BibtexResult.h"

namespace zkt {

std::string BibtexResult::logText() const {
    if (!_job || !_searchPaths) return {};
    auto contents = _searchPaths->contentsOfFile(_job->folder(), _job->logName());
    if (!contents || contents->empty()) return {};
    return std::string(contents->begin(), contents->end());
}

}  // namespace zkt
