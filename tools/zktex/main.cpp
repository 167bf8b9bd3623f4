// zktex: runs one job of the built-in TeX engine from the command line.
//
//   zktex [--ini] [--fmt FILE | --format NAME] [--unicode] [--jobname NAME]
//         [--job-folder DIR] [--output-directory DIR] [--path DIR]...
//         [--pack DIR | --texmf | --texmf-paths PATHS | --no-texmf]
//         [--records FILE | --pdf FILE [--synctex]] [--draw PREFIX [--renderer cpu|gl] [--dpi N]]
//         FILE
//
// FILE is taken in the job folder (by default the current directory) unless
// it is absolute; the job's relative names are read in FILE's folder, and its
// outputs (transcript, auxiliary files, format) are written to the output
// directory (by default FILE's folder). The TeX inputs (classes, packages,
// fonts) come from the pack the build writes from TeX Live (--pack DIR names
// another: packinindex.db and packinblob.db; $ZKTEX_PACK, or "pack" beside
// the program or in its parent folder); --texmf reads the installed TeX Live
// trees by file name instead, as it does when there is no pack, and
// --texmf-paths PATHS other trees. --format NAME loads NAME.dgst (uNAME.dgst with
// --unicode) from the engine's formats folder ($ZKTEX_FORMATS, or "formats"
// beside the program or in its parent folder).
//
// The engine's LaTeX driver files (colour, graphics, hyperlinks) come from
// the "tex" folder of the resources ($MARQEL_RESOURCE_PATH, or the build's).
//
// --pdf writes the pages as a PDF file, which replaces FILE only when the run
// ends; TeX fonts are drawn with the Type 1 outlines that the surrogate maps
// made by the build (from TeX Live's font map) name.
//
// --synctex writes NAME.synctex.gz beside the PDF, as pdfTeX does for
// -synctex=1, for going from the PDF to the source and back: \synctex
// starts at 1. Without it \synctex starts at 0, and the file is written
// only when the document sets it to a value other than 0 before its first
// page ships out, as pdfTeX does without -synctex. Either way a run with no
// file removes the one an earlier run left, and NAME.synctex (uncompressed)
// goes.
//
// --draw records the pages as the viewer does and draws each recorded page
// into PREFIX-N.png (N from 1) at N dots per inch (--dpi, 144 by default),
// with the processor's drawing (--renderer cpu, the default) or OpenGL
// through EGL (--renderer gl).
//
// Exit status: 0 when the run ended spotless or with warnings, 1 after
// errors, 2 after a fatal error or when the job could not run.

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#include "core/base/File.h"
#include "core/base/Resources.h"
#include "engine/files/BlobbedPackfile.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/HugePages.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/files/TexMFProxyProvider.h"
#include "core/base/Log.h"
#include "engine/output/CoreGraphicsOutputContext.h"
#include "engine/output/RecordsContext.h"
#include "engine/output/SyncTexRecorder.h"
#include "engine/gpu/GPUContext.h"
#include "engine/gpu/GPUContextCore.h"
#include "engine/gpu/GPUDrawablePage.h"
#include "engine/gpu/GPUFrame.h"
#include "engine/gpu/platform/CPUFramebufferBackend.h"
#include "engine/gpu/platform/OpenGLFramebufferBackend.h"
#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/DriverFilesProvider.h"
#include "engine/tex/driver/ZKTex.h"
#include "core/base/Sanitizers.h"

