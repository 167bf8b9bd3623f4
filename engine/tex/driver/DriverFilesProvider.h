#pragma once

#include <memory>
#include <string>

#include "core/text/String.h"
#include "engine/files/FolderListings.h"
#include "engine/files/IFileSystemProxyProvider.h"

namespace zkt {

class RawFilesystemProxyProvider;

// The engine's own driver files for LaTeX (colour, graphics, hyperlinks and
// the configuration files that choose them), read by name from the "tex"
// folder of the application's resources. The provider only reads, and only
// plain names in that folder: put before the TeX tree, its files are found
// in place of the distribution's ones of the same names.
class DriverFilesProvider : public IFileSystemProxyProvider {
public:
    explicit DriverFilesProvider(const zkc::String &folder);
    // The provider over the resources' "tex" folder, or null when there is
    // none.
    static std::shared_ptr<DriverFilesProvider> fromResources();
    // The resources' "tex" folder: $MARQEL_RESOURCE_PATH/tex, else the
    // installed resources', else `fallback` when given; empty when none
    // exists.
    static zkc::String driverFolder(const zkc::String &fallback = zkc::String());

    ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<ProxyCallbackFileProvider>
    providerForRestorationId(const ProxyCallbackFileRestorationId &id) override;
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;
    void revalidate() override { _listings.revalidate(); }

private:
    // Only a plain file name (or "./name") is looked up here.
    bool isPlainName(const zkc::Path &path) const;
    // False when the folder's listing shows that it has no such file.
    bool mayHave(const zkc::Path &path);

    std::string _folderPath;
    std::shared_ptr<RawFilesystemProxyProvider> _folder;
    FolderListings _listings;
};

} // namespace zkt
