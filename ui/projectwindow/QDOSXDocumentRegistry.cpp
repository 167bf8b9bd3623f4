#include "ui/projectwindow/QDOSXDocumentRegistry.h"

namespace {
std::function<QDOSXDocumentRegistry *()> &installed()
{
    static std::function<QDOSXDocumentRegistry *()> registry;
    return registry;
}
} // namespace

QDOSXDocumentRegistry *QDOSXDocumentRegistry::shared()
{
    return installed() ? installed()() : nullptr;
}

void QDOSXDocumentRegistry::install(std::function<QDOSXDocumentRegistry *()> registry)
{
    installed() = std::move(registry);
}
