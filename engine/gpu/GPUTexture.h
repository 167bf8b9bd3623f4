#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zkt {

class IGPUAccountant;

// Where a rasteriser writes the pixels of one texture: width x height
// pixels, rows from the top, width * 4 bytes apart, each a native-endian
// 32-bit word with alpha in the high byte and colour premultiplied by alpha
// (the layout cairo and pixman draw into, and the device reads as BGRA).
class IGPUTextureBuffer {
public:
    virtual uint8_t *contents() = 0;
    virtual uint64_t width() const = 0;
    virtual uint64_t height() const = 0;

protected:
    ~IGPUTextureBuffer() = default;
};

// The texture of a rasterised item, as frames name it.
class GPURasterisable {
public:
    virtual ~GPURasterisable() = default;
    virtual uint64_t width() const = 0;
    virtual uint64_t height() const = 0;
    // The pixels, laid out as the texture buffer's; null when there are none.
    virtual const uint8_t *pixels() const = 0;
};

// A texture buffer in the process's memory, counted by the accountant as
// texture memory while it holds its pixels.
class PixelTextureBuffer final : public IGPUTextureBuffer {
public:
    // Empty when the pixels cannot be had.
    static std::shared_ptr<PixelTextureBuffer> create(std::shared_ptr<IGPUAccountant> accountant, uint64_t width,
                                                      uint64_t height);
    ~PixelTextureBuffer();

    uint8_t *contents() override { return _pixels.empty() ? nullptr : _pixels.data(); }
    uint64_t width() const override { return _width; }
    uint64_t height() const override { return _height; }

    // The texture over these pixels, which move into it (the buffer is empty
    // afterwards, and its count goes with them).
    std::shared_ptr<GPURasterisable> makeRasterisable();

    PixelTextureBuffer(std::shared_ptr<IGPUAccountant> accountant, uint64_t width, uint64_t height,
                       std::vector<uint8_t> pixels);

private:
    std::shared_ptr<IGPUAccountant> _accountant;
    uint64_t _width, _height;
    std::vector<uint8_t> _pixels;
    int64_t _accountedBytes = 0;
};

class PixelRasterisable final : public GPURasterisable {
public:
    PixelRasterisable(std::shared_ptr<IGPUAccountant> accountant, uint64_t width, uint64_t height,
                      std::vector<uint8_t> pixels);
    ~PixelRasterisable() override;
    uint64_t width() const override { return _width; }
    uint64_t height() const override { return _height; }
    const uint8_t *pixels() const override { return _pixels.empty() ? nullptr : _pixels.data(); }

private:
    std::shared_ptr<IGPUAccountant> _accountant;
    uint64_t _width, _height;
    std::vector<uint8_t> _pixels;
    int64_t _accountedBytes = 0;
};

} // namespace zkt
