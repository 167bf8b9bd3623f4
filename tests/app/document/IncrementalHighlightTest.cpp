// Incremental highlighting against a lex from scratch: after any sequence of
// edits, the states a model keeps equal those of a fresh model on the final
// text, for every language.
#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelKinds.h"
#include "app/document/Lexer.h"
#include "tests/app/AppTestSupport.h"
#include "support/MissingOracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace qd;

namespace {

std::shared_ptr<DocumentModel> newModel(const char *extension, const zkc::String &text)
{
    auto model = documentModelForExtension(zkc::String(extension));
    model->safeInit();
    model->setText(text);
    return model;
}

// The first mismatching index, or -1.
long long firstDifference(const std::shared_ptr<DocumentModel> &model)
{
    model->rehighlight();
    auto fresh = lexWholeText(model->text().codepoints(), model->startLexerMode(), model->isWovenR());
    const auto &kept = model->highlightStates();
    if (kept.size() != fresh.size()) {
        return (long long)std::min(kept.size(), fresh.size());
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (!(kept[i] == fresh[i])) {
            return (long long)i;
        }
    }
    return -1;
}

// clang-format off
const char *const pieces[] = {
    "\\begin{verbatim}", "\\end{verbatim}", "%", "$", "<<a>>=", "@\n", "\n", "\\verb|", "|", "\"", "'",
    "{", "}", "\\", "\\section{", "\\(", "\\)", "\\end{python}", "\\begin{python}", "\\Sexpr{", "#",
    "--[[", "]]--", "\\begin{luacode}", "\\end{luacode}", "@article{", "# ", "x", " ", "\\lstinline[", "]",
    "\\mintinline{", "\\begin{comment}", "\\end{comment}", "\\path|", "TRUE", "\U0002005C", "\r",
};
// clang-format on

zkc::String randomPiece(std::mt19937 &random)
{
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    return zkc::String(pieces[pick(random)]);
}

// Random edits; highlighting is brought up to date now and then, as the
// editor asks for classes.
void randomEdits(const std::shared_ptr<DocumentModel> &model, unsigned seed, int edits, bool typeCharacters)
{
    std::mt19937 random(seed);
    for (int e = 0; e < edits; ++e) {
        unsigned long long n = model->length();
        std::uniform_int_distribution<unsigned long long> at(0, n);
        unsigned long long where = at(random);
        int kind = (int)(random() % 4);
        if (kind == 0 && n > 0) {
            unsigned long long span = std::min<unsigned long long>(n - where, random() % 40);
            model->replaceCharactersInRange(zkc::Range((long long)where, span), zkc::String());
        } else if (kind == 1 && typeCharacters) {
            // Typed one character at a time, highlighted after each.
            zkc::String piece = randomPiece(random);
            for (unsigned long long i = 0; i < piece.length(); ++i) {
                model->replaceCharactersInRange(zkc::Range((long long)(where + i), 0), piece.substring(i, 1));
                model->syntaxClassAtIndex(std::min(where + i, model->length() - 1));
            }
        } else {
            unsigned long long span = n > where ? std::min<unsigned long long>(n - where, random() % 3) : 0;
            model->replaceCharactersInRange(zkc::Range((long long)where, span), randomPiece(random));
        }
        if (random() % 3 == 0 && model->length() > 0) {
            model->syntaxClassAtIndex(random() % model->length());
        }
    }
}

std::string readFile(const std::filesystem::path &path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

// Real files of each language from the TeX installation, a few of each.
std::vector<std::pair<const char *, std::filesystem::path>> realFiles()
{
    std::vector<std::pair<const char *, std::filesystem::path>> files;
    auto add = [&](const char *extension, const std::filesystem::path &folder, const std::string &suffix, size_t most) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            return;
        }
        std::vector<std::filesystem::path> found;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            std::string name = it->path().filename().string();
            if (it->is_regular_file(error) && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        for (size_t i = 0; i < found.size() && i < most; ++i) {
            files.emplace_back(extension, found[i]);
        }
    };
    add("tex", "/usr/share/texlive/texmf-dist/source/latex/koma-script", ".dtx", 4);
    add("tex", "/usr/share/texlive/texmf-dist/source/latex/koma-script/doc", ".tex", 2);
    add("bib", "/usr/share/texlive/texmf-dist/bibtex/bib", ".bib", 3);
    add("md", "/usr/share/doc/texlive-doc/latex", "README.md", 3);
    add("rnw", "/usr/share/texlive/texmf-dist/doc/latex", ".Rnw", 2);
    return files;
}

} // namespace

