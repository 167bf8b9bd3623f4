#pragma once

// Checks that views use to choose between older and newer metrics. The
// desktop here always takes the newer ones and is never a test release.

namespace qd {

inline bool isMacOS11OrLater()
{
    return true;
}

inline bool isMacOSBeta()
{
    return false;
}

} // namespace qd
