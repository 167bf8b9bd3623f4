// The bibliography parser's entries against bibtex reading the same files:
// a style written here prints every entry's type, key, title, author and
// journal, and the database is cited whole with \nocite{*}. Both sides are
// compared with braces and backslashes dropped and white space collapsed.
// Where the parser differs from bibtex by design it is said below: @string
// and @preamble are not entries (so a value built from a string macro keeps
// the macro's name and is not compared), @comment shaped like an entry is one,
// a repeated key stays an entry, and fields are not taken over through
// crossref. bibtex keeps what it read of an entry it gives up ("I'm skipping
// whatever remains of this entry") and loses the rest of a file whose last
// value never closes, where the parser drops the broken entry and reads on
// after its lines: such entries and what follows such an end are not compared.
#include "tests/app/AppTestSupport.h"

#include "app/parser/BibtexParser.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qd::testing;

const char *const probeStyle = R"(ENTRY { title author journal } {} {}
FUNCTION {show}
{ duplicate$ missing$ { pop$ "" } 'skip$ if$ }
FUNCTION {print}
{ "@@E@@" write$
  type$ write$ "@@F@@" write$
  cite$ write$ "@@F@@" write$
  title show write$ "@@F@@" write$
  author show write$ "@@F@@" write$
  journal show write$ "@@F@@" write$
  newline$ }
READ
ITERATE {print}
)";

const char *const comparedFields[] = {"title", "author", "journal"};

std::string normalised(const std::string &text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == '{' || c == '}' || c == '\\') {
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out.push_back(' ');
            space = false;
        }
        out.push_back(c);
    }
    return out;
}

bool validUtf8(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = (unsigned char)text[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if (((unsigned char)text[i + k] >> 6) != 2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return text;
}

struct Seen {
    std::string type;
    std::string key;
    std::map<std::string, std::string> fields; // normalised
};

// What bibtex prints for every entry of the database, in file order.
// bibtex gives an entry's type only when the style has a function of that
// name: one (that does nothing) for each type the standard styles know and
// each type the database is seen to use.
std::vector<Seen> bibtexEntries(const std::string &bib, std::string &log, const std::set<std::string> &types = {})
{
    ScratchFolder scratch;
    writeFile(scratch / "db.bib", bib);
    std::set<std::string> named = {"article",      "book",          "booklet",    "conference",    "inbook",
                                   "incollection", "inproceedings", "manual",     "mastersthesis", "misc",
                                   "phdthesis",    "proceedings",   "techreport", "unpublished"};
    for (const auto &type : types) {
        bool plain = !type.empty() && std::all_of(type.begin(), type.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        });
        if (plain && type != "comment" && type != "string" && type != "preamble") {
            named.insert(type);
        }
    }
    std::string style;
    for (const auto &type : named) {
        style += "FUNCTION {" + type + "} { }\n";
    }
    writeFile(scratch / "probe.bst", style + probeStyle);
    writeFile(scratch / "main.aux", "\\citation{*}\n\\bibdata{db}\n\\bibstyle{probe}\n");
    auto run = runCommand("cd '" + scratch.path() + "' && bibtex -terse main 2>&1");
    log = run.first;
    std::string bbl = readFile(scratch / "main.bbl");
    std::vector<Seen> entries;
    size_t at = 0;
    const std::string entryMark = "@@E@@";
    const std::string fieldMark = "@@F@@";
    while ((at = bbl.find(entryMark, at)) != std::string::npos) {
        at += entryMark.size();
        std::vector<std::string> parts;
        for (int i = 0; i < 5; ++i) {
            size_t next = bbl.find(fieldMark, at);
            if (next == std::string::npos) {
                break;
            }
            parts.push_back(bbl.substr(at, next - at));
            at = next + fieldMark.size();
        }
        if (parts.size() != 5) {
            break;
        }
        Seen seen;
        seen.type = normalised(parts[0]);
        seen.key = normalised(parts[1]);
        for (int i = 0; i < 3; ++i) {
            seen.fields[comparedFields[i]] = normalised(parts[2 + i]);
        }
        entries.push_back(seen);
    }
    return entries;
}

// The keys (lower-cased) of the entries bibtex gave up part way: each error
// names a line, and the entry is the last one that starts at or before it.
std::set<std::string> entriesBibtexGaveUp(const std::string &bib, const std::string &log)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from <= bib.size()) {
        size_t next = bib.find('\n', from);
        lines.push_back(bib.substr(from, next == std::string::npos ? std::string::npos : next - from));
        if (next == std::string::npos) {
            break;
        }
        from = next + 1;
    }
    std::set<std::string> keys;
    const std::string marker = "---line ";
    for (size_t at = 0; (at = log.find(marker, at)) != std::string::npos;) {
        at += marker.size();
        size_t line = (size_t)std::strtoul(log.c_str() + at, nullptr, 10);
        size_t after = log.find("I'm skipping whatever remains of this entry", at);
        size_t nextError = log.find(marker, at);
        if (after == std::string::npos || (nextError != std::string::npos && nextError < after)) {
            continue;
        }
        for (size_t i = std::min(line, lines.size()); i-- > 0;) {
            size_t first = lines[i].find_first_not_of(" \t");
            if (first == std::string::npos || lines[i][first] != '@') {
                continue;
            }
            size_t open = lines[i].find_first_of("{(", first);
            if (open == std::string::npos) {
                break;
            }
            size_t keyStart = lines[i].find_first_not_of(" \t", open + 1);
            size_t keyEnd =
                keyStart == std::string::npos ? std::string::npos : lines[i].find_first_of(", \t\r})", keyStart);
            if (keyStart != std::string::npos) {
                keys.insert(lowered(
                    lines[i].substr(keyStart, keyEnd == std::string::npos ? std::string::npos : keyEnd - keyStart)));
            }
            break;
        }
    }
    return keys;
}