namespace {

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

struct Options {
    bool ini = false;
    bool unicode = false;
    bool texmf = true;
    bool texmfChosen = false;
    bool noPack = false;
    std::string pack;
    std::string format;
    std::string formatName;
    std::string jobName;
    std::string jobFolder;
    std::string outputDirectory;
    std::vector<std::string> paths;
    std::string texmfPaths;
    std::string records;
    std::string draw;
    std::string renderer = "cpu";
    double dpi = 144;
    std::string pdf;
    bool synctex = false;
    std::string file;
};

const char usageText[] =
    "usage: zktex [--ini] [--fmt FILE | --format NAME] [--unicode] [--jobname NAME]\n"
    "             [--job-folder DIR] [--output-directory DIR] [--path DIR]...\n"
    "             [--pack DIR | --texmf | --texmf-paths PATHS | --no-texmf]\n"
    "             [--records FILE | --pdf FILE [--synctex]] [--draw PREFIX [--renderer cpu|gl] [--dpi N]]\n"
    "             FILE\n";

int usage()
{
    std::fputs(usageText, stderr);
    return 2;
}

int help()
{
    std::fputs(usageText, stdout);
    std::fputs("\nRuns one job of the built-in TeX engine.\n\n"
               "  --ini                    run as INITEX (no format), to dump one with \\dump\n"
               "  --fmt FILE               load the format FILE\n"
               "  --format NAME            load NAME.dgst from the engine's formats folder\n"
               "                           ($ZKTEX_FORMATS, or \"formats\" near the program)\n"
               "  --unicode                Unicode mode: whole characters, system fonts\n"
               "                           (with --format NAME: uNAME.dgst)\n"
               "  --jobname NAME           the job's name (default: FILE's name)\n"
               "  --job-folder DIR         where FILE and the job's relative names are read\n"
               "                           (default: the current folder)\n"
               "  --output-directory DIR   where the transcript and outputs go (default: FILE's folder)\n"
               "  --path DIR               look for inputs and fonts in DIR too (repeatable)\n"
               "  --pack DIR               read TeX inputs from the pack in DIR\n"
               "                           ($ZKTEX_PACK, or the build's pack)\n"
               "  --texmf                  read TeX inputs from the installed TeX Live trees\n"
               "  --texmf-paths PATHS      read TeX inputs from these trees (\":\"-separated,\n"
               "                           DIR// for subfolders, !!DIR through its ls-R)\n"
               "  --no-texmf               read neither a pack nor TeX trees\n"
               "  --records FILE           write what each page gets, as dvitype lists it\n"
               "  --pdf FILE               write the pages as a PDF file\n"
               "  --synctex                write NAME.synctex.gz beside the PDF (\\synctex\n"
               "                           starts at 1; without it, at 0)\n"
               "  --draw PREFIX            draw each page into PREFIX-N.png\n"
               "  --renderer cpu|gl        how --draw draws (default: cpu)\n"
               "  --dpi N                  the resolution of --draw (default: 144)\n"
               "  --help                   print this help\n\n"
               "Exit status: 0 when the run ended spotless or with warnings, 1 after\n"
               "errors, 2 after a fatal error or when the job could not run.\n",
               stdout);
    return 0;
}

std::string currentDirectory()
{
    std::vector<char> buffer(4096);
    if (!::getcwd(buffer.data(), buffer.size()))
        return "/";
    return buffer.data();
}

std::string absolute(const std::string &path, const std::string &base)
{
    if (path.empty() || path[0] == '/')
        return path;
    return base.back() == '/' ? base + path : base + "/" + path;
}

std::string folderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The whole file, read straight into the data's block.
std::shared_ptr<zkc::Data> readWhole(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    // Only a regular file has a size to read (a folder opens, and its end
    // lies at the largest offset there is).
    struct stat info {};
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    std::rewind(file);
    std::shared_ptr<zkc::Data> data;
    if (size > 0) {
        data = std::make_shared<zkc::Data>(nullptr, size_t(size));
        zkt::adviseHugePages(data->mutableBytes(), size_t(size));
        if (std::fread(data->mutableBytes(), 1, size_t(size), file) != size_t(size))
            data.reset();
    }
    std::fclose(file);
    return data;
}

// A folder the build writes beside the tools ("formats", "pack"): named by
// the environment variable, or found beside the program or above it.
std::string buildFolder(const char *argv0, const char *variable, const std::string &name)
{
    if (const char *env = std::getenv(variable); env && *env)
        return env;
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    std::string program = n > 0 ? std::string(buffer.data(), size_t(n)) : std::string(argv0);
    std::string folder = folderOf(program);
    for (std::string candidate :
         {folder + "/" + name, folderOf(folder) + "/" + name, folderOf(folderOf(folder)) + "/" + name})
        if (zkc::isDirectoryAtPath(zkc::String(candidate)))
            return candidate;
    // Installed: among the application's resources (<prefix>/share/marqel),
    // where the pack's two files lie in the folder itself.
    std::string resources = zkc::resourcePath().stdString();
    if (!resources.empty()) {
        if (zkc::isDirectoryAtPath(zkc::String(resources + "/" + name)))
            return resources + "/" + name;
        if (name == "pack" && zkc::fileExistsAtPath(zkc::String(resources + "/packinindex.db")))
            return resources;
    }
    return folder + "/" + name;
}

std::string formatsFolder(const char *argv0)
{
    return buildFolder(argv0, "ZKTEX_FORMATS", "formats");
}

struct JobRun {
    std::shared_ptr<zkt::ZKTex> tex;
    std::shared_ptr<zkt::TexJob> job;
    std::shared_ptr<zkt::TexResult> result;
};

void *runJob(void *argument)
{
    auto *run = static_cast<JobRun *>(argument);
    run->result = run->tex->execute(run->job);
    return nullptr;
}

} // namespace

