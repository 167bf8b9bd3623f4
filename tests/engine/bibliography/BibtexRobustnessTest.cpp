// Damaged inputs never crash a run: whatever the bytes, the run ends through
// its end-of-run procedure with its files closed.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/bibliography/support/BibtexFunctionCases.h"
#include "engine/bibliography/support/BibtexTestSupport.h"

using namespace zkt;
using namespace zkt::testing;

namespace {

const char *const kFormattingStyle = R"(ENTRY { author title year crossref } { n } { label }
INTEGERS { i }
STRINGS { s }
MACRO { jan } { "January" }
FUNCTION { names } { author empty$ { "" } { author #1 "{vv~}{ll}{, jj}{, f.}" format.name$ } if$ }
FUNCTION { article } { cite$ write$ ": " write$ names write$ ". " write$ title "t" change.case$ add.period$
  write$ " " write$ year purify$ write$ newline$ author num.names$ 'n := names 'label := }
FUNCTION { book } { article }
FUNCTION { misc } { article }
FUNCTION { default.type } { misc }
READ
FUNCTION { presort } { label title * #1 entry.max$ substring$ 'sort.key$ := }
ITERATE { presort }
SORT
ITERATE { call.type$ }
FUNCTION { tail } { preamble$ write$ newline$ #0 'i := { i #3 < } { i #1 + 'i := "x" 's := } while$ }
EXECUTE { tail }
)";

std::string mutate(const std::string &text, std::mt19937 &rng)
{
    std::string out = text;
    static const char pieces[] = "{}\"@#%,=()\\ \n\r\t~-aZ09'$\x7f\xc3\xa9";
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !out.empty(); ++e) {
        size_t at = rng() % out.size();
        switch (rng() % 4) {
        case 0: out[at] = pieces[rng() % (sizeof pieces - 1)]; break;
        case 1: out.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
        case 2: out.erase(at, 1 + rng() % 20); break;
        default: out.insert(at, out.substr(rng() % out.size(), rng() % 40)); break;
        }
    }
    return out;
}

TEST(BibtexRobustness, DamagedStylesDatabasesAndAuxiliaryFilesEndCleanly)
{
    const std::string aux = "\\citation{vonplain,commas,hyphens,specials}\n\\citation{child1,macros,*}\n"
                            "\\bibstyle{s}\n\\bibdata{names,crossref,strings}\n";
    const std::string styles[] = {kFormattingStyle, functionCaseStyle()};
    std::mt19937 rng(20261213);
    auto files = std::make_shared<DiskBibliographyFileAccess>();
    auto container = MarqelBibTeXContainer::create(files);
    for (int round = 0; round < 150; ++round) {
        TempFolder job;
        int target = round % 3;
        job.write("job.aux", target == 0 ? mutate(aux, rng) : aux);
        job.write("s.bst", target == 1 ? mutate(styles[round % 2], rng) : styles[round % 2]);
        for (const char *db : {"names", "crossref", "strings"}) {
            std::string text = readFile(dataFolder() + "/" + db + ".bib");
            job.write(std::string(db) + ".bib", target == 2 ? mutate(text, rng) : text);
        }
        auto result = container->execute(std::make_shared<BibtexJob>(job.path() + "/job", 0, 0));
        std::string log = result->logText().stdString();
        ASSERT_EQ(files->openHandleCount(), 0u) << "round " << round;
        if (result->exitStatus() == 0) {
            // Every run that got its files open ends with its history (or none).
            EXPECT_EQ(log.rfind("This is MarqelBibTeX", 0), 0u) << "round " << round;
        }
    }
}

} // namespace
