#pragma once

#include "app/filesystem/GrantedPaths.h"
#include "core/base/Path.h"
#include "core/text/String.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/TexMFProxyProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qd {

// One installed TeX tree as the built-in engine reads it: the tree's files by
// name, below a folder of their own that no file on disk has
// ("/.marqel-tex-trees/<name>"). Naming that folder in the search paths
// gives the tree its place among the engine's other inputs; "./name" (the
// project's folder) is never answered from it.
class TexTreeFolderProvider : public zkt::IFileSystemProxyProvider {
public:
    // The tree's files are opened through the disk provider given (in
    // folder-access mode the one that keeps to the grants); without one,
    // straight from the disk.
    TexTreeFolderProvider(const zkc::String &name, std::shared_ptr<zkt::TexMFCacheStateSet> tree,
                          std::shared_ptr<zkt::IFileSystemProxyProvider> disk = nullptr);

    // The folder the search paths name for this tree.
    zkc::Path folder() const { return _folder; }
    // Whether the tree has a file of that name.
    bool hasFile(const zkc::String &name) const;

    zkt::ProxyReadFileResult openFileForReading(const zkc::Path &path) override;
    std::shared_ptr<zkt::ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<zkt::FSProxyMetadata> metadataForPath(const zkc::Path &path) override;
    std::shared_ptr<zkt::ProxyCallbackFileProvider>
    providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id) override;
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override;

private:
    // The file name a path below the folder asks for (a font's kind folder,
    // "tfm/cmr10.tfm", is passed over).
    std::optional<zkc::Path> _name(const zkc::Path &path) const;

    zkc::Path _folder;
    std::string _prefix;
    std::shared_ptr<zkt::TexMFProxyProvider> _tree;
};

// In folder-access mode a tree is neither scanned nor read unless a grant
// holds it (the distribution's trees are no location the user granted):
// the trees outside every grant are left out, and the files of the others
// are opened through the given disk provider.

// The user's tree (TEXMFHOME), scanned now: it is small and changes as the
// user installs packages. Null when there is none on disk or it is not
// granted.
std::shared_ptr<TexTreeFolderProvider>
userTexTreeProvider(std::shared_ptr<zkt::IFileSystemProxyProvider> disk = nullptr,
                    const GrantedPaths &granted = GrantedPaths::forThisRun());
// The active distribution's trees, in its search order.
std::vector<std::string> activeDistributionTexTrees();
// The active distribution's trees, scanned once per process (their
// file-name databases) on first use. Null when none is installed (or
// granted).
std::shared_ptr<TexTreeFolderProvider>
distributionTexTreeProvider(std::shared_ptr<zkt::IFileSystemProxyProvider> disk = nullptr,
                            const GrantedPaths &granted = GrantedPaths::forThisRun());
// The given trees as the distribution's, scanned now. Null when none of
// them is a folder (or granted).
std::shared_ptr<TexTreeFolderProvider>
distributionTexTreeProvider(const std::vector<std::string> &trees,
                            std::shared_ptr<zkt::IFileSystemProxyProvider> disk = nullptr,
                            const GrantedPaths &granted = GrantedPaths::forThisRun());

} // namespace qd
