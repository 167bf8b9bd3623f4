#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

#include "core/base/File.h"

#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUContext.h"
#include "engine/gpu/GPUContextCore.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/gpu/GPUFrame.h"
#include "engine/gpu/GPUTexture.h"
#include "engine/gpu/TexRasterisable.h"
#include "engine/gpu/platform/CPUFramebufferBackend.h"
#include "engine/gpu/platform/OpenGLFramebufferBackend.h"
#include "engine/output/OutputFontManager.h"
#include "support/MissingOracle.h"

using namespace zkt;

namespace {

// OpenGL through EGL, on Mesa's llvmpipe where there is no GPU. Its absence
// is a visible skip, and a failure under CI.
std::shared_ptr<OpenGLFramebufferBackend> openGL()
{
    auto [gl, failure] = OpenGLFramebufferBackend::create(64, 64);
    if (!gl && std::getenv("CI") && std::string(std::getenv("CI")) == "true")
        ADD_FAILURE() << "no OpenGL: " << failure;
    return gl;
}

// The pixel (x, y) of a framebuffer as red, green, blue (alpha is 1).
std::array<int, 3> pixelAt(OffscreenFramebufferBackend &fb, int x, int y)
{
    const auto &p = fb.pixels();
    size_t at = (size_t(y) * size_t(fb.drawableSize().width) + size_t(x)) * 4;
    return {p[at + 2], p[at + 1], p[at]};
}

// A page of three rules side by side, each its own quad in the colour given.
std::shared_ptr<GPUDrawablePage> rulesPage(const std::shared_ptr<GPUContextCore> &core,
                                           const std::vector<zkc::Colour> &colours)
{
    auto context = GPUContext::create(core);
    context->begin(true);
    context->beginPage(zkc::Size(64, 64));
    for (size_t i = 0; i < colours.size(); i++) {
        context->saveState();
        context->concatTransform(Transform::translation(double(i) * 16, 0));
        context->outputRule(zkc::Size(16, 64), colours[i]);
        context->restoreState();
    }
    auto page = context->currentPage();
    context->endPage(zkc::Colour(1, 1, 1, 1), {});
    return page;
}

// The frame of a page filling the 64 x 64 drawable, each of its batches as
// one draw with the grading given.
GPUFrame frameOf(const GPUDrawablePage &page, std::vector<bool> grading, const zkc::Colour &foreground,
                 const zkc::Colour &background)
{
    GPUFrame frame;
    for (int round = 0; round < 2; round++) {
        frame.pages.clear();
        frame.addPage(page, zkc::Rect(0, 0, 64, 64), zkc::Size(64, 64), &frame, nullptr, foreground, background);
        for (auto &[item, claim] : frame.claims)
            claim->waitUntilIdle();
    }
    // Every quad a command of its own, graded as asked.
    GPUFramePage &p = frame.pages.at(0);
    std::vector<GPUDrawCommand> split;
    for (const auto &c : p.drawCommands)
        for (uint64_t i = 0; i < c.indexCount; i += 6)
            split.push_back(GPUDrawCommand{c.rasterisable, false, 6, c.firstIndex + i});
    for (size_t i = 0; i < split.size() && i < grading.size(); i++)
        split[i].darkGrading = grading[i];
    p.drawCommands = split;
    return frame;
}

} // namespace