// Compares the parser's entries of one database with bibtex's; returns the differences.
std::vector<std::string> compare(const std::string &bib, size_t *comparedEntries = nullptr)
{
    std::vector<std::string> problems;
    std::string log;
    // Databases that are not UTF-8 are read as Latin-1; values are compared
    // in the file's own bytes.
    bool latin1 = !validUtf8(bib);
    zkc::String text(bib);
    if (latin1) {
        std::u32string codepoints(bib.begin(), bib.end());
        for (size_t i = 0; i < bib.size(); ++i) {
            codepoints[i] = (unsigned char)bib[i];
        }
        text = zkc::String::fromCodepoints(codepoints);
    }
    auto bytes = [&](const zkc::String &value) {
        if (!latin1) {
            return value.stdString();
        }
        std::string out;
        for (char32_t c : value.codepoints()) {
            out.push_back((char)c);
        }
        return out;
    };
    qdb::Parser scanner(text, zkc::Range(0, text.length()));
    std::vector<qdb::Entry> entries;
    if (!scanner.parseEntries(entries)) {
        problems.push_back("scan did not reach the end");
    }
    std::set<std::string> types;
    for (const auto &entry : entries) {
        types.insert(lowered(entry.type.stdString()));
    }
    auto expected = bibtexEntries(bib, log, types);
    if (expected.empty() && !entries.empty()) {
        problems.push_back("bibtex printed nothing: " + log);
        return problems;
    }
    std::set<std::string> broken = entriesBibtexGaveUp(bib, log);
    bool runaway = log.find("Illegal end of database file") != std::string::npos;
    if (runaway && !expected.empty()) {
        broken.insert(lowered(expected.back().key));
    }
    // bibtex keeps the first of keys equal but for letter case.
    std::map<std::string, const qdb::Entry *> ours;
    for (const auto &entry : entries) {
        ours.emplace(lowered(entry.key.stdString()), &entry);
    }
    std::map<std::string, const Seen *> theirs;
    uint64_t lastMatched = 0;
    for (const auto &seen : expected) {
        theirs.emplace(lowered(seen.key), &seen);
        auto found = ours.find(lowered(seen.key));
        bool gaveUp = broken.count(lowered(seen.key)) > 0;
        if (found == ours.end()) {
            // bibtex files an entry with an empty key (templates have them);
            // the editor reads only entries that can be cited.
            if (!gaveUp && !seen.key.empty()) {
                problems.push_back("missing entry " + seen.key);
            }
            continue;
        }
        const qdb::Entry &entry = *found->second;
        lastMatched = std::max(lastMatched, (uint64_t)entry.entryRange.location);
        if (gaveUp) {
            continue;
        }
        if (comparedEntries) {
            ++*comparedEntries;
        }
        if (lowered(entry.type.stdString()) != seen.type) {
            problems.push_back(seen.key + ": type " + entry.type.stdString() + " vs " + seen.type);
        }
        bool crossref = false;
        std::map<std::string, std::string> values;
        for (const auto &field : entry.fields) {
            std::string name = lowered(field.name.stdString());
            crossref = crossref || name == "crossref";
            if (values.count(name)) {
                continue; // bibtex keeps the first of repeated fields
            }
            std::string raw = bytes(text.substringWithRange(field.valueRange));
            bool onePart = !raw.empty() && (raw[0] == '{' || raw[0] == '"') && raw.find('#') == std::string::npos;
            values[name] = onePart ? normalised(bytes(field.value)) : std::string("\x01");
        }
        for (const char *name : comparedFields) {
            auto value = values.find(name);
            if (value == values.end()) {
                if (!crossref && !seen.fields.at(name).empty()) {
                    problems.push_back(seen.key + ": no " + name + ", bibtex has " + seen.fields.at(name));
                }
                continue;
            }
            if (value->second == "\x01") {
                continue; // made from string macros: the parser keeps their names
            }
            if (value->second != seen.fields.at(name)) {
                problems.push_back(seen.key + ": " + name + " \"" + value->second + "\" vs \"" + seen.fields.at(name) +
                                   "\"");
            }
        }
    }
    for (const auto &entry : entries) {
        std::string type = lowered(entry.type.stdString());
        if (type == "comment") {
            continue;
        }
        if (runaway && (uint64_t)entry.entryRange.location > lastMatched) {
            continue;
        }
        if (!theirs.count(lowered(entry.key.stdString()))) {
            problems.push_back("entry bibtex does not have: " + entry.key.stdString());
        }
    }
    return problems;
}

