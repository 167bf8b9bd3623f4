// The organiser's cloud list with 2,000 projects: the re-sort of the cached
// list by each of the four orders, and the table rebuilt from it. Reads one
// project a line from standard input ("<date_created> <title>"), writes the
// titles in each order (one block per order, blank line between), and on
// standard error the seconds per re-sort and per rebuild.
//   bench_ui_cloud_projects ROUNDS < projects

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include "cloud/Project.h"
#include "ui/cloud/QDOSXConnectProjectsView.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<std::shared_ptr<qdw::Project>> projects;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        auto project = std::make_shared<qdw::Project>();
        project->dateCreated = std::stoll(line.substr(0, space));
        project->title = zkc::String(line.substr(space + 1).c_str());
        project->pubId = zkc::String(("P" + std::to_string(projects.size())).c_str());
        projects.push_back(project);
    }
    double sortSeconds = 0;
    for (int criterion = 0; criterion < 4; ++criterion) {
        auto sorted = projects;
        QDOSXConnectProjectsView::sortProjects(sorted, criterion);
        for (const auto &project : sorted) {
            std::cout << project->dateCreated << ' ' << project->title.stdString() << '\n';
        }
        std::cout << '\n';
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < rounds; ++k) {
            auto copy = projects;
            QDOSXConnectProjectsView::sortProjects(copy, criterion);
        }
        sortSeconds += timer.nsecsElapsed() / 1e9 / rounds;
    }
    QDOSXConnectProjectsView view(pf::Rect(0, 0, 600, 500));
    view.resize(600, 500);
    view.show();
    app.processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < rounds; ++k) {
        view.showProjects(projects);
    }
    double rebuild = timer.nsecsElapsed() / 1e9 / rounds;
    std::cerr << "sort_seconds_per_run " << sortSeconds << "\nrebuild_seconds " << rebuild << "\n";
    return 0;
}