// Everything the job made is written and closed when zktex ends: taking
// its memory apart object by object (fonts, faces, tables, caches) would only
// delay the exit, so the process leaves at once. Builds under a sanitizer go
// the long way, so that the leak check sees every object freed.
namespace {
int leave(int status)
{
#if defined(ZK_ADDRESS_SANITIZER) || defined(ZK_THREAD_SANITIZER)
    return status;
#else
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
#endif
}
} // namespace

int main(int argc, char **argv)
{
    // The pack's two databases are read through a map of their files: a
    // blob's pages then come straight from the system's cache, where read
    // calls (some 700 on a short document) copied each into pages of
    // SQLite's own cache that every run had to allocate afresh. The program
    // never writes them. Set before SQLite starts; the library caps the size
    // at its own limit.
    sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64(1) << 32, sqlite3_int64(1) << 32);
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--help" || a == "-h")
            return help();
        if (a == "--ini")
            o.ini = true;
        else if (a == "--unicode")
            o.unicode = true;
        else if (a == "--no-texmf") {
            o.texmf = false;
            o.noPack = true;
        } else if (a == "--texmf")
            o.texmfChosen = true;
        else if (a == "--pack")
            ok = value(o.pack);
        else if (a == "--fmt")
            ok = value(o.format);
        else if (a == "--format")
            ok = value(o.formatName);
        else if (a == "--jobname")
            ok = value(o.jobName);
        else if (a == "--job-folder")
            ok = value(o.jobFolder);
        else if (a == "--output-directory")
            ok = value(o.outputDirectory);
        else if (a == "--texmf-paths") {
            ok = value(o.texmfPaths);
            o.texmfChosen = true;
        } else if (a == "--path") {
            std::string p;
            ok = value(p);
            o.paths.push_back(p);
        } else if (a == "--records")
            ok = value(o.records);
        else if (a == "--pdf")
            ok = value(o.pdf);
        else if (a == "--synctex")
            o.synctex = true;
        else if (a == "--draw")
            ok = value(o.draw);
        else if (a == "--renderer")
            ok = value(o.renderer) && (o.renderer == "cpu" || o.renderer == "gl");
        else if (a == "--dpi") {
            std::string d;
            ok = value(d);
            char *end = nullptr;
            o.dpi = ok ? std::strtod(d.c_str(), &end) : 0;
            ok = ok && end && *end == 0 && o.dpi >= 1 && o.dpi <= 2400;
        } else if (!a.empty() && a[0] == '-')
            ok = false;
        else if (o.file.empty())
            o.file = a;
        else
            ok = false;
        if (!ok)
            return usage();
    }
    // The page records list character codes; PDF pages draw glyphs.
    if (o.file.empty() || (!o.records.empty() && (!o.pdf.empty() || !o.draw.empty())) || (o.synctex && o.pdf.empty()))
        return usage();
    zkc::LogCentre::sharedLogCentre()->addDestination(std::make_shared<ErrorStream>());

    std::string cwd = currentDirectory();
    std::string jobFolder = o.jobFolder.empty() ? cwd : absolute(o.jobFolder, cwd);
    if (!zkc::isDirectoryAtPath(zkc::String(jobFolder))) {
        std::fprintf(stderr, "zktex: the job folder %s does not exist\n", jobFolder.c_str());
        return 2;
    }
    std::string input = absolute(o.file, jobFolder);
    std::string outputFolder = o.outputDirectory.empty() ? folderOf(input) : absolute(o.outputDirectory, cwd);

    // The format: a file named with --fmt, or one of the shipped formats.
    // It is mapped rather than read: the loader copies what it needs once.
    std::shared_ptr<zkc::Data> format;
    std::shared_ptr<zkt::MappedFile> mappedFormat;
    if (!o.ini && (!o.format.empty() || !o.formatName.empty())) {
        std::string path = !o.format.empty()
                               ? absolute(o.format, cwd)
                               : formatsFolder(argv[0]) + "/" + (o.unicode ? "u" : "") + o.formatName + ".dgst";
        mappedFormat = zkt::MappedFile::open(path);
        if (!mappedFormat)
            format = readWhole(path);
        if (!format && !mappedFormat) {
            std::fprintf(stderr, "zktex: cannot read the format %s\n", path.c_str());
            return 2;
        }
    }

    // The file system of the job: the scratch layer takes every output; the
    // job's folder; the TeX trees by file name.
    auto scratch = zkt::ReadWriteFileSystemProxy::create();
    auto jobProvider = std::make_shared<zkt::JobFolderProvider>();
    std::vector<std::shared_ptr<zkt::IFileSystemProxyProvider>> providers = {scratch, jobProvider};
    // The engine's own driver files come before the TeX trees' files of the
    // same names.