TEST(IncrementalHighlight, RandomEditsEqualAFreshLexForEveryLanguage)
{
    const char *extensions[] = {"tex", "rnw", "bib", "md", "r", "txt"};
    const char *start =
        "\\documentclass{article}\n% comment $x$\n\\begin{document}\n\\section{Intro} $a+b$ \\(c\\)\n"
        "\\begin{verbatim}\nraw % text\n\\end{verbatim}\n<<fig, echo=FALSE>>=\nx <- c(1, \"s\") # r\n@\n"
        "\\Sexpr{f(x)} \\verb|a%b| \\begin{python}\nprint('x')\n\\end{python}\n@book{k, title=\"T\"}\n"
        "# Heading\n\\end{document}\n";
    for (const char *extension : extensions) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            auto model = newModel(extension, zkc::String(start));
            randomEdits(model, seed * 7919 + (unsigned)strlen(extension), 60, seed % 2 == 0);
            EXPECT_EQ(firstDifference(model), -1) << extension << " seed " << seed;
        }
    }
}

namespace {

// The ranges a model says it lexed again.
class LexedRanges : public IDocumentModelHighlightReceiver {
public:
    std::vector<zkc::Range> changed;
    void highlightingInvalidated() override {}
    void highlightingChangedInRange(zkc::Range range) override { changed.push_back(range); }
};

} // namespace

TEST(IncrementalHighlight, EditsAtManyPlacesAreLexedWhereTheyAre)
{
    // A replace-all: a word replaced at every place from the last to the
    // first with no lexing in between, then its undo from the first to the
    // last, then edits anywhere, some of which open a comment or a verbatim
    // run that reaches far. The states equal a fresh lex, and where nothing
    // reaches far the lexing stays near the edits.
    zkc::String line("\\section{Token} a token, $token$ and \\token{x} % token\n");
    zkc::String filler("Plain words of a paragraph that go on for a while without any of them.\n");
    zkc::String block = line;
    for (int i = 0; i < 8; ++i) {
        block = block + filler;
    }
    zkc::String text;
    for (int i = 0; i < 400; ++i) {
        text = text + block;
    }
    struct Replacement {
        const char *word;
        const char *with;
        bool local; // the new text changes nothing beyond a window of it
    } replacements[] = {
        {"token", "TOKEN", true}, {"token", "tok", true}, {"token", "longer words", true},
        {"Token", "%", false},    {"$", "", false},       {"x}", "\\begin{verbatim}", false},
    };
    for (const Replacement &r : replacements) {
        auto model = newModel("tex", text);
        model->rehighlight();
        auto receiver = std::make_shared<LexedRanges>();
        model->setHighlightReceiver(receiver);
        const zkc::String word(r.word), with(r.with);
        std::vector<unsigned long long> places;
        const zkc::String whole = model->text();
        for (unsigned long long at = 0; at + word.length() <= whole.length();) {
            const unsigned long long found =
                whole.indexOfStringInRange(word, zkc::Range((long long)at, whole.length() - at));
            if (found == (unsigned long long)-1 || found >= whole.length()) {
                break;
            }
            places.push_back(found);
            at = found + word.length();
        }
        ASSERT_GT(places.size(), 300u) << r.word;
        for (auto it = places.rbegin(); it != places.rend(); ++it) {
            model->replaceCharactersInRange(zkc::Range((long long)*it, word.length()), with);
        }
        EXPECT_EQ(model->dirtySpans().size(), places.size()) << r.word << " -> " << r.with;
        receiver->changed.clear();
        EXPECT_EQ(firstDifference(model), -1) << r.word << " -> " << r.with;
        unsigned long long lexed = 0;
        for (const zkc::Range &range : receiver->changed) {
            lexed += range.length;
        }
        if (r.local) {
            // A window before each line of places and a little after it,
            // not the text between the first and the last.
            EXPECT_LT(lexed, model->length() / 2) << r.word << " -> " << r.with;
            EXPECT_GE(receiver->changed.size(), 400u) << r.word << " -> " << r.with;
        }
        // The undo: from the first place to the last (each place is where
        // it was once those before it are undone).
        for (unsigned long long place : places) {
            model->replaceCharactersInRange(zkc::Range((long long)place, with.length()), word);
        }
        EXPECT_EQ(model->text(), text) << r.word << " -> " << r.with;
        EXPECT_EQ(firstDifference(model), -1) << "undone " << r.word << " -> " << r.with;
    }
    // Edits anywhere, the text lexed only at the end.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        auto model = newModel("tex", text);
        model->rehighlight();
        std::mt19937 random(seed);
        for (int e = 0; e < 200; ++e) {
            const unsigned long long n = model->length();
            const unsigned long long where = random() % (n + 1);
            const unsigned long long span = std::min<unsigned long long>(n - where, random() % 4);
            model->replaceCharactersInRange(zkc::Range((long long)where, span), randomPiece(random));
        }
        EXPECT_EQ(firstDifference(model), -1) << "seed " << seed;
    }
}

