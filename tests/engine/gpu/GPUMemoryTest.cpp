#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine/gpu/GPUAccountant.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUTexture.h"
#include "engine/gpu/TexRasterisable.h"
#include "core/queue/Queue.h"
#include "engine/gpu/GPUSupport.h"

using namespace zkt;
using zkt::testing::eventually;
using zkt::testing::TestRasterisable;

TEST(GPUAccountantTest, BudgetCountsReservationsButTotalsDoNot)
{
    auto a = GPUAccountant::create();
    EXPECT_FALSE(a->canAllocate(1)); // no budget yet
    EXPECT_TRUE(a->canAllocate(0));
    a->setBudget(1000);
    a->addUsage(400, IGPUAccountant::vertex);
    a->addUsage(200, IGPUAccountant::texture);
    a->addPending(300, IGPUAccountant::texture);
    EXPECT_EQ(a->totalUsage(), 600);
    EXPECT_TRUE(a->canAllocate(100));
    EXPECT_FALSE(a->canAllocate(101));
    // Amounts near the top of the unsigned range do not wrap round.
    EXPECT_FALSE(a->canAllocate(UINT64_MAX - 10));
    a->addUsage(-400, IGPUAccountant::vertex);
    EXPECT_EQ(a->usage(IGPUAccountant::vertex), 0);
    // The client side is the same object.
    auto client = a->client();
    client->addPending(-300, IGPUAccountant::texture);
    EXPECT_EQ(a->pending(IGPUAccountant::texture), 0);
}

TEST(GPUAccountantTest, ReportSaysWhenTheBudgetIsExceeded)
{
    auto a = GPUAccountant::create();
    a->setBudget(1000);
    a->addUsage(1000, IGPUAccountant::index);
    std::string report = a->usageReport().stdString();
    EXPECT_NE(report.find("GPU memory usage 100% (1000 / 1000)"), std::string::npos) << report;
    EXPECT_EQ(report.find("Memory budget exceeded"), std::string::npos);
    a->addUsage(500, IGPUAccountant::texture);
    report = a->usageReport().stdString();
    EXPECT_NE(report.find("150%"), std::string::npos);
    EXPECT_NE(report.find("  Texture: 500 + 0"), std::string::npos);
    EXPECT_NE(report.find("  Memory budget exceeded"), std::string::npos);
}

TEST(GPUBufferTest, GrowsInStepsAndKeepsItsContents)
{
    auto device = GPUDeviceBackend::create();
    auto &accountant = *device->owningAccountant();
    {
        auto made = device->createBuffer();
        auto &buffer = static_cast<HostBuffer &>(*made);
        EXPECT_EQ(buffer.vertexCount(), 0u);
        EXPECT_GE(buffer.vertexCapacity(), 4096u);
        uint64_t capacity = buffer.vertexCapacity();
        EXPECT_EQ(accountant.usage(IGPUAccountant::vertex), int64_t(capacity * 24));
        buffer.allocate(0, 0);
        EXPECT_EQ(buffer.vertexCount(), 0u);
        buffer.allocate(3, 6);
        buffer.vertices()[2].destinationX = 7;
        buffer.indices()[5] = 9;
        uint64_t serial = buffer.contentSerial();
        // More than the room left grows by whole steps in one call.
        buffer.allocate(capacity + 1000, 0);
        EXPECT_EQ(buffer.vertexCapacity() % HostBuffer::growthStep, 0u);
        EXPECT_GE(buffer.vertexCapacity(), capacity + 1003);
        EXPECT_EQ(buffer.vertices()[2].destinationX, 7);
        EXPECT_EQ(buffer.indices()[5], 9u);
        EXPECT_EQ(accountant.usage(IGPUAccountant::vertex), int64_t(buffer.vertexCapacity() * 24));
        buffer.commit();
        EXPECT_NE(buffer.contentSerial(), serial);
        buffer.clear();
        EXPECT_EQ(buffer.vertexCount(), 0u);
        EXPECT_EQ(buffer.indexCount(), 0u);
    }
    // The storage went back to the pool and out of the count.
    EXPECT_EQ(accountant.totalUsage(), 0);
    EXPECT_LE(HostBuffer::idlePoolCores(), HostBuffer::poolCapacity);
}

