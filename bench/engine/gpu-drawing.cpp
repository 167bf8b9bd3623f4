// The viewer's side of page output, on pages the engine typesets from two
// LaTeX documents with the build's LaTeX format and TeX Live's trees: a page
// of dense text and a page of TikZ pictures.
//  - Recording: the page's calls replayed into the recording context
//    (GPUContext) beside the same calls into the PDF context, per page.
//  - Drawing: frames of the recorded page at 144 dpi per second, with the
//    processor's drawing and with OpenGL through EGL (llvmpipe where there is
//    no GPU; the frame is read back, which waits for the device).
//   bench_engine_gpu-drawing [google benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/files/FileSystemProxy.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/files/TexMFProxyProvider.h"
#include "engine/gpu/GPUContext.h"
#include "engine/gpu/GPUContextCore.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/gpu/GPUFrame.h"
#include "engine/gpu/TexRasterisable.h"
#include "engine/gpu/platform/CPUFramebufferBackend.h"
#include "engine/gpu/platform/OpenGLFramebufferBackend.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/DriverFilesProvider.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/driver/ZKTex.h"

using namespace zkt;

namespace {

namespace fs = std::filesystem;

// The calls of the pages a job ships, kept to be replayed into any context.
class Tape final : public OutputContext, public OutputPageContext {
public:
    struct Page {
        zkc::Size size;
        std::vector<std::function<void(OutputPageContext &)>> calls;
    };
    std::vector<OutputFontId> fonts;
    std::vector<Page> pages;

    void begin(bool) override {}
    void beginPage(const zkc::Size &size) override { pages.push_back(Page{size, {}}); }
    void endPage(const zkc::Colour &, const PageRevision &) override {}
    OutputPageContext *pageContext() override { return this; }
    void end() override {}
    void pushTypesetFont(const OutputFontId &font) override { fonts.push_back(font); }

    void concatTransform(const Transform &t) override
    {
        add([t](OutputPageContext &p) { p.concatTransform(t); });
    }
    void saveState() override
    {
        add([](OutputPageContext &p) { p.saveState(); });
    }
    void restoreState() override
    {
        add([](OutputPageContext &p) { p.restoreState(); });
    }
    void outputGlyph(uint32_t font, uint32_t glyph, const uint32_t *characters, uint32_t count,
                     const zkc::Colour &colour) override
    {
        std::vector<uint32_t> text(characters, characters + count);
        add([=](OutputPageContext &p) { p.outputGlyph(font, glyph, text.data(), uint32_t(text.size()), colour); });
    }
    void outputImage(int64_t c, uint64_t i, const zkc::Rect &r, const zkc::Colour &colour) override
    {
        add([=](OutputPageContext &p) { p.outputImage(c, i, r, colour); });
    }
    void outputPicture(std::shared_ptr<PGFPicture> picture) override
    {
        add([picture](OutputPageContext &p) { p.outputPicture(picture); });
    }
    void outputRule(const zkc::Size &s, const zkc::Colour &c) override
    {
        add([=](OutputPageContext &p) { p.outputRule(s, c); });
    }
    void outputSyncRect(const SyncRect &r) override
    {
        add([r](OutputPageContext &p) { p.outputSyncRect(r); });
    }
    void outputNamedDestination(const NamedDestination &d) override
    {
        add([d](OutputPageContext &p) { p.outputNamedDestination(d); });
    }
    void outputGotoRect(const GotoRect &r) override
    {
        add([r](OutputPageContext &p) { p.outputGotoRect(r); });
    }

