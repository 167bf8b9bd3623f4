#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/gpu/GPUFrame.h"

namespace zkt {

class IGPUAccountant;
class IGPUBuffer;

// Draws frames with OpenGL 3.3 core through EGL into an offscreen
// framebuffer, with four-sample anti-aliasing for frames that need it (a
// surfaceless display when there is no window system, as on Mesa's
// llvmpipe), and reads the pixels back. Page buffers and textures are uploaded at their first draw (buffers
// again after each change) and released when their owners have gone.
// Everything happens on the thread that made the back end, whose context it
// keeps current.
class OpenGLFramebufferBackend final : public OffscreenFramebufferBackend {
public:
    // Empty, with the reason, when no OpenGL 3.3 core context can be had.
    static std::pair<std::shared_ptr<OpenGLFramebufferBackend>, std::string> create(uint64_t width = 1,
                                                                                    uint64_t height = 1);
    ~OpenGLFramebufferBackend() override;

    void render(const GPUFrame &frame) override;
    zkc::Size drawableSize() override { return zkc::Size(double(_width), double(_height)); }
    bool setDrawableSize(uint64_t width, uint64_t height) override;
    const std::vector<uint8_t> &pixels() override;

    // The renderer string of the context ("llvmpipe ..." on Mesa).
    const std::string &renderer() const { return _renderer; }
    uint64_t maxTextureSize() const { return _maxTextureSize; }
    // Switches every pipeline state change (light or dark) the last frame
    // made; for tests.
    uint64_t pipelineSwitches() const { return _pipelineSwitches; }

    struct State;
    OpenGLFramebufferBackend();

private:
    std::string setUp();
    void releaseDeadObjects();

    std::unique_ptr<State> _state;
    uint64_t _width = 0, _height = 0;
    std::vector<uint8_t> _pixels;
    bool _pixelsRead = false;
    std::string _renderer;
    uint64_t _maxTextureSize = 0;
    uint64_t _pipelineSwitches = 0;
    std::shared_ptr<IGPUAccountant> _accountant;
};

} // namespace zkt
