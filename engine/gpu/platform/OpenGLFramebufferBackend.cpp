#include "engine/gpu/platform/OpenGLFramebufferBackend.h"

#define GL_GLEXT_PROTOTYPES 1
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

#include "core/base/Log.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUTexture.h"

namespace zkt {

namespace {

const char *vertexSource = R"(#version 330 core
layout(location = 0) in vec2 sourcePosition;
layout(location = 1) in vec2 destinationPosition;
layout(location = 2) in float proportion;
layout(location = 3) in vec4 tint;
uniform vec2 offset;
uniform vec2 scale;
out vec2 vSource;
out float vTintStrength;
out vec4 vTintColour;
void main()
{
    gl_Position = vec4(destinationPosition * scale + offset, 0.0, 1.0);
    vSource = sourcePosition;
    vTintStrength = proportion;
    vTintColour = tint;
}
)";

// The common colour rule: the texture holds premultiplied colour; t = 0
// shows its own colour, t = 1 the tint with the texture's alpha as coverage.
const char *coreSource = R"(#version 330 core
in vec2 vSource;
in float vTintStrength;
in vec4 vTintColour;
uniform sampler2D textureImage;
uniform float fac;
uniform vec3 foreground;
uniform vec3 background;
out vec4 fragmentColour;
vec4 coreColour()
{
    vec4 c = texture(textureImage, vSource);
    float t = vTintStrength;
    vec3 rgb = c.rgb;
    if (c.a != 0.0)
        rgb = rgb / c.a * (1.0 - t);
    vec4 tintColour = vTintColour * t;
    tintColour.a *= c.a;
    return vec4(rgb, c.a * (1.0 - t)) + tintColour;
}
)";

// Untinted and ungraded draws show the texture as it is.
const char *plainSource = R"(
void main() { fragmentColour = texture(textureImage, vSource); }
)";

const char *normalSource = R"(
void main() { fragmentColour = coreColour(); }
)";

const char *darkSource = R"(
void main()
{
    vec4 c = coreColour();
    vec4 target = vec4(background * c.rgb + foreground * (vec3(1.0) - c.rgb), c.a);
    vec3 axis = vec3(fac);
    float d = length(dot(c.rgb, axis) * axis - c.rgb);
    float s = max(0.4 - d, 0.0) / 0.4;
    fragmentColour = target * s + c * (1.0 - s);
}
)";

GLuint compile(GLenum kind, const std::string &source, std::string &failure)
{
    GLuint shader = glCreateShader(kind);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {0};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        failure = std::string("Shader compilation failed: \n") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

struct Program {
    GLuint program = 0;
    GLint offset = -1, scale = -1, textureImage = -1, fac = -1, foreground = -1, background = -1;
};

bool link(Program &p, const std::string &fragmentBody, std::string &failure)
{
    GLuint v = compile(GL_VERTEX_SHADER, vertexSource, failure);
    if (!v)
        return false;
    GLuint f = compile(GL_FRAGMENT_SHADER, std::string(coreSource) + fragmentBody, failure);
    if (!f) {
        glDeleteShader(v);
        return false;
    }
    p.program = glCreateProgram();
    glAttachShader(p.program, v);
    glAttachShader(p.program, f);
    glLinkProgram(p.program);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {0};
        glGetProgramInfoLog(p.program, sizeof log - 1, nullptr, log);
        failure = std::string("Shader linking failed: ") + log;
        return false;
    }
    p.offset = glGetUniformLocation(p.program, "offset");
    p.scale = glGetUniformLocation(p.program, "scale");
    p.textureImage = glGetUniformLocation(p.program, "textureImage");
    p.fac = glGetUniformLocation(p.program, "fac");
    p.foreground = glGetUniformLocation(p.program, "foreground");
    p.background = glGetUniformLocation(p.program, "background");
    return true;
}

} // namespace

