// The cloud parcel: what it writes, what Python's json and base64 read back
// from it, how it reads itself back, and the errors of bad parcels in the
// order they are found.

#include "app/AppTestSupport.h"
#include "app/typeset/cloud/CloudTypesetParcel.h"
#include "core/base/Data.h"
#include "core/json/JSONText.h"

#include <gtest/gtest.h>

namespace {

using namespace qdcloudtypeset;
using namespace qd::testing;

std::shared_ptr<CloudTypesetFile> file(const std::string &path, const std::string &bytes)
{
    Error error;
    auto data = std::make_shared<zkc::Data>(bytes.data(), bytes.size());
    auto made = CloudTypesetFile::make(zkc::String(path), data->base64EncodedString(), error);
    EXPECT_EQ(error, nullptr);
    return made;
}

std::shared_ptr<CloudTypesetJobParcel> sampleParcel(std::vector<std::shared_ptr<CloudTypesetFile>> subfiles)
{
    Error error;
    std::vector<std::shared_ptr<BibliographyRun>> bibliographies{BibliographyRun::make("", error),
                                                                 BibliographyRun::make("chapters", error)};
    std::vector<std::shared_ptr<IndexerRun>> indexers{
        IndexerRun::make("ilg", "idx", "ind", "USE_LOCAL_STYLESHEET.DHTML", error),
        IndexerRun::make("glg", "glo", "gls", "", error)};
    auto config = CloudTypesetConfiguration::make("latex", "xetex", "biber", "xindy", true, bibliographies, indexers,
                                                  false, "knitr", error);
    auto parcel = CloudTypesetJobParcel::make(config, file("main.tex", "\\documentclass{article}\n"), subfiles, error);
    EXPECT_EQ(error, nullptr);
    return parcel;
}

std::string text(const std::shared_ptr<zkc::Data> &data)
{
    return std::string(reinterpret_cast<const char *>(data->bytes()), data->length());
}

// What Python reads from the parcel: every key and type checked by the
// stand-in service's own reader, then the values printed back in one line.
std::string readByPython(const std::string &body)
{
    ScratchFolder dir;
    writeFile(dir / "parcel.json", body);
    std::string script = "import sys, json; sys.path.insert(0, '" ZK_SOURCE_DIR "/tests/servers'); "
                         "import typeset_service as s; "
                         "c, f = s.read_parcel(open(sys.argv[1], 'rb').read()); "
                         "print(json.dumps([c, [[p, d.hex()] for p, d in f]], sort_keys=True))";
    auto [output, status] = runCommand(python() + " -c \"" + script + "\" '" + (dir / "parcel.json") + "' 2>&1");
    EXPECT_EQ(status, 0) << output;
    return output;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(CloudTypesetParcel, PythonReadsEveryKeyTypeAndFileByteForByte)
{
    QD_REQUIRE_PROGRAM("python3");
    // Every byte value, a name that needs JSON escapes, non-ASCII text, and a
    // file of each length modulo 3 (Base64 padding).
    std::string everyByte;
    for (int i = 0; i < 256; i++)
        everyByte.push_back(char(i));
    auto parcel = sampleParcel({file("ch/\"quoted\" \\ tab\t.tex", everyByte), file("d\xC3\xA9j\xC3\xA0.tex", "ab"),
                                file("one.tex", "a"), file("empty.tex", "")});
    std::string body = text(parcel->jsonBody());
    // The body is exactly the JSON writer's text of the parcel's tree.
    EXPECT_EQ(body, parcel->jsonString().stdString());

    std::string expected =
        "[{\"bibliography_engine\": \"biber\", \"bibliography_runs\": [{\"bibliography_name\": \"\"}, "
        "{\"bibliography_name\": \"chapters\"}], \"contains_woven_r\": false, \"indexer_runs\": "
        "[{\"infile_extension\": "
        "\"idx\", \"log_extension\": \"ilg\", \"outfile_extension\": \"ind\", \"stylesheet\": "
        "\"USE_LOCAL_STYLESHEET.DHTML\"}, {\"infile_extension\": \"glo\", \"log_extension\": \"glg\", "
        "\"outfile_extension\": \"gls\", \"stylesheet\": \"\"}], \"indexing_engine\": \"xindy\", \"shell_escape\": "
        "true, \"source_format\": \"latex\", \"typeset_engine\": \"xetex\", \"woven_r_flavour\": \"knitr\"}, "
        "[[\"main.tex\", \"" +
        hex("\\documentclass{article}\n") + "\"], [\"ch/\\\"quoted\\\" \\\\ tab\\t.tex\", \"" + hex(everyByte) +
        "\"], [\"d\\u00e9j\\u00e0.tex\", \"" + hex("ab") + "\"], [\"one.tex\", \"" + hex("a") +
        "\"], [\"empty.tex\", \"\"]]]\n";
    EXPECT_EQ(readByPython(body), expected);

    // No subfiles and no runs: empty arrays, which Python reads as such.
    Error error;
    auto bare = CloudTypesetJobParcel::make(CloudTypesetConfiguration::make("plaintex", "pdftex", "bibtex", "makeindex",
                                                                            false, {}, {}, true, "sweave", error),
                                            file("x.tex", "x"), {}, error);
    std::string bareBody = text(bare->jsonBody());
    EXPECT_NE(bareBody.find("\"subfiles\": []"), std::string::npos) << bareBody;
    EXPECT_NE(bareBody.find("\"bibliography_runs\": []"), std::string::npos);
    EXPECT_NE(bareBody.find("\"indexer_runs\": []"), std::string::npos);
    EXPECT_EQ(
        readByPython(bareBody),
        "[{\"bibliography_engine\": \"bibtex\", \"bibliography_runs\": [], \"contains_woven_r\": true, "
        "\"indexer_runs\": [], \"indexing_engine\": \"makeindex\", \"shell_escape\": false, \"source_format\": "
        "\"plaintex\", \"typeset_engine\": \"pdftex\", \"woven_r_flavour\": \"sweave\"}, [[\"x.tex\", \"78\"]]]\n");
}

TEST(CloudTypesetParcel, WhatIsWrittenReadsBackEqualInEveryClass)
{
    auto parcel = sampleParcel({file("b.tex", "1"), file("aa.tex", "22"), file("ab.tex", "333")});
    auto tree = zkc::parseJSONObjectFromString(zkc::String(text(parcel->jsonBody())));
    auto back = std::make_shared<CloudTypesetJobParcel>();
    ASSERT_EQ(back->initWithJSONRepresentation(tree), nullptr);
    ASSERT_TRUE(back->config && back->rootFile);
    EXPECT_EQ(back->rootFile->path, parcel->rootFile->path);
    EXPECT_EQ(back->rootFile->base64Contents, parcel->rootFile->base64Contents);
    ASSERT_EQ(back->subfiles.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(back->subfiles[i]->path, parcel->subfiles[i]->path);
        EXPECT_EQ(back->subfiles[i]->base64Contents, parcel->subfiles[i]->base64Contents);
    }
    const auto &a = *parcel->config, &b = *back->config;
    EXPECT_EQ(b.sourceFormat, a.sourceFormat);
    EXPECT_EQ(b.typesetEngine, a.typesetEngine);
    EXPECT_EQ(b.bibliographyEngine, a.bibliographyEngine);
    EXPECT_EQ(b.indexingEngine, a.indexingEngine);
    EXPECT_EQ(b.wovenRFlavour, a.wovenRFlavour);
    EXPECT_EQ(b.shellEscape, a.shellEscape);
    EXPECT_EQ(b.containsWovenR, a.containsWovenR);
    ASSERT_EQ(b.bibliographyRuns.size(), 2u);
    EXPECT_EQ(b.bibliographyRuns[1]->bibliographyName, "chapters");
    ASSERT_EQ(b.indexerRuns.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(b.indexerRuns[i]->logExtension, a.indexerRuns[i]->logExtension);
        EXPECT_EQ(b.indexerRuns[i]->infileExtension, a.indexerRuns[i]->infileExtension);
        EXPECT_EQ(b.indexerRuns[i]->outfileExtension, a.indexerRuns[i]->outfileExtension);
        EXPECT_EQ(b.indexerRuns[i]->stylesheet, a.indexerRuns[i]->stylesheet);
    }
    // Written again, the read parcel gives the same text.
    EXPECT_EQ(text(back->jsonBody()), text(parcel->jsonBody()));
}

TEST(CloudTypesetParcel, BadParcelsFailWithTheFirstProblemInReadingOrder)
{
    const std::string config =
        R"({"source_format": "latex", "typeset_engine": "pdftex", "bibliography_engine": "bibtex",
        "indexing_engine": "makeindex", "shell_escape": false, "bibliography_runs": [], "indexer_runs": [],
        "contains_woven_r": false, "woven_r_flavour": "knitr"})";
    const std::string root = R"({"path": "main.tex", "base64_contents": "eA=="})";
    auto edit = [](std::string text, const std::string &from, const std::string &to) {
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    auto withConfig = [&](const std::string &from, const std::string &to) {
        return "{\"config\": " + edit(config, from, to) + ", \"root_file\": " + root + ", \"subfiles\": []}";
    };
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"[1]", "Failed to parse object as a dictionary."},
        {"{\"root_file\": " + root + ", \"subfiles\": []}", "JSON data does not contain key 'config'."},
        {"{\"config\": " + config + ", \"subfiles\": []}", "JSON data does not contain key 'root_file'."},
        {"{\"config\": " + config + ", \"root_file\": " + root + ", \"subfiles\": {}}",
         "Subfiles data is of bad type: 4"},
        {"{\"config\": " + config + ", \"root_file\": " + root + "}", "JSON data does not contain key 'subfiles'."},
        {"{\"config\": " + config + ", \"root_file\": {\"path\": 1}, \"subfiles\": []}",
         "Failed to read the root file from project json: Could not parse value for path into a string."},
        {"{\"config\": " + config + ", \"root_file\": " + root + ", \"subfiles\": [" + root + ", {\"path\": \"x\"}]}",
         "Failed to retrieve a valid subfile object from its data: JSON data does not contain key "
         "'base64_contents'."},
        // The runs are looked at only after all nine members were read: a
        // missing flavour is found before a bad run.
        {withConfig("\"bibliography_runs\": []", "\"bibliography_runs\": \"x\""),
         "Failed to read the config from project json: Bib runs data is of bad type: 1"},
        {edit(withConfig("\"bibliography_runs\": []", "\"bibliography_runs\": \"x\""),
              ",\n        \"contains_woven_r\": false, \"woven_r_flavour\": \"knitr\"",
              ",\n        \"contains_woven_r\": false"),
         "Failed to read the config from project json: JSON data does not contain key 'woven_r_flavour'."},
        {withConfig("\"indexer_runs\": []", "\"indexer_runs\": [{\"log_extension\": \"ilg\"}]"),
         "Failed to read the config from project json: Failed to retrieve a valid indexer run object from its data: "
         "JSON data does not contain key 'infile_extension'."},
        {withConfig("\"shell_escape\": false", "\"shell_escape\": \"no\""),
         "Failed to read the config from project json: Could not parse value for shell_escape into a bool."},
        {withConfig("\"indexer_runs\": []", "\"indexer_runs\": null"),
         "Failed to read the config from project json: Indexer runs data is of bad type: 2"},
    };
    for (const auto &c : cases) {
        auto tree = zkc::parseJSONObjectFromString(zkc::String(c.json));
        ASSERT_TRUE(tree) << c.json;
        auto parcel = std::make_shared<CloudTypesetJobParcel>();
        auto error = parcel->initWithJSONRepresentation(tree);
        ASSERT_NE(error, nullptr) << c.json;
        EXPECT_EQ(error->message.stdString(), c.message) << c.json;
    }
}

