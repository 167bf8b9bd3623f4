// zktex: runs one job of the built-in TeX engine from the command line.
//
//   zktex [--ini] [--fmt FILE] [--unicode] [--jobname NAME]
//         [--output-directory DIR] [--path DIR]... [--records FILE]
//         [--pdf FILE] FILE
//
// --pdf writes the pages as a PDF file, which replaces FILE only when the
// run ends; the TeX fonts are drawn from the surrogate maps found in the
// search folders and in the maps the build made from TeX Live's font map.
//
// Exit status: 0 when the run ended spotless or with warnings, 1 after
// errors, 2 after a fatal error.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/PlainFileServices.h"
#include "core/base/Log.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/output/RecordsContext.h"

#include <sys/stat.h>

namespace {

struct Options {
    bool ini = false;
    bool unicode = false;
    std::string format;
    std::string jobName;
    std::string outputDirectory;
    std::vector<std::string> paths;
    std::string records;
    std::string pdf;
    std::string file;
};

int usage()
{
    std::fprintf(stderr, "usage: zktex [--ini] [--fmt FILE] [--unicode] [--jobname NAME] "
                         "[--output-directory DIR] [--path DIR]... [--records FILE] [--pdf FILE] FILE\n");
    return 2;
}

// Problems of the page output, on the standard error.
class ErrorStream : public zkc::ILogDestination {
public:
    void write(const zkc::LogMessage &message) override
    {
        if (message.level <= zkc::LogLevelWarning)
            std::fprintf(stderr, "zktex: %s\n", message.text.stdString().c_str());
    }
    void close() override {}
    void flush() override {}
};

bool isFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Font files for page output: an absolute name as it stands, else the job
// folder, each search folder, then the surrogate maps made by the build.
std::shared_ptr<zkt::OutputFontManager> makeFontManager(const std::string &jobFolder,
                                                        const std::vector<std::string> &paths)
{
    std::vector<std::string> folders{jobFolder};
    folders.insert(folders.end(), paths.begin(), paths.end());
    if (const char *maps = std::getenv("ZKTEX_K2U_DIR"))
        folders.push_back(maps);
#ifdef ZK_K2U_DIR
    folders.push_back(ZK_K2U_DIR);
#endif
    auto manager = std::make_shared<zkt::OutputFontManager>();
    manager->setFileLocator([folders](const zkc::String &name) -> zkc::String {
        std::string n = name.stdString();
        if (n.empty())
            return zkc::String();
        if (n[0] == '/')
            return isFile(n) ? name : zkc::String();
        if (n.find("..") != std::string::npos)
            return zkc::String();
        for (const auto &folder : folders) {
            std::string candidate = folder + "/" + n;
            if (isFile(candidate))
                return zkc::String(candidate);
        }
        return zkc::String();
    });
    return manager;
}

struct JobRun {
    Options options;
    int status = 2;
};

void *runJob(void *argument)
{
    auto *run = static_cast<JobRun *>(argument);
    const Options &o = run->options;
    std::string folder = ".", name = o.file;
    size_t slash = o.file.rfind('/');
    if (slash != std::string::npos) {
        folder = o.file.substr(0, slash == 0 ? 1 : slash);
        name = o.file.substr(slash + 1);
    }
    std::string output = o.outputDirectory.empty() ? folder : o.outputDirectory;
    auto services = std::make_shared<zkt::PlainFileServices>(folder, o.paths, output);
    services->unicodeMode = o.unicode;
    auto core = std::make_unique<zkt::ZKTexCore>(services);
    zkt::TexJobSettings job;
    job.inputFilePath = name;
    job.formatPath = o.ini ? std::string() : o.format;
    job.jobName = o.jobName;
    job.unicodeMode = o.unicode;
    job.statisticsEnabled = true;
    // --records: what each page gets, listed as dvitype would see it.
    FILE *records = nullptr;
    if (!o.records.empty()) {
        records = std::fopen(o.records.c_str(), "w");
        if (!records) {
            std::fprintf(stderr, "zktex: cannot write %s\n", o.records.c_str());
            return nullptr;
        }
        zkt::RecordsContext::attachTo(*core, records);
    }
    std::shared_ptr<zkt::AtomicPdfWriterContext> pdf;
    if (!o.pdf.empty()) {
        auto fonts = makeFontManager(folder, o.paths);
        pdf = std::make_shared<zkt::AtomicPdfWriterContext>();
        if (auto error = pdf->init(fonts, zkc::String(o.pdf))) {
            std::fprintf(stderr, "zktex: %s\n", error->description().stdString().c_str());
            return nullptr;
        }
        auto &out = core->pageOutput();
        out.setRootContext(pdf);
        out.outputFontManager = fonts;
        pdf->begin(true);
    }
    core->runJob(job);
    if (records)
        std::fclose(records);
    if (pdf) {
        // The file replaces the last good one only after a run that ended.
        if (core->runEndedNormally)
            pdf->end();
        if (auto error = pdf->result())
            std::fprintf(stderr, "zktex: no PDF written: %s\n", error->description().stdString().c_str());
        else if (core->runEndedNormally)
            std::fprintf(stderr, "zktex: %d page%s written to %s\n", pdf->pagesWritten(),
                         pdf->pagesWritten() == 1 ? "" : "s", o.pdf.c_str());
    }
    if (core->history <= zkt::warning_issued)
        run->status = 0;
    else if (core->history == zkt::error_message_issued)
        run->status = 1;
    else
        run->status = 2;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    JobRun run;
    Options &o = run.options;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        if (a == "--ini")
            o.ini = true;
        else if (a == "--unicode")
            o.unicode = true;
        else if (a == "--fmt") {
            if (!value(o.format))
                return usage();
        } else if (a == "--jobname") {
            if (!value(o.jobName))
                return usage();
        } else if (a == "--output-directory") {
            if (!value(o.outputDirectory))
                return usage();
        } else if (a == "--path") {
            std::string p;
            if (!value(p))
                return usage();
            o.paths.push_back(p);
        } else if (a == "--records") {
            if (!value(o.records))
                return usage();
        } else if (a == "--pdf") {
            if (!value(o.pdf))
                return usage();
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            return usage();
        }
    }
    if (o.file.empty() || (!o.ini && o.format.empty() && false))
        return usage();
    if (o.format.empty())
        o.ini = true;
    // The page records list character codes; PDF pages draw glyphs.
    if (!o.records.empty() && !o.pdf.empty())
        return usage();
    zkc::LogCentre::sharedLogCentre()->addDestination(std::make_shared<ErrorStream>());
    // The job runs on a thread of its own with a large stack.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64u << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, runJob, &run) != 0) {
        std::fprintf(stderr, "zktex: cannot start the job thread\n");
        return 2;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return run.status;
}
