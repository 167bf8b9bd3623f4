// The bundle manager's issues where the bundles are managed: a bundle server
// on 127.0.0.1 answers a chosen bundle with an index file that is no
// database; the "MarqelTeX Typesetter" tab says so, to the eye and to a
// screen reader, and stops saying it once the bundle is no longer chosen.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

#include "app/bundles/BundleList.h"
#include "app/bundles/BundleManager.h"
#include "core/base/Reader.h"
#include "engine/files/BlobbedPackfile.h"
#include "tests/app/bundles/server/BundleServerSupport.h"
#include "tests/support/MissingOracle.h"
#include "ui/preferences/QDOSXBundleListView.h"
#include "ui/preferences/QDOSXPreferencesBundleManagerTab.h"
#include "ui/support/DisplaySupport.h"
#include "ui/support/UiEnvironment.h"
#include "ui/preferences/QDOSXBundleManagerStatusView.h"

namespace bundleissuesdisplaytest {

TEST(BundleManagerTabDisplay, ABundleTheServerSentBrokenIsNamedWhereTheBundlesAreManaged)
{
    ZK_NEED_DISPLAY();
    bundletest::Folder served, installed;
    const std::string garbage(3000, 'g');
    const std::string hash = bundletest::hashOf(garbage);
    bundletest::writeFile(served / hash, garbage);
    bundletest::BundleServer server(served.path);
    if (server.port <= 0) {
        ZK_MISSING_ORACLE() << "python3 could not start the bundle server";
    }

    const std::string text = std::string(40, 'A') + "\nbroken\nBroken\na broken bundle\n" + hash + "\n1\n1\n\n";
    auto data = std::make_shared<zkc::Data>(text.data(), text.size());
    zkc::DataReader reader;
    reader.init(data);
    qd::BundleList list;
    ASSERT_TRUE(list.parse(reader));
    auto choices = std::make_shared<qd::BundleListChoices>(list);
    auto bundle = list.bundleWithIdentifier(zkc::String("broken"));
    ASSERT_TRUE(bundle);
    choices->chooseBundle(bundle);

    bundletest::FakeConnectivity connectivity;
    auto downloads = zkc::DownloadManager::create(connectivity.hook());
    auto pack = std::make_shared<zkt::BlobbedPackfile>();
    ASSERT_EQ(pack->init(qd::BundleManager::makeBlobStore(zkc::String(installed.path)), nullptr, nullptr,
                         zkt::packfileResourcePath()),
              nullptr);
    auto manager = std::make_shared<qd::BundleManager>();
    const std::string url = server.url();
    ASSERT_EQ(
        manager->init(pack, list, choices, downloads, zkc::String(installed.path), [url] { return zkc::String(url); }),
        nullptr);

    QWidget window;
    auto tab = std::make_unique<QDOSXPreferencesBundleManagerTab>(7, choices, manager);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(tab->view());
    window.resize(700, 650);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel *issues = tab->statusView()->issuesLabel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return issues->isVisible() && issues->text().contains("broken"); }, 60000))
        << "the tab shows no issue: \"" << issues->text().toStdString()
        << "\"; requests: " << bundletest::readFile(served / "requests.txt");
    // One issue a line; a refused answer also counts as a failed download.
    EXPECT_TRUE(issues->text().split(QLatin1Char('\n')).filter(QStringLiteral("Download Refused: ")).size() == 1)
        << issues->text().toStdString();
    EXPECT_TRUE(issues->text().contains(QStringLiteral("its index file is not a database of files")))
        << issues->text().toStdString();
    // Shown where the eye meets it: inside the window, below the state.
    EXPECT_GT(issues->height(), 0);
    EXPECT_GE(issues->mapTo(&window, QPoint(0, 0)).y(),
              tab->statusView()->statusLabel()->mapTo(&window, QPoint(0, 0)).y());
    EXPECT_LE(issues->mapTo(&window, QPoint(0, issues->height())).y(), window.height());

    uitest::AccessibleTree tree = uitest::readAccessibleTree();
    ZK_REQUIRE_ACCESSIBLE_TREE(tree);
    bool heard = false;
    for (const QJsonObject &entry : tree.objects) {
        heard = heard || (entry.value(QStringLiteral("name")).toString() == QStringLiteral("Bundle Manager Issues") &&
                          entry.value(QStringLiteral("description")).toString().contains(QStringLiteral("broken")));
    }
    EXPECT_TRUE(heard) << "a screen reader does not hear the issue";

    // No longer chosen: nothing is wanted, so nothing has failed or is
    // refused, and the manager is up to date.
    choices->unchooseBundle(bundle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !issues->isVisible(); }, 60000)) << issues->text().toStdString();
    EXPECT_EQ(tab->statusView()->statusLabel()->text(), QStringLiteral("Bundle Manager up to date"));
    tab.reset();
    downloads->removeClient(manager);
}

} // namespace bundleissuesdisplaytest
