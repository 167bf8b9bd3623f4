#include <gtest/gtest.h>

#include "core/net/DownloadManager.h"

using namespace zkc;

namespace {

class CountingClient : public DownloadClient {
public:
    std::vector<Download> getDownloads() override { return {}; }
    void downloadsPaused() override {}
    void handleCompletedDownload(const Download &, std::shared_ptr<Data>) override {}
    void downloadFailed(const Download &) override { ++failed; }
    int failed = 0;
};

} // namespace

TEST(DownloadBackoffTest, RetriesAfterOneFiveAndFifteenMinutesFromTheLatestFailure)
{
    CountingClient client;
    Download download("http://h/f");
    Download sameAddress("http://h/f");
    EXPECT_NE(download.identifier, sameAddress.identifier);
    EXPECT_EQ(client.secondsUntilRetry(download, 1000), 0);

    const int64_t expected[] = {60, 300, 900, 900};
    int64_t now = 1000;
    for (int64_t wait : expected) {
        client.recordFailure(download, now);
        EXPECT_EQ(client.secondsUntilRetry(sameAddress, now), wait);
        EXPECT_EQ(client.secondsUntilRetry(download, now + wait - 1), 1);
        EXPECT_EQ(client.secondsUntilRetry(download, now + wait + 100), 0);
        now += wait + 5;
    }
    EXPECT_EQ(client.failed, 4);
    EXPECT_EQ(client.secondsUntilRetry(Download("http://h/other"), now), 0);
    client.clearFailures();
    EXPECT_EQ(client.secondsUntilRetry(download, now), 0);
}
