// Reads a file of collaboration frames through the connector's receive loop,
// N times (default 5), and prints the best time in seconds with the numbers
// of messages and commits decoded:
//   frames-read FILE [N]
// The file is read through a pipe fed by a thread, so the time covers the
// loop's reads, framing and message decoding, not the disk.
#include "collab/net/Connector.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class PipeConnector : public qdc::Connector {
public:
    explicit PipeConnector(int descriptor) : descriptor(descriptor) {}
    bool isOpen() override { return open.load(); }
    bool clientHandShake() override { return true; }
    bool performHandshakeStep() override { return true; }
    void invokeCallback(std::function<void()> callback) override { callback(); }
    ssize_t write(const void *, size_t) override { return -1; }
    ssize_t read(void *buffer, size_t capacity) override { return ::read(descriptor, buffer, capacity); }
    void closeSocket() override { open = false; }

private:
    int descriptor;
    std::atomic<bool> open{true};
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: frames-read FILE [N]\n");
        return 2;
    }
    auto data = zkc::readDataFromPath(zkc::String(argv[1]));
    if (!data) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    double best = 1e30;
    unsigned long long messages = 0, commits = 0;
    for (int r = 0; r < runs; ++r) {
        int ends[2];
        if (::pipe(ends) != 0)
            return 1;
        std::thread feeder([&] {
            const uint8_t *bytes = data->bytes();
            size_t left = data->length();
            while (left > 0) {
                ssize_t n = ::write(ends[1], bytes, std::min<size_t>(left, 65536));
                if (n <= 0)
                    break;
                bytes += n;
                left -= static_cast<size_t>(n);
            }
            ::close(ends[1]);
        });
        messages = commits = 0;
        PipeConnector connector(ends[0]);
        auto start = std::chrono::steady_clock::now();
        connector.listen([&](const qdc::Message &message) {
            ++messages;
            commits += message._commits.size();
        });
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        feeder.join();
        ::close(ends[0]);
        best = std::min(best, seconds);
    }
    std::printf("%.6f %llu %llu\n", best, messages, commits);
    return 0;
}
