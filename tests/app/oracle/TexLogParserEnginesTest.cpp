// The log parser against what Debian's pdflatex, xelatex and lualatex write:
// generated documents whose every file names itself in a warning and holds an
// overfull box at a known line. What a reader of the document knows is the
// oracle: each warning lands in the file it names, each box in its file at its
// line, each error in its file at its line, the missing files are the absent
// inputs, and the stack of open files ends empty.

#include "app/AppTestSupport.h"
#include "app/typeset/LatexLogParser.h"
#include "app/typeset/TypesetLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace qd {
namespace {

using qd::testing::readFile;
using qd::testing::runCommand;
using qd::testing::ScratchFolder;
using qd::testing::writeFile;

struct SourceFile {
    std::string path; // relative to the document's folder
    std::string name; // the last component
    std::vector<std::string> lines;
    int64_t warningLine = 0;
    int64_t boxLine = 0;
    int64_t errorLine = 0; // 0: none
};

// The text of one input file: its warning (with a continuation), a page break,
// an overfull box, and optionally an undefined command, each at a known line.
SourceFile makeInput(const std::string &path, bool withError, const std::string &inputs)
{
    SourceFile f;
    f.path = path;
    f.name = std::filesystem::path(path).filename().string();
    f.lines.push_back("% " + f.name);
    f.lines.push_back("\\PackageWarning{check}{FILE=" + f.name + "\\MessageBreak continued (here)}");
    f.warningLine = int64_t(f.lines.size());
    f.lines.push_back("Some text (with parentheses) in " + f.name + ".");
    f.lines.push_back("\\clearpage");
    f.lines.push_back("\\hbox to 5pt{an overfull box (of text) in this file}");
    f.boxLine = int64_t(f.lines.size());
    if (withError) {
        f.lines.push_back("\\undefinedcommandhere");
        f.errorLine = int64_t(f.lines.size());
    }
    if (!inputs.empty()) {
        f.lines.push_back(inputs);
    }
    f.lines.push_back("\\par After the inputs of " + f.name + ".");
    return f;
}

void writeSource(const std::string &folder, const SourceFile &f)
{
    std::filesystem::path p = std::filesystem::path(folder) / f.path;
    std::filesystem::create_directories(p.parent_path());
    std::string text;
    for (const auto &line : f.lines) {
        text += line + "\n";
    }
    writeFile(p.string(), text);
}

// The document: main.tex inputs a leaf over a path with spaces and UTF-8
// names, which inputs a deeper leaf over a long path; then a chapter with an
// error; then a missing picture.
std::vector<SourceFile> writeDocument(const std::string &folder)
{
    const std::string deepFolder = "a rather long folder name with spaces for the first level/"
                                   "sëcond lëvel with ÜTF-8 letters in its name/"
                                   "third level";
    std::vector<SourceFile> files;
    files.push_back(makeInput(deepFolder + "/deep leaf.tex", true, ""));
    files.push_back(makeInput("sub dir/ünï/leaf file.tex", false, "\\input{\"" + deepFolder + "/deep leaf\"}"));
    files.push_back(makeInput("chap2.tex", true, ""));
    SourceFile main;
    main.path = "main.tex";
    main.name = "main.tex";
    main.lines = {
        "\\documentclass{article}",
        "\\usepackage{graphicx}",
        "\\begin{document}",
        "\\PackageWarning{check}{FILE=main.tex}",
    };
    main.warningLine = int64_t(main.lines.size());
    main.lines.push_back("See \\ref{nowhere} and \\cite{nobody}.");
    main.lines.push_back("\\input{\"sub dir/ünï/leaf file\"}");
    main.lines.push_back("\\input{chap2}");
    main.lines.push_back("\\hbox to 5pt{an overfull box (in main)}");
    main.boxLine = int64_t(main.lines.size());
    main.lines.push_back("\\includegraphics{nosuchpicture.png}");
    main.lines.push_back("\\end{document}");
    files.push_back(main);
    for (const auto &f : files) {
        writeSource(folder, f);
    }
    return files;
}

std::string lastComponent(const zkc::String &file)
{
    return file.lastPathComponent().stdString();
}

struct EngineRun {
    std::string engine;
    bool fileLineError;
};

std::string runEngine(const std::string &folder, const EngineRun &run, const std::string &job)
{
    std::string command = "cd '" + folder + "' && max_print_line=2048 " + run.engine + " -interaction=nonstopmode " +
                          (run.fileLineError ? "-file-line-error " : "") + job + ".tex 2>&1 </dev/null";
    return runCommand(command).first;
}

void checkDocument(const std::shared_ptr<LatexLogParserState> &state, const std::vector<SourceFile> &files,
                   bool fileLineError, const std::string &what)
{
    SCOPED_TRACE(what);
    // Warnings: each names the file it was issued in, with its line.
    std::set<std::string> warned;
    for (const auto &issue : state->issues) {
        std::string message = issue->message().stdString();
        size_t at = message.find("FILE=");
        if (issue->type() != kTypesetIssueWarning || at == std::string::npos) {
            continue;
        }
        std::string named = message.substr(at + 5);
        for (const auto &f : files) {
            if (named.rfind(f.name, 0) == 0 && (named.size() == f.name.size() || named[f.name.size()] == ' ')) {
                EXPECT_EQ(lastComponent(issue->file()), f.name) << message;
                EXPECT_EQ(issue->line(), f.warningLine) << message;
                warned.insert(f.name);
                if (f.name != "main.tex") {
                    // The continuation line belongs to the warning.
                    EXPECT_NE(message.find("continued (here)"), std::string::npos) << message;
                }
            }
        }
    }
    EXPECT_EQ(warned.size(), files.size());

    // Boxes: each in its file at its line.
    std::multiset<std::pair<std::string, int64_t>> boxes, expectedBoxes;
    for (const auto &issue : state->issues) {
        if (issue->type() == kTypesetIssueBadBox) {
            boxes.insert({lastComponent(issue->file()), issue->line()});
        }
    }
    for (const auto &f : files) {
        expectedBoxes.insert({f.name, f.boxLine});
    }
    EXPECT_EQ(boxes, expectedBoxes);

    // Errors: the undefined commands, each in its file at its line.
    std::multiset<std::pair<std::string, int64_t>> errors, expectedErrors;
    for (const auto &issue : state->issues) {
        if (issue->type() == kTypesetIssueError &&
            issue->message().stdString().find("Undefined control sequence") != std::string::npos) {
            errors.insert({lastComponent(issue->file()), issue->line()});
            if (fileLineError) {
                EXPECT_EQ(issue->file().stdString().rfind("./", 0), 0u) << issue->file().stdString();
            }
        }
    }
    for (const auto &f : files) {
        if (f.errorLine) {
            expectedErrors.insert({f.name, f.errorLine});
        }
    }
    EXPECT_EQ(errors, expectedErrors);

    // The missing picture is the one absent input.
    std::set<std::string> missing;
    for (const auto &m : state->missingFiles) {
        missing.insert(m.stdString());
    }
    EXPECT_EQ(missing, std::set<std::string>({"nosuchpicture.png"}));

    // The undefined reference and citation, and the request to run again.
    bool reference = false, citation = false, rerun = false;
    for (const auto &issue : state->issues) {
        std::string message = issue->message().stdString();
        reference |=
            message.find("Reference `nowhere'") != std::string::npos && issue->line() == files.back().warningLine + 1;
        citation |= message.find("Citation `nobody'") != std::string::npos;
        rerun |= message.find("There were undefined references") != std::string::npos;
    }
    EXPECT_TRUE(reference);
    EXPECT_TRUE(citation);
    EXPECT_TRUE(rerun);

    EXPECT_TRUE(state->fileStack.empty()) << state->fileStack.size() << " open, innermost "
                                          << (state->fileStack.empty() ? "" : state->fileStack.back().stdString());
}

std::shared_ptr<LatexLogParserState> parseLog(const std::string &text)
{
    LatexLogParser parser(zkc::String(text), std::make_shared<LatexLogParserState>(), {});
    parser.parse();
    return parser.state();
}

class TexLogParserEnginesTest : public ::testing::TestWithParam<EngineRun> {};

TEST_P(TexLogParserEnginesTest, WhatTheReaderKnows)
{
    const EngineRun run = GetParam();
    QD_REQUIRE_PROGRAM(run.engine);
    ScratchFolder folder;
    auto files = writeDocument(folder.path());
    std::string out = runEngine(folder.path(), run, "main");
    std::string log = readFile(folder.path() + "/main.log");
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(log.empty());
    ASSERT_NE(log.find("FILE=chap2.tex"), std::string::npos);
    checkDocument(parseLog(out), files, run.fileLineError, "standard output");
    checkDocument(parseLog(log), files, run.fileLineError, ".log file");
}

TEST_P(TexLogParserEnginesTest, MissingPackageStopsTheRun)
{
    const EngineRun run = GetParam();
    QD_REQUIRE_PROGRAM(run.engine);
    ScratchFolder folder;
    writeFile(folder.path() + "/fatal.tex",
              "\\documentclass{article}\n\\usepackage{nosuchpackagezq}\n\\begin{document}\nx\n\\end{document}\n");
    std::string out = runEngine(folder.path(), run, "fatal");
    std::string log = readFile(folder.path() + "/fatal.log");
    ASSERT_FALSE(log.empty());
    for (const std::string &text : {out, log}) {
        auto state = parseLog(text);
        std::set<std::string> missing;
        for (const auto &m : state->missingFiles) {
            missing.insert(m.stdString());
        }
        EXPECT_EQ(missing, std::set<std::string>({"nosuchpackagezq.sty"}));
        bool found = false;
        for (const auto &issue : state->issues) {
            if (issue->type() == kTypesetIssueError &&
                issue->message().stdString().find("nosuchpackagezq.sty' not found") != std::string::npos) {
                found = true;
                EXPECT_EQ(lastComponent(issue->file()), "fatal.tex");
            }
        }
        EXPECT_TRUE(found);
        // TeX stops at the next line it reads, in the document's file.
        bool stopped = false;
        for (const auto &issue : state->issues) {
            if (issue->type() == kTypesetIssueError &&
                issue->message().stdString().find("Emergency stop") != std::string::npos) {
                stopped = true;
                EXPECT_EQ(lastComponent(issue->file()), "fatal.tex");
                EXPECT_EQ(issue->line(), 3);
            }
        }
        EXPECT_TRUE(stopped);
    }
}

// The typeset log's own road: a pdflatex step's output filed as an outcome.
TEST(TexLogParserTypesetLogTest, OutcomeOfAPdflatexStepIsParsed)
{
    QD_REQUIRE_PROGRAM("pdflatex");
    ScratchFolder folder;
    auto files = writeDocument(folder.path());
    std::string out = runEngine(folder.path(), {"pdflatex", false}, "main");
    auto outcome = TypesetOperationOutcome::make(1);
    outcome->addCommandMessage("pdflatex -interaction=nonstopmode main.tex\n");
    outcome->addOutputMessage(zkc::String(out));
    auto log = TypesetLog::make();
    log->setIssueLevel(2);
    log->addOperationOutcome(outcome);
    EXPECT_EQ(log->missingFiles(), std::set<zkc::String>({"nosuchpicture.png"}));
    size_t boxes = 0;
    for (const auto &issue : log->warnings()) {
        boxes += issue->type() == kTypesetIssueBadBox;
    }
    EXPECT_EQ(boxes, files.size());
    EXPECT_EQ(log->errors().size(), 3u); // two undefined commands and the missing picture
}

INSTANTIATE_TEST_SUITE_P(Engines, TexLogParserEnginesTest,
                         ::testing::Values(EngineRun{"pdflatex", false}, EngineRun{"pdflatex", true},
                                           EngineRun{"xelatex", false}, EngineRun{"xelatex", true},
                                           EngineRun{"lualatex", false}, EngineRun{"lualatex", true}),
                         [](const auto &info) {
                             return info.param.engine + (info.param.fileLineError ? "_fileLineError" : "");
                         });

} // namespace
} // namespace qd
