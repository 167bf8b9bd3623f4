#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/base/File.h"
#include "core/base/Log.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/PdfDocumentPool.h"

namespace zkt {
namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/zk-pool-test-XXXXXX";
        folder = ::mkdtemp(name);
        path = folder + "/three.pdf";
        auto context = std::make_shared<CoreGraphicsOutputContext>();
        ASSERT_EQ(context->init(std::make_shared<OutputFontManager>(), zkc::String(path), "", "", ""), nullptr);
        context->begin(true);
        for (int i = 0; i < 3; i++) {
            context->beginPage(zkc::Size(100 + i, 100));
            context->endPage(zkc::Colour(1, 1, 1, 1), OutputContext::PageRevision());
        }
        context->end();
        ASSERT_EQ(context->result(), nullptr);
    }
    void TearDown() override { zkc::removeItemAtPath(zkc::String(folder)); }
    std::string folder, path;
};

TEST_F(PoolTest, AWrapperOpenedForPageZeroJoinsThePoolWhenReturned)
{
    PdfDocumentWrapperProxy proxy{zkc::String(path)};
    auto first = proxy.takeWrapper(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->numberOfPages(), 3);
    EXPECT_EQ(proxy.pooledWrappers(), 0u);
    proxy.returnWrapper(first);
    EXPECT_EQ(proxy.takeWrapper(0), first);
}

TEST_F(PoolTest, APageIsTakenFromACopyThatHasNotLookedItUp)
{
    PdfDocumentWrapperProxy proxy{zkc::String(path)};
    auto a = proxy.takeWrapper(0);
    auto b = proxy.takeWrapper(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->page(1), nullptr);
    EXPECT_NE(a->page(2), nullptr);
    EXPECT_NE(b->page(1), nullptr);
    EXPECT_EQ(b->page(7), nullptr);
    proxy.returnWrapper(a);
    proxy.returnWrapper(b);
    // Pool [a, b]: a has pages 1 and 2, b page 1 (and 7).
    auto forTwo = proxy.takeWrapper(2);
    EXPECT_EQ(forTwo, b);
    proxy.returnWrapper(forTwo);
    // Pool [a, b]: both have page 1, so the last one.
    auto forOne = proxy.takeWrapper(1);
    EXPECT_EQ(forOne, b);
    proxy.returnWrapper(forOne);
    EXPECT_EQ(proxy.takeWrapper(3), a);
}

TEST_F(PoolTest, TwoThreadsGetTwoCopies)
{
    PdfDocumentWrapperProxy proxy{zkc::String(path)};
    std::shared_ptr<PdfDocumentWrapper> one, two;
    std::thread a([&] { one = proxy.takeWrapper(0); });
    std::thread b([&] { two = proxy.takeWrapper(0); });
    a.join();
    b.join();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    proxy.returnWrapper(one);
    proxy.returnWrapper(two);
    EXPECT_EQ(proxy.pooledWrappers(), 2u);
}

TEST_F(PoolTest, AFileThatHasGoneGivesNoWrapper)
{
    PdfDocumentWrapperProxy proxy{zkc::String(folder + "/gone.pdf")};
    EXPECT_EQ(proxy.takeWrapper(0), nullptr);
    EXPECT_EQ(proxy.pooledWrappers(), 0u);
}

} // namespace
} // namespace zkt