TEST(IncrementalHighlight, TextsCompletedByALaterEdit)
{
    // Each text is typed in two steps whose second completes a match that
    // the characters before it depend on.
    struct Case {
        const char *extension;
        const char *before;
        const char *after;
        long long at; // where `after` goes (-1: the end)
    } cases[] = {
        {"tex", "\\verc|a%b|", "b", 5},
        {"tex", "\\begin{python}\nx = 1\n\\end{pytho", "n}\ny % z", -1},
        {"rnw", "<<a>>\nx <- 1\n@\n%c", "=", 5},
        {"tex", "\\begin{verbatim}\n%\n\\end{verbatim", "}%", -1},
        {"tex", "\\begin{luacode}--[[ x ]]-\n\\end{luacode}", "-", 24},
        {"tex", "text \\sec", "tion{x}", -1},
    };
    for (const Case &c : cases) {
        auto model = newModel(c.extension, zkc::String(c.before));
        model->rehighlight();
        long long at = c.at < 0 ? (long long)model->length() : c.at;
        zkc::String after(c.after);
        for (unsigned long long i = 0; i < after.length(); ++i) {
            model->replaceCharactersInRange(zkc::Range(at + (long long)i, 0), after.substring(i, 1));
            model->rehighlight();
        }
        EXPECT_EQ(firstDifference(model), -1) << c.before << " + " << c.after;
    }
}

TEST(IncrementalHighlight, RealFilesWithRandomEdits)
{
    auto files = realFiles();
    if (files.empty()) {
        ZK_MISSING_ORACLE() << "no TeX Live sources installed";
    }
    unsigned seed = 11;
    for (const auto &[extension, path] : files) {
        std::string text = readFile(path, 200000);
        auto [decoded, ok] = zkc::String::decodeBytes((const uint8_t *)text.data(), text.size(), 0);
        if (!ok) {
            continue;
        }
        auto model = newModel(extension, decoded);
        EXPECT_EQ(firstDifference(model), -1) << path;
        randomEdits(model, ++seed, 80, true);
        EXPECT_EQ(firstDifference(model), -1) << path;
    }
}

TEST(IncrementalHighlight, LocationsOnSectionTitlesKeepTheirWords)
{
    auto files = realFiles();
    size_t checked = 0;
    for (const auto &[extension, path] : files) {
        if (std::string(extension) != "tex") {
            continue;
        }
        std::string text = readFile(path, 400000);
        auto [decoded, ok] = zkc::String::decodeBytes((const uint8_t *)text.data(), text.size(), 0);
        if (!ok) {
            continue;
        }
        auto model = newModel(extension, decoded);
        // A location over the title of every \section{...}.
        std::vector<std::pair<std::shared_ptr<DocumentModelLocation>, zkc::String>> titles;
        std::u32string all = decoded.codepoints();
        const std::u32string command = U"\\section{";
        for (size_t at = all.find(command); at != std::u32string::npos; at = all.find(command, at + 1)) {
            size_t start = at + command.size();
            size_t end = all.find(U'}', start);
            if (end == std::u32string::npos || end == start || end - start > 200) {
                continue;
            }
            auto location = DocumentModelLocation::create(model, (long long)start, end - start);
            titles.emplace_back(location, location->text());
        }
        if (titles.empty()) {
            continue;
        }
        // Edits anywhere except inside a title (at its edges they may stand).
        std::mt19937 random(17);
        for (int e = 0; e < 300; ++e) {
            unsigned long long n = model->length();
            unsigned long long where = random() % (n + 1);
            unsigned long long span = random() % 2 ? std::min<unsigned long long>(n - where, random() % 30) : 0;
            bool touches = false;
            for (const auto &title : titles) {
                zkc::Range r = title.first->range();
                unsigned long long begin = (unsigned long long)r.location;
                unsigned long long finish = begin + r.length;
                if (span == 0 ? (where > begin && where < finish) : (where < finish && where + span > begin)) {
                    touches = true;
                }
            }
            if (touches) {
                continue;
            }
            model->replaceCharactersInRange(zkc::Range((long long)where, span), randomPiece(random));
        }
        for (const auto &title : titles) {
            EXPECT_EQ(title.first->text(), title.second) << path;
        }
        EXPECT_EQ(firstDifference(model), -1) << path;
        checked += titles.size();
    }
    if (checked == 0) {
        ZK_MISSING_ORACLE() << "no LaTeX sources with sections installed";
    }
}

