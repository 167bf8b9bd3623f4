// The Markdown outline against pandoc's reading of the same files (CommonMark,
// as JSON): where both rules agree, every heading pandoc finds is an outline
// entry with level 7 - n and the same title, in the same order. They agree on
// files whose heading lines are at most three blanks in, have a blank after
// the run of at most six "#" and no closing "#", and that have no setext
// headings, fenced code, HTML blocks, links or escapes in headings, nor
// headings behind list markers or quote markers.
#include "tests/app/AppTestSupport.h"

#include "app/document/DocumentModel.h"
#include "app/parser/MarkdownParser.h"
#include "app/parser/ParserScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace qd;
using namespace qd::testing;

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from <= text.size()) {
        size_t next = text.find('\n', from);
        std::string line = text.substr(from, next == std::string::npos ? std::string::npos : next - from);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        if (next == std::string::npos) {
            break;
        }
        from = next + 1;
    }
    return lines;
}

bool blankLine(const std::string &line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Whether the two rules of what a heading is agree on the whole file.
bool rulesAgree(const std::string &text)
{
    auto lines = linesOf(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            continue;
        }
        std::string rest = line.substr(first);
        if (rest.starts_with("```") || rest.starts_with("~~~") || rest.starts_with("<")) {
            return false;
        }
        // Setext underlines.
        if (i > 0 && !blankLine(lines[i - 1]) && first <= 3 &&
            (rest.find_first_not_of("= \t") == std::string::npos ||
             rest.find_first_not_of("- \t") == std::string::npos)) {
            return false;
        }
        if (line.find('\t') != std::string::npos && line.find('#') != std::string::npos) {
            return false;
        }
        size_t marker = rest.find_first_not_of("-*+>0123456789.) ");
        if (marker != std::string::npos && marker > 0 && rest[marker] == '#') {
            return false; // a "#" behind list or quote markers
        }
        if (rest[0] != '#') {
            continue;
        }
        size_t hashes = rest.find_first_not_of('#');
        if (first > 3 || hashes > 6 || hashes == std::string::npos || rest[hashes] != ' ') {
            return false;
        }
        std::string title = rest.substr(hashes);
        size_t last = title.find_last_not_of(" ");
        if (last == std::string::npos || title[last] == '#' ||
            title.find_first_of("[]<>&\\*_`!|") != std::string::npos) {
            return false;
        }
    }
    return true;
}

// Levels and titles of the headings of each file, "level title" each, as
// pandoc reads them: one python process reports them in the files' order,
// each file's after a line "= index"; a file pandoc fails on has none. Empty
// when the script did not reach its end. Most of a run of pandoc is its
// start: pandoc reads the files as one document, each followed by a blank
// line, a paragraph that names it and a blank line, which closes every block
// the file left open. Where those paragraphs do not all come back in order
// at the top level of the document, or pandoc fails, pandoc runs on each
// file alone (four at a time); so does it on a file that is not UTF-8 (pandoc
// reads a whole input as Latin 1 then) or that begins with a byte order mark
// (which pandoc drops only at the start of its input).
std::vector<std::vector<std::string>> pandocHeadings(const std::vector<std::string> &paths)
{
    const char *script = R"(
import concurrent.futures, json, subprocess, sys
def text(inlines):
    out = []
    for node in inlines:
        t, c = node.get('t'), node.get('c')
        if t == 'Str': out.append(c)
        elif t in ('Space', 'SoftBreak', 'LineBreak'): out.append(' ')
        elif t == 'Code': out.append(c[1])
        elif t in ('Emph', 'Strong', 'Strikeout', 'Superscript', 'Subscript', 'SmallCaps', 'Underline'): out.append(text(c))
        elif t == 'Quoted': out.append('"' + text(c[1]) + '"')
        elif t in ('Link', 'Image', 'Span'): out.append(text(c[1]))
        elif t == 'RawInline': out.append(c[1])
    return ''.join(out)
def walk(blocks, found):
    for block in blocks:
        if not isinstance(block, dict): continue
        if block.get('t') == 'Header':
            found.append('%d %s' % (7 - block['c'][0], text(block['c'][2])))
        c = block.get('c')
        if isinstance(c, list):
            for item in c:
                if isinstance(item, list): walk(item, found)
def headings(path):
    run = subprocess.run(['pandoc', '-f', 'commonmark', '-t', 'json', path], stdout=subprocess.PIPE)
    found = []
    if run.returncode == 0:
        walk(json.loads(run.stdout)['blocks'], found)
    return found
def utf8(text):
    try: text.decode('utf-8')
    except UnicodeDecodeError: return False
    return not text.startswith(b'\xef\xbb\xbf')
def together(paths):
    texts = [open(path, 'rb').read() for path in paths]
    names = ['zkboundary%dof%d' % (k, len(paths)) for k in range(len(paths))]
    whole = b''.join(t + b'\n\n' + n.encode() + b'\n\n' for t, n in zip(texts, names))
    run = subprocess.run(['pandoc', '-f', 'commonmark', '-t', 'json'], input=whole, stdout=subprocess.PIPE)
    if run.returncode != 0: return None
    results, found = [], []
    for block in json.loads(run.stdout)['blocks']:
        if isinstance(block, dict) and block.get('t') == 'Para' and len(results) < len(names) and block.get('c') == [{'t': 'Str', 'c': names[len(results)]}]:
            results.append(found)
            found = []
        else:
            walk([block], found)
    return results if len(results) == len(names) and not found else None
paths = open(sys.argv[1], encoding='utf-8', errors='surrogateescape').read().split('\n')[:-1]
batched = [k for k, path in enumerate(paths) if utf8(open(path, 'rb').read())]
all = [None] * len(paths)
if batched:
    found = together([paths[k] for k in batched])
    if found is not None:
        for k, headings_found in zip(batched, found): all[k] = headings_found
alone = [k for k in range(len(paths)) if all[k] is None]
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for k, headings_found in zip(alone, pool.map(headings, [paths[k] for k in alone])): all[k] = headings_found
for index, found in enumerate(all):
    print('= %d' % index)
    for line in found: print(line)
print('end')
)";
    ScratchFolder scratch;
    writeFile(scratch / "headings.py", script);
    std::string list;
    for (const auto &path : paths) {
        list += path + "\n";
    }
    writeFile(scratch / "files.txt", list);
    auto run = runCommand(python() + " '" + (scratch / "headings.py") + "' '" + (scratch / "files.txt") + "'");
    std::vector<std::vector<std::string>> headings;
    bool ended = false;
    for (const auto &line : linesOf(run.first)) {
        if (line.starts_with("= ")) {
            headings.emplace_back();
        } else if (line == "end") {
            ended = true;
        } else if (!line.empty() && !headings.empty()) {
            headings.back().push_back(line);
        }
    }
    if (!ended || headings.size() != paths.size()) {
        headings.clear();
    }
    return headings;
}