TEST(OpenGLFramebufferTest, AFrameWithoutPagesIsClearedOpaque)
{
    auto gl = openGL();
    if (!gl)
        ZK_MISSING_ORACLE() << "no OpenGL 3.3 core context through EGL";
    GPUFrame frame;
    frame.clearColour = zkc::Colour(1, 0, 0, 0);
    gl->render(frame);
    EXPECT_EQ(pixelAt(*gl, 10, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(gl->pixels()[3], 255);
}

TEST(OpenGLFramebufferTest, DarkGradingTurnsGreysAndLeavesColours)
{
    auto gl = openGL();
    if (!gl)
        ZK_MISSING_ORACLE() << "no OpenGL 3.3 core context through EGL";
    auto core = GPUContextCore::create(nullptr, nullptr);
    auto page = rulesPage(core, {zkc::Colour(1, 1, 1), zkc::Colour(0, 0, 0), zkc::Colour(1, 0, 0)});
    // The background light, then the three rules dark; foreground white,
    // background black.
    GPUFrame frame = frameOf(*page, {false, true, true, true}, zkc::Colour(1, 1, 1), zkc::Colour(0, 0, 0));
    gl->render(frame);
    EXPECT_EQ(pixelAt(*gl, 8, 32), (std::array<int, 3>{0, 0, 0}));        // white turned black
    EXPECT_EQ(pixelAt(*gl, 24, 32), (std::array<int, 3>{255, 255, 255})); // black turned white
    EXPECT_EQ(pixelAt(*gl, 40, 32), (std::array<int, 3>{255, 0, 0}));     // red left alone
    EXPECT_EQ(pixelAt(*gl, 56, 32), (std::array<int, 3>{255, 255, 255})); // the light background
    // The processor grades alike; a colour 0.2 from the grey axis half-way.
    auto cpu = CPUFramebufferBackend::create(64, 64);
    cpu->render(frame);
    for (int x : {8, 24, 40, 56})
        EXPECT_EQ(pixelAt(*cpu, x, 32), pixelAt(*gl, x, 32)) << x;
    // light, dark (three draws in a row): two switches.
    EXPECT_EQ(gl->pipelineSwitches(), 2u);
    GPUFrame alternating = frameOf(*page, {false, true, false, true}, zkc::Colour(1, 1, 1), zkc::Colour(0, 0, 0));
    gl->render(alternating);
    EXPECT_EQ(gl->pipelineSwitches(), 4u);
}

TEST(OpenGLFramebufferTest, RecordedPagesMatchTheProcessorsDrawing)
{
    auto gl = openGL();
    if (!gl)
        ZK_MISSING_ORACLE() << "no OpenGL 3.3 core context through EGL";
    const char *dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::ifstream(dejaVu).good())
        ZK_MISSING_ORACLE() << "DejaVu Sans is not installed";
    std::string map = "DejaVuSans.ttf\n";
    for (int code = 0; code < 256; code++)
        map += std::to_string(code >= 32 && code < 127 ? code : 0) + "\n";
    auto mapData = std::make_shared<zkc::Data>(map.data(), map.size());
    auto fonts = std::make_shared<OutputFontManager>();
    fonts->setFileLocator(
        [dejaVu](const zkc::String &name) {
            return name == "testfont.k2u"     ? zkc::String("memory")
                   : name == "DejaVuSans.ttf" ? zkc::String(dejaVu)
                                              : zkc::String();
        },
        [mapData](const zkc::String &path) -> std::shared_ptr<zkc::Data> {
            return path == "memory" ? mapData : zkc::readDataFromPath(path);
        });
    auto id =
        fonts->identifierForFont(zkc::String("testfont"), zkc::String(), 10 * 65536, 0, OutputFontId::tex, nullptr);
    auto core = GPUContextCore::create(fonts, nullptr);
    auto context = GPUContext::create(core);
    context->begin(true);
    context->pushTypesetFont(id);
    context->beginPage(zkc::Size(300, 200));
    std::string text = "Sphinx of black quartz, judge my vow.";
    for (int line = 0; line < 12; line++)
        for (size_t i = 0; i < text.size(); i++) {
            uint32_t c = uint8_t(text[i]);
            context->saveState();
            // Positions off the pixel grid, and one line turned.
            context->concatTransform(Transform::translation(10.3 + double(i) * 7.1, 185.7 - line * 15.2));
            if (line == 11)
                context->concatTransform(Transform::rotation(0.1));
            context->outputGlyph(0, c, &c, 1, zkc::Colour(0.1 * line, 0, 0.5));
            context->restoreState();
        }
    context->outputRule(zkc::Size(250.5, 0.4), zkc::Colour(0, 0, 0));
    auto page = context->currentPage();
    context->endPage(zkc::Colour(1, 1, 0.9, 1), {});
    auto cpu = CPUFramebufferBackend::create();
    GPUFrame glFrame, cpuFrame;
    ASSERT_TRUE(drawPageOffscreen(*page, 2, *gl, glFrame));
    ASSERT_TRUE(drawPageOffscreen(*page, 2, *cpu, cpuFrame));
    const auto &a = gl->pixels();
    const auto &b = cpu->pixels();
    ASSERT_EQ(a.size(), b.size());
    size_t differing = 0, ink = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        int greyA = (a[i] + a[i + 1] + a[i + 2]) / 3, greyB = (b[i] + b[i + 1] + b[i + 2]) / 3;
        differing += std::abs(greyA - greyB) > 64;
        ink += greyB < 128;
    }
    size_t pixels = a.size() / 4;
    EXPECT_GT(ink, pixels / 100); // the text is there
    EXPECT_LT(double(differing) / double(pixels), 0.005) << differing << " of " << pixels;
}

