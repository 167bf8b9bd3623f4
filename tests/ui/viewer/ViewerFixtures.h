#pragma once

// PDF files made by pdflatex for the viewer's tests, once per program, and a
// viewer in a window of its own driven as a project window drives it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/projectwindow/platform/PopplerPageSource.h"
#include "ui/projectwindow/viewer/DocumentViewer.h"
#include "ui/projectwindow/viewer/DocumentViewerManager.h"
#include "ui/support/UiEnvironment.h"

namespace viewertest {

inline QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Runs pdflatex -synctex=1 on the source; the PDF's path, or empty when
// pdflatex is missing.
inline QString makePdf(const QString &name, const QByteArray &source)
{
    static std::map<QString, QString> made;
    auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        return QString();
    }
    QDir dir(folder().path());
    QFile tex(dir.filePath(name + QStringLiteral(".tex")));
    if (!tex.open(QIODevice::WriteOnly)) {
        return QString();
    }
    tex.write(source);
    tex.close();
    QProcess latex;
    latex.setWorkingDirectory(dir.path());
    latex.start(QStringLiteral("pdflatex"), {QStringLiteral("-synctex=1"), QStringLiteral("-interaction=nonstopmode"),
                                             name + QStringLiteral(".tex")});
    latex.waitForFinished(180000);
    QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
    EXPECT_TRUE(QFile::exists(pdf)) << latex.readAllStandardOutput().toStdString();
    made[name] = pdf;
    return pdf;
}

// Twelve pages of two sizes: odd pages 400 x 600 TeX points, even pages
// 500 x 300.
inline QString mixedPdf()
{
    QByteArray source = "\\documentclass{article}\n\\usepackage[paperwidth=400pt,paperheight=600pt,margin=20pt]"
                        "{geometry}\n\\pagestyle{empty}\n\\begin{document}\n";
    for (int page = 1; page <= 12; page++) {
        bool wide = page % 2 == 0;
        source += QStringLiteral("\\pdfpagewidth=%1pt \\pdfpageheight=%2pt Page %3 text.\\newpage\n")
                      .arg(wide ? 500 : 400)
                      .arg(wide ? 300 : 600)
                      .arg(page)
                      .toUtf8();
    }
    source += "\\end{document}\n";
    return makePdf(QStringLiteral("mixed"), source);
}

// 200 letter pages of numbered words, written by python3
// (tests/ui/scripts/many_pages_tex.py).
inline QString bigPdf()
{
    static QString path;
    if (!path.isEmpty()) {
        return path;
    }
    auto output = uitest::runOracle(QStringLiteral("python3"),
                                    {QStringLiteral(ZK_SOURCE_DIR "/tests/ui/scripts/many_pages_tex.py")});
    if (!output || output->isEmpty()) {
        return QString();
    }
    path = makePdf(QStringLiteral("big"), *output);
    return path;
}

// Page sizes as pdfinfo reads them, in points.
inline std::vector<QSizeF> pdfinfoSizes(const QString &pdf, int pages)
{
    auto output = uitest::runOracle(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QString::number(pages), pdf});
    std::vector<QSizeF> sizes;
    if (!output) {
        return sizes;
    }
    QRegularExpression line(QStringLiteral("Page +\\d+ size: +([0-9.]+) x ([0-9.]+) pts"));
    auto it = line.globalMatch(QString::fromUtf8(*output));
    while (it.hasNext()) {
        auto match = it.next();
        sizes.emplace_back(match.captured(1).toDouble(), match.captured(2).toDouble());
    }
    return sizes;
}

// The primary viewer of a manager in a window of the given size, showing a
// PDF as the window shows typeset output.
struct ViewerHarness {
    explicit ViewerHarness(QSize size = QSize(800, 700)) : manager(nullptr)
    {
        viewer = manager.primaryPDFView();
        viewer->resize(size);
        viewer->show();
        uitest::processEvents();
    }
    ~ViewerHarness() { viewer->hide(); }

    void show(const QString &pdf)
    {
        manager.showTypesetOutput(pdf);
        settle();
    }
    // Waits for the pictures asked for and draws again until none is
    // missing.
    void settle()
    {
        for (int round = 0; round < 20; round++) {
            uitest::processEvents();
            viewer->displayView()->viewport()->repaint();
            auto source = std::dynamic_pointer_cast<qd::PopplerPageSource>(gpu()->pageSource());
            if (!source) {
                return;
            }
            source->waitUntilIdle();
            uitest::processEvents();
            viewer->displayView()->viewport()->repaint();
            if (gpu()->lastFrameComplete()) {
                return;
            }
        }
    }
    std::shared_ptr<qd::GPUViewer> gpu() const { return viewer->coreViewer(); }
    uint64_t currentPage() const { return gpu()->currentPageInformationObservable()->get().page; }
    QSize viewportSize() const { return viewer->displayView()->viewport()->size(); }

    qd::DocumentViewerManager manager;
    qd::DocumentViewer *viewer = nullptr;
};

} // namespace viewertest
