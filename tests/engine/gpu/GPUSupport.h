#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/gpu/TexRasterisable.h"

namespace zkt::testing {

// An item whose texture is `unit` pixels square per unit of scale, filled
// with one colour; it counts its rasterisations and can be held at the start
// of one until released.
class TestRasterisable final : public TexRasterisable {
public:
    explicit TestRasterisable(double unit = 10, bool pictorial = false) : _unit(unit), _pictorial(pictorial) {}

    std::pair<uint64_t, uint64_t> pixelSize(double scale) const override
    {
        uint64_t side = uint64_t(_unit * scale);
        return {side, side};
    }
    bool dumpTexture(uint64_t width, uint64_t height, uint8_t *pixels) override
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _started++;
            _startedChanged.notify_all();
            _gateChanged.wait(lock, [this] { return !_held; });
        }
        std::memset(pixels, 200, size_t(width) * size_t(height) * 4);
        dumps++;
        return true;
    }
    zkc::Rect textureRect(uint64_t) const override { return zkc::Rect(0, 0, 1, 1); }
    zkc::Rect placementRect(uint64_t) const override { return zkc::Rect(0, 0, _unit, _unit); }
    bool isPictorial() const override { return _pictorial; }

    void hold()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held = false;
        _gateChanged.notify_all();
    }
    // Waits until `count` rasterisations have begun.
    void waitForStarts(int count)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _startedChanged.wait(lock, [&] { return _started >= count; });
    }

    std::atomic<int> dumps{0};

private:
    double _unit;
    bool _pictorial;
    std::mutex _mutex;
    std::condition_variable _gateChanged, _startedChanged;
    bool _held = false;
    int _started = 0;
};

// Polls `condition` for up to five seconds.
template <typename F>
bool eventually(F condition)
{
    for (int i = 0; i < 500; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace zkt::testing