std::vector<std::string> installedDatabases()
{
    std::vector<std::string> found;
    for (const char *root : {"/usr/share/texlive/texmf-dist", "/usr/share/texmf"}) {
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) {
            continue;
        }
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root, std::filesystem::directory_options::skip_permission_denied, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            // pBibTeX's databases are in ISO-2022-JP: their keys hold escape
            // sequences that only an 8-bit reader takes for key characters.
            if (it->is_directory(error) && it->path().filename() == "pbibtex") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->path().extension() == ".bib" && it->is_regular_file(error)) {
                found.push_back(it->path().string());
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(BibtexParserOracle, InstalledDatabasesReadAsBibtexReadsThem)
{
    QD_REQUIRE_PROGRAM("bibtex");
    auto databases = installedDatabases();
    bool haveXampl = std::any_of(databases.begin(), databases.end(),
                                 [](const std::string &path) { return path.ends_with("/xampl.bib"); });
    if (!haveXampl) {
        ZK_MISSING_ORACLE() << "xampl.bib is not installed";
    }
    size_t compared = 0;
    for (const auto &path : databases) {
        std::string bib = readFile(path);
        size_t before = compared;
        auto problems = compare(bib, &compared);
        for (const auto &problem : problems) {
            ADD_FAILURE() << path << ": " << problem;
        }
        if (path.ends_with("/xampl.bib")) {
            EXPECT_GE(compared - before, 30u) << "entries of xampl.bib compared";
        }
    }
    std::printf("entries compared with bibtex: %zu in %zu files\n", compared, databases.size());
    EXPECT_GT(compared, 1000u);
}

TEST(BibtexParserOracle, GeneratedDatabasesReadAsBibtexReadsThem)
{
    QD_REQUIRE_PROGRAM("bibtex");
    const std::string databases[] = {
        // Line ends, comments and parentheses.
        "% a comment line\r\n@article{crlf1,\r\n  title = {Line ends},\r\n  author = \"A. Author\",\r\n"
        "  journal = {J. Tests}\r\n}\r\n\r\n@book(paren1, title = {In parentheses}, author = {B. Author})\r\n",
        // Broken entries cost only their own lines.
        "@misc{broken1, title = \"x}y\", author = {C}}\n"
        "@misc{ok2, title = {After a broken one}, author = {D. {van} Author}}\n"
        "@misc{nocomma title = {Not an entry}}\n"
        "@misc{ok3, title = \"Quoted {\\\"U}mlaut\", journal = {J} # \" and \" # {K}}\n"
        "@misc{unterminated, title = {never closed\n",
        // Nesting, repeated commas, a comment at the end without a line break.
        "@Article{nest1,,\n  title = {The {\\TeX}book {of {nested}} braces},,\n  author = {Knuth, D. E.},\n}\n"
        "@Book{nest2, title = {{A} {{B}} C},\n author = \"{\\'E}mile Author\",}\n"
        "@misc{spaces, title = {  Runs   of\n   white space  }, journal = \"J\" # {.}}\n"
        "% the end",
    };
    for (const auto &bib : databases) {
        size_t compared = 0;
        auto problems = compare(bib, &compared);
        EXPECT_GE(compared, 2u) << bib;
        for (const auto &problem : problems) {
            ADD_FAILURE() << problem << "\nin:\n" << bib;
        }
        std::string log;
        EXPECT_FALSE(bibtexEntries(bib, log).empty()) << log;
    }
}

} // namespace
