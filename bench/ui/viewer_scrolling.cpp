// Scrolling a 200-page PDF (made by pdflatex from
// tests/ui/scripts/many_pages_tex.py) in a 1280 x 1024 viewer, with the
// engine's OpenGL renderer (Mesa's llvmpipe where there is no device) and
// with its processor renderer, against pdftoppm rendering the same pages at
// 72 dpi in the same run. A frame is the viewer's whole road: the viewer's
// frame, the renderer's drawing and read-back, and the paint of the view.
// The first pass over the document draws every page's picture; the frames
// timed come after it. Each frame is timed by the wall clock and by the
// processor time of the whole process (llvmpipe's threads included), and
// pdftoppm by both too, so that the ratios hold on a busy machine.

#include "bench/Median.h"
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/queue/Queue.h"
#include "ui/platform/Application.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/platform/PopplerPageSource.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "../Smoke.h"

namespace {

QTemporaryDir gFolder;
QString gPdf;
// The document's pages: 200, or 12 in a smoke run, which draws each page
// with each renderer and pdftoppm all the same (its 200 pages took half a
// minute of the test run).
const int gPages = zkbench::smokeRun() ? 12 : 200;
std::map<std::string, double> gMedians;

void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString makePdf()
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/many_pages_tex.py"), QString::number(gPages)});
    python.waitForFinished(60000);
    QFile tex(QDir(gFolder.path()).filePath(QStringLiteral("big.tex")));
    if (!tex.open(QIODevice::WriteOnly)) {
        return QString();
    }
    tex.write(python.readAllStandardOutput());
    tex.close();
    QProcess latex;
    latex.setWorkingDirectory(gFolder.path());
    latex.start(QStringLiteral("pdflatex"),
                {QStringLiteral("-synctex=1"), QStringLiteral("-interaction=nonstopmode"), QStringLiteral("big.tex")});
    latex.waitForFinished(300000);
    QString pdf = QDir(gFolder.path()).filePath(QStringLiteral("big.pdf"));
    return QFile::exists(pdf) ? pdf : QString();
}

// The processor time of the whole process (the renderer's threads with it),
// in milliseconds: on a shared machine the wall clock also counts the
// waits for a processor.
double processMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

using zkbench::median;

void BM_ScrollFrame(benchmark::State &state)
{
    // 0 OpenGL, 1 processor, 2 OpenGL with every page selected (the
    // highlight drawn over the text of each page on screen).
    auto choice = state.range(0) == 1 ? qd::ViewerRenderer::processor : qd::ViewerRenderer::openGL;
    bool selected = state.range(0) == 2;
    qd::DisplayableView::setRendererChoice(choice);
    qd::DocumentViewerManager manager(nullptr);
    qd::DocumentViewer *viewer = manager.primaryPDFView();
    viewer->show();
    pump();
    // The viewport itself is 1280 x 1024.
    QSize extra = viewer->size() - viewer->displayView()->viewport()->size();
    viewer->resize(QSize(1280, 1024) + extra);
    pump();
    manager.showTypesetOutput(gPdf);
    pump();
    auto *view = viewer->displayView();
    auto gpu = viewer->coreViewer();
    auto source = std::dynamic_pointer_cast<qd::PopplerPageSource>(gpu->pageSource());
    std::string renderer = view->surface()->rendererName().toStdString();
    if (!source || (choice == qd::ViewerRenderer::openGL && renderer != "OpenGL")) {
        state.SkipWithError(("cannot draw with " + renderer).c_str());
        return;
    }
    // The first pass: every page's picture at this scale.
    QScrollBar *bar = view->verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep() / 2)) {
        bar->setValue(value);
        view->viewport()->repaint();
        source->waitUntilIdle();
        pump();
    }
    bar->setValue(0);
    if (selected) {
        // A drag from the top of the first page to the end of the last.
        pump();
        zkc::Size shown = view->viewportPixels();
        gpu->mouseDown(gpu->pointLocationForPoint(zkc::Point(shown.width / 2, 20)), 1, 0);
        bar->setValue(bar->maximum());
        pump();
        gpu->mouseMoved(gpu->pointLocationForPoint(zkc::Point(shown.width - 1, shown.height - 1)));
        gpu->mouseUp();
        bar->setValue(0);
        if (!gpu->hasSelection()) {
            state.SkipWithError("nothing selected");
            return;
        }
        renderer += " selected";
    }
    std::vector<double> frames, processor;
    int step = 40;
    for (auto _ : state) {
        int next = bar->value() + step;
        if (next > bar->maximum()) {
            next = 0;
        }
        QElapsedTimer timer;
        timer.start();
        double before = processMilliseconds();
        bar->setValue(next);
        view->viewport()->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        processor.push_back(processMilliseconds() - before);
        state.PauseTiming();
        pump();
        state.ResumeTiming();
    }
    double m = median(frames);
    state.counters["median_frame_ms"] = m;
    state.counters["median_frame_cpu_ms"] = median(processor);
    state.counters["complete"] = gpu->lastFrameComplete() ? 1 : 0;
    state.SetLabel(renderer);
    gMedians[renderer] = m;
    gMedians[renderer + " cpu"] = median(processor);
    viewer->hide();
    qd::DisplayableView::setRendererChoice(qd::ViewerRenderer::automatic);
}

void BM_PdftoppmPage(benchmark::State &state)
{
    QString base = QDir(gFolder.path()).filePath(QStringLiteral("page"));
    std::vector<double> perPage, perPageProcessor;
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_CHILDREN, &before);
        QElapsedTimer timer;
        timer.start();
        QProcess pdftoppm;
        pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), gPdf, base});
        if (!pdftoppm.waitForFinished(300000) || pdftoppm.exitCode() != 0) {
            state.SkipWithError("pdftoppm failed");
            return;
        }
        perPage.push_back(double(timer.nsecsElapsed()) / 1e6 / gPages);
        rusage after{};
        getrusage(RUSAGE_CHILDREN, &after);
        auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        perPageProcessor.push_back(
            (ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime)) / gPages);
    }
    state.counters["median_page_ms"] = median(perPage);
    state.counters["median_page_cpu_ms"] = median(perPageProcessor);
    gMedians["pdftoppm"] = median(perPage);
    gMedians["pdftoppm cpu"] = median(perPageProcessor);
}

BENCHMARK(BM_ScrollFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(300));
BENCHMARK(BM_PdftoppmPage)->Unit(benchmark::kMillisecond)->Iterations(zkbench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pf::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    gPdf = makePdf();
    if (gPdf.isEmpty()) {
        std::fprintf(stderr, "pdflatex or python3 could not make the PDF\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[name, ms] : gMedians) {
        std::printf("median %s: %.2f ms\n", name.c_str(), ms);
    }
    if (gMedians.count("pdftoppm") && gMedians["pdftoppm"] > 0) {
        for (const char *name : {"OpenGL", "processor", "OpenGL selected"}) {
            if (gMedians.count(name)) {
                std::printf("%s frame / pdftoppm page: %.2f\n", name, gMedians[name] / gMedians["pdftoppm"]);
            }
            std::string cpu = std::string(name) + " cpu";
            if (gMedians.count(cpu) && gMedians["pdftoppm cpu"] > 0) {
                std::printf("%s processor time / pdftoppm page's: %.2f\n", name,
                            gMedians[cpu] / gMedians["pdftoppm cpu"]);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
