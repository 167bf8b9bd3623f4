#include "core/text/String.h"

#include <gtest/gtest.h>

#include "tests/support/MissingOracle.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace zkc;

namespace {

template <typename T>
std::string cFormat(const char *format, T value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::vector<std::string> texts(const std::vector<String> &pieces)
{
    std::vector<std::string> out;
    for (const String &p : pieces)
        out.push_back(p.stdString());
    return out;
}

} // namespace

TEST(FormatPieces, CutsAtConversions)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(formatPieces(String("pdf.path(%@).page(%i)"))), (V{"pdf.path(%s).page(", "%i)"}));
    EXPECT_EQ(texts(formatPieces(String("%%%%BoundingBox: 0 0 %.6f %.6f\n"))),
              (V{"%%%%BoundingBox: 0 0 %.6f ", "%.6f\n"}));
    EXPECT_EQ(texts(formatPieces(String("no conversions 100%%"))), (V{"no conversions 100%%"}));
    EXPECT_EQ(texts(formatPieces(String())), (V{""}));
    EXPECT_EQ(texts(formatPieces(String("a%"))), (V{"a%"}));
    EXPECT_EQ(texts(formatPieces(String("%%@ %1$@"))), (V{"%%@ %1$@"}));
    String format("keep %@ as is");
    formatPieces(format);
    EXPECT_EQ(format, String("keep %@ as is"));
}

TEST(Format, AgreesWithCFormatterForMatchingTypes)
{
    // Real oracle: the C library's own snprintf on arguments of the right type.
    const char *intFormats[] = {"%i", "%d", "[%5d]", "[%-5i]", "%+d", "%05d", "%x", "%X", "%#o", "% d", "%.3d"};
    for (const char *f : intFormats)
        for (int v : {0, 7, -42, 123456, 2147483647})
            EXPECT_EQ(String::format(String(f), v).stdString(), cFormat(f, v)) << f << " " << v;
    const char *longFormats[] = {"%ld", "%lu", "%llu", "%lld", "%lx"};
    for (const char *f : longFormats)
        for (long long v : {0LL, 1LL, 9007199254740993LL})
            EXPECT_EQ(String::format(String(f), v).stdString(), cFormat(f, v)) << f << " " << v;
    const char *doubleFormats[] = {"%f", "%.1f", "%.01f", "%.6f", "%e", "%g", "%10.3f", "%-10.2f|", "%a", "%G"};
    for (const char *f : doubleFormats)
        for (double v : {0.0, 1.25, -3.5e-5, 12345.678, 1e300})
            EXPECT_EQ(String::format(String(f), v).stdString(), cFormat(f, v)) << f << " " << v;
    const char *textFormats[] = {"%s", "[%10s]", "[%-10s]", "%.2s"};
    for (const char *f : textFormats) {
        EXPECT_EQ(String::format(String(f), "hello").stdString(), cFormat(f, "hello"));
        EXPECT_EQ(String::format(String(f), String("hello")).stdString(), cFormat(f, "hello"));
    }
}

TEST(Format, FormatsOfTheSystem)
{
    EXPECT_EQ(String::format(String("%%%%BoundingBox: 0 0 %.6f %.6f\n"), 12.5, 3.0),
              String("%%BoundingBox: 0 0 12.500000 3.000000\n"));
    EXPECT_EQ(String::format(String("pdf.path(%@).page(%i)"), String("/tmp/é.pdf"), 3),
              String("pdf.path(/tmp/é.pdf).page(3)"));
    EXPECT_EQ(String::format(String("%@ (%@/%@/ordering=%@%@)"), String("a"), String("b"), String("c"), String("d"),
                             String("e")),
              String("a (b/c/ordering=de)"));
    EXPECT_EQ(String::format(String("workspace_temporary_path_%llu"), 18446744073709551615ULL),
              String("workspace_temporary_path_18446744073709551615"));
    EXPECT_EQ(String::format(String("%.01fMB"), 2.25), String("2.2MB"));
    EXPECT_EQ(String::format(String("%i_%@_%@"), 4, String("x"), String("y")), String("4_x_y"));
    EXPECT_EQ(String::format(String("Failed to connect to the server at host %s <%i>"), "example", 80),
              String("Failed to connect to the server at host example <80>"));
    // 64-bit counts given to "%i" print their value.
    EXPECT_EQ(String::format(String("%i,%i"), 5000000000UL, 7UL), String("5000000000,7"));
    EXPECT_EQ(String::format(String("(%i,%i)"), -5000000000L, 2), String("(-5000000000,2)"));
}

TEST(Format, ArgumentsAndConversionsOutOfStep)
{
    // Fewer arguments: the rest of the format as written, "%@" reading "%s".
    EXPECT_EQ(String::format(String("%@ and %@"), String("one")), String("one and %s"));
    EXPECT_EQ(String::format(String("%@ 100%% %d"), String("x")), String("x 100% %d"));
    EXPECT_EQ(String::format(String("%d %% %d")), String("%d %% %d"));
    // No conversion: the text itself, "%%" printed once, then "!(Missing)".
    EXPECT_EQ(String::format(String("50%% off"), 1), String("50% off"));
    EXPECT_EQ(String::format(String("50%% off"), 1, 2), String("50% off!(Missing)"));
    EXPECT_EQ(String::format(String(""), String("x")), String());
    EXPECT_EQ(String::format(String("end%"), 1), String("end%"));
    EXPECT_EQ(String::format(String("%%@ %d"), 5), String("%@ 5"));
}