struct OpenGLFramebufferBackend::State {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    Program light, dark, plain;
    // Bilinear sampling, and texel-for-pixel sampling.
    GLuint linearSampler = 0, nearestSampler = 0;
    GLuint sampleFramebuffer = 0, sampleColour = 0;
    GLuint resolveFramebuffer = 0, resolveColour = 0;
    GLuint vertexArray = 0;
    struct Buffers {
        std::weak_ptr<IGPUBuffer> owner;
        GLuint vertices = 0, indices = 0;
        uint64_t serial = 0;
    };
    std::map<const IGPUBuffer *, Buffers> buffers;
    struct Texture {
        std::weak_ptr<GPURasterisable> owner;
        GLuint name = 0;
        int64_t bytes = 0;
    };
    std::map<const GPURasterisable *, Texture> textures;
};

OpenGLFramebufferBackend::OpenGLFramebufferBackend() : _state(std::make_unique<State>()) {}

std::pair<std::shared_ptr<OpenGLFramebufferBackend>, std::string> OpenGLFramebufferBackend::create(uint64_t width,
                                                                                                  uint64_t height)
{
    auto made = std::make_shared<OpenGLFramebufferBackend>();
    std::string failure = made->setUp();
    if (!failure.empty())
        return {nullptr, failure};
    if (!made->setDrawableSize(width, height))
        return {nullptr, "the framebuffer cannot be made"};
    return {made, ""};
}

std::string OpenGLFramebufferBackend::setUp()
{
    State &s = *_state;
    // A display without a window system first (headless machines), then the
    // default one.
    const char *extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, &major, &minor)) {
        s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, &major, &minor)) {
            s.display = EGL_NO_DISPLAY;
            return "no EGL display";
        }
    }
    if (!eglBindAPI(EGL_OPENGL_API))
        return "EGL cannot bind OpenGL";
    EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(s.display, configAttributes, &config, 1, &configs) || configs < 1)
        config = nullptr; // EGL_KHR_no_config_context
    EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (s.context == EGL_NO_CONTEXT)
        return "no OpenGL 3.3 core context";
    if (!eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context))
        return "the OpenGL context cannot be made current without a surface";
    if (const GLubyte *name = glGetString(GL_RENDERER))
        _renderer = reinterpret_cast<const char *>(name);
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    _maxTextureSize = maxSide > 0 ? uint64_t(maxSide) : 4096;
    // Textures larger than the device takes are made at lower scales.
    auto device = std::dynamic_pointer_cast<GPUDeviceBackend>(IGPUDeviceBackend::shared());
    if (device) {
        device->limitTextureSize(_maxTextureSize);
        _accountant = device->owningAccountant();
    }
    std::string failure;
    if (!link(s.light, normalSource, failure) || !link(s.dark, darkSource, failure)
        || !link(s.plain, plainSource, failure))
        return failure;
    glGenVertexArrays(1, &s.vertexArray);
    glGenSamplers(1, &s.linearSampler);
    glGenSamplers(1, &s.nearestSampler);
    for (GLuint sampler : {s.linearSampler, s.nearestSampler}) {
        GLint filter = sampler == s.nearestSampler ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return "";
}

OpenGLFramebufferBackend::~OpenGLFramebufferBackend()
{
    State &s = *_state;
    if (s.display == EGL_NO_DISPLAY)
        return;
    if (s.context != EGL_NO_CONTEXT && eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context)) {
        for (auto &[key, b] : s.buffers) {
            glDeleteBuffers(1, &b.vertices);
            glDeleteBuffers(1, &b.indices);
        }
        for (auto &[key, t] : s.textures) {
            glDeleteTextures(1, &t.name);
            if (_accountant)
                _accountant->addUsage(-t.bytes, IGPUAccountant::texture);
        }
        if (s.vertexArray)
            glDeleteVertexArrays(1, &s.vertexArray);
        glDeleteFramebuffers(1, &s.sampleFramebuffer);
        glDeleteFramebuffers(1, &s.resolveFramebuffer);
        glDeleteRenderbuffers(1, &s.sampleColour);
        glDeleteRenderbuffers(1, &s.resolveColour);
        if (s.light.program)
            glDeleteProgram(s.light.program);
        if (s.dark.program)
            glDeleteProgram(s.dark.program);
        if (s.plain.program)
            glDeleteProgram(s.plain.program);
        glDeleteSamplers(1, &s.linearSampler);
        glDeleteSamplers(1, &s.nearestSampler);
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (s.context != EGL_NO_CONTEXT)
        eglDestroyContext(s.display, s.context);
    // The display stays initialised: other back ends of the process share it.
}

