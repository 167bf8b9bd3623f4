#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zkc {

// The last `capacity` bytes pushed, oldest first: the storage grows to the
// capacity, then each push overwrites the oldest byte.
class SlidingBuffer {
public:
    explicit SlidingBuffer(uint64_t capacity) : capacity(capacity) { bytes.reserve(capacity); }

    void push(uint8_t byte)
    {
        if (capacity == 0) {
            return;
        }
        if (bytes.size() < capacity) {
            bytes.push_back(byte);
            return;
        }
        bytes[start] = byte;
        start = (start + 1) % capacity;
    }
    size_t size() const { return bytes.size(); }
    // Logical byte i, 0 being the oldest.
    uint8_t operator[](size_t i) const { return bytes[(start + i) % capacity]; }

private:
    uint64_t start = 0;
    uint64_t capacity;
    std::vector<uint8_t> bytes;
};

} // namespace zkc
