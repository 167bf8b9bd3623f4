// The process-wide image store and an engine's image manager: sizes of
// bitmaps and PDF pages, the bounding-box text, files that change, and
// files that cannot be included.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/FSProxyMetadata.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/IFileSystemProxyProvider.h"
#include "engine/files/ProxyDataFile.h"
#include "engine/files/ReadWriteFileSystemProxy.h"
#include "engine/tex/driver/GraphicsOptions.h"
#include "engine/tex/driver/SearchPaths.h"
#include "engine/tex/driver/ZKTex.h"
#include "tests/engine/files/MemoryFilesProvider.h"
#include "tests/engine/output/ImageFixtures.h"
#include "engine/tex/driver/ImageNames.h"
#include "engine/tex/driver/TexImageManager.h"

namespace zkt::test {
namespace {

TEST(TexImageManager, SizesOfBitmapsAndPdfPages)
{
    TexImageManager store;
    int64_t atDpi = store.addImageContainer(dataOf(pngFile(300, 150, 144)), zkc::String("/p/a.png"), true);
    int64_t plain = store.addImageContainer(dataOf(pngFile(300, 150)), zkc::String("/p/b.png"), true);
    int64_t grey = store.addImageContainer(dataOf(jpegFile(40, 20, 1)), zkc::String("/p/c.jpg"), true);
    ASSERT_GE(atDpi, 0);
    ASSERT_GE(plain, 0);
    ASSERT_GE(grey, 0);
    EXPECT_NEAR(store.imageSize(atDpi, 0).width, 150, 0.01);
    EXPECT_NEAR(store.imageSize(atDpi, 0).height, 75, 0.01);
    EXPECT_EQ(store.imageSize(plain, 0).width, 300);
    EXPECT_EQ(store.imageSize(plain, 0).height, 150);
    EXPECT_EQ(store.imageSize(grey, 0).width, 40);
    EXPECT_EQ(store.platformImage(grey, 0)->sharedBitmap()->components, 1);
    EXPECT_TRUE(store.platformImage(grey, 0)->sharedBitmap()->jpegData);
    EXPECT_FALSE(store.platformImage(plain, 0)->sharedBitmap()->jpegData);

    // Rotated pages swap their sides; the crop box (within the media box)
    // decides the size; every rotation is normalised.
    std::vector<PageSpec> pages(5);
    pages[0].rotate = 90;
    pages[1].cropBox = "10 20 110 70";
    pages[2].rotate = -90;
    pages[3].rotate = 540;
    pages[4].cropBox = "-50 -50 100 2000"; // reaches beyond the media box
    int64_t pdf = store.addImageContainer(dataOf(pdfFile(pages)), zkc::String("/p/plot.pdf"), false);
    ASSERT_GE(pdf, 0);
    ASSERT_EQ(store.imageCount(pdf), 5u);
    struct Expected {
        double w, h;
        int rotation;
    } expected[] = {{792, 612, 90}, {100, 50, 0}, {792, 612, 270}, {612, 792, 180}, {100, 792, 0}};
    for (size_t k = 0; k < 5; k++) {
        EXPECT_EQ(store.imageSize(pdf, k).width, expected[k].w) << k;
        EXPECT_EQ(store.imageSize(pdf, k).height, expected[k].h) << k;
        EXPECT_EQ(store.pdfPageGeometry(pdf, k).rotation, expected[k].rotation) << k;
    }
    EXPECT_EQ(store.pdfPageGeometry(pdf, 1).boxX, 10);
    EXPECT_EQ(store.pdfPageGeometry(pdf, 1).boxY, 20);
    auto bb = store.boundingBoxData(pdf, 3);
    // pdfTeX's box of the page in scaled points (612 and 792 bp, rounded),
    // and the bounding box its driver gives graphicx: .99626 times that,
    // as \strip@pt prints it.
    EXPECT_EQ(store.scaledSize(pdf, 3), std::make_pair(int32_t(40258437), int32_t(52099154)));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bb->bytes()), bb->length()),
              "%%BoundingBox: 0 0 611.9985 791.99808\nMarqelTeXBox 40258437 52099154\n");
    // Bitmaps: 100 inches times the pixels over 100 times the resolution
    // in whole dots per inch, rounded; 72 dots per inch when none is given.
    EXPECT_EQ(store.scaledSize(atDpi, 0), std::make_pair(int32_t(9867264), int32_t(4933632)));
    EXPECT_EQ(store.scaledSize(plain, 0), std::make_pair(int32_t(19734528), int32_t(9867264)));
    EXPECT_EQ(store.containerDescription(pdf), zkc::String("[plot.pdf]"));
    EXPECT_TRUE(store.pdfData(pdf));
    EXPECT_FALSE(store.pdfData(plain));
}