    void replayPage(size_t n, OutputContext &context, int64_t revision) const
    {
        context.beginPage(pages[n].size);
        for (const auto &call : pages[n].calls)
            call(*context.pageContext());
        context.endPage(zkc::Colour(1, 1, 1, 1), PageRevision(revision, 0));
    }

private:
    void add(std::function<void(OutputPageContext &)> call)
    {
        if (!pages.empty())
            pages.back().calls.push_back(std::move(call));
    }
};

std::string denseDocument()
{
    std::string text = "\\documentclass{article}\n\\usepackage[margin=1.5cm]{geometry}\n\\pagestyle{empty}\n"
                       "\\begin{document}\n\\small\n";
    for (int p = 0; p < 14; p++) {
        for (int s = 0; s < 9; s++)
            text += "Dense text sets many glyphs of several fonts on one page, {\\itshape some in italics}, "
                    "{\\bfseries some in bold}, and numbers like 3.14159 and 2.71828. ";
        text += "\n\n";
    }
    return text + "\\end{document}\n";
}

std::string tikzDocument()
{
    std::string text = "\\documentclass{article}\n\\usepackage{tikz}\n\\pagestyle{empty}\n\\begin{document}\n";
    for (int k = 0; k < 3; k++) {
        text += "\\begin{tikzpicture}\n\\draw[step=0.5,gray,very thin] (0,0) grid (12,6);\n";
        text += "\\draw[thick,->] (0,0) -- (12,0); \\draw[thick,->] (0,0) -- (0,6);\n";
        text +=
            "\\draw[blue,thick,domain=0:12,samples=200] plot (\\x,{3+2*sin(\\x*60+" + std::to_string(k * 40) + ")});\n";
        text += "\\foreach \\i in {1,...,11} \\node[circle,draw,fill=yellow!" + std::to_string(20 + k * 20) +
                "] at (\\i,1) {\\i};\n";
        text += "\\shade[left color=red,right color=blue] (9,4) rectangle (11.5,5.5);\n\\end{tikzpicture}\n\n";
    }
    return text + "\\end{document}\n";
}

struct Typeset {
    std::shared_ptr<Tape> tape = std::make_shared<Tape>();
    std::shared_ptr<OutputFontManager> fonts;
};

struct JobCall {
    std::shared_ptr<ZKTex> tex;
    std::shared_ptr<TexJob> job;
    std::shared_ptr<TexResult> result;
};

void *runJob(void *argument)
{
    auto *call = static_cast<JobCall *>(argument);
    call->result = call->tex->execute(call->job);
    return nullptr;
}

// Typesets `source` in a folder of its own with the build's LaTeX format and
// TeX Live's trees, taping its pages.
bool typeset(const std::string &source, const std::string &name, Typeset &out)
{
    std::ifstream formatFile(ZK_BINARY_DIR "/formats/latex.dgst", std::ios::binary);
    std::string formatBytes((std::istreambuf_iterator<char>(formatFile)), std::istreambuf_iterator<char>());
    if (formatBytes.empty())
        return false;
    fs::path folder = fs::temp_directory_path() / ("zk-gpu-bench-" + std::to_string(getpid()) + "-" + name);
    fs::create_directories(folder);
    std::string input = (folder / (name + ".tex")).string();
    std::ofstream(input) << source;
    auto scratch = ReadWriteFileSystemProxy::create();
    auto jobProvider = std::make_shared<JobFolderProvider>();
    std::vector<std::shared_ptr<IFileSystemProxyProvider>> providers = {scratch, jobProvider};
    zkc::String drivers = DriverFilesProvider::driverFolder(zkc::String(ZK_BINARY_DIR "/share/marqel/tex"));
    if (!drivers.isEmpty())
        providers.push_back(std::make_shared<DriverFilesProvider>(drivers));
    TexMFCacheManager manager;
    manager.reset();
    manager.setSearchPaths(systemTexTreeSearchPaths());
    providers.push_back(TexMFProxyProvider::make(jobProvider, manager.currentStateSet()));
    auto proxy = FileSystemProxy::create();
    if (proxy->init(providers))
        return false;
    std::vector<zkc::Path> here = {zkc::Path::fromString(zkc::String("."))}, fontFolders = here;
#ifdef ZK_K2U_DIR
    fontFolders.push_back(zkc::Path::fromString(zkc::String(ZK_K2U_DIR)));
#endif
    auto searchPaths =
        std::make_shared<SearchPaths>(proxy, fontFolders, here, here, SearchPaths::makeSubstitutions(false));
    ZKTexConfig config;
    config.fileAccessSet = std::make_shared<FileAccessSet>(searchPaths, nullptr, jobProvider);
    config.format = std::make_shared<zkc::Data>(formatBytes.data(), formatBytes.size());
    auto tex = ZKTex::make(config).first;
    if (!tex)
        return false;
    JobCall call{tex, TexJob::make(zkc::String(input), 0, {}, nullptr), nullptr};
    call.job->outputContext = out.tape;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64u << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, runJob, &call) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    fs::remove_all(folder);
    out.fonts = config.fileAccessSet->outputFontManager();
    return call.result && !out.tape->pages.empty();
}