std::vector<std::string> ourHeadings(const std::string &text)
{
    auto model = DocumentModel::make(zkc::String(text), EQDDocumentModelKind::Markdown);
    auto parser = std::make_shared<MarkdownParser>();
    parser->parse(model);
    std::vector<std::string> headings;
    parser->rootScope()->visitDescendants([&](const std::shared_ptr<ParserScope> &scope) {
        if (auto *section = dynamic_cast<ParserStructureScope *>(scope.get())) {
            // Runs of white space inside a title read as one blank, as pandoc gives them.
            std::string title;
            for (char c : section->title().stdString()) {
                if (c == ' ' || c == '\t') {
                    if (!title.empty() && title.back() != ' ') {
                        title.push_back(' ');
                    }
                } else {
                    title.push_back(c);
                }
            }
            headings.push_back(std::to_string(section->level()) + " " + title);
        }
        return true;
    });
    return headings;
}

TEST(MarkdownOutlineOracle, HeadingsAsPandocReadsThem)
{
    QD_REQUIRE_PROGRAM("pandoc");
    ScratchFolder scratch;
    std::vector<std::string> files;
    const std::string generated[] = {
        "# Title\n\nText with a # in it.\n\n## Section one\n\nBody.\n\n### Sub\n#### Deeper\n##### Deeper still\n"
        "###### Deepest\n\n## Section two   \n\n# Using C# today\n",
        "Intro line\n\n   # Indented three\n\n  ## Indented two\n\n#\n\n## \n\n# Last one\n",
        "#### Starts deep\n# Then top\nno blank line before\n## Two\n",
    };
    for (size_t i = 0; i < std::size(generated); ++i) {
        std::string path = scratch / ("generated" + std::to_string(i) + ".md");
        writeFile(path, generated[i]);
        files.push_back(path);
    }
    std::error_code error;
    for (const char *root : {"/usr/share/doc/texlive-doc", "/usr/share/texlive/texmf-dist/doc"}) {
        if (!std::filesystem::is_directory(root, error)) {
            continue;
        }
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            if (it->path().filename() == "README.md" && it->is_regular_file(error)) {
                files.push_back(it->path().string());
            }
        }
    }
    std::sort(files.begin() + std::size(generated), files.end());
    std::vector<std::string> agreeing;
    std::vector<std::string> texts;
    for (const auto &path : files) {
        std::string text = readFile(path);
        if (rulesAgree(text)) {
            agreeing.push_back(path);
            texts.push_back(text);
        }
    }
    auto all = pandocHeadings(agreeing);
    ASSERT_EQ(all.size(), agreeing.size()) << "pandoc's headings were not read for every file";
    size_t compared = 0;
    size_t headings = 0;
    for (size_t i = 0; i < agreeing.size(); ++i) {
        const auto &theirs = all[i];
        auto ours = ourHeadings(texts[i]);
        EXPECT_EQ(ours, theirs) << agreeing[i];
        ++compared;
        headings += theirs.size();
    }
    std::printf("Markdown files compared with pandoc: %zu, headings: %zu\n", compared, headings);
    EXPECT_GE(compared, std::size(generated) + 5);
    EXPECT_GT(headings, 40u);
}

} // namespace
