// Opening the Snippets menu of 500 snippets (grouped, with headings and Alt
// keys, its items asked of the responder chain as it shows) against a QMenu
// of 500 plain QActions opened at the same place, in one run. Prints the
// ratios of the fastest and of the median CPU times, and the kit's time of
// one opening.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>

#include "app/core/Snippets.h"
#include "bench/ui/KitAgainstQt.h"
#include "ui/platform/Action.h"
#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "../Smoke.h"

namespace {

constexpr int kSnippets = 500;

std::vector<std::shared_ptr<qd::Snippet>> manySnippets()
{
    std::vector<std::shared_ptr<qd::Snippet>> snippets;
    for (int i = 0; i < kSnippets; ++i) {
        std::string text = "name: Snippet " + std::to_string(i) + "\ngroup: Group " + std::to_string(i % 12) +
                           "\nctrlkey: " + std::string(1, static_cast<char>('a' + i % 26)) + "\n\n\\command" +
                           std::to_string(i) + "{}";
        snippets.push_back(qd::Snippet::parse(text, zkc::String("s.txt"), i));
    }
    return snippets;
}

void openAndClose(QMenu &menu)
{
    menu.popup(QPoint(40, 40));
    QCoreApplication::processEvents();
    menu.hide();
    QCoreApplication::processEvents();
}

void BM_SnippetsMenu(benchmark::State &state)
{
    QMainWindow window;
    window.show();
    QMenu menu(&window);
    QDOSXMainMenuManager::fillSnippetMenu(&menu, manySnippets(), 1, QDOSXMainMenuManager::shared());
    // As the menu bar's menus do: the chain is asked before it shows.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] { pf::Action::updateActionsOf(&menu); });
    for (auto _ : state) {
        openAndClose(menu);
    }
}

void BM_PlainMenu(benchmark::State &state)
{
    QMainWindow window;
    window.show();
    QMenu menu(&window);
    for (int i = 0; i < kSnippets; ++i) {
        menu.addAction(QStringLiteral("    Snippet %1").arg(i));
    }
    for (auto _ : state) {
        openAndClose(menu);
    }
}

BENCHMARK(BM_SnippetsMenu)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.3))
    ->Repetitions(zkbench::iterations(5));
BENCHMARK(BM_PlainMenu)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(zkbench::minTime(0.3))
    ->Repetitions(zkbench::iterations(5));

} // namespace

int main(int argc, char **argv)
{
    return uibench::runKitAgainstQt(argc, argv, "BM_SnippetsMenu", "BM_PlainMenu",
                                    "Snippets menu of 500 / QMenu of 500 plain QActions, one opening");
}