TEST(GPUTextureTest, PixelsMoveIntoTheTextureWithTheirCount)
{
    auto device = GPUDeviceBackend::create();
    auto &accountant = *device->owningAccountant();
    auto buffer = device->getTextureBuffer(100, 100);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 40000);
    buffer->contents()[0] = 10;
    auto texture = device->createRasterisable(buffer);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixels()[0], 10);
    EXPECT_EQ(buffer->contents(), nullptr);
    EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 40000);
    buffer.reset();
    EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 40000);
    texture.reset();
    EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 0);
    // Sizes no texture can have.
    EXPECT_FALSE(device->getTextureBuffer(0, 10));
    EXPECT_FALSE(device->getTextureBuffer(1u << 20, 1u << 20));
}

class ClaimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = GPUDeviceBackend::create();
        device->owningAccountant()->setBudget(uint64_t(1) << 30);
    }
    std::shared_ptr<GPUDeviceBackend> device;
};

TEST_F(ClaimTest, ReusesATextureWithinAFifthOfADecadeAndAsksForBetterOnes)
{
    auto item = std::make_shared<TestRasterisable>();
    auto claim = ClaimObject::claim(item, device);
    EXPECT_FALSE(claim->textureAtScale(2.5, nullptr)); // nothing yet
    claim->waitUntilIdle();
    auto at25 = claim->textureAtScale(2.5, nullptr);
    ASSERT_TRUE(at25);
    EXPECT_EQ(at25->width(), 25u);
    // 2 is within 0.2 decades of 2.5: the same texture, nothing asked for.
    EXPECT_EQ(claim->textureAtScale(2, nullptr), at25);
    EXPECT_FALSE(claim->requestInFlight());
    EXPECT_EQ(item->dumps.load(), 1);
    // 4 is not: the 2.5 texture at once, and one at 4 later.
    EXPECT_EQ(claim->textureAtScale(4, nullptr), at25);
    claim->waitUntilIdle();
    auto at4 = claim->textureAtScale(4, nullptr);
    EXPECT_EQ(at4->width(), 40u);
    EXPECT_EQ(item->dumps.load(), 2);
    // A second claim on the same item shares the texture.
    auto other = ClaimObject::claim(item, device);
    EXPECT_EQ(other->textureAtScale(4, nullptr), at4);
    // The largest double asks for whatever is held.
    EXPECT_EQ(claim->textureAtScale(DBL_MAX, nullptr), at4);
    // Scales that are no scales are taken as 1.
    EXPECT_NO_THROW(claim->textureAtScale(std::nan(""), nullptr));
    claim->waitUntilIdle();
}

TEST_F(ClaimTest, RequestsArrivingDuringARasterisationCollapseIntoOne)
{
    // Another item holds the shared rasterisation queue, so the claim's
    // request waits in flight without holding the claim.
    auto blocker = std::make_shared<TestRasterisable>();
    auto blockerClaim = ClaimObject::claim(blocker, device);
    blocker->hold();
    blockerClaim->textureAtScale(1, nullptr);
    blocker->waitForStarts(1);
    auto item = std::make_shared<TestRasterisable>();
    auto claim = ClaimObject::claim(item, device);
    claim->textureAtScale(1, nullptr);
    EXPECT_TRUE(claim->requestInFlight());
    std::atomic<int> called{0};
    for (double s : {3.0, 4.0, 5.0})
        claim->textureAtScale(s, [&] { called++; });
    blocker->release();
    ASSERT_TRUE(eventually([&] { return item->dumps.load() == 2 && !claim->requestInFlight(); }));
    EXPECT_TRUE(eventually([&] { return std::fabs(claim->heldScale() - 5) < 1e-9; }));
    // The callbacks of the collapsed requests run once the follow-up is done.
    EXPECT_TRUE(eventually([&] { return called.load() == 3; }));
    EXPECT_EQ(item->dumps.load(), 2);
    blockerClaim->waitUntilIdle();
}

TEST_F(ClaimTest, WithoutMemoryNothingIsMadeButSmallTexturesNeedNoRoom)
{
    device->owningAccountant()->setBudget(0);
    auto trivial = ClaimObject::claim(TrivialRasterisable::shared(), device);
    trivial->textureAtScale(1, nullptr);
    trivial->waitUntilIdle();
    EXPECT_TRUE(trivial->textureAtScale(1, nullptr));
    // 10 x 10 pixels fit in 4096 bytes whatever the budget; the item is
    // drawn at that lower scale rather than not at all.
    auto item = std::make_shared<TestRasterisable>(10);
    auto claim = ClaimObject::claim(item, device);
    claim->textureAtScale(8, nullptr);
    claim->waitUntilIdle();
    auto texture = claim->textureAtScale(DBL_MAX, nullptr);
    ASSERT_TRUE(texture);
    EXPECT_LE(texture->width() * texture->height() * 4, 4096u);
    // Nothing at all fits: no texture, no crash.
    auto huge = std::make_shared<TestRasterisable>(1e6);
    auto hugeClaim = ClaimObject::claim(huge, device);
    EXPECT_FALSE(hugeClaim->textureAtScale(1, nullptr));
    hugeClaim->waitUntilIdle();
    EXPECT_EQ(device->owningAccountant()->pending(IGPUAccountant::texture), 0);
}