TEST(IncrementalHighlight, TypingVerbatimAtTheTopReachesTheEnd)
{
    std::string body;
    for (int i = 0; i < 2000; ++i) {
        body += "\\section{S} text $x$ % c\n";
    }
    auto model = newModel("tex", zkc::String(body));
    model->rehighlight();
    std::string typed = "\\begin{verbatim}";
    for (size_t i = 0; i < typed.size(); ++i) {
        model->replaceCharactersInRange(zkc::Range((long long)i, 0), zkc::String(typed.substr(i, 1)));
        model->rehighlight();
    }
    EXPECT_EQ(model->highlightStateAtIndex(model->length() - 1).mode, LexerModeVerbatim);
    EXPECT_EQ(firstDifference(model), -1);
}

// The line breaks of a text, as (kind, position): 0 LF, 1 lone CR, 2 CR LF.
std::vector<std::pair<int, size_t>> lineBreaks(const std::u32string &text)
{
    std::vector<std::pair<int, size_t>> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
            out.emplace_back(2, i++);
        } else if (text[i] == U'\r') {
            out.emplace_back(1, i);
        } else if (text[i] == U'\n') {
            out.emplace_back(0, i);
        }
    }
    return out;
}

// The model against the expected text and a model built from it: the text
// whole, in pieces and by code point, its lines and line ends, and every
// highlight state.
void expectAgreement(const std::shared_ptr<DocumentModel> &model, const std::u32string &expected, std::mt19937 &random,
                     const std::string &where)
{
    ASSERT_EQ(model->length(), expected.size()) << where;
    // Pieces and code points are read before the whole text is made, so
    // that they are read across the gap.
    for (int k = 0; k < 4 && !expected.empty(); ++k) {
        const size_t from = random() % expected.size();
        const size_t count = std::min<size_t>(expected.size() - from, random() % 200);
        ASSERT_EQ(model->substringInRange(zkc::Range((long long)from, count)).codepoints(),
                  expected.substr(from, count))
            << where;
        ASSERT_EQ(model->codepointAtIndex(from), expected[from]) << where;
    }
    ASSERT_EQ(model->codepointAtIndex(expected.size()), U'\0') << where;
    const zkc::String text = model->text();
    ASSERT_EQ(text.codepoints(), expected) << where;
    auto fresh = newModel("tex", zkc::String::fromCodepoints(expected));
    const zkc::String freshText = fresh->text();
    ASSERT_EQ(text.lineRanges(), freshText.lineRanges()) << where;
    std::vector<std::pair<int, size_t>> kept;
    for (size_t i = 0; i < expected.size(); ++i) {
        const char32_t c = model->codepointAtIndex(i);
        if (c == U'\r' && model->codepointAtIndex(i + 1) == U'\n') {
            kept.emplace_back(2, i++);
        } else if (c == U'\r' || c == U'\n') {
            kept.emplace_back(c == U'\r' ? 1 : 0, i);
        }
    }
    ASSERT_EQ(kept, lineBreaks(expected)) << where;
    model->rehighlight();
    fresh->rehighlight();
    ASSERT_EQ(model->highlightStates(), fresh->highlightStates()) << where;
}

