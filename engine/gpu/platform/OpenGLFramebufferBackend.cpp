#include "engine/gpu/platform/OpenGLFramebufferBackend.h"

#define GL_GLEXT_PROTOTYPES 1
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

#include "core/base/Log.h"
#include "engine/gpu/GPUBuffer.h"
#include "engine/gpu/GPUDeviceBackend.h"
#include "engine/gpu/GPUTexture.h"

namespace zkt {

namespace {
// EGL and OpenGL are opened when the first backend is set up, not when the
// program starts: the engine's runs draw with the processor unless asked
// otherwise, and would carry the two libraries and their dispatch tables
// for nothing. The functions are those this file calls.
#define ZK_EGL_FUNCTIONS(X)                                                                                            \
    X(eglBindAPI)                                                                                                      \
    X(eglChooseConfig)                                                                                                 \
    X(eglCreateContext)                                                                                                \
    X(eglDestroyContext)                                                                                               \
    X(eglGetDisplay)                                                                                                   \
    X(eglGetProcAddress)                                                                                               \
    X(eglInitialize)                                                                                                   \
    X(eglMakeCurrent)                                                                                                  \
    X(eglQueryString)
#define ZK_GL_FUNCTIONS(X)                                                                                             \
    X(glActiveTexture)                                                                                                 \
    X(glAttachShader)                                                                                                  \
    X(glBindBuffer)                                                                                                    \
    X(glBindFramebuffer)                                                                                               \
    X(glBindRenderbuffer)                                                                                              \
    X(glBindSampler)                                                                                                   \
    X(glBindTexture)                                                                                                   \
    X(glBindVertexArray)                                                                                               \
    X(glBlendFuncSeparate)                                                                                             \
    X(glBlitFramebuffer)                                                                                               \
    X(glBufferData)                                                                                                    \
    X(glCheckFramebufferStatus)                                                                                        \
    X(glClear)                                                                                                         \
    X(glClearColor)                                                                                                    \
    X(glCompileShader)                                                                                                 \
    X(glCreateProgram)                                                                                                 \
    X(glCreateShader)                                                                                                  \
    X(glDeleteBuffers)                                                                                                 \
    X(glDeleteFramebuffers)                                                                                            \
    X(glDeleteProgram)                                                                                                 \
    X(glDeleteRenderbuffers)                                                                                           \
    X(glDeleteSamplers)                                                                                                \
    X(glDeleteShader)                                                                                                  \
    X(glDeleteTextures)                                                                                                \
    X(glDeleteVertexArrays)                                                                                            \
    X(glDisable)                                                                                                       \
    X(glDrawElements)                                                                                                  \
    X(glEnable)                                                                                                        \
    X(glEnableVertexAttribArray)                                                                                       \
    X(glFramebufferRenderbuffer)                                                                                       \
    X(glGenBuffers)                                                                                                    \
    X(glGenFramebuffers)                                                                                               \
    X(glGenRenderbuffers)                                                                                              \
    X(glGenSamplers)                                                                                                   \
    X(glGenTextures)                                                                                                   \
    X(glGenVertexArrays)                                                                                               \
    X(glGetIntegerv)                                                                                                   \
    X(glGetProgramInfoLog)                                                                                             \
    X(glGetProgramiv)                                                                                                  \
    X(glGetShaderInfoLog)                                                                                              \
    X(glGetShaderiv)                                                                                                   \
    X(glGetString)                                                                                                     \
    X(glGetUniformLocation)                                                                                            \
    X(glLinkProgram)                                                                                                   \
    X(glPixelStorei)                                                                                                   \
    X(glReadPixels)                                                                                                    \
    X(glRenderbufferStorage)                                                                                           \
    X(glRenderbufferStorageMultisample)                                                                                \
    X(glSamplerParameteri)                                                                                             \
    X(glScissor)                                                                                                       \
    X(glShaderSource)                                                                                                  \
    X(glTexImage2D)                                                                                                    \
    X(glUniform1f)                                                                                                     \
    X(glUniform1i)                                                                                                     \
    X(glUniform2f)                                                                                                     \
    X(glUniform3f)                                                                                                     \
    X(glUseProgram)                                                                                                    \
    X(glVertexAttribPointer)                                                                                           \
    X(glViewport)

struct GraphicsApi {
#define ZK_DECLARE(name) decltype(&::name) name = nullptr;
    ZK_EGL_FUNCTIONS(ZK_DECLARE)
    ZK_GL_FUNCTIONS(ZK_DECLARE)
#undef ZK_DECLARE
    // Empty when every function was found.
    std::string failure;
};

// The libraries opened, once for the process; failure names what is missing.
const GraphicsApi &openGraphicsApi()
{
    static const GraphicsApi opened = [] {
        GraphicsApi a;
        void *egl = dlopen(ZK_EGL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!egl) {
            const char *reason = dlerror();
            a.failure = std::string("cannot open " ZK_EGL_SONAME ": ") + (reason ? reason : "unknown reason");
            return a;
        }
        void *gl = dlopen(ZK_OPENGL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!gl) {
            const char *reason = dlerror();
            a.failure = std::string("cannot open " ZK_OPENGL_SONAME ": ") + (reason ? reason : "unknown reason");
            return a;
        }
#define ZK_RESOLVE(library, soname, name)                                                                              \
    a.name = reinterpret_cast<decltype(a.name)>(dlsym(library, #name));                                                \
    if (!a.name && a.failure.empty())                                                                                  \
        a.failure = "no " #name " in " soname;
#define ZK_RESOLVE_EGL(name) ZK_RESOLVE(egl, ZK_EGL_SONAME, name)
#define ZK_RESOLVE_GL(name) ZK_RESOLVE(gl, ZK_OPENGL_SONAME, name)
        ZK_EGL_FUNCTIONS(ZK_RESOLVE_EGL)
        ZK_GL_FUNCTIONS(ZK_RESOLVE_GL)
#undef ZK_RESOLVE_GL
#undef ZK_RESOLVE_EGL
#undef ZK_RESOLVE
        return a;
    }();
    return opened;
}

// Set by the first set-up that found the libraries; every call below comes
// after one.
const GraphicsApi *api = nullptr;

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
    GLuint shader = api->glCreateShader(kind);
    const char *text = source.c_str();
    api->glShaderSource(shader, 1, &text, nullptr);
    api->glCompileShader(shader);
    GLint ok = 0;
    api->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {0};
        api->glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        failure = std::string("Shader compilation failed: \n") + log;
        api->glDeleteShader(shader);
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
        api->glDeleteShader(v);
        return false;
    }
    p.program = api->glCreateProgram();
    api->glAttachShader(p.program, v);
    api->glAttachShader(p.program, f);
    api->glLinkProgram(p.program);
    api->glDeleteShader(v);
    api->glDeleteShader(f);
    GLint ok = 0;
    api->glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {0};
        api->glGetProgramInfoLog(p.program, sizeof log - 1, nullptr, log);
        failure = std::string("Shader linking failed: ") + log;
        return false;
    }
    p.offset = api->glGetUniformLocation(p.program, "offset");
    p.scale = api->glGetUniformLocation(p.program, "scale");
    p.textureImage = api->glGetUniformLocation(p.program, "textureImage");
    p.fac = api->glGetUniformLocation(p.program, "fac");
    p.foreground = api->glGetUniformLocation(p.program, "foreground");
    p.background = api->glGetUniformLocation(p.program, "background");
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
    const GraphicsApi &opened = openGraphicsApi();
    if (!opened.failure.empty())
        return opened.failure;
    api = &opened;
    // A display without a window system first (headless machines), then the
    // default one.
    const char *extensions = api->eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(api->eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (s.display == EGL_NO_DISPLAY || !api->eglInitialize(s.display, &major, &minor)) {
        s.display = api->eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (s.display == EGL_NO_DISPLAY || !api->eglInitialize(s.display, &major, &minor)) {
            s.display = EGL_NO_DISPLAY;
            return "no EGL display";
        }
    }
    if (!api->eglBindAPI(EGL_OPENGL_API))
        return "EGL cannot bind OpenGL";
    EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!api->eglChooseConfig(s.display, configAttributes, &config, 1, &configs) || configs < 1)
        config = nullptr; // EGL_KHR_no_config_context
    EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    s.context = api->eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (s.context == EGL_NO_CONTEXT)
        return "no OpenGL 3.3 core context";
    if (!api->eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context))
        return "the OpenGL context cannot be made current without a surface";
    if (const GLubyte *name = api->glGetString(GL_RENDERER))
        _renderer = reinterpret_cast<const char *>(name);
    GLint maxSide = 0;
    api->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    _maxTextureSize = maxSide > 0 ? uint64_t(maxSide) : 4096;
    // Textures larger than the device takes are made at lower scales.
    auto device = std::dynamic_pointer_cast<GPUDeviceBackend>(IGPUDeviceBackend::shared());
    if (device) {
        device->limitTextureSize(_maxTextureSize);
        _accountant = device->owningAccountant();
    }
    std::string failure;
    if (!link(s.light, normalSource, failure) || !link(s.dark, darkSource, failure) ||
        !link(s.plain, plainSource, failure))
        return failure;
    api->glGenVertexArrays(1, &s.vertexArray);
    api->glGenSamplers(1, &s.linearSampler);
    api->glGenSamplers(1, &s.nearestSampler);
    for (GLuint sampler : {s.linearSampler, s.nearestSampler}) {
        GLint filter = sampler == s.nearestSampler ? GL_NEAREST : GL_LINEAR;
        api->glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
        api->glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
        api->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api->glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return "";
}

OpenGLFramebufferBackend::~OpenGLFramebufferBackend()
{
    State &s = *_state;
    if (s.display == EGL_NO_DISPLAY)
        return;
    if (s.context != EGL_NO_CONTEXT && api->eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context)) {
        for (auto &[key, b] : s.buffers) {
            api->glDeleteBuffers(1, &b.vertices);
            api->glDeleteBuffers(1, &b.indices);
        }
        for (auto &[key, t] : s.textures) {
            api->glDeleteTextures(1, &t.name);
            if (_accountant)
                _accountant->addUsage(-t.bytes, IGPUAccountant::texture);
        }
        if (s.vertexArray)
            api->glDeleteVertexArrays(1, &s.vertexArray);
        api->glDeleteFramebuffers(1, &s.sampleFramebuffer);
        api->glDeleteFramebuffers(1, &s.resolveFramebuffer);
        api->glDeleteRenderbuffers(1, &s.sampleColour);
        api->glDeleteRenderbuffers(1, &s.resolveColour);
        if (s.light.program)
            api->glDeleteProgram(s.light.program);
        if (s.dark.program)
            api->glDeleteProgram(s.dark.program);
        if (s.plain.program)
            api->glDeleteProgram(s.plain.program);
        api->glDeleteSamplers(1, &s.linearSampler);
        api->glDeleteSamplers(1, &s.nearestSampler);
        api->eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (s.context != EGL_NO_CONTEXT)
        api->eglDestroyContext(s.display, s.context);
    // The display stays initialised: other back ends of the process share it.
}

bool OpenGLFramebufferBackend::setDrawableSize(uint64_t width, uint64_t height)
{
    State &s = *_state;
    if (width == 0 || height == 0 || width > _maxTextureSize || height > _maxTextureSize || width > 32767 ||
        height > 32767)
        return false;
    if (width == _width && height == _height && s.sampleFramebuffer)
        return true;
    api->eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    if (!s.sampleFramebuffer) {
        api->glGenFramebuffers(1, &s.sampleFramebuffer);
        api->glGenFramebuffers(1, &s.resolveFramebuffer);
        api->glGenRenderbuffers(1, &s.sampleColour);
        api->glGenRenderbuffers(1, &s.resolveColour);
    }
    api->glBindRenderbuffer(GL_RENDERBUFFER, s.sampleColour);
    api->glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, GLsizei(width), GLsizei(height));
    api->glBindFramebuffer(GL_FRAMEBUFFER, s.sampleFramebuffer);
    api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.sampleColour);
    bool ok = api->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    api->glBindRenderbuffer(GL_RENDERBUFFER, s.resolveColour);
    api->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
    api->glBindFramebuffer(GL_FRAMEBUFFER, s.resolveFramebuffer);
    api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.resolveColour);
    ok = ok && api->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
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
            api->glDeleteBuffers(1, &it->second.vertices);
            api->glDeleteBuffers(1, &it->second.indices);
            it = s.buffers.erase(it);
        } else
            ++it;
    }
    for (auto it = s.textures.begin(); it != s.textures.end();) {
        if (it->second.owner.expired()) {
            api->glDeleteTextures(1, &it->second.name);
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
    api->eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
    releaseDeadObjects();
    _pipelineSwitches = 0;
    // Frames whose quads all lie on whole pixels go straight into the
    // single-sampled framebuffer: four samples would change none of their
    // pixels, and cost four times the memory traffic and a resolve.
    bool multisampled = frame.antialiased;
    api->glBindFramebuffer(GL_FRAMEBUFFER, multisampled ? s.sampleFramebuffer : s.resolveFramebuffer);
    api->glViewport(0, 0, GLsizei(_width), GLsizei(_height));
    api->glDisable(GL_SCISSOR_TEST);
    api->glClearColor(float(std::clamp(frame.clearColour.red(), 0.0, 1.0)),
                      float(std::clamp(frame.clearColour.green(), 0.0, 1.0)),
                      float(std::clamp(frame.clearColour.blue(), 0.0, 1.0)), 1.0f);
    api->glClear(GL_COLOR_BUFFER_BIT);
    api->glEnable(GL_BLEND);
    bool blending = true;
    api->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    api->glEnable(GL_SCISSOR_TEST);
    api->glBindVertexArray(s.vertexArray);
    api->glActiveTexture(GL_TEXTURE0);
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
                api->glGenBuffers(1, &b.vertices);
                api->glGenBuffers(1, &b.indices);
            }
            b.owner = page.buffer;
        }
        api->glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
        api->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
        if (fresh || serial != b.serial || !host) {
            api->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(page.buffer->vertexCount() * sizeof(VertexData)),
                              page.buffer->vertices(), GL_STATIC_DRAW);
            api->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(page.buffer->indexCount() * sizeof(uint32_t)),
                              page.buffer->indices(), GL_STATIC_DRAW);
            b.serial = serial;
        }
        api->glEnableVertexAttribArray(0);
        api->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(0));
        api->glEnableVertexAttribArray(1);
        api->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(8));
        api->glEnableVertexAttribArray(2);
        api->glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(16));
        api->glEnableVertexAttribArray(3);
        api->glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void *>(20));
        // The frame is drawn upside down in GL's terms (see the uniforms
        // below), so that GL's first row is the picture's top one and the
        // scissor counts rows from the top as the frame does.
        api->glScissor(GLint(page.scissorX), GLint(page.scissorY), GLsizei(page.scissorWidth),
                       GLsizei(page.scissorHeight));
        const Uniforms &u = page.uniforms;
        uint64_t indexCount = page.buffer->indexCount();
        const Program *current = nullptr;
        for (const GPUDrawCommand &command : page.drawCommands) {
            if (!command.rasterisable || !command.rasterisable->pixels() ||
                command.firstIndex + command.indexCount > indexCount)
                continue;
            const Program *wanted = command.darkGrading ? &s.dark : command.untinted ? &s.plain : &s.light;
            if (wanted != current) {
                current = wanted;
                _pipelineSwitches++;
                api->glUseProgram(current->program);
                api->glUniform2f(current->offset, u.ox, -u.oy);
                api->glUniform2f(current->scale, u.sx, -u.sy);
                api->glUniform1i(current->textureImage, 0);
                api->glUniform1f(current->fac, u.fac);
                api->glUniform3f(current->foreground, u.pfcr, u.pfcg, u.pfcb);
                api->glUniform3f(current->background, u.pbcr, u.pbcg, u.pbcb);
            }
            auto &t = s.textures[command.rasterisable.get()];
            if (t.owner.lock() != command.rasterisable) {
                if (!t.name)
                    api->glGenTextures(1, &t.name);
                else if (_accountant)
                    _accountant->addUsage(-t.bytes, IGPUAccountant::texture);
                t.owner = command.rasterisable;
                api->glBindTexture(GL_TEXTURE_2D, t.name);
                api->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                api->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(command.rasterisable->width()),
                                  GLsizei(command.rasterisable->height()), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                                  command.rasterisable->pixels());
                t.bytes = int64_t(command.rasterisable->width() * command.rasterisable->height() * 4);
                if (_accountant)
                    _accountant->addUsage(t.bytes, IGPUAccountant::texture);
            } else
                api->glBindTexture(GL_TEXTURE_2D, t.name);
            // A texel per pixel samples the same colours either way; the
            // nearest texel is much the cheaper on a processor's rasteriser.
            api->glBindSampler(0, command.texelPerPixel ? s.nearestSampler : s.linearSampler);
            if (command.opaque == blending) {
                blending = !command.opaque;
                if (blending)
                    api->glEnable(GL_BLEND);
                else
                    api->glDisable(GL_BLEND);
            }
            api->glDrawElements(GL_TRIANGLES, GLsizei(command.indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<void *>(command.firstIndex * sizeof(uint32_t)));
        }
    }
    api->glDisable(GL_SCISSOR_TEST);
    api->glBindSampler(0, 0);
    if (multisampled) {
        api->glBindFramebuffer(GL_READ_FRAMEBUFFER, s.sampleFramebuffer);
        api->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.resolveFramebuffer);
        api->glBlitFramebuffer(0, 0, GLint(_width), GLint(_height), 0, 0, GLint(_width), GLint(_height),
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    _pixelsRead = false;
}

const std::vector<uint8_t> &OpenGLFramebufferBackend::pixels()
{
    State &s = *_state;
    if (!_pixelsRead && s.resolveFramebuffer) {
        api->eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
        api->glBindFramebuffer(GL_READ_FRAMEBUFFER, s.resolveFramebuffer);
        api->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // The frame was drawn upside down, so GL's rows, which run from the
        // bottom, come out top row first.
        api->glReadPixels(0, 0, GLsizei(_width), GLsizei(_height), GL_BGRA, GL_UNSIGNED_BYTE, _pixels.data());
        _pixelsRead = true;
    }
    return _pixels;
}

} // namespace zkt
