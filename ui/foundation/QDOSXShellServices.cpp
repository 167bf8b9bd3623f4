#include "ui/foundation/QDOSXShellServices.h"

namespace {
QDOSXShellServices *&installed()
{
    static QDOSXShellServices *services = nullptr;
    return services;
}
} // namespace

QDOSXShellServices *QDOSXShellServices::shared()
{
    return installed();
}

void QDOSXShellServices::install(QDOSXShellServices *services)
{
    installed() = services;
}