TEST(TexImageManager, FilesThatCannotBeIncludedGiveAReasonAndNoContainer)
{
    TexImageManager store;
    std::string png = pngFile(64, 64);
    std::string jpeg = jpegFile(64, 64, 3);
    struct Case {
        const char *what;
        std::string bytes;
        bool bitmap;
        const char *reason;
    } cases[] = {
        {"truncated PNG", png.substr(0, png.size() / 2), true, "PNG"},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2), true, "JPEG"},
        {"huge PNG", pngFile(4, 4, 0, 60000, 60000), true, "too large"},
        {"PNG whose pixels are fewer than its header says", pngFile(4, 4, 0, 4, 400), true, "PNG"},
        {"text", "hello", true, "neither"},
        {"empty", "", true, ""},
        {"PDF named .PDF", pdfFile({PageSpec()}), true, "neither"},
        {"not a PDF", "%PDF-1.4 junk", false, "PDF"},
        {"password",
         pdfFile({PageSpec()}, " /Encrypt << /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" +
                                   std::string(64, '1') + "> /U <" + std::string(64, '2') + "> >>" +
                                   " /ID [<00112233445566778899aabbccddeeff> <00>]"),
         false, "password"},
    };
    size_t before = store.containerCount();
    for (const auto &c : cases) {
        std::string reason;
        EXPECT_EQ(store.addImageContainer(dataOf(c.bytes), zkc::String("/x"), c.bitmap, &reason), -1) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
    EXPECT_EQ(store.containerCount(), before);
    // A PDF without pages is a container without images.
    int64_t empty = store.addImageContainer(dataOf(pdfFile({})), zkc::String("/e.pdf"), false);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(store.imageCount(empty), 0u);
}

