#include "app/document/Lexer.h"
#include "app/document/LexerTables.h"
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <string>

using namespace qd;

namespace {

std::u32string u32(const std::string &utf8)
{
    zkc::String text(utf8);
    return text.codepoints();
}

// The classes of every character as digits.
std::string classes(const std::vector<HighlightState> &states)
{
    std::string out;
    for (const HighlightState &state : states) {
        out.push_back(char('0' + state.syntaxClass));
    }
    return out;
}

std::vector<HighlightState> lex(const std::string &text, LexerMode mode = LexerModeLatex, bool woven = false)
{
    return lexWholeText(u32(text), mode, woven);
}

} // namespace

TEST(Lexer, ClassesOfCharacters)
{
    struct Case {
        const char *text;
        LexerMode mode;
        bool woven;
        const char *classes;
    } cases[] = {
        {"x % y\nz", LexerModeLatex, false, "0011110"},
        {"$a\\$b$", LexerModeLatex, false, "333333"},
        {"$$x$$", LexerModeLatex, false, "33033"},
        {"\\(a\\)", LexerModeLatex, false, "22322"},
        {"\\[x", LexerModeLatex, false, "220"},
        {"$\\alpha$", LexerModeLatex, false, "33333333"},
        {"\\verb|a%b|c", LexerModeLatex, false, "22222000000"},
        {"\\verbxax", LexerModeLatex, false, "22222000"},
        {"\\verbatiminput{f}", LexerModeLatex, false, "22222222222222000"},
        {"\\begin{verbatim}%\\end{verbatim}x", LexerModeLatex, false, "22222200000000000222200000000000"},
        {"\\begin{comment}a\\end{comment}", LexerModeLatex, false, "22222200000000012222000000000"},
        {"\\begin{luacode}--[[ x ]]--\n-- x\nend\n\\end{luacode}", LexerModeLatex, false,
         "2222220000000001111111111101111022202222000000000"},
        {"<<fig, echo=FALSE>>=\nx <- c(1)\n@\nz", LexerModeLatex, true, "0000000000000000000000000020000000"},
        {"count TRUE x", LexerModeR, false, "222220222200"},
        {"as.data.frame Temp Flag", LexerModeR, false, "22022220222220222202222"},
        {"x <- c(1) # note\ny", LexerModeR, false, "000002000011111100"},
        {"\\Sexpr{f(x)}y", LexerModeLatex, false, "2222220000000"},
        {"@article{k,\n title = \"a\\\"b\"}", LexerModeBibtex, false, "2222222200000000000004444440"},
        {"  > ## Title\na # b", LexerModeMarkdown, false, "000022222222000000"},
        {"Nonesuch = 'x'", LexerModePython, false, "22222222000444"},
        {"\\", LexerModeLatex, false, "2"},
        {"plain text", LexerModeNone, false, "0000000000"},
    };
    for (const Case &c : cases) {
        auto states = lex(c.text, c.mode, c.woven);
        EXPECT_EQ(classes(states), c.classes) << c.text;
    }
}

TEST(Lexer, ModesAfterRegions)
{
    struct Case {
        const char *text;
        bool woven;
        LexerMode last;
    } cases[] = {
        {"\\verb|a%b|", false, LexerModeLatex},
        {"\\verb|a%b", false, LexerModeVerb},
        {"\\verbatiminput{f}", false, LexerModeLatex},
        {"\\begin{minted}{python}", false, LexerModeMintedPython},
        {"\\begin{minted}[linenos]{python}", false, LexerModeMinted},
        {"\\begin{minted}{c}", false, LexerModeMinted},
        {"\\begin{luacode}", false, LexerModeLuacode},
        {"\\begin{luacode*}", false, LexerModeLuacodeStar},
        {"\\begin{Verbatim}x\\end{verbatim}y", false, LexerModeVerbatimCapital},
        {"\\begin{Verbatim}x\\end{Verbatim}y", false, LexerModeLatex},
        {"\\Configure{a", false, LexerModeBraceArgument},
        {"\\regexp{a", false, LexerModeBraceArgument},
        {"\\regexp{a}b", false, LexerModeLatex},
        {"\\path|a", false, LexerModePath},
        {"\\lstinline[x]{a}", false, LexerModeLatex},
        {"\\lstinline[x]{a", false, LexerModeLstinline},
        {"\\lstinline!a!", false, LexerModeLatex},
        {"\\begin{python}x", false, LexerModePythonEnvironment},
        {"\\begin{python}x\\end{python}", false, LexerModeLatex},
        {"\\begin{code}x -- y\n\\end{code}", false, LexerModeLatex},
        {"\\begin{lilypond}x", false, LexerModeLilypond},
        {"\\begin{knitrout}x", false, LexerModeKnitrout},
        {"<<fig, echo=FALSE>>=\nx", true, LexerModeWovenRChunk},
        {"<<fig, echo=FALSE>>=\nx", false, LexerModeLatex},
        {"<<a>b>>=\nx", true, LexerModeLatex},
        {"<<a>>=\nx\n@\n", true, LexerModeLatex},
        {"<<a>>=\nx@\n", true, LexerModeLatex},
        {"<<a>>=\nx\n@\r", true, LexerModeWovenRChunk},
        {"<<a>>=\n'@\n", true, LexerModeWovenRChunk},
        {"<<a>>=\n# @\n", true, LexerModeWovenRChunk},
        {"\\begin{verbatim}", false, LexerModeVerbatim},
        {"\\begin{verbatim", false, LexerModeLatex},
    };
    for (const Case &c : cases) {
        auto states = lex(c.text, LexerModeLatex, c.woven);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().mode, c.last) << c.text;
    }
}

