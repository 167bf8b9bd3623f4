#include "engine/tex/driver/FileIdManager.h"

namespace zkt {

std::shared_ptr<FileIdManager> FileIdManager::shared()
{
    static std::shared_ptr<FileIdManager> manager = std::make_shared<FileIdManager>();
    return manager;
}

int32_t FileIdManager::idForPath(const zkc::String &name)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _ids.find(name);
    if (found != _ids.end())
        return found->second;
    auto id = static_cast<int32_t>(_ids.size() + 1);
    _ids.emplace(name, id);
    return id;
}

zkc::String FileIdManager::pathForId(int32_t id)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &[name, registered] : _ids) {
        if (registered == id)
            return name;
    }
    return zkc::String();
}

} // namespace zkt