TEST(Format, EachArgumentIsReadAsItsOwnType)
{
    // A mismatched conversion shapes the output but never makes the formatter
    // read the value as another type.
    EXPECT_EQ(String::format(String("%s"), 42), String("42"));
    EXPECT_EQ(String::format(String("%@!"), 2.5), String("2.5!"));
    EXPECT_EQ(String::format(String("%d"), String("text")), String("text"));
    EXPECT_EQ(String::format(String("[%5d]"), "ab"), String("[   ab]"));
    EXPECT_EQ(String::format(String("%f"), 3), String("3.000000"));
    EXPECT_EQ(String::format(String("%d"), 2.75), String("2.75"));
    EXPECT_EQ(String::format(String("%x"), -1), String("ffffffff"));
    EXPECT_EQ(String::format(String("%u"), (short)-1), String("65535"));
    EXPECT_EQ(String::format(String("%s"), (const char *)nullptr), String("(null)"));
    EXPECT_EQ(String::format(String("%c%c"), (int)U'é', 'a'), String("éa"));
    EXPECT_EQ(String::format(String("%d"), true), String("1"));
    // Refused: conversions that would write memory or read missing arguments.
    EXPECT_EQ(String::format(String("a%nb"), 1), String("a!(Refused)b"));
    EXPECT_EQ(String::format(String("[%*d]"), 5), String("[!(Refused)]"));
    EXPECT_EQ(String::format(String("%2$s"), String("x")), String("!(Refused)"));
    EXPECT_EQ(String::format(String("[%5@]"), String("x")), String("[!(Refused)]"));
    EXPECT_EQ(String::format(String("%y|%@"), 1, String("x")), String("!(Refused)|x"));
    // A precision never cuts a UTF-8 sequence in two.
    EXPECT_EQ(String::format(String("%.2s"), String("é€")), String("é"));
}

// Switches LC_NUMERIC to a decimal-comma locale for one test: an installed
// one, or one built with localedef (found through LOCPATH) into the build
// folder's test-locales, which other tests of the build use too. A locale
// is built into a private folder and moved there whole, so that no run sees
// half of one. Skips the test when neither works.
class DecimalCommaLocale : public testing::Test {
protected:
    void SetUp() override
    {
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        _saved = previous ? previous : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name))
                return;
        const std::string shared = std::string(ZK_BINARY_DIR) + "/test-locales";
        if (_select(shared))
            return;
        std::string folder = shared + "/building-XXXXXX";
        if (std::system(("mkdir -p '" + shared + "'").c_str()) == 0 && mkdtemp(folder.data())) {
            _folder = folder;
            std::string command = "localedef -i de_DE -f UTF-8 '" + _folder + "/de_DE.UTF-8' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                // Another run may have put its own there first: this one is
                // then used from where it was built.
                if (std::rename((_folder + "/de_DE.UTF-8").c_str(), (shared + "/de_DE.UTF-8").c_str()) == 0 &&
                    _select(shared))
                    return;
                if (_select(_folder))
                    return;
            }
        }
        ZK_MISSING_ORACLE() << "no decimal-comma locale available";
    }
    void TearDown() override
    {
        std::setlocale(LC_NUMERIC, _saved.c_str());
        unsetenv("LOCPATH");
        if (!_folder.empty())
            std::system(("rm -rf '" + _folder + "'").c_str());
    }

private:
    // Whether de_DE.UTF-8 of the folder is a decimal-comma locale. The C
    // library remembers a locale it did not find at a path, so a folder
    // without one is not asked.
    bool _select(const std::string &folder)
    {
        if (access((folder + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK) != 0)
            return false;
        setenv("LOCPATH", folder.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && std::localeconv()->decimal_point[0] == ',')
            return true;
        unsetenv("LOCPATH");
        return false;
    }

    std::string _saved;
    std::string _folder;
};

TEST_F(DecimalCommaLocale, NumbersIgnoreTheLocale)
{
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the locale is really in force
    EXPECT_EQ(String::format(String("%.2f"), 1.5), String("1.50"));
    EXPECT_EQ(String::format(String("%'d"), 1234567), String("1234567"));
    EXPECT_EQ(String::format(String("%@: %g"), String("v"), 0.25), String("v: 0.25"));
    EXPECT_EQ(String(2.5), String("2.5"));
    EXPECT_EQ(String("2.5e3").doubleValue(), 2500.0);
    EXPECT_EQ(String("0,5").doubleValue(), 0.0);
    EXPECT_EQ(String("  -12abc").longValue(), -12);
    EXPECT_EQ(String::byteSizeString(1536), String("1.5 KB"));
}