TEST(Lexer, MintinlineArgumentsAndFlags)
{
    auto states = lex("\\mintinline{python}{a}b");
    // 0..11 "\mintinline{", 12..18 "python}", 19..21 "{a}", 22 "b".
    EXPECT_EQ(states[11].mode, LexerModeMintinlineLanguage);
    EXPECT_EQ(states[17].mode, LexerModeMintinlineLanguage);
    EXPECT_EQ(states[18].mode, LexerModeDetokenizeArgument);
    EXPECT_EQ(states[20].mode, LexerModeDetokenizeArgument);
    EXPECT_EQ(states[21].mode, LexerModeLatex);
    EXPECT_EQ(states[22].mode, LexerModeLatex);

    // Every character from "begin" to the closing brace of the end marker
    // depends on text after it.
    std::string verbatim = "\\begin{verbatim}%\\end{verbatim}";
    auto v = lex(verbatim);
    for (size_t i = 1; i < verbatim.size(); ++i) {
        EXPECT_TRUE(v[i].flags & HighlightState::midMatch) << i;
    }
    EXPECT_FALSE(v[0].flags & HighlightState::midMatch);

    // LaTeX code outside comments only.
    auto code = lex("a%b\nc");
    EXPECT_TRUE(code[0].flags & HighlightState::latexCode);
    EXPECT_FALSE(code[1].flags & HighlightState::latexCode);
    EXPECT_FALSE(code[2].flags & HighlightState::latexCode);
    EXPECT_TRUE(code[4].flags & HighlightState::latexCode);
    // A lone backslash ends in the sub-state after a backslash.
    auto slash = lex("\\");
    EXPECT_EQ(slash[0].subState & 0xFF, 1u);
}

TEST(Lexer, AstralCharactersAreNeitherBackslashNorPercent)
{
    // U+2005C and U+20025 share their low 16 bits with "\" and "%".
    auto states = lexWholeText(std::u32string{0x2005C, U'x', 0x20025, U'y'}, LexerModeLatex, false);
    EXPECT_EQ(classes(states), "0000");
    EXPECT_EQ(lexerCellForCodepoint(0x2005C), char32_t(0xFFFD));
}

TEST(Lexer, BadInputLexes)
{
    std::u32string text;
    text += U"\\begin{verbatim}";
    text.push_back(0);
    text += U"\r\r\"unterminated $ \\verb";
    text.append(10 << 20, U'x'); // a 10 MB line
    auto states = lexWholeText(text, LexerModeLatex, true);
    ASSERT_EQ(states.size(), text.size());
    EXPECT_EQ(states.back().mode, LexerModeVerbatim);
    for (LexerMode mode = 0; mode < 30; ++mode) {
        auto any = lexWholeText(U"\"a\\\" '@\n\\end{x} --[[ ]]-- {- -}\x00\x2028", mode, true);
        EXPECT_EQ(any.size(), 31u);
    }
}

TEST(Lexer, ResumptionBacktrackFindsTheControlWordsBackslash)
{
    auto backwardOf = [](const std::string &before) {
        LexerWindow window;
        std::u32string text = zkc::String(before).codepoints();
        window.fill([&](int k) { return (size_t)k < text.size() ? text[text.size() - 1 - k] : char32_t(0); });
        return window;
    };
    HighlightState word;
    word.mode = LexerModeLatex;
    word.subState = 6;
    EXPECT_EQ(resumptionBacktrack(backwardOf("ab\\sect"), word), 5);
    HighlightState comment = word;
    comment.subState = 2;
    EXPECT_EQ(resumptionBacktrack(backwardOf("ab\\sect"), comment), 0);
    EXPECT_EQ(resumptionBacktrack(backwardOf("no backslash"), word), 0);
    HighlightState bib;
    bib.mode = LexerModeBibtex;
    EXPECT_EQ(resumptionBacktrack(backwardOf("\\x"), bib), 0);
}

TEST(LexerTables, TablesAsBuilt)
{
    const LexerTables &t = lexerTables();
    EXPECT_EQ(t.triggers.size(), 21u);
    EXPECT_EQ(t.rWords.size(), 1338u);
    EXPECT_EQ(t.pythonWords.size(), 92u);
    EXPECT_EQ(t.haskellWords.size(), 31u);
    EXPECT_EQ(t.luaWords.size(), 4u);
    EXPECT_EQ(t.endMarkers[LexerModeLstlisting], "\\end{lstlisting}");
    EXPECT_EQ(t.languages[LexerModeWovenRChunk].endMarker, "@\n");
    EXPECT_EQ(t.languages[LexerModeR].returnMode, LexerModeR);
    // The longer trigger stands before the shorter one it begins with.
    auto position = [&](const char *trigger) {
        for (size_t i = 0; i < t.triggers.size(); ++i) {
            if (t.triggers[i].trigger == trigger) {
                return (long)i;
            }
        }
        return -1L;
    };
    EXPECT_LT(position("begin{minted}{python}"), position("begin{minted}"));
    EXPECT_LT(position("verbatiminput"), position("verb"));
}
