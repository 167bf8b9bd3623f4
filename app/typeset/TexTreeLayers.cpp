#include "app/typeset/TexTreeLayers.h"

#include "app/core/Utilities.h"
#include "app/typeset/TexliveDistribution.h"
#include "engine/files/RawFilesystemProxyProvider.h"

#include <map>

#include <mutex>
#include <sys/stat.h>

namespace qd {

namespace {

const char *const kTreesFolder = "/.marqel-tex-trees/";

bool isFolder(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::shared_ptr<zkt::TexMFCacheStateSet> scan(const std::vector<std::string> &trees)
{
    zkt::TexMFCacheManager manager;
    manager.reset();
    manager.setSearchPaths(zkt::texTreeSearchPaths(trees));
    return manager.currentStateSet();
}

} // namespace

TexTreeFolderProvider::TexTreeFolderProvider(const zkc::String &name, std::shared_ptr<zkt::TexMFCacheStateSet> tree,
                                             std::shared_ptr<zkt::IFileSystemProxyProvider> disk)
    : _folder(zkc::Path::fromString(zkc::String(kTreesFolder) + name)),
      _prefix(std::string(kTreesFolder) + name.stdString() + "/"),
      _tree(zkt::TexMFProxyProvider::make(disk ? std::move(disk) : zkt::RawFilesystemProxyProvider::create(zkc::Path()),
                                          std::move(tree)))
{}

std::optional<zkc::Path> TexTreeFolderProvider::_name(const zkc::Path &path) const
{
    std::string text = path.representation().stdString();
    if (text.compare(0, _prefix.size(), _prefix) != 0) {
        return std::nullopt;
    }
    size_t slash = text.rfind('/');
    std::string name = text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return zkc::Path::fromString(zkc::String(name));
}

bool TexTreeFolderProvider::hasFile(const zkc::String &name) const
{
    return _tree->mappedPath(zkc::Path::fromString(name)).second;
}

zkt::ProxyReadFileResult TexTreeFolderProvider::openFileForReading(const zkc::Path &path)
{
    auto name = _name(path);
    return name ? _tree->openFileForReading(*name) : zkt::ProxyReadFileResult();
}

std::shared_ptr<zkt::FSProxyMetadata> TexTreeFolderProvider::metadataForPath(const zkc::Path &path)
{
    auto name = _name(path);
    return name ? _tree->metadataForPath(*name) : nullptr;
}

std::shared_ptr<zkt::ProxyCallbackFileProvider>
TexTreeFolderProvider::providerForRestorationId(const zkt::ProxyCallbackFileRestorationId &id)
{
    auto name = _name(zkc::Path::fromString(id.path));
    if (!name) {
        return nullptr;
    }
    zkt::ProxyCallbackFileRestorationId copy = id;
    copy.path = name->representation();
    return _tree->providerForRestorationId(copy);
}

std::shared_ptr<zkc::BaseObservable<>> TexTreeFolderProvider::pathUpdateObservable(const zkc::Path &path)
{
    auto name = _name(path);
    auto [mapped, found] = name ? _tree->mappedPath(*name) : std::pair<zkc::Path, bool>();
    return found ? _tree->pathUpdateObservable(mapped) : nullptr;
}

std::shared_ptr<TexTreeFolderProvider> userTexTreeProvider(std::shared_ptr<zkt::IFileSystemProxyProvider> disk,
                                                           const GrantedPaths &granted)
{
    std::string home = zkt::texmfHomeTree();
    // Not even looked at outside every grant.
    if (home.empty() || !granted.isGranted(zkc::String(home)) || !isFolder(home)) {
        return nullptr;
    }
    return std::make_shared<TexTreeFolderProvider>(zkc::String("home"), scan({home}), std::move(disk));
}

namespace {

std::vector<std::string> installedTrees(const std::vector<std::string> &trees, const GrantedPaths &granted)
{
    std::vector<std::string> installed;
    for (const auto &tree : trees) {
        std::string folder = tree.compare(0, 2, "!!") == 0 ? tree.substr(2) : tree;
        if (!folder.empty() && granted.isGranted(zkc::String(folder)) && isFolder(folder)) {
            installed.push_back(tree);
        }
    }
    return installed;
}

} // namespace

std::shared_ptr<TexTreeFolderProvider> distributionTexTreeProvider(const std::vector<std::string> &trees,
                                                                   std::shared_ptr<zkt::IFileSystemProxyProvider> disk,
                                                                   const GrantedPaths &granted)
{
    auto installed = installedTrees(trees, granted);
    if (installed.empty()) {
        return nullptr;
    }
    return std::make_shared<TexTreeFolderProvider>(zkc::String("distribution"), scan(installed), std::move(disk));
}

std::vector<std::string> activeDistributionTexTrees()
{
    // The trees the active distribution's kpsewhich names, wherever it is
    // installed (/usr, /usr/local/texlive/YEAR, another prefix); the user's
    // own tree is searched before the pack, on its own. Without one found
    // (in folder-access mode none is looked for), the system's usual trees,
    // which that mode then leaves out as no grant holds them.
    auto distribution = isSandboxed() ? nullptr : TexliveDistributionManager::shared()->activeDistribution();
    if (!distribution || distribution->texTrees().empty()) {
        return zkt::distributionTexTrees();
    }
    const std::string home = zkt::texmfHomeTree();
    std::vector<std::string> trees;
    for (const auto &tree : distribution->texTrees()) {
        std::string text = tree.stdString();
        std::string folder = text.compare(0, 2, "!!") == 0 ? text.substr(2) : text;
        if (folder != home) {
            trees.push_back(text);
        }
    }
    return trees;
}

std::shared_ptr<TexTreeFolderProvider> distributionTexTreeProvider(std::shared_ptr<zkt::IFileSystemProxyProvider> disk,
                                                                   const GrantedPaths &granted)
{
    // Scanned once per set of trees (their file-name databases): a change
    // of the active distribution scans its trees.
    static std::mutex mutex;
    static auto *scanned = new std::map<std::vector<std::string>, std::shared_ptr<zkt::TexMFCacheStateSet>>();
    auto installed = installedTrees(activeDistributionTexTrees(), granted);
    if (installed.empty()) {
        return nullptr;
    }
    std::shared_ptr<zkt::TexMFCacheStateSet> trees;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = scanned->find(installed);
        if (found == scanned->end()) {
            found = scanned->emplace(installed, scan(installed)).first;
        }
        trees = found->second;
    }
    return trees ? std::make_shared<TexTreeFolderProvider>(zkc::String("distribution"), trees, std::move(disk))
                 : nullptr;
}

} // namespace qd
