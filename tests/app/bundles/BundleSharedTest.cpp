// The process-wide bundle objects over the build's resources: the shipped
// bundle list and the bundles' index files the build writes from Debian's
// TeX packages, the settings' choices, and the manager made once per process.

#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"
#include "app/core/Settings.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MissingOracle.h"

#include "core/base/File.h"
#include "core/blob/BlobDB.h"
#include "core/json/JSONObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

using namespace qd;

namespace {

std::shared_ptr<zkc::JSONObject> chosenJSON(const std::vector<std::string> &identifiers)
{
    auto array = std::make_shared<zkc::JSONArray>();
    for (const auto &identifier : identifiers)
        array->array.push_back(std::make_shared<zkc::JSONString>(zkc::String(identifier)));
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary[zkc::String("chosen_bundle_ids")] = array;
    return dictionary;
}

std::set<std::string> chosenIn(const std::shared_ptr<zkc::JSONObject> &json)
{
    std::set<std::string> chosen;
    if (!json || json->type() != zkc::JSONTypeDictionary)
        return chosen;
    auto &members = static_cast<zkc::JSONDictionary &>(*json).dictionary;
    auto found = members.find(zkc::String("chosen_bundle_ids"));
    if (found == members.end() || found->second->type() != zkc::JSONTypeArray)
        return chosen;
    for (const auto &element : static_cast<zkc::JSONArray &>(*found->second).array)
        chosen.insert(static_cast<zkc::JSONString &>(*element).string.stdString());
    return chosen;
}

} // namespace

// The shipped list: "base" is the pack's own index and is required; every
// other bundle's index file is where a server would find it, under the SHA-1
// of its bytes, and what a bundle needs is in the list.
TEST(BundleShared, TheShippedListNamesThePackAndTheBundlesIndexFiles)
{
    (void)qd::testing::resourcePathSet;
    const BundleList &list = BundleList::shared();
    if (list.bundles().empty())
        ZK_MISSING_ORACLE() << "the build made no bundle list: it is written from TeX Live's files";
    auto base = list.bundleWithIdentifier(zkc::String("base"));
    ASSERT_TRUE(base);
    EXPECT_FALSE(base->isOptional);
    auto pack = zkc::readDataFromPath(zkc::String(ZK_BINARY_DIR "/share/marqel/packinindex.db"));
    ASSERT_TRUE(pack);
    EXPECT_EQ(base->hash.stdString(), zkc::blobHashForData(pack));
    ASSERT_GT(list.bundles().size(), 1u);
    for (const auto &bundle : list.bundles()) {
        SCOPED_TRACE(bundle->identifier.stdString());
        for (const auto &need : bundle->neededBundleIdentifiers)
            EXPECT_TRUE(list.bundleWithIdentifier(need)) << need.stdString();
        if (bundle == base)
            continue;
        EXPECT_TRUE(bundle->isOptional);
        auto index = zkc::readDataFromPath(zkc::String(ZK_BINARY_DIR "/bundles/") + bundle->hash);
        ASSERT_TRUE(index);
        EXPECT_EQ(zkc::blobHashForData(index), bundle->hash.stdString());
        auto opened = std::make_shared<zkt::BlobbedPackfileIndex>();
        EXPECT_FALSE(opened->init(zkc::Path::fromString(zkc::String(ZK_BINARY_DIR "/bundles/") + bundle->hash)));
    }
}

// The one set of choices reads the settings' "bundle_choices" when it is made
// and writes its JSON form back at every change; the manager made once per
// process keeps its bundles in the support folder and reads the shipped pack.
TEST(BundleShared, ChoicesFollowTheSettingsAndTheManagerReadsThePack)
{
    const BundleList &list = BundleList::shared();
    if (list.bundles().size() < 3)
        ZK_MISSING_ORACLE()
            << "the build's bundle list has fewer than three bundles: it is written from TeX Live's files";
    std::string first = list.bundles()[1]->identifier.stdString();
    std::string second = list.bundles()[2]->identifier.stdString();
    Settings::shared().setBundleChoicesJSON(chosenJSON({first}));
    auto choices = BundleListChoices::current();
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices, BundleListChoices::current());
    EXPECT_TRUE(choices->isBundleChosen(list.bundles()[1]));
    choices->chooseBundle(list.bundles()[2]);
    EXPECT_EQ(chosenIn(Settings::shared().bundleChoicesJSON()), (std::set<std::string>{first, second}));
    choices->unchooseBundle(list.bundles()[2]);
    EXPECT_EQ(chosenIn(Settings::shared().bundleChoicesJSON()), (std::set<std::string>{first}));

    // The manager's folders go into a scratch support folder.
    qd::testing::ScratchFolder scratch;
    const char *before = std::getenv("XDG_DATA_HOME");
    std::string kept = before ? before : "";
    setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    auto manager = BundleManager::shared();
    if (before)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager, BundleManager::shared());
    EXPECT_EQ(manager->bundleList().bundles().size(), list.bundles().size());
    EXPECT_EQ(manager->bundlesFolder().stdString().rfind(scratch.path(), 0), 0u);
    EXPECT_TRUE(zkc::isDirectoryAtPath(manager->bundlesFolder() + zkc::String("/Blobs")));
    auto read = manager->packfile()->openFileForReading(zkt::packfileResourcePath()
                                                            .pathByAppendingComponent(zkc::String("tex"))
                                                            .pathByAppendingComponent(zkc::String("plain.tex")));
    EXPECT_TRUE(read.file) << "plain.tex is not read from the shipped pack";
}
