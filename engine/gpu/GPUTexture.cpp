#include "engine/gpu/GPUTexture.h"

#include <new>

#include "engine/gpu/GPUAccountant.h"

namespace zkt {

std::shared_ptr<PixelTextureBuffer> PixelTextureBuffer::create(std::shared_ptr<IGPUAccountant> accountant,
                                                               uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16))
        return nullptr;
    std::vector<uint8_t> pixels;
    try {
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return std::make_shared<PixelTextureBuffer>(std::move(accountant), width, height, std::move(pixels));
}

PixelTextureBuffer::PixelTextureBuffer(std::shared_ptr<IGPUAccountant> accountant, uint64_t width, uint64_t height,
                                       std::vector<uint8_t> pixels)
    : _accountant(std::move(accountant)), _width(width), _height(height), _pixels(std::move(pixels))
{
    _accountedBytes = int64_t(_pixels.size());
    if (_accountant)
        _accountant->addUsage(_accountedBytes, IGPUAccountant::texture);
}

PixelTextureBuffer::~PixelTextureBuffer()
{
    if (_accountant)
        _accountant->addUsage(-_accountedBytes, IGPUAccountant::texture);
}

std::shared_ptr<GPURasterisable> PixelTextureBuffer::makeRasterisable()
{
    if (_pixels.empty())
        return nullptr;
    auto made = std::make_shared<PixelRasterisable>(_accountant, _width, _height, std::move(_pixels));
    _pixels = {};
    if (_accountant)
        _accountant->addUsage(-_accountedBytes, IGPUAccountant::texture);
    _accountedBytes = 0;
    return made;
}

PixelRasterisable::PixelRasterisable(std::shared_ptr<IGPUAccountant> accountant, uint64_t width, uint64_t height,
                                     std::vector<uint8_t> pixels)
    : _accountant(std::move(accountant)), _width(width), _height(height), _pixels(std::move(pixels))
{
    _accountedBytes = int64_t(_pixels.size());
    if (_accountant)
        _accountant->addUsage(_accountedBytes, IGPUAccountant::texture);
}

PixelRasterisable::~PixelRasterisable()
{
    if (_accountant)
        _accountant->addUsage(-_accountedBytes, IGPUAccountant::texture);
}

} // namespace zkt
