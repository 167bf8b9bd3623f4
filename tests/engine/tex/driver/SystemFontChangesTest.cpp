// System fonts read through the engine's file system are read again once the
// files served to the engine change.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/observe/Observable.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/fonts/NativeTypesetFont.h"
#include "engine/fonts/TypesetFontManager.h"
#include "engine/output/OutputFontManager.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/ZKTex.h"
#include "tests/support/MissingOracle.h"

namespace zkt::test {
namespace {

// Files from a table that may be replaced as a whole, announcing it as the
// bundle pack files do.
class ChangingProvider : public IFileSystemProxyProvider {
public:
    ChangingProvider()
    {
        std::shared_ptr<zkc::BaseError<>> error;
        changes = zkc::BaseObservable<>::create(error);
    }
    ProxyReadFileResult openFileForReading(const zkc::Path &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = files.find(key(path));
        if (found == files.end())
            return {};
        auto data = std::make_shared<zkc::Data>(found->second.data(), found->second.size());
        return {ProxyDataFile::make(data), ProxyReadFileResult::mayCache};
    }
    std::shared_ptr<ProxyWriteFile> openFileForWriting(const zkc::Path &, bool) override { return nullptr; }
    std::shared_ptr<FSProxyMetadata> metadataForPath(const zkc::Path &path) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = files.find(key(path));
        if (found == files.end())
            return nullptr;
        auto metadata = std::make_shared<FSProxyMetadata>();
        metadata->size = found->second.size();
        return metadata;
    }
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() override { return changes; }
    // Names as the search paths give them: in the folder ".".
    static std::string key(const zkc::Path &path)
    {
        std::string name = path.representation().stdString();
        return name.compare(0, 2, "./") == 0 ? name.substr(2) : name;
    }
    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &) override { return nullptr; }
    void replace(const std::string &name, const std::string &bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            files[name] = bytes;
        }
        changes->notifyObservers();
    }

    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::shared_ptr<zkc::BaseObservable<>> changes;
};

template <typename Condition>
bool eventually(Condition condition)
{
    for (int k = 0; k < 500; k++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

TEST(SystemFontChanges, FontsAreReadAgainAfterTheFilesChange)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in)
        ZK_MISSING_ORACLE() << "fonts-dejavu-core is needed";
    std::stringstream bytes;
    bytes << in.rdbuf();

    auto provider = std::make_shared<ChangingProvider>();
    provider->files["f.ttf"] = bytes.str();
    auto proxy = FileSystemProxy::create();
    proxy->init({provider});
    std::vector<zkc::Path> folders = {zkc::Path::fromString(zkc::String("."))};
    auto searchPaths = std::make_shared<SearchPaths>(proxy, folders, folders, folders);
    ZKTexConfig config;
    config.fileAccessSet = std::make_shared<FileAccessSet>(searchPaths, nullptr);
    config.unicodeMode = true;
    auto [tex, error] = ZKTex::make(config);
    ASSERT_FALSE(error);
    auto outputFonts = config.fileAccessSet->outputFontManager();
    auto native = outputFonts->nativeFontManager();
    ASSERT_TRUE(native);
    auto table = tex->core().ensureTypesetFontManager();
    table->setNativeFontManager(native, true);

    TypesetFontIdentifier identifier(zkc::String("[f.ttf]"), 10 * 65536);
    auto entry = table->entryForIdentifier(identifier);
    ASSERT_TRUE(entry.font);
    OutputFontId drawn(OutputFontId::native, BackendFontIdentifier("f.ttf", "f.ttf", 10, 0));
    ASSERT_TRUE(outputFonts->outputFontForIdentifier(drawn));

    // Until the change is announced, every cache keeps the font.
    {
        std::lock_guard<std::mutex> lock(provider->mutex);
        provider->files["f.ttf"] = "no longer a font";
    }
    EXPECT_TRUE(table->entryForIdentifier(identifier).font);
    provider->replace("f.ttf", "no longer a font");
    EXPECT_TRUE(eventually([&] { return !table->entryForIdentifier(identifier).font; }));
    EXPECT_TRUE(eventually([&] { return !outputFonts->outputFontForIdentifier(drawn); }));
    // The font a running job holds stays usable.
    EXPECT_GT(entry.font->metricsForWord({'a', 'b'})[0], 0);

    provider->replace("f.ttf", bytes.str());
    EXPECT_TRUE(eventually([&] { return bool(table->entryForIdentifier(identifier).font); }));
}

} // namespace zkt::test