Typeset &document(int which)
{
    static Typeset dense, tikz;
    static bool made[2] = {false, false};
    Typeset &t = which == 0 ? dense : tikz;
    if (!made[which]) {
        made[which] = true;
        typeset(which == 0 ? denseDocument() : tikzDocument(), which == 0 ? "dense" : "tikz", t);
    }
    return t;
}

const char *names[] = {"dense text", "TikZ"};

void BM_RecordPage(benchmark::State &state)
{
    Typeset &t = document(int(state.range(0)));
    if (t.tape->pages.empty()) {
        state.SkipWithError("the build's LaTeX format and TeX Live's trees are needed");
        return;
    }
    auto core = GPUContextCore::create(t.fonts, nullptr);
    auto context = GPUContext::create(core);
    context->begin(true);
    for (const auto &font : t.tape->fonts)
        context->pushTypesetFont(font);
    // Each iteration typesets page 0 again, as a live typeset does: the
    // newer page replaces the one before.
    auto start = context->makeSaveState();
    int64_t revision = 0;
    for (auto _ : state) {
        context->restoreSaveState(start);
        t.tape->replayPage(0, *context, ++revision);
    }
    state.SetLabel(names[state.range(0)]);
}

void BM_PdfPage(benchmark::State &state)
{
    Typeset &t = document(int(state.range(0)));
    if (t.tape->pages.empty()) {
        state.SkipWithError("the build's LaTeX format and TeX Live's trees are needed");
        return;
    }
    std::string path = (fs::temp_directory_path() / ("zk-gpu-bench-" + std::to_string(getpid()) + ".pdf")).string();
    auto pdf = std::make_shared<CoreGraphicsOutputContext>();
    if (pdf->init(t.fonts, zkc::String(path), zkc::String(), zkc::String(), zkc::String())) {
        state.SkipWithError("no PDF context");
        return;
    }
    pdf->begin(true);
    for (const auto &font : t.tape->fonts)
        pdf->pushTypesetFont(font);
    for (auto _ : state)
        t.tape->replayPage(0, *pdf, 0);
    pdf->end();
    fs::remove(path);
    state.SetLabel(names[state.range(0)]);
}

void drawFrames(benchmark::State &state, OffscreenFramebufferBackend &framebuffer, bool readBack)
{
    Typeset &t = document(int(state.range(0)));
    if (t.tape->pages.empty()) {
        state.SkipWithError("the build's LaTeX format and TeX Live's trees are needed");
        return;
    }
    auto core = GPUContextCore::create(t.fonts, nullptr);
    auto context = GPUContext::create(core);
    context->begin(true);
    for (const auto &font : t.tape->fonts)
        context->pushTypesetFont(font);
    t.tape->replayPage(0, *context, 1);
    auto page = core->getSnapshot()->pages().at(0);
    // The textures made first, as they are once a page has been on screen.
    GPUFrame frame;
    frame.clearColour = zkc::Colour(1, 1, 1);
    if (!drawPageOffscreen(*page, 2, framebuffer, frame)) {
        state.SkipWithError("the page cannot be drawn");
        return;
    }
    zkc::Size size = framebuffer.drawableSize();
    zkc::Rect rect(0, 0, size.width, size.height);
    for (auto _ : state) {
        GPUFrame next;
        next.clearColour = frame.clearColour;
        next.addPage(*page, rect, size, &frame);
        framebuffer.render(next);
        if (readBack)
            benchmark::DoNotOptimize(framebuffer.pixels().data());
        frame = std::move(next);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(names[state.range(0)]);
}

void BM_DrawFrameCPU(benchmark::State &state)
{
    auto cpu = CPUFramebufferBackend::create();
    drawFrames(state, *cpu, false);
}

void BM_DrawFrameOpenGL(benchmark::State &state)
{
    static auto gl = OpenGLFramebufferBackend::create();
    if (!gl.first) {
        state.SkipWithError(("no OpenGL: " + gl.second).c_str());
        return;
    }
    drawFrames(state, *gl.first, true);
}

} // namespace

BENCHMARK(BM_RecordPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PdfPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrameCPU)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawFrameOpenGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