// A seeded script of insertions, deletions and replacements anywhere in the
// text, some far apart and some large (past the states' spare room), with
// highlighting asked for only now and then: the model's text follows the
// script exactly, and its states, read one by one and all at once, equal
// those of a model made from scratch from the final text.
TEST(IncrementalHighlight, EditScriptMatchesAModelBuiltFromTheFinalText)
{
    const std::u32string alphabet[] = {
        U"\\section{",
        U"}",
        U"{",
        U"%",
        U"$",
        U"\r\n",
        U"\r",
        U"\n",
        U"\U0001F600",
        U"\U0001F469\u200D\U0001F4BB",
        U"\uFFFC",
        U"\\begin{verbatim}",
        U"\\end{verbatim}",
        U"\\verb|",
        U"|",
        U"x",
        U" ",
        U"\\\\",
        U"\u00E9t\u00E9",
    };
    auto piece = [&](std::mt19937 &random, size_t count) {
        std::u32string out;
        for (size_t i = 0; i < count; ++i) {
            out += alphabet[random() % std::size(alphabet)];
        }
        return out;
    };
    for (unsigned seed : {3u, 17u, 29u, 101u}) {
        std::mt19937 random(seed);
        std::u32string expected = piece(random, 3000);
        auto model = newModel("tex", zkc::String::fromCodepoints(expected));
        model->rehighlight();
        for (int step = 0; step < 400; ++step) {
            const size_t n = expected.size();
            const size_t where = random() % (n + 1);
            const int kind = (int)(random() % 10);
            size_t span = 0;
            std::u32string inserted;
            if (kind < 4) {
                inserted = piece(random, 1); // typing
            } else if (kind < 6) {
                span = std::min<size_t>(n - where, random() % 8); // deleting
            } else if (kind < 9) {
                span = std::min<size_t>(n - where, random() % 30); // replacing
                inserted = piece(random, random() % 6);
            } else if (random() % 2 == 0) {
                inserted = piece(random, 700 + random() % 1500); // a paste larger than the spare room
            } else {
                span = std::min<size_t>(n - where, 2000 + random() % 4000); // a large cut
            }
            model->replaceCharactersInRange(zkc::Range((long long)where, span), zkc::String::fromCodepoints(inserted));
            expected.replace(where, span, inserted);
            if (random() % 4 == 0 && !expected.empty()) {
                model->syntaxClassAtIndex(random() % expected.size());
            }
            // Two of the scripts compare everything after every edit; the
            // others leave highlighting to be asked for now and then.
            if (seed % 2 == 1 && seed < 20) {
                std::mt19937 reads(seed * 1000 + (unsigned)step);
                expectAgreement(model, expected, reads,
                                "seed " + std::to_string(seed) + " step " + std::to_string(step));
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
        ASSERT_EQ(model->text().codepoints(), expected) << "seed " << seed;
        ASSERT_EQ(model->length(), expected.size());

        auto fresh = newModel("tex", zkc::String::fromCodepoints(expected));
        fresh->rehighlight();
        model->rehighlight();
        const auto all = model->highlightStates();
        const auto freshAll = fresh->highlightStates();
        ASSERT_EQ(all.size(), freshAll.size()) << "seed " << seed;
        size_t differences = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const bool same = model->highlightStateAtIndex(i) == fresh->highlightStateAtIndex(i) &&
                              all[i] == freshAll[i] && model->syntaxClassAtIndex(i) == fresh->syntaxClassAtIndex(i) &&
                              model->isLatexCodeAtIndex(i) == fresh->isLatexCodeAtIndex(i) &&
                              model->characterAtIndex(i) == fresh->characterAtIndex(i);
            if (!same && differences++ < 5) {
                ADD_FAILURE() << "seed " << seed << ": state " << i << " differs";
            }
        }
        EXPECT_EQ(differences, 0u) << "seed " << seed;
    }
}

// A parse snapshot keeps the text it is given as it is; the live model's
// edits leave it alone, and a snapshot edited all the same takes its text
// into its own storage first.
TEST(IncrementalHighlight, SnapshotsKeepTheirTextAndTakeItOverWhenEdited)
{
    auto model = newModel("tex", zkc::String("ab\r\ncd"));
    model->replaceCharactersInRange(zkc::Range(1, 0), zkc::String("X"));
    auto snapshot = model->makeParseSnapshot();
    EXPECT_EQ(snapshot->text(), zkc::String("aXb\r\ncd"));
    EXPECT_EQ(snapshot->length(), 7u);
    EXPECT_EQ(snapshot->codepointAtIndex(3), U'\r');
    EXPECT_EQ(snapshot->substringInRange(zkc::Range(2, 3)), zkc::String("b\r\n"));
    model->replaceCharactersInRange(zkc::Range(0, 1), zkc::String());
    EXPECT_EQ(snapshot->text(), zkc::String("aXb\r\ncd"));
    EXPECT_EQ(model->text(), zkc::String("Xb\r\ncd"));
    EXPECT_EQ(model->substringInRange(zkc::Range(1, 9)), zkc::String("b\r\ncd"));
    snapshot->replaceCharactersInRange(zkc::Range(5, 2), zkc::String("e"));
    EXPECT_EQ(snapshot->text(), zkc::String("aXb\r\ne"));
    EXPECT_EQ(snapshot->substringInRange(zkc::Range(4, 2)), zkc::String("\ne"));
}