#ifdef ZK_BUILD_DRIVER_DIR
    zkc::String drivers = zkt::DriverFilesProvider::driverFolder(zkc::String(ZK_BUILD_DRIVER_DIR));
#else
    zkc::String drivers = zkt::DriverFilesProvider::driverFolder();
#endif
    if (!drivers.isEmpty())
        providers.push_back(std::make_shared<zkt::DriverFilesProvider>(drivers));
    // The pack of TeX inputs, unless the trees were asked for.
    std::shared_ptr<zkt::BlobbedPackfile> pack;
    if (!o.noPack && (!o.texmfChosen || !o.pack.empty())) {
        std::string folder = o.pack.empty() ? buildFolder(argv[0], "ZKTEX_PACK", "pack") : absolute(o.pack, cwd);
        auto [opened, failure] = zkt::openShippedPack(zkc::String(folder));
        if (opened)
            providers.push_back(pack = opened);
        else if (!o.pack.empty()) {
            std::fprintf(stderr, "zktex: cannot read the pack: %s\n", failure->description().stdString().c_str());
            return 2;
        }
    }
    if (o.texmf && (!pack || o.texmfChosen)) {
        zkt::TexMFCacheManager manager;
        manager.reset();
        manager.setSearchPaths(o.texmfPaths.empty() ? zkt::systemTexTreeSearchPaths() : zkc::String(o.texmfPaths));
        providers.push_back(zkt::TexMFProxyProvider::make(jobProvider, manager.currentStateSet()));
    }
    auto proxy = zkt::FileSystemProxy::create();
    if (auto error = proxy->init(providers)) {
        std::fprintf(stderr, "zktex: %s\n", error->description().stdString().c_str());
        return 2;
    }
    std::vector<zkc::Path> texFolders = {zkc::Path::fromString(zkc::String("."))};
    if (outputFolder != folderOf(input))
        texFolders.push_back(zkc::Path::fromString(zkc::String(outputFolder)));
    std::vector<zkc::Path> fontFolders = {zkc::Path::fromString(zkc::String("."))};
    for (const auto &p : o.paths) {
        texFolders.push_back(zkc::Path::fromString(zkc::String(absolute(p, cwd))));
        fontFolders.push_back(zkc::Path::fromString(zkc::String(absolute(p, cwd))));
    }
    std::vector<zkc::Path> bibliographyFolders = texFolders;
    if (pack) {
        // The pack's TeX inputs, then its fonts, for every kind of file.
        zkc::Path tex = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("tex"));
        zkc::Path fonts = zkt::packfileResourcePath().pathByAppendingComponent(zkc::String("fonts"));
        texFolders.insert(texFolders.end(), {tex, fonts});
        bibliographyFolders.push_back(tex);
        fontFolders.insert(fontFolders.end(), {fonts, tex});
    }
    // The surrogate maps of TeX Live's Type 1 fonts.
    if (const char *maps = std::getenv("ZKTEX_K2U_DIR"); maps && *maps)
        fontFolders.push_back(zkc::Path::fromString(zkc::String(maps)));