TEST(CloudTypesetParcel, AParcelNeedsARootFile)
{
    Error error;
    auto config =
        CloudTypesetConfiguration::make("latex", "pdftex", "bibtex", "makeindex", false, {}, {}, false, "knitr", error);
    auto parcel = std::make_shared<CloudTypesetJobParcel>();
    error = parcel->init(config, nullptr, {file("a.tex", "a")});
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message.stdString(), "Root file may not be nil.");
    EXPECT_EQ(parcel->config, nullptr);
    EXPECT_TRUE(parcel->subfiles.empty());
    EXPECT_EQ(CloudTypesetJobParcel::make(config, nullptr, {}, error), nullptr);
    EXPECT_NE(error, nullptr);
}

TEST(CloudTypesetParcel, ChoicesBecomeTheServicesTexts)
{
    struct Case {
        zkc::String (*convert)(int64_t);
        std::vector<std::pair<int64_t, std::string>> values;
    } cases[] = {
        {sourceFormatText, {{0, "latex"}, {1, "latex"}, {2, "plaintex"}, {3, "context"}, {9, "latex"}}},
        {typesetEngineText,
         {{0, "pdftex"},
          {1, "pdftex"},
          {2, "pdftex"},
          {3, "dvipdfm"},
          {4, "xetex"},
          {5, "dvipspdf"},
          {6, "ptex"},
          {7, "lualatex"},
          {8, "pdftex"}}},
        {bibliographyEngineText, {{0, "bibtex"}, {1, "bibtex"}, {2, "bibtex"}, {3, "biber"}, {4, "bibtex8"}}},
        {indexingEngineText, {{0, "makeindex"}, {1, "makeindex"}, {2, "makeindex"}, {3, "xindy"}}},
        {wovenRFlavourText, {{0, "knitr"}, {1, "sweave"}, {2, "knitr"}}},
    };
    for (const auto &c : cases)
        for (const auto &[value, expected] : c.values)
            EXPECT_EQ(c.convert(value).stdString(), expected) << value;
}

} // namespace
