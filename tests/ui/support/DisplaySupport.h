#pragma once

// What the tests on a real (virtual) display share besides the environment:
// the system's python3 and the test scripts.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>

#include "ui/support/UiEnvironment.h"

namespace uitest {

// The system's python3 (with its pyatspi and PIL), else the first on the path.
inline QString systemPython()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3");
}

// A script of tests/ui/scripts.
inline QString script(const char *name)
{
    return QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/") + QLatin1String(name);
}

} // namespace uitest
