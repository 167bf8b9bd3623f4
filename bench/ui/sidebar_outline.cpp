// The contents pane's outline brought up to date after a one-character edit
// of a large document, against the simplest peer, in one run.
//
// The document: a generated thesis of 40 chapters of 50 sections each, every
// section with a label, a figure with its label and a citation, every other
// one with a table (2,000 sections, about 2,040 outline entries and 9,000
// list entries), parsed by the project's parser into the project's outline.
//
// Each round types one character into the title of the middle section (and
// takes it out again on the next round) and reparses the document, untimed;
// timed is what follows: the outline's structure view takes the changes it
// is told of (from the main queue) and paints.
//
// The peer shows the same entries in a QTreeView over a QStandardItemModel
// rebuilt from them after each edit (the table of contents narrowed as the
// pane narrows it, the five sections with their entries, the table of
// contents opened), and paints.
//
// A smoke run (ZK_BENCH_SMOKE=1) takes 2 chapters of 5 sections and runs one
// round of each.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <string>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/workspace/DocumentStructure.h"
#include "bench/app/MemoryDocumentBackend.h"
#include "core/base/Data.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/Encoding.h"
#include "ui/sidebar/QDOSXProjectSidebarStructureView.h"

#include "KitAgainstQt.h"
#include "../Smoke.h"

namespace {

int chapters()
{
    return zkbench::smokeRun() ? 2 : 40;
}
int sectionsPerChapter()
{
    return zkbench::smokeRun() ? 5 : 50;
}

std::string thesis()
{
    std::string text = "\\documentclass{report}\n\\begin{document}\n";
    int n = 0;
    for (int c = 1; c <= chapters(); ++c) {
        text += "\\chapter{Chapter " + std::to_string(c) + "}\n";
        for (int s = 1; s <= sectionsPerChapter(); ++s) {
            const std::string k = std::to_string(++n);
            text += "\\section{Section " + k + "}\\label{sec:" + k + "}\n";
            text += "Some words about the matter of section " + k + ", as shown in \\cite{ref" + k + "}.\n";
            text += "\\begin{figure}\\centering\\caption{Figure " + k + "}\\label{fig:" + k + "}\\end{figure}\n";
            if (n % 2 == 0) {
                text += "\\begin{table}\\caption{Table " + k + "}\\end{table}\n";
            }
        }
    }
    text += "\\end{document}\n";
    return text;
}

// The thesis open as a document of a project, parsed at once when asked.
struct Project {
    std::shared_ptr<qd::DocumentCommon> document;
    std::shared_ptr<qd::DocumentModel> model;
    std::shared_ptr<qd::ProjectMetadata> metadata;
    std::string text;
    long long titleEnd = 0;
    bool typed = false;

    Project()
    {
        qd::Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
        text = thesis();
        document = qd::DocumentCommon::create(std::make_shared<MemoryBackend>(zkc::String("/bench/thesis.tex")),
                                              nullptr, false);
        document->readFromData(std::make_shared<zkc::Data>(text.data(), text.size()));
        model = document->documentModel();
        model->setParseInBackground(false);
        metadata = qd::ProjectMetadata::create(zkc::String("thesis.tex"), nullptr).first;
        // The middle section's title ends before this brace.
        const int middle = chapters() * sectionsPerChapter() / 2;
        const std::string title = "\\section{Section " + std::to_string(middle);
        titleEnd = static_cast<long long>(text.find(title) + title.size());
        reparse();
    }

    void reparse()
    {
        model->fireFullReparseIfDue();
        metadata->updateFromRootDocument(document);
    }

    // One character into the middle section's title, or out of it again.
    void edit()
    {
        if (typed) {
            model->replaceCharactersInRange(zkc::Range(titleEnd, 1), zkc::String());
        } else {
            model->replaceCharactersInRange(zkc::Range(titleEnd, 0), zkc::String("x"));
        }
        typed = !typed;
        reparse();
    }

