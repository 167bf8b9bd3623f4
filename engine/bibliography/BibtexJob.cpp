#include "engine/bibliography/BibtexJob.h"

namespace zkt {

std::string BibtexJob::folder() const
{
    std::string path = _path.stdString();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BibtexJob::baseName() const
{
    std::string path = _path.stdString();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BibtexJob::logName() const
{
    // The run writes its log under the base name with ".blg" added, so that is
    // the name read back (a dotted base name keeps its dot).
    return baseName() + ".blg";
}

} // namespace zkt
