// Times source and PDF lookups over the SyncTeX data of a PDF inside one
// process and prints the best times in seconds and the answers:
//   sync-lookups PDF QUERIES [N]
// QUERIES holds one query a line: "view LINE FILE" (a forward search of a
// file relative to the PDF's folder, answered with the page from 1) or
// "edit PAGE X Y" (an inverse search of a point of a page from 1, answered
// with the file and line). Each run opens the data afresh and answers every
// query; "open" is the time to the first answer's readiness, "lookups" the
// time of all queries after it.
#include "app/pdf/DisplayablePDF.h"
#include "app/viewer/SyncController.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Query {
    bool view = true;
    long long line = 0;
    std::string file;
    long long page = 0;
    double x = 0;
    double y = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PDF QUERIES [N]\n", argv[0]);
        return 2;
    }
    std::string pdf = argv[1];
    std::vector<Query> queries;
    std::ifstream in(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        Query query;
        if (kind == "view") {
            fields >> query.line >> query.file;
        } else if (kind == "edit") {
            query.view = false;
            fields >> query.page >> query.x >> query.y;
        } else {
            continue;
        }
        queries.push_back(query);
    }
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    if (runs < 1) {
        runs = 1;
    }
    zkc::String folder = zkc::String(pdf).stringByDeletingLastPathComponent();
    double bestOpen = 1e9, bestLookups = 1e9;
    std::vector<std::string> answers;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        std::shared_ptr<zkc::BaseError<>> error;
        auto document = qd::DisplayablePDF::create(zkc::String(pdf), false, error);
        auto database = document ? document->syncDatabase() : nullptr;
        if (!database) {
            std::fprintf(stderr, "no SyncTeX data for %s\n", pdf.c_str());
            return 1;
        }
        qd::SyncController controller;
        controller.setSyncDatabase(database);
        controller.setProjectFolder(folder);
        auto opened = std::chrono::steady_clock::now();
        std::vector<std::string> found;
        for (const Query &query : queries) {
            if (query.view) {
                auto answer = controller.forwardSearch(zkc::String(query.file), query.line, 1);
                found.push_back(answer.status == 0 ? std::to_string(answer.position.page + 1) : "-");
            } else {
                auto answer = controller.inverseSearch(query.page - 1, zkc::Point(query.x, query.y), zkc::String());
                found.push_back(answer.status == 0 ? answer.path.stdString() + ":" + std::to_string(answer.line) : "-");
            }
        }
        auto done = std::chrono::steady_clock::now();
        bestOpen = std::min(bestOpen, std::chrono::duration<double>(opened - start).count());
        bestLookups = std::min(bestLookups, std::chrono::duration<double>(done - opened).count());
        answers = found;
    }
    std::printf("open %.6f\nlookups %.6f\n", bestOpen, bestLookups);
    for (const auto &answer : answers) {
        std::printf("%s\n", answer.c_str());
    }
    return 0;
}
