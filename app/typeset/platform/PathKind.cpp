#include "app/typeset/platform/PathKind.h"

#include <sys/stat.h>

namespace qd {

EPathKind pathKindWithoutFollowingLinks(const zkc::String &path)
{
    if (path.isEmpty())
        return EPathKind::kMissing;
    struct stat status {};
    if (::lstat(path.stdString().c_str(), &status) != 0)
        return EPathKind::kMissing;
    if (S_ISLNK(status.st_mode))
        return EPathKind::kLink;
    if (S_ISDIR(status.st_mode))
        return EPathKind::kFolder;
    if (S_ISREG(status.st_mode))
        return EPathKind::kFile;
    return EPathKind::kOther;
}

} // namespace qd