    size_t tocEntries() const
    {
        auto tree = metadata->documentStructure()->tocTree();
        size_t count = 0;
        std::vector<const qd::DocumentStructure::TOCTree::Node *> stack{tree ? tree->root.get() : nullptr};
        while (!stack.empty()) {
            auto *node = stack.back();
            stack.pop_back();
            if (!node) {
                continue;
            }
            for (const auto &child : node->children) {
                ++count;
                stack.push_back(child.get());
            }
        }
        return count;
    }
};

void paint(QWidget *viewport, QImage &image)
{
    image.fill(Qt::white);
    viewport->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

// The title shown for the middle section, or empty.
QString shownTitle(const QDOSXTableRowPtr &row, const QString &prefix)
{
    for (const auto &child : row->childRows()) {
        if (auto cell = child->primaryCell(); cell && cell->title().startsWith(prefix)) {
            return cell->title();
        }
        const QString below = shownTitle(child, prefix);
        if (!below.isEmpty()) {
            return below;
        }
    }
    return QString();
}

void BM_KitOutlineAfterEdit(benchmark::State &state)
{
    Project project;
    QDOSXProjectSidebarStructureView view(pf::Rect(0, 0, 260, 700), nullptr, project.metadata,
                                          std::weak_ptr<qd::JumpDelegate>());
    view.documentLoadingDidComplete();
    view.resize(260, 700);
    view.show();
    QCoreApplication::processEvents();
    auto *viewport = view.table()->underlyingOutlineView()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    const QString prefix = QStringLiteral("Section %1").arg(chapters() * sectionsPerChapter() / 2);
    for (auto _ : state) {
        state.PauseTiming();
        project.edit();
        state.ResumeTiming();
        // The pane's observers posted their refreshes to the main queue.
        QCoreApplication::sendPostedEvents();
        paint(viewport, image);
        state.PauseTiming();
        const QString expected = prefix + (project.typed ? QStringLiteral("x") : QString());
        if (shownTitle(view.sectionRow(0), prefix) != expected) {
            state.SkipWithError("the outline did not follow the edit");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["entries"] = double(project.tocEntries());
}

// The peer's rows: the same five sections, the same entries.
void rebuildPeer(QStandardItemModel &model, const std::shared_ptr<qd::DocumentStructure> &structure)
{
    model.clear();
    auto entry = [](const std::shared_ptr<qd::Marker> &marker) {
        auto *item = new QStandardItem(zkc::qStringFromString(marker->title()));
        item->setData(zkc::qStringFromString(marker->accessibilityText()), Qt::AccessibleTextRole);
        item->setEditable(false);
        return item;
    };
    structure->rebuildTOC(nullptr);
    auto *toc = new QStandardItem(QStringLiteral("Table of Contents"));
    std::vector<std::pair<QStandardItem *, const qd::DocumentStructure::TOCTree::Node *>> stack;
    if (auto tree = structure->tocTree()) {
        stack.emplace_back(toc, tree->root.get());
    }
    while (!stack.empty()) {
        auto [parent, node] = stack.back();
        stack.pop_back();
        for (const auto &child : node->children) {
            if (!child->marker) {
                continue;
            }
            auto *item = entry(child->marker);
            parent->appendRow(item);
            stack.emplace_back(item, child.get());
        }
    }
    model.appendRow(toc);
    const std::pair<const char *, std::shared_ptr<qd::DocumentStructure::MarkerSet>> lists[] = {
        {"Figures", structure->figuresMarkerSet()},
        {"Tables", structure->tablesMarkerSet()},
        {"Labels", structure->labelsMarkerSet()},
        {"Citations", structure->citationsMarkerSet()}};
    for (const auto &[name, set] : lists) {
        auto *section = new QStandardItem(QString::fromLatin1(name));
        for (const auto &marker : set->markers()) {
            section->appendRow(entry(marker));
        }
        model.appendRow(section);
    }
}

void BM_QtTreeRebuiltAfterEdit(benchmark::State &state)
{
    Project project;
    QStandardItemModel model;
    QTreeView view;
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(260, 700);
    auto structure = project.metadata->documentStructure();
    rebuildPeer(model, structure);
    view.expandRecursively(model.index(0, 0));
    view.show();
    QCoreApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        project.edit();
        state.ResumeTiming();
        const int scroll = view.verticalScrollBar()->value();
        rebuildPeer(model, structure);
        view.expandRecursively(model.index(0, 0));
        view.verticalScrollBar()->setValue(scroll);
        QCoreApplication::sendPostedEvents();
        paint(view.viewport(), image);
    }
    state.counters["entries"] = double(project.tocEntries());
}

BENCHMARK(BM_KitOutlineAfterEdit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(20))
    ->Repetitions(zkbench::iterations(3));
BENCHMARK(BM_QtTreeRebuiltAfterEdit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zkbench::iterations(20))
    ->Repetitions(zkbench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    return uibench::runKitAgainstQt(argc, argv, "BM_KitOutlineAfterEdit", "BM_QtTreeRebuiltAfterEdit",
                                    "outline after an edit, kit / QStandardItemModel rebuilt");
}