TEST(TexImageManagerDeathTest, MisuseStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    TexImageManager store;
    int64_t c = store.addImageContainer(dataOf(pngFile(2, 2)), zkc::String("/a.png"), true);
    ASSERT_EQ(c, 0);
    // The crash reports go to a folder of the test's own.
    std::string reports = std::filesystem::temp_directory_path() / ("zk-image-deaths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(reports);
    auto dying = [&reports](const std::function<void()> &step) {
        ::setenv("TMPDIR", reports.c_str(), 1);
        step();
    };
    EXPECT_DEATH(dying([&] { store.imageSize(1, 0); }), "TexImageManager unrecoverable error");
    EXPECT_DEATH(dying([&] { store.imageSize(0, 1); }), "TexImageManager unrecoverable error");
    store.killContainer(0);
    EXPECT_FALSE(store.isLive(0));
    EXPECT_DEATH(dying([&] { store.imageCount(0); }), "use of dead image");
    std::filesystem::remove_all(reports);
}

// Files in memory, each with an observable that the test fires.
class MemoryProvider : public MemoryFilesProvider {
public:
    std::map<std::string, std::shared_ptr<zkc::BaseObservable<>>> observables;

    std::shared_ptr<zkc::BaseObservable<>> pathUpdateObservable(const zkc::Path &path) override
    {
        auto &observable = observables[path.representation().stdString()];
        if (!observable)
            observable = std::make_shared<zkc::BaseObservable<>>();
        return observable;
    }
    void change(const std::string &path, const std::string &bytes)
    {
        files[path] = bytes;
        if (observables[path])
            observables[path]->notifyObservers();
    }
};

class RecordingDelegate : public IJobSpecificTexImageManagerDelegate {
public:
    std::vector<int64_t> changed;
    void imageContainerDidChange(int64_t container) override { changed.push_back(container); }
};

TEST(JobSpecificTexImageManager, LoadsOncePerPathAndAgainAfterAChange)
{
    auto provider = std::make_shared<MemoryProvider>();
    provider->files["/job/a.png"] = pngFile(20, 10);
    provider->files["/job/b.pdf"] = pdfFile({PageSpec(), PageSpec(), PageSpec()});
    auto proxy = FileSystemProxy::create();
    ASSERT_FALSE(proxy->init({provider}));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto store = std::make_shared<TexImageManager>();
    auto manager = JobSpecificTexImageManager::create(proxy, delegate, store);

    int64_t first = manager->imageForPath(zkc::String("/job/a.png"));
    ASSERT_GE(first, 0);
    int reads = provider->opens;
    EXPECT_EQ(manager->imageForPath(zkc::String("/job/a.png")), first);
    EXPECT_EQ(provider->opens, reads);
    int64_t pdf = manager->imageForPath(zkc::String("/job/b.pdf"));
    EXPECT_EQ(store->imageCount(pdf), 3u);

    provider->change("/job/a.png", pngFile(40, 10));
    ASSERT_EQ(delegate->changed, std::vector<int64_t>{first});
    int64_t second = manager->imageForPath(zkc::String("/job/a.png"));
    EXPECT_NE(second, first);
    EXPECT_EQ(store->imageSize(second, 0).width, 40);
    // Pages already drawn keep the old image.
    EXPECT_EQ(store->imageSize(first, 0).width, 20);

    // A file that cannot be read is tried again next time.
    EXPECT_EQ(manager->imageForPath(zkc::String("/job/missing.png")), -1);
    EXPECT_EQ(manager->failureForPath(zkc::String("/job/missing.png")), "the file cannot be read");
    provider->files["/job/missing.png"] = pngFile(5, 5);
    EXPECT_GE(manager->imageForPath(zkc::String("/job/missing.png")), 0);

    // The manager's end kills the containers it still maps.
    manager.reset();
    EXPECT_FALSE(store->isLive(second));
    EXPECT_FALSE(store->isLive(pdf));
    EXPECT_TRUE(store->isLive(first));
}

TEST(GraphicsOptions, KeysValuesAndBareWords)
{
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char *text;
        Map expected;
    } cases[] = {
        {R"(zkteximage="my plot.pdf" page=2 clip)", {{"zkteximage", "my plot.pdf"}, {"page", "2"}, {"clip", ""}}},
        {"zkteximage=a.png llx=10 lly=20.5 urx=110 ury=70 rwi=2000",
         {{"zkteximage", "a.png"}, {"llx", "10"}, {"lly", "20.5"}, {"urx", "110"}, {"ury", "70"}, {"rwi", "2000"}}},
        // Two blanks before "=": a bare word, then the value as one more.
        {"key  = value", {{"key", ""}, {"value", ""}}},
        // Bare words with "_" or "." are dropped; a later key wins.
        {"a_b x.y page=1 page=3 clip", {{"page", "3"}, {"clip", ""}}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseKeyValueOptions(c.text), c.expected) << c.text;
}

TEST(ImageNames, EpsAndNamesThatLeaveTheProject)
{
    EXPECT_TRUE(isEpsImageName("fig.eps"));
    EXPECT_TRUE(isEpsImageName("dir/FIG.EPS"));
    EXPECT_FALSE(isEpsImageName("fig.eps.pdf"));
    EXPECT_FALSE(isEpsImageName("d.eps/fig"));
    for (const char *inside : {"fig.pdf", "figures/a.png", "a..b.png", "./x.jpg"})
        EXPECT_TRUE(imageNameStaysInside(inside)) << inside;
    for (const char *outside : {"/etc/passwd.png", "../up.png", "a/../../b.pdf", "a/..", ""})
        EXPECT_FALSE(imageNameStaysInside(outside)) << outside;
}

// A plain TeX job reads the sizes of images as "IMAGE.bb" files and draws
// them with image specials: bad inclusions are reported once each per job.
TEST(ImageSpecials, BoundingBoxFilesAndIssuesOfAJob)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("zk-images-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "job");
    auto put = [&](const std::string &name, const std::string &bytes) {
        std::ofstream(root / "job" / name, std::ios::binary) << bytes;
    };
    put("a.png", pngFile(20, 10));
    put("bad.png", "not an image");
    std::vector<PageSpec> pages(3);
    pages[1].mediaBox = "0 0 200 100";
    pages[1].rotate = 90;
    put("three.pdf", pdfFile(pages));
    put("f.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n");
    put("doc.tex", "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\catcode`\\%=12 \\endlinechar=-1\n"
                   "\\def\\bb#1{\\openin1=#1 \\read1 to\\x \\closein1 \\immediate\\write16{<#1:\\x>}}\n"
                   "\\bb{a.png.bb}\\bb{three.pdf.page2.bb}\\bb{three.pdf.page9.bb}\\bb{bad.png.bb}\\bb{bad.png.bb}\n"
                   "\\shipout\\hbox{\\special{zkteximage=\"f.eps\"}\\special{zkteximage=f.EPS}"
                   "\\special{zkteximage=three.pdf page=7}\\special{zkteximage=three.pdf page=7}"
                   "\\special{zkteximage=/etc/x.png}\\special{zkteximage=a.png rwi=400}\\special{zkteximage=bad.png}}\n"
                   "\\end\n");
    auto scratch = ReadWriteFileSystemProxy::create();
    auto jobFolder = std::make_shared<JobFolderProvider>();
    auto proxy = FileSystemProxy::create();
    ASSERT_FALSE(proxy->init({scratch, jobFolder}));
    std::vector<zkc::Path> folders = {zkc::Path::fromString(zkc::String("."))};
    ZKTexConfig config;
    config.fileAccessSet = std::make_shared<FileAccessSet>(
        std::make_shared<SearchPaths>(proxy, folders, folders, folders), nullptr, jobFolder);
    auto [tex, error] = ZKTex::make(config);
    ASSERT_TRUE(tex);
    std::string path = (root / "job" / "doc.tex").string();
    auto issuesOf = [](const std::shared_ptr<TexResult> &result) {
        std::vector<std::string> out;
        for (const auto &issue : result->issues)
            out.push_back(issue->message().stdString());
        return out;
    };
    auto first = tex->execute(TexJob::make(zkc::String(path), 0, {}, nullptr));
    auto log = scratch->dataForPath(zkc::Path::fromString(zkc::String("doc.log")));
    std::string text = log ? std::string(reinterpret_cast<const char *>(log->bytes()), log->length()) : "";
    EXPECT_NE(text.find("<a.png.bb:%%BoundingBox: 0 0 19.99994 9.99997>"), std::string::npos) << text;
    EXPECT_NE(text.find("<three.pdf.page2.bb:%%BoundingBox: 0 0 99.99976 199.99951>"), std::string::npos) << text;
    // A page the file does not have measures as its first; a file that
    // cannot be read as an inch square.
    EXPECT_NE(text.find("<three.pdf.page9.bb:%%BoundingBox: 0 0 611.9985 791.99808>"), std::string::npos) << text;
    EXPECT_NE(text.find("<bad.png.bb:%%BoundingBox: 0 0 72 72>"), std::string::npos) << text;
    const std::string eps =
        "Marqel's internal typesetter cannot process .eps files.  Please use the Cloud Typesetters.";
    std::vector<std::string> expected = {
        "MarqelTeX: the image \"bad.png\" was not included: the file is neither a PNG nor a JPEG image",
        eps,
        "MarqelTeX: the image \"three.pdf\" has no page 7 (it has 3); its first page is drawn",
        "MarqelTeX: the image \"/etc/x.png\" was not included: image names must stay inside the project and the TeX "
        "trees",
    };
    EXPECT_EQ(issuesOf(first), expected);
    // The next job reports again.
    auto second = tex->execute(TexJob::make(zkc::String(path), 0, {}, nullptr));
    EXPECT_EQ(issuesOf(second), expected);
    // A job in another folder with an image of the same name gets its own.
    fs::create_directories(root / "other");
    fs::copy_file(root / "job" / "doc.tex", root / "other" / "doc.tex");
    std::ofstream(root / "other" / "a.png", std::ios::binary) << pngFile(30, 40);
    tex->execute(TexJob::make(zkc::String((root / "other" / "doc.tex").string()), 0, {}, nullptr));
    log = scratch->dataForPath(zkc::Path::fromString(zkc::String("doc.log")));
    text = log ? std::string(reinterpret_cast<const char *>(log->bytes()), log->length()) : "";
    EXPECT_NE(text.find("<a.png.bb:%%BoundingBox: 0 0 29.99992 39.9999>"), std::string::npos) << text;
    fs::remove_all(root);
}

} // namespace
} // namespace zkt::test
