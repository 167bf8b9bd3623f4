// BibTeX over the engine's file-system proxy: the same run as over plain
// files, every file through the proxy, every proxy handle closed.

#include <gtest/gtest.h>

#include "core/base/Path.h"
#include "engine/bibliography/ProxyBibliographyFileAccess.h"
#include "engine/bibliography/support/BibtexTestSupport.h"
#include "engine/files/FileSystemProxy.h"
#include "engine/files/RawFilesystemProxyProvider.h"

using namespace zkt;
using namespace zkt::testing;

namespace {

std::shared_ptr<FileSystemProxy> proxyRootedAt(const std::string &root)
{
    auto proxy = FileSystemProxy::create();
    auto error = proxy->init({RawFilesystemProxyProvider::create(zkc::Path(zkc::String(root)))});
    EXPECT_FALSE(error);
    return proxy;
}

const char *const kStyle = R"(ENTRY { title } {} {}
FUNCTION { article } { cite$ write$ ": " write$ title write$ newline$ }
READ
ITERATE { call.type$ }
)";

TEST(BibtexProxy, RunsThroughTheProxyLikeOverPlainFiles)
{
    TempFolder root;
    std::filesystem::create_directories(root.file("paper/styles"));
    root.write("paper/job.aux", "\\citation{a,b,gone}\n\\bibstyle{s}\n\\bibdata{refs,missing}\n");
    root.write("paper/styles/s.bst", kStyle);
    root.write("paper/refs.bib", "@article{a, title = {Alpha}}\r\n@article{b, title = {Beta}}");

    auto proxy = proxyRootedAt(root.path());
    auto access = std::make_shared<ProxyBibliographyFileAccess>(proxy, std::vector<std::string>{"paper/styles"});
    auto result = MarqelBibTeXContainer::create(access)->execute(std::make_shared<BibtexJob>("paper/job", 0, 0));

    EXPECT_EQ(result->exitStatus(), 0);
    EXPECT_EQ(proxy->openFileCount(), 0u);
    EXPECT_EQ(root.read("paper/job.bbl"), "a: Alpha\nb: Beta\n");
    EXPECT_EQ(result->logText().stdString(), root.read("paper/job.blg"));
    ASSERT_EQ(result->missingFiles().size(), 1u);
    EXPECT_EQ(result->missingFiles()[0].stdString(), "missing.bib");

    // The same job over plain files gives the same log.
    TempFolder plain;
    std::filesystem::create_directories(plain.file("styles"));
    plain.write("job.aux", root.read("paper/job.aux"));
    plain.write("styles/s.bst", kStyle);
    plain.write("refs.bib", root.read("paper/refs.bib"));
    OurRun run = runOurs(plain.path(), "job", {plain.file("styles")});
    EXPECT_EQ(run.blg, root.read("paper/job.blg"));
}

TEST(BibtexProxy, MissingAuxiliaryFileThroughTheProxy)
{
    TempFolder root;
    auto proxy = proxyRootedAt(root.path());
    auto access = std::make_shared<ProxyBibliographyFileAccess>(proxy);
    auto result = MarqelBibTeXContainer::create(access)->execute(std::make_shared<BibtexJob>("nothing", 0, 0));
    EXPECT_EQ(result->exitStatus(), 1);
    EXPECT_EQ(proxy->openFileCount(), 0u);
    EXPECT_EQ(result->logText().stdString(), "");
}

} // namespace