bool OpenGLFramebufferBackend::setDrawableSize(uint64_t width, uint64_t height)
{
    State &s = *_state;
    if (width == 0 || height == 0 || width > _maxTextureSize || height > _maxTextureSize || width > 32767
        || height > 32767)
        return false;
    if (width == _width && height == _height && s.sampleFramebuffer)
        return true;
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    if (!s.sampleFramebuffer) {
        glGenFramebuffers(1, &s.sampleFramebuffer);
        glGenFramebuffers(1, &s.resolveFramebuffer);
        glGenRenderbuffers(1, &s.sampleColour);
        glGenRenderbuffers(1, &s.resolveColour);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, s.sampleColour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, GLsizei(width), GLsizei(height));
    glBindFramebuffer(GL_FRAMEBUFFER, s.sampleFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.sampleColour);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindRenderbuffer(GL_RENDERBUFFER, s.resolveColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
    glBindFramebuffer(GL_FRAMEBUFFER, s.resolveFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.resolveColour);
    ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!ok)
        return false;
    _width = width;
    _height = height;
    _pixels.assign(size_t(width) * size_t(height) * 4, 0);
    _pixelsRead = false;
    return true;
}

void OpenGLFramebufferBackend::releaseDeadObjects()
{
    State &s = *_state;
    for (auto it = s.buffers.begin(); it != s.buffers.end();) {
        if (it->second.owner.expired()) {
            glDeleteBuffers(1, &it->second.vertices);
            glDeleteBuffers(1, &it->second.indices);
            it = s.buffers.erase(it);
        } else
            ++it;
    }
    for (auto it = s.textures.begin(); it != s.textures.end();) {
        if (it->second.owner.expired()) {
            glDeleteTextures(1, &it->second.name);
            if (_accountant)
                _accountant->addUsage(-it->second.bytes, IGPUAccountant::texture);
            it = s.textures.erase(it);
        } else
            ++it;
    }
}

