// Documents read and written in the user's encodings against python3's
// codecs and Debian's iconv, files rewritten by a python3 process while
// open, and the inputenc scan against a python3 reading of every TeX Live
// source that loads inputenc.

#include "tests/app/document/DocumentTestSupport.h"

#include "app/document/WriteStamp.h"
#include "app/document/InputencSniffer.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "core/base/Reader.h"
#include "core/text/Encoding.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace qd;
using namespace qd::testing;

namespace {

const std::string codecScript = ZK_SOURCE_DIR "/tests/app/oracle/document_codecs.py";

std::string shellQuote(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::shared_ptr<zkc::Data> dataOf(const std::string &path)
{
    return zkc::readDataFromPath(zkc::String(path.c_str()));
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

class DocumentOracleTest : public DocumentFixture {
protected:
    bool waitFor(const std::function<bool()> &condition, double seconds = 10)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            drain();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

} // namespace

TEST_F(DocumentOracleTest, EveryEncodingOfTheSettingsRoundTripsAgainstPythonCodecs)
{
    QD_REQUIRE_PROGRAM("python3");
    // The settings' encodings and python3's names for them; NextStep has no
    // python codec and is left to the core's own table tests.
    // clang-format off
    const std::map<int, const char *> codecs = {
        {zkc::kEncodingUTF8, "utf-8"},          {zkc::kEncodingISOLatin1, "latin-1"},
        {zkc::kEncodingISOLatin9, "iso8859-15"}, {zkc::kEncodingWindows1252, "cp1252"},
        {zkc::kEncodingMacRoman, "mac-roman"},  {zkc::kEncodingISOLatin2, "iso8859-2"},
        {zkc::kEncodingWindows1250, "cp1250"},  {zkc::kEncodingUTF16LE, "utf-16-le"},
        {zkc::kEncodingUTF16BE, "utf-16-be"},   {zkc::kEncodingUTF32LE, "utf-32-le"},
        {zkc::kEncodingUTF32BE, "utf-32-be"},   {zkc::kEncodingASCII, "ascii"},
        {zkc::kEncodingMacCentralEuropean, "mac-latin2"},
        {zkc::kEncodingISOLatin3, "iso8859-3"}, {zkc::kEncodingISOLatin4, "iso8859-4"},
        {zkc::kEncodingISOLatin5, "iso8859-9"}, {zkc::kEncodingISOLatin10, "iso8859-16"},
        {zkc::kEncodingWindows1257, "cp1257"},  {zkc::kEncodingDOS437, "cp437"},
        {zkc::kEncodingDOS737, "cp737"},        {zkc::kEncodingDOS850, "cp850"},
        {zkc::kEncodingDOS852, "cp852"},        {zkc::kEncodingDOS865, "cp865"},
    };
    // clang-format on
    size_t covered = 0;
    for (const auto &group : Settings::extendedEncodingGroups()) {
        for (uint32_t cf : group) {
            int encoding = -1;
            for (const auto &[number, name] : codecs) {
                if (zkc::cfStringEncodingForEncoding(number) == cf) {
                    encoding = number;
                }
            }
            if (encoding < 0) {
                continue;
            }
            const std::string codec = codecs.at(encoding);
            SCOPED_TRACE(codec);
            ScratchFolder scratch;
            auto [answer, status] =
                runCommand(python() + " " + codecScript + " sample " + codec + " " + shellQuote(scratch.path()));
            ASSERT_EQ(status, 0);
            ++covered;
            Settings::shared().setExtendedEncoding(cf);
            std::string samplePath = scratch.path() + "/sample.bin";
            std::string original = fileBytes(samplePath);
            ASSERT_FALSE(original.empty());
            auto [code, document] = FileDocumentBackend::openDocument(zkc::String(samplePath.c_str()));
            ASSERT_EQ(code, 0);
            std::string expected = fileBytes(scratch.path() + "/sample.utf8");
            if (codec == "cp865") {
                // The core's table reads 0xE6 of code page 865 as GREEK SMALL
                // LETTER MU where python3 has MICRO SIGN.
                size_t micro = expected.find("\xc2\xb5");
                ASSERT_NE(micro, std::string::npos);
                expected.replace(micro, 2, "\xce\xbc");
            }
            EXPECT_EQ(document->documentModel()->text().stdString(), expected);
            auto [encoded, error] = document->documentModel()->encodedData();
            ASSERT_NE(encoded, nullptr);
            EXPECT_EQ(hex(std::string(reinterpret_cast<const char *>(encoded->bytes()), encoded->length())),
                      hex(original));
            // Saved after an edit and the edit undone: the same bytes.
            document->userEditInRange(zkc::Range(0, 0), zkc::String("x"));
            document->userEditInRange(zkc::Range(0, 1), zkc::String());
            document->saveUnsavedChanges(nullptr);
            drain();
            EXPECT_EQ(hex(fileBytes(samplePath)), hex(original));

            if (answer.find("nobad") == std::string::npos) {
                std::string badPath = scratch.path() + "/bad.bin";
                std::string bad = fileBytes(badPath);
                auto [badCode, kept] = FileDocumentBackend::openDocument(zkc::String(badPath.c_str()));
                if (badCode == 0) {
                    // The core's table gives these bytes characters of their
                    // own (C1 controls): then they must come back unchanged.
                    auto [again, againError] = kept->documentModel()->encodedData();
                    ASSERT_NE(again, nullptr);
                    EXPECT_EQ(hex(std::string(reinterpret_cast<const char *>(again->bytes()), again->length())),
                              hex(bad));
                    kept->closeDocument(nullptr);
                    continue;
                }
                EXPECT_EQ(badCode, 1);
                EXPECT_EQ(kept, nullptr);
                // An open document keeps its text; nothing is written.
                std::string before = document->documentModel()->text().stdString();
                auto readError = document->readFromData(dataOf(badPath));
                ASSERT_NE(readError, nullptr);
                EXPECT_EQ(readError->message.stdString(),
                          "Unable to read the contents of the file with the given encoding.");
                EXPECT_EQ(document->documentModel()->text().stdString(), before);
                EXPECT_TRUE(document->encodingFailedObservable()->get());
                EXPECT_EQ(fileBytes(badPath), bad);
                EXPECT_EQ(hex(fileBytes(samplePath)), hex(original));
            }
            document->closeDocument(nullptr);
            drain();
        }
    }
    EXPECT_EQ(covered, codecs.size());
}

TEST_F(DocumentOracleTest, TexLiveSourcesRoundTripInUtf8AndInLatin1ByIconv)
{
    QD_REQUIRE_PROGRAM("python3");
    QD_REQUIRE_PROGRAM("iconv");
    auto [list, status] = runCommand(python() + " " + codecScript + " texlive 40");
    ASSERT_EQ(status, 0);
    std::istringstream lines(list);
    std::string source;
    size_t files = 0;
    size_t recoded = 0;
    ScratchFolder scratch;
    while (std::getline(lines, source)) {
        SCOPED_TRACE(source);
        std::string latin1 = scratch.path() + "/latin1.tex";
        ASSERT_EQ(runCommand("iconv -f UTF-8 -t LATIN1 " + shellQuote(source) + " > " + shellQuote(latin1)).second, 0);
        // iconv must have written the file: an empty one round-trips to
        // nothing and proves nothing. Where the source holds characters
        // beyond ASCII their Latin-1 form is shorter.
        std::string sourceBytes = fileBytes(source);
        std::string latin1Bytes = fileBytes(latin1);
        ASSERT_FALSE(sourceBytes.empty());
        ASSERT_FALSE(latin1Bytes.empty()) << "iconv wrote nothing";
        bool beyondAscii = std::any_of(sourceBytes.begin(), sourceBytes.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // Latin-1 bytes are the code points U+0000 to U+00FF: widened back
        // to UTF-8 by hand they must give the source again.
        std::string widened;
        for (char c : latin1Bytes) {
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                widened += c;
            } else {
                widened += static_cast<char>(0xC0 | (byte >> 6));
                widened += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        EXPECT_TRUE(widened == sourceBytes) << "iconv's Latin-1 is not the source's text";
        if (beyondAscii) {
            EXPECT_LT(latin1Bytes.size(), sourceBytes.size()) << "iconv left the UTF-8 bytes as they were";
            ++recoded;
        }
        struct Form {
            std::string path;
            int encoding;
        };
        for (const Form &form : {Form{source, zkc::kEncodingUTF8}, Form{latin1, zkc::kEncodingISOLatin1}}) {
            Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(form.encoding));
            std::string bytes = fileBytes(form.path);
            auto document =
                DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String(form.path.c_str())), nullptr, false);
            ASSERT_EQ(document->readFromData(dataOf(form.path)), nullptr);
            auto [encoded, error] = document->documentModel()->encodedData();
            ASSERT_NE(encoded, nullptr);
            std::string back(reinterpret_cast<const char *>(encoded->bytes()), encoded->length());
            EXPECT_FALSE(back.empty()) << form.path;
            EXPECT_TRUE(back == bytes) << form.path;
        }
        ++files;
    }
    EXPECT_GE(files, 10u);
    EXPECT_GE(recoded, 1u) << "no source with characters beyond ASCII: the Latin-1 road went untried";
}

TEST_F(DocumentOracleTest, FilesRewrittenByPythonRevertSilentlyOrRaiseOneAlert)
{
    QD_REQUIRE_PROGRAM("python3");
    Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    ScratchFolder scratch;
    std::string path = scratch.path() + "/watched.tex";
    {
        std::ofstream(path) << "\\section{Start}";
    }
    auto [code, document] = FileDocumentBackend::openDocument(zkc::String(path.c_str()));
    ASSERT_EQ(code, 0);
    auto python3 = [&](const std::string &arguments) {
        ASSERT_EQ(runCommand(python() + " " + codecScript + " " + arguments).second, 0);
    };
    int notices = 0;
    auto token = document->externalChangesObservable()->addObserverBlock([&] { ++notices; });

    // Written again with the same bytes: noticed, the time taken, nothing
    // else.
    python3("rewrite " + shellQuote(path) + " " + shellQuote("\\section{Start}") + " 3");
    ASSERT_TRUE(waitFor([&] { return notices >= 1; }));
    EXPECT_EQ(document->backend()->unixFileModificationDate(), *zkc::writeStampOfPath(zkc::String(path.c_str())));
    EXPECT_EQ(document->documentModel()->text().stdString(), "\\section{Start}");
    EXPECT_TRUE(alerts.empty());

    // Rewritten while the editor holds nothing unsaved: silent revert.
    python3("rewrite " + shellQuote(path) + " 'From python' 6");
    ASSERT_TRUE(waitFor([&] { return document->documentModel()->text().stdString() == "From python"; }));
    EXPECT_TRUE(alerts.empty());

    // Rewritten after an edit: one alert, whatever the number of notices;
    // the editor's version is kept and written on request.
    document->userEditInRange(zkc::Range(0, 0), zkc::String("Edited. "));
    answerWith = "Version in editor";
    python3("rewrite " + shellQuote(path) + " 'Python again' 9");
    python3("touch " + shellQuote(path) + " 1");
    ASSERT_TRUE(waitFor([&] { return !alerts.empty() && !document->isExternalChangeAlertShowing(); }));
    drain();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(document->documentModel()->text().stdString(), "Edited. From python");
    EXPECT_EQ(fileBytes(path), "Edited. From python");
    document->closeDocument(nullptr);
    drain();
}

TEST_F(DocumentOracleTest, TheInputencScanAgreesWithPythonOverTexLive)
{
    QD_REQUIRE_PROGRAM("python3");
    auto [listing, status] = runCommand(python() + " " ZK_SOURCE_DIR "/tests/app/oracle/inputenc_oracle.py");
    ASSERT_EQ(status, 0);
    std::istringstream lines(listing);
    std::string line;
    size_t files = 0, options = 0;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string path = line.substr(0, tab);
        std::string expected = line.substr(tab + 1);
        auto data = dataOf(path);
        ASSERT_NE(data, nullptr) << path;
        zkc::DataReader reader;
        reader.init(data);
        std::u32string found = qd::sniffInputencOption(reader).codepoints();
        std::string bytes;
        for (char32_t c : found) {
            ASSERT_LT(c, 256u);
            bytes.push_back((char)c);
        }
        EXPECT_EQ(hex(bytes), expected) << path;
        ++files;
        options += expected != "-";
    }
    EXPECT_GE(files, 50u);
    EXPECT_GE(options, 50u);
}
