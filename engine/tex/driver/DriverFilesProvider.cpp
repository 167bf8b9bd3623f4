#include "engine/tex/driver/DriverFilesProvider.h"

#include "core/base/File.h"
#include "core/base/Resources.h"
#include "engine/files/RawFilesystemProxyProvider.h"

namespace zkt {

DriverFilesProvider::DriverFilesProvider(const zkc::String &folder)
    : _folderPath(folder.stdString()), _folder(RawFilesystemProxyProvider::create(zkc::Path::fromString(folder)))
{
    while (_folderPath.size() > 1 && _folderPath.back() == '/')
        _folderPath.pop_back();
}

bool DriverFilesProvider::mayHave(const zkc::Path &path)
{
    std::string name = path.representation().stdString();
    if (name.compare(0, 2, "./") == 0)
        name.erase(0, 2);
    return _listings.mayExist(_folderPath + "/" + name);
}

zkc::String DriverFilesProvider::driverFolder(const zkc::String &fallback)
{
    zkc::String resources = zkc::resourcePath();
    if (!resources.isEmpty()) {
        zkc::String folder(resources.stdString() + "/tex");
        if (zkc::isDirectoryAtPath(folder))
            return folder;
    }
    if (!fallback.isEmpty() && zkc::isDirectoryAtPath(fallback))
        return fallback;
    return zkc::String();
}

std::shared_ptr<DriverFilesProvider> DriverFilesProvider::fromResources()
{
    zkc::String folder = driverFolder();
    return folder.isEmpty() ? nullptr : std::make_shared<DriverFilesProvider>(folder);
}

bool DriverFilesProvider::isPlainName(const zkc::Path &path) const
{
    if (path.isAbsolute())
        return false;
    std::string text = path.representation().stdString();
    if (text.compare(0, 2, "./") == 0)
        text.erase(0, 2);
    return !text.empty() && text.find('/') == std::string::npos && text != "." && text != ".." &&
           text.find('\0') == std::string::npos;
}

ProxyReadFileResult DriverFilesProvider::openFileForReading(const zkc::Path &path)
{
    if (!isPlainName(path) || !mayHave(path))
        return {};
    return _folder->openFileForReading(path);
}

std::shared_ptr<FSProxyMetadata> DriverFilesProvider::metadataForPath(const zkc::Path &path)
{
    if (!isPlainName(path) || !mayHave(path))
        return nullptr;
    return _folder->metadataForPath(path);
}

std::shared_ptr<ProxyCallbackFileProvider>
DriverFilesProvider::providerForRestorationId(const ProxyCallbackFileRestorationId &id)
{
    return _folder->providerForRestorationId(id);
}

std::shared_ptr<zkc::BaseObservable<>> DriverFilesProvider::pathUpdateObservable(const zkc::Path &path)
{
    if (!isPlainName(path))
        return nullptr;
    return _folder->pathUpdateObservable(path);
}

} // namespace zkt
