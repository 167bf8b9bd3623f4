#pragma once

// What the tests on a real (virtual) display share: the skip when there is
// no display (a failure in CI), the system's python3 and the test scripts.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>

#include "ui/support/UiEnvironment.h"

#define ZK_NEED_DISPLAY()                                                       \
    if (!qEnvironmentVariableIsEmpty("ZK_UI_NO_DISPLAY")) {                     \
        if (uitest::inCI()) {                                                   \
            FAIL() << "no virtual display (Xvfb) in CI";                        \
        }                                                                       \
        GTEST_SKIP() << "no virtual display (Xvfb)";                            \
    }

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