TEST(OpenGLFramebufferTest, DeviceTexturesAreCountedWhileTheyLive)
{
    auto device = std::dynamic_pointer_cast<GPUDeviceBackend>(IGPUDeviceBackend::shared());
    ASSERT_TRUE(device);
    int64_t before = device->owningAccountant()->usage(IGPUAccountant::texture);
    {
        auto gl = openGL();
        if (!gl)
            ZK_MISSING_ORACLE() << "no OpenGL 3.3 core context through EGL";
        EXPECT_GE(gl->maxTextureSize(), 1024u);
        EXPECT_LE(device->maxTextureSize(), gl->maxTextureSize());
        auto core = GPUContextCore::create(nullptr, nullptr);
        auto page = rulesPage(core, {zkc::Colour(0, 0, 1)});
        GPUFrame frame = frameOf(*page, {}, zkc::Colour(0, 0, 0), zkc::Colour(1, 1, 1));
        gl->render(frame);
        EXPECT_EQ(pixelAt(*gl, 8, 8), (std::array<int, 3>{0, 0, 255}));
        // The white pixel: once in memory, once on the device.
        EXPECT_GE(device->owningAccountant()->usage(IGPUAccountant::texture), before + 4);
    }
    EXPECT_LE(device->owningAccountant()->usage(IGPUAccountant::texture), before + 4);
}

namespace {

// A quad over the unit square in a buffer of its own, as a viewer draws a
// page's picture, tinted with `rgba` when asked.
std::shared_ptr<IGPUBuffer> unitQuad(bool tint, uint32_t rgba)
{
    auto buffer = IGPUDeviceBackend::shared()->createBuffer();
    buffer->allocate(4, 6);
    const float corners[4][4] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}};
    for (int i = 0; i < 4; i++) {
        VertexData &v = buffer->vertices()[i];
        v.sourceX = corners[i][0];
        v.sourceY = corners[i][1];
        v.destinationX = corners[i][2];
        v.destinationY = corners[i][3];
        v.proportion = tint ? 1.0f : 0.0f;
        v.r = uint8_t(rgba >> 24);
        v.g = uint8_t(rgba >> 16);
        v.b = uint8_t(rgba >> 8);
        v.a = uint8_t(rgba);
    }
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(indices, indices + 6, buffer->indices());
    buffer->commit();
    return buffer;
}

// A frame page showing `texture` in the rectangle (pixels, top-left origin)
// of a 64 x 64 drawable.
GPUFramePage quadPage(const std::shared_ptr<IGPUBuffer> &buffer, const std::shared_ptr<GPURasterisable> &texture, int x,
                      int y, int w, int h)
{
    GPUFramePage page;
    page.scissorX = uint64_t(x);
    page.scissorY = uint64_t(y);
    page.scissorWidth = uint64_t(w);
    page.scissorHeight = uint64_t(h);
    page.buffer = buffer;
    page.uniforms.ox = float(2.0 * x / 64 - 1);
    page.uniforms.oy = float(2.0 * (64 - y - h) / 64 - 1);
    page.uniforms.sx = float(2.0 * w / 64);
    page.uniforms.sy = float(2.0 * h / 64);
    page.drawCommands.push_back(GPUDrawCommand{texture, false, 6, 0});
    return page;
}

std::shared_ptr<GPURasterisable> pixelTexture(uint64_t width, uint64_t height, const std::vector<uint8_t> &pixels)
{
    auto device = IGPUDeviceBackend::shared();
    auto buffer = device->getTextureBuffer(width, height);
    std::copy(pixels.begin(), pixels.end(), buffer->contents());
    return device->createRasterisable(buffer);
}

} // namespace