#ifdef ZK_K2U_DIR
    // (The pack holds its own, naming the Type 1 files in the pack.)
    if (!pack)
        fontFolders.push_back(zkc::Path::fromString(zkc::String(ZK_K2U_DIR)));
#endif
    // In Unicode mode the pack's inputenc.sty gives way to the engine's own.
    auto searchPaths = std::make_shared<zkt::SearchPaths>(proxy, fontFolders, texFolders, bibliographyFolders,
                                                          zkt::SearchPaths::makeSubstitutions(o.unicode));

    zkt::ZKTexConfig config;
    config.fileAccessSet = std::make_shared<zkt::FileAccessSet>(searchPaths, nullptr, jobProvider);
    config.format = format;
    config.mappedFormat = mappedFormat;
    config.unicodeMode = o.unicode;
    auto [tex, error] = zkt::ZKTex::make(config);
    if (!tex) {
        std::fprintf(stderr, "zktex: Failed to create instance of zkt::ZKTex: %s\n",
                     error ? error->description().stdString().c_str() : "");
        return 2;
    }

    JobRun run;
    run.tex = tex;
    run.job = zkt::TexJob::make(zkc::String(input), 0, {}, nullptr);
    run.job->statisticsEnabled = true;
    run.job->jobName = o.jobName;
    // --records: what each page gets, listed as dvitype would see it.
    FILE *records = nullptr;
    if (!o.records.empty()) {
        records = std::fopen(absolute(o.records, cwd).c_str(), "w");
        if (!records) {
            std::fprintf(stderr, "zktex: cannot write %s\n", o.records.c_str());
            return 2;
        }
        run.job->outputContext = zkt::RecordsContext::attachTo(tex->core(), records);
    }
    // --pdf: the pages as a PDF file, put in place when the run ends.
    std::shared_ptr<zkt::AtomicPdfWriterContext> pdf;
    std::string pdfPath = o.pdf.empty() ? std::string() : absolute(o.pdf, cwd);
    if (!o.pdf.empty()) {
        pdf = std::make_shared<zkt::AtomicPdfWriterContext>();
        // A Unicode-mode file embeds TeX's Type 1 fonts as xdvipdfmx does.
        pdf->setType1FontsAsCff(o.unicode);
        if (auto failure = pdf->init(config.fileAccessSet->outputFontManager(), zkc::String(pdfPath))) {
            std::fprintf(stderr, "zktex: %s\n", failure->description().stdString().c_str());
            return 2;
        }
        run.job->outputContexts.push_back(pdf);
        run.job->beginFlag = true;
    }
    // The SyncTeX map goes with every PDF: \synctex decides whether it is
    // written.
    std::shared_ptr<zkt::SyncTexRecorder> synctex;
    if (pdf) {
        synctex = std::make_shared<zkt::SyncTexRecorder>();
        run.job->outputContexts.push_back(synctex);
    }
    run.job->initialSynctex = o.synctex ? 1 : 0;
    // --draw: the pages recorded for the viewer.
    std::shared_ptr<zkt::GPUContextCore> gpuCore;
    if (!o.draw.empty()) {
        gpuCore = zkt::GPUContextCore::create(config.fileAccessSet->outputFontManager(), nullptr);
        run.job->outputContext = zkt::GPUContext::create(gpuCore);
    }
    // The program runs this one job: the engine's tables need not stay
    // beside the PDF file while it is finished, nor the nodes beside a
    // format being dumped (the records and the drawn pages read the engine
    // as they are made, so are left as they were).
    run.job->lastJobOfEngine = !records && !gpuCore;
    run.job->lastJobOfProcess = run.job->lastJobOfEngine;
    // The process leaves at once after the job (see leave()): the finished
    // file's pass need not free its document either.
    if (pdf)
        pdf->setProcessEndsAfterwards(run.job->lastJobOfProcess);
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
    if (records)
        std::fclose(records);

    // The outputs go from the scratch layer to the output directory.
    int status = 0;
    for (const auto &key : scratch->listFiles())
        if (auto failure = scratch->copyFileToFolder(zkc::Path::fromString(key), zkc::String(outputFolder))) {
            std::fprintf(stderr, "zktex: %s\n", failure->description().stdString().c_str());
            status = 2;
        }
    const auto &result = *run.result;
    for (const auto &issue : result.issues)
        std::fprintf(stderr, "zktex: %s\n", issue->message().stdString().c_str());
    if (pdf) {
        if (auto failure = pdf->result()) {
            std::fprintf(stderr, "zktex: no PDF written: %s\n", failure->description().stdString().c_str());
            // Pages were typeset but their file could not be written or
            // finished: the run failed, whatever TeX made of it.
            if (pdf->pagesWritten() > 0)
                status = 2;
        } else if (tex->core().runEndedNormally) {
            std::fprintf(stderr, "zktex: %d page%s written to %s\n", pdf->pagesWritten(),
                         pdf->pagesWritten() == 1 ? "" : "s", pdfPath.c_str());
            std::string path = zkt::SyncTexRecorder::synctexPathForOutput(pdfPath);
            // An uncompressed file of an earlier run would be found first.
            std::string plain = path.substr(0, path.size() - 3);
            std::vector<std::string> outOfDate = {plain};
            if (!synctex->hasFile())
                outOfDate.push_back(path);
            for (const std::string &old : outOfDate)
                if (std::remove(old.c_str()) != 0 && errno != ENOENT) {
                    std::fprintf(stderr, "zktex: cannot remove the out-of-date %s\n", old.c_str());
                    status = 2;
                }
            if (synctex->hasFile()) {
                // \synctex was not 0 as the first page shipped out.
                auto data = synctex->synctexGzipData(zkt::SyncTexRecorder::engineInputNamer(), folderOf(input));
                FILE *file = data ? std::fopen(path.c_str(), "wb") : nullptr;
                bool written = file && std::fwrite(data->bytes(), 1, data->length(), file) == data->length();
                if (file && std::fclose(file) != 0)
                    written = false;
                if (!written) {
                    std::fprintf(stderr, "zktex: cannot write %s\n", path.c_str());
                    status = 2;
                }
            }
        } else
            std::fprintf(stderr, "zktex: the run did not end; no PDF written\n");
    }
    if (gpuCore) {
        std::shared_ptr<zkt::OffscreenFramebufferBackend> framebuffer;
        if (o.renderer == "gl") {
            auto [gl, failure] = zkt::OpenGLFramebufferBackend::create();
            if (!gl) {
                std::fprintf(stderr, "zktex: no OpenGL drawing: %s\n", failure.c_str());
                return 2;
            }
            framebuffer = gl;
        } else
            framebuffer = zkt::CPUFramebufferBackend::create();
        auto snapshot = gpuCore->getSnapshot();
        std::string prefix = absolute(o.draw, cwd);
        zkt::GPUFrame frame;
        frame.clearColour = zkc::Colour(1, 1, 1);
        size_t n = 0;
        for (const auto &page : snapshot->pages()) {
            n++;
            std::string path = prefix + "-" + std::to_string(n) + ".png";
            if (!page || !zkt::drawPageOffscreen(*page, o.dpi / 72.0, *framebuffer, frame) ||
                !framebuffer->writePNG(path)) {
                std::fprintf(stderr, "zktex: page %zu could not be drawn\n", n);
                status = 2;
            }
        }
        std::fprintf(stderr, "zktex: %zu page%s drawn to %s-N.png\n", n, n == 1 ? "" : "s", prefix.c_str());
    }
    if (result.history <= zkt::warning_issued && result.failed == 0)
        return leave(status);
    if (result.history == zkt::error_message_issued)
        return leave(1);
    return leave(2);
}