TEST_F(ClaimTest, TexturesLargerThanTheDeviceTakesAreMadeSmaller)
{
    device->setMaxTextureSize(64);
    auto item = std::make_shared<TestRasterisable>(100);
    auto claim = ClaimObject::claim(item, device);
    claim->textureAtScale(2, nullptr);
    claim->waitUntilIdle();
    auto texture = claim->textureAtScale(2, nullptr);
    ASSERT_TRUE(texture);
    EXPECT_LE(texture->width(), 64u);
    EXPECT_GE(texture->width(), 32u);
}

TEST_F(ClaimTest, UnclaimedTexturesGoAfterTheirDelayOrAtOnceWhenShort)
{
    double delay = TexRasterisable::Cache::releaseDelay();
    TexRasterisable::Cache::setReleaseDelay(0.2);
    auto item = std::make_shared<TestRasterisable>();
    auto &accountant = *device->owningAccountant();
    {
        auto claim = ClaimObject::claim(item, device);
        claim->textureAtScale(3, nullptr);
        claim->waitUntilIdle();
        EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 30 * 30 * 4);
    }
    // Claimed again within the delay: kept.
    auto again = ClaimObject::claim(item, device);
    EXPECT_TRUE(again->textureAtScale(3, nullptr));
    EXPECT_EQ(item->dumps.load(), 1);
    again.reset();
    EXPECT_TRUE(eventually([&] { return accountant.usage(IGPUAccountant::texture) == 0; }));
    // A shortage frees unclaimed textures at once.
    TexRasterisable::Cache::setReleaseDelay(3600);
    {
        auto claim = ClaimObject::claim(item, device);
        claim->textureAtScale(3, nullptr);
        claim->waitUntilIdle();
    }
    // (The finished rasterisation task lets go of the claim on its own
    // thread.)
    ASSERT_TRUE(eventually([&] {
        auto entries = item->cache()->entries();
        return !entries.empty() && entries[0].claims == 0;
    }));
    EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 30 * 30 * 4);
    TexRasterisable::Cache::freeAllUnclaimedTextures();
    EXPECT_EQ(accountant.usage(IGPUAccountant::texture), 0);
    TexRasterisable::Cache::setReleaseDelay(delay);
}

TEST_F(ClaimTest, AStoredTextureNeverTakesTheEntryOfAnotherClaim)
{
    auto item = std::make_shared<TestRasterisable>();
    auto first = ClaimObject::claim(item, device);
    first->textureAtScale(1, nullptr);
    first->waitUntilIdle();
    auto one = first->textureAtScale(1, nullptr);
    auto second = ClaimObject::claim(item, device);
    second->textureAtScale(8, nullptr);
    second->waitUntilIdle();
    ASSERT_EQ(second->textureAtScale(8, nullptr)->width(), 80u);
    // The first claim's texture is still its own.
    EXPECT_EQ(first->textureAtScale(1, nullptr), one);
    auto entries = item->cache()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].claims, 1u);
    EXPECT_EQ(entries[1].claims, 1u);
}

TEST(DeviceBackendTest, TicksStopWhenTheirFunctionSaysSoOrALaterChainTakesOver)
{
    auto device = GPUDeviceBackend::create();
    auto queue = zkc::Queue::createSerialQueue();
    std::atomic<int> first{0}, second{0};
    device->startTicking(
        [&](double elapsed) {
            EXPECT_DOUBLE_EQ(elapsed, 1.0 / 60.0);
            first++;
            return true;
        },
        queue);
    ASSERT_TRUE(eventually([&] { return first.load() >= 2; }));
    device->startTicking(
        [&](double) {
            second++;
            return second.load() < 3;
        },
        queue);
    ASSERT_TRUE(eventually([&] { return second.load() == 3; }));
    int stopped = first.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(first.load(), stopped + 1);
    EXPECT_EQ(second.load(), 3);
}
