// Parses one TeX log file with the typeset log parser, N times, each parse on
// a thread of its own with a 512 KiB stack (the size of a typeset job's
// thread), and prints the best time in seconds followed by the numbers of
// issues, missing files and open files the parse found. The file is read into
// a text once, before the timing.
//   bench_app_typeset-log-parse FILE [N] [main]
#include "app/typeset/LatexLogParser.h"
#include "core/base/Data.h"
#include "core/base/File.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Job {
    const zkc::String *text = nullptr;
    double seconds = 0;
    size_t issues = 0, missing = 0, open = 0;
};

void *parseOnce(void *argument)
{
    auto *job = static_cast<Job *>(argument);
    auto start = std::chrono::steady_clock::now();
    qd::LatexLogParser parser(*job->text, std::make_shared<qd::LatexLogParserState>(), {});
    parser.parse();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    job->seconds = elapsed.count();
    job->issues = parser.state()->issues.size();
    job->missing = parser.state()->missingFiles.size();
    job->open = parser.state()->fileStack.size();
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [N]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    auto bytes = zkc::readDataFromPath(zkc::String(argv[1]));
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    zkc::String text(reinterpret_cast<const char *>(bytes->bytes()), bytes->length());
    // "main" as third argument parses on the main thread, for comparison.
    bool onMain = argc > 3 && std::string(argv[3]) == "main";
    Job best;
    best.seconds = 1e30;
    for (int run = 0; run < runs; ++run) {
        Job job;
        job.text = &text;
        if (onMain) {
            parseOnce(&job);
            if (job.seconds < best.seconds) {
                best = job;
            }
            continue;
        }
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 512 * 1024);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, parseOnce, &job) != 0) {
            std::fprintf(stderr, "cannot start the parse thread\n");
            return 1;
        }
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        if (job.seconds < best.seconds) {
            best = job;
        }
    }
    std::printf("%.4f %zu %zu %zu\n", best.seconds, best.issues, best.missing, best.open);
    return 0;
}