// The viewer's frames lie on whole pixels and show opaque pictures a texel
// per pixel; the device draws them with one sample, the nearest texel, no
// blending and the plain program. Each of those must change no pixel: the
// same frame drawn the general way (four samples, bilinear, blended), and by
// the processor, gives the same picture, with the picture's top row on top.
TEST(OpenGLFramebufferTest, FramesOnWholePixelsDrawTheSameWhateverRoadTheyTake)
{
    auto gl = openGL();
    if (!gl)
        ZK_MISSING_ORACLE() << "no OpenGL 3.3 core context through EGL";
    // A 40 x 30 picture of distinct opaque colours (BGRA in memory).
    const int w = 40, h = 30, x = 5, y = 7;
    std::vector<uint8_t> picture(size_t(w * h * 4));
    for (int row = 0; row < h; row++)
        for (int column = 0; column < w; column++) {
            uint8_t *p = &picture[size_t((row * w + column) * 4)];
            p[0] = uint8_t(column * 6);
            p[1] = uint8_t(row * 8);
            p[2] = uint8_t((row * 37 + column * 11) % 256);
            p[3] = 255;
        }
    auto texture = pixelTexture(w, h, picture);
    const uint8_t whitePixel[4] = {255, 255, 255, 255};
    auto white = pixelTexture(1, 1, std::vector<uint8_t>(whitePixel, whitePixel + 4));
    auto plainQuad = unitQuad(false, 0);
    // A translucent blue highlight over part of the picture, after it.
    auto highlight = unitQuad(true, 0x3070ff50);

    auto frameOf = [&](bool cheap) {
        GPUFrame frame;
        frame.clearColour = zkc::Colour(0.55, 0.55, 0.57, 1);
        frame.antialiased = !cheap;
        frame.pages.push_back(quadPage(plainQuad, texture, x, y, w, h));
        frame.pages.push_back(quadPage(highlight, white, 12, 10, 20, 6));
        if (cheap) {
            GPUDrawCommand &c = frame.pages[0].drawCommands[0];
            c.untinted = c.opaque = c.texelPerPixel = true;
        }
        return frame;
    };
    auto cpu = CPUFramebufferBackend::create(64, 64);
    std::vector<std::array<int, 3>> general, cheap, processor;
    gl->render(frameOf(false));
    for (int py = 0; py < 64; py++)
        for (int px = 0; px < 64; px++)
            general.push_back(pixelAt(*gl, px, py));
    gl->render(frameOf(true));
    cpu->render(frameOf(true));
    for (int py = 0; py < 64; py++)
        for (int px = 0; px < 64; px++) {
            cheap.push_back(pixelAt(*gl, px, py));
            processor.push_back(pixelAt(*cpu, px, py));
        }
    int differing = 0, fromProcessor = 0;
    for (size_t i = 0; i < general.size(); i++) {
        for (int c = 0; c < 3; c++) {
            if (std::abs(general[i][size_t(c)] - cheap[i][size_t(c)]) > 1) {
                differing++;
                break;
            }
        }
        for (int c = 0; c < 3; c++) {
            if (std::abs(processor[i][size_t(c)] - cheap[i][size_t(c)]) > 2) {
                fromProcessor++;
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(fromProcessor, 0);
    // The picture's corners where they belong, its top row on top.
    auto texel = [&](int column, int row) {
        const uint8_t *p = &picture[size_t((row * w + column) * 4)];
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(pixelAt(*gl, x, y), texel(0, 0));
    EXPECT_EQ(pixelAt(*gl, x + w - 1, y), texel(w - 1, 0));
    EXPECT_EQ(pixelAt(*gl, x, y + h - 1), texel(0, h - 1));
    EXPECT_EQ(pixelAt(*gl, x + w - 1, y + h - 1), texel(w - 1, h - 1));
    // Outside: the clear colour; the highlight blended, not pasted.
    EXPECT_EQ(pixelAt(*gl, 2, 2), (std::array<int, 3>{140, 140, 145}));
    std::array<int, 3> under = texel(20 - x, 12 - y), over = pixelAt(*gl, 20, 12);
    EXPECT_NE(over, under);
    EXPECT_LT(std::abs(over[0] - (under[0] * (255 - 0x50) + 0x30 * 0x50) / 255), 3);
}
