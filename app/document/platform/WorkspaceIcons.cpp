#include "app/document/platform/WorkspaceIcons.h"

#include <mutex>

namespace qd::platform {

namespace {

std::mutex &workspaceIconMutex()
{
    static std::mutex *mutex = new std::mutex();
    return *mutex;
}

WorkspaceFileIconProvider &workspaceIconProvider()
{
    static auto *provider = new WorkspaceFileIconProvider();
    return *provider;
}

} // namespace

void setWorkspaceFileIconProvider(WorkspaceFileIconProvider provider)
{
    std::lock_guard<std::mutex> lock(workspaceIconMutex());
    workspaceIconProvider() = std::move(provider);
}

std::shared_ptr<Image> workspaceIconForFile(const zkc::String &path)
{
    WorkspaceFileIconProvider provider;
    {
        std::lock_guard<std::mutex> lock(workspaceIconMutex());
        provider = workspaceIconProvider();
    }
    return provider ? provider(path) : nullptr;
}

} // namespace qd::platform