void OpenGLFramebufferBackend::render(const GPUFrame &frame)
{
    State &s = *_state;
    if (s.context == EGL_NO_CONTEXT || !s.sampleFramebuffer)
        return;
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    releaseDeadObjects();
    _pipelineSwitches = 0;
    // Frames whose quads all lie on whole pixels go straight into the
    // single-sampled framebuffer: four samples would change none of their
    // pixels, and cost four times the memory traffic and a resolve.
    bool multisampled = frame.antialiased;
    glBindFramebuffer(GL_FRAMEBUFFER, multisampled ? s.sampleFramebuffer : s.resolveFramebuffer);
    glViewport(0, 0, GLsizei(_width), GLsizei(_height));
    glDisable(GL_SCISSOR_TEST);
    glClearColor(float(std::clamp(frame.clearColour.red(), 0.0, 1.0)),
                 float(std::clamp(frame.clearColour.green(), 0.0, 1.0)),
                 float(std::clamp(frame.clearColour.blue(), 0.0, 1.0)), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    bool blending = true;
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glEnable(GL_SCISSOR_TEST);
    glBindVertexArray(s.vertexArray);
    glActiveTexture(GL_TEXTURE0);
    for (const GPUFramePage &page : frame.pages) {
        if (page.drawCommands.empty() || !page.buffer)
            continue;
        // The page's buffer, uploaded when it is new or has changed.
        auto &b = s.buffers[page.buffer.get()];
        auto owner = b.owner.lock();
        auto *host = dynamic_cast<HostBuffer *>(page.buffer.get());
        uint64_t serial = host ? host->contentSerial() : 0;
        bool fresh = owner != page.buffer;
        if (fresh) {
            if (!b.vertices) {
                glGenBuffers(1, &b.vertices);
                glGenBuffers(1, &b.indices);
            }
            b.owner = page.buffer;
        }
        glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
        if (fresh || serial != b.serial || !host) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(page.buffer->vertexCount() * sizeof(VertexData)),
                         page.buffer->vertices(), GL_STATIC_DRAW);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(page.buffer->indexCount() * sizeof(uint32_t)),
                         page.buffer->indices(), GL_STATIC_DRAW);
            b.serial = serial;
        }
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(8));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(16));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void *>(20));
        // The frame is drawn upside down in GL's terms (see the uniforms
        // below), so that GL's first row is the picture's top one and the
        // scissor counts rows from the top as the frame does.
        glScissor(GLint(page.scissorX), GLint(page.scissorY), GLsizei(page.scissorWidth),
                  GLsizei(page.scissorHeight));
        const Uniforms &u = page.uniforms;
        uint64_t indexCount = page.buffer->indexCount();
        const Program *current = nullptr;
        for (const GPUDrawCommand &command : page.drawCommands) {
            if (!command.rasterisable || !command.rasterisable->pixels()
                || command.firstIndex + command.indexCount > indexCount)
                continue;
            const Program *wanted = command.darkGrading ? &s.dark : command.untinted ? &s.plain : &s.light;
            if (wanted != current) {
                current = wanted;
                _pipelineSwitches++;
                glUseProgram(current->program);
                glUniform2f(current->offset, u.ox, -u.oy);
                glUniform2f(current->scale, u.sx, -u.sy);
                glUniform1i(current->textureImage, 0);
                glUniform1f(current->fac, u.fac);
                glUniform3f(current->foreground, u.pfcr, u.pfcg, u.pfcb);
                glUniform3f(current->background, u.pbcr, u.pbcg, u.pbcb);
            }
            auto &t = s.textures[command.rasterisable.get()];
            if (t.owner.lock() != command.rasterisable) {
                if (!t.name)
                    glGenTextures(1, &t.name);
                else if (_accountant)
                    _accountant->addUsage(-t.bytes, IGPUAccountant::texture);
                t.owner = command.rasterisable;
                glBindTexture(GL_TEXTURE_2D, t.name);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(command.rasterisable->width()),
                             GLsizei(command.rasterisable->height()), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                             command.rasterisable->pixels());
                t.bytes = int64_t(command.rasterisable->width() * command.rasterisable->height() * 4);
                if (_accountant)
                    _accountant->addUsage(t.bytes, IGPUAccountant::texture);
            } else
                glBindTexture(GL_TEXTURE_2D, t.name);
            // A texel per pixel samples the same colours either way; the
            // nearest texel is much the cheaper on a processor's rasteriser.
            glBindSampler(0, command.texelPerPixel ? s.nearestSampler : s.linearSampler);
            if (command.opaque == blending) {
                blending = !command.opaque;
                if (blending)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
            }
            glDrawElements(GL_TRIANGLES, GLsizei(command.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void *>(command.firstIndex * sizeof(uint32_t)));
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glBindSampler(0, 0);
    if (multisampled) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.sampleFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.resolveFramebuffer);
        glBlitFramebuffer(0, 0, GLint(_width), GLint(_height), 0, 0, GLint(_width), GLint(_height),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    _pixelsRead = false;
}

const std::vector<uint8_t> &OpenGLFramebufferBackend::pixels()
{
    State &s = *_state;
    if (!_pixelsRead && s.resolveFramebuffer) {
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.resolveFramebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // The frame was drawn upside down, so GL's rows, which run from the
        // bottom, come out top row first.
        glReadPixels(0, 0, GLsizei(_width), GLsizei(_height), GL_BGRA, GL_UNSIGNED_BYTE, _pixels.data());
        _pixelsRead = true;
    }
    return _pixels;
}

} // namespace zkt
