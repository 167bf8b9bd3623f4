#include "app/document/LexerTables.h"

#include "app/parser/ParserToken.h"
#include "core/text/CharacterSet.h"

namespace qd {

namespace {

CodeLanguage makeLanguage(const std::vector<std::string> &keywords, const std::string &endMarker, LexerMode ownMode,
                          LexerMode returnMode, const std::string &lineComment, const std::string &blockStart,
                          const std::string &blockEnd)
{
    CodeLanguage language;
    language.keywords = keywords;
    language.endMarker = endMarker;
    language.ownMode = ownMode;
    language.returnMode = returnMode;
    language.lineComment = lineComment;
    language.blockCommentStart = blockStart;
    language.blockCommentEnd = blockEnd;
    for (const std::string &word : keywords) {
        unsigned char first = word.empty() ? 0 : (unsigned char)word[0];
        if (first != 0 && first < 128) {
            language.keywordsByFirstCharacter[first].push_back(word);
        }
    }
    return language;
}

} // namespace

void initLexerTables(LexerTables &t)
{
    // End markers.
    const std::string endVerbatim = "\\end{verbatim}";
    const std::string endPython = "\\end{python}";
    const std::string chunkEnd = std::string("@") + "\n";
    t.endMarkers[LexerModeVerbatim] = endVerbatim;
    t.endMarkers[LexerModeVerbatimCapital] = "\\end{Verbatim}";
    t.endMarkers[LexerModeCommentEnvironment] = "\\end{comment}";
    t.endMarkers[LexerModeLstlisting] = "\\end{lstlisting}";
    t.endMarkers[LexerModeMinted] = "\\end{minted}";
    t.endMarkers[LexerModeKnitrout] = "\\end{knitrout}";
    t.endMarkers[LexerModeLilypond] = "\\end{lilypond}";
    t.endMarkers[LexerModePath] = "|";
    t.endMarkers[LexerModeBraceArgument] = "}";
    t.endMarkers[LexerModeDetokenizeArgument] = "}";
    t.endMarkers[LexerModeMintinlineLanguage] = "}";

    // Triggers, in the order they are tried: a longer text stands before a
    // shorter one it begins with.
    t.triggers = {
        {"begin{knitrout}", LexerModeKnitrout},
        {"begin{comment}", LexerModeCommentEnvironment},
        {"begin{verbatim}", LexerModeVerbatim},
        {"begin{Verbatim}", LexerModeVerbatimCapital},
        {"begin{lstlisting}", LexerModeLstlisting},
        {"begin{luacode}", LexerModeLuacode},
        {"begin{luacode*}", LexerModeLuacodeStar},
        {"begin{minted}{python}", LexerModeMintedPython},
        {"begin{minted}", LexerModeMinted},
        {"begin{lilypond}", LexerModeLilypond},
        {"begin{code}", LexerModeHaskellCode},
        {"Sexpr{", LexerModeSexpr},
        {"verbatiminput", LexerModeLatex},
        {"verb", LexerModeVerb},
        {"path|", LexerModePath},
        {"Configure{", LexerModeBraceArgument},
        {"detokenize{", LexerModeDetokenizeArgument},
        {"mintinline{", LexerModeMintinlineLanguage},
        {"lstinline", LexerModeLstinline},
        {"begin{python}", LexerModePythonEnvironment},
        {"regexp{", LexerModeBraceArgument},
    };

    for (const CodeEntryTrigger &row : t.triggers) {
        t.triggersByFirstCharacter[(unsigned char)row.trigger[0] & 0x7F].push_back(&row);
    }

    t.luaWords = {"function", "end", "return", "print"};
    t.languages[LexerModeLuacode] =
        makeLanguage(t.luaWords, "\\end{luacode}", LexerModeLuacode, LexerModeLatex, "--", "--[[", "]]--");
    t.languages[LexerModeLuacodeStar] =
        makeLanguage(t.luaWords, "\\end{luacode*}", LexerModeLuacodeStar, LexerModeLatex, "--", "--[[", "]]--");

    // clang-format off
    t.pythonWords = {
        "import", "from", "as", "and", "assert", "break", "class", "continue", "def", "del", "elif", "else",
        "except", "exec", "finally", "for", "global", "if", "in", "is", "lambda", "not", "or", "pass", "print",
        "raise", "return", "try", "while", "yield",
        "abs", "apply", "buffer", "callable", "chr", "cmp", "coerce", "compile", "complex", "copyright",
        "credits", "delattr", "dir", "divmod", "eval", "execfile", "exit", "filter", "float", "getattr",
        "globals", "hasattr", "hash", "hex", "id", "input", "int", "intern", "isinstance", "issubclass", "iter",
        "len", "license", "list", "locals", "long", "map", "max", "min", "oct", "open", "ord", "pow", "quit",
        "range", "raw_input", "reduce", "reload", "repr", "round", "setattr", "slice", "str", "tuple", "type",
        "unichr", "unicode", "vars", "xrange", "zip",
        "None", "self",
    };
    // clang-format on
    t.languages[LexerModeMintedPython] =
        makeLanguage(t.pythonWords, "\\end{minted}", LexerModeMintedPython, LexerModeLatex, "#", "", "");
    t.languages[LexerModePythonEnvironment] =
        makeLanguage(t.pythonWords, endPython, LexerModePythonEnvironment, LexerModeLatex, "#", "", "");
    t.languages[LexerModePython] = makeLanguage(t.pythonWords, "", LexerModePython, LexerModeLatex, "#", "", "");

    t.haskellWords = {"_",       "as",        "case",    "of",        "class", "data", "default", "deriving",
                      "do",      "forall",    "foreign", "hiding",    "if",    "then", "else",    "import",
                      "infix",   "infixl",    "infixr",  "instance",  "let",   "in",   "mdo",     "module",
                      "newtype", "primitive", "proc",    "qualified", "rec",   "type", "where"};
    t.languages[LexerModeHaskellCode] =
        makeLanguage(t.haskellWords, "\\end{code}", LexerModeHaskellCode, LexerModeLatex, "--", "{-", "-}");

    buildRWordList(t.rWords);
    t.languages[LexerModeR] = makeLanguage(t.rWords, "", LexerModeR, LexerModeR, "#", "", "");
    t.languages[LexerModeSexpr] = makeLanguage(t.rWords, "}", LexerModeSexpr, LexerModeLatex, "#", "", "");
    t.languages[LexerModeWovenRChunk] =
        makeLanguage(t.rWords, chunkEnd, LexerModeWovenRChunk, LexerModeLatex, "#", "", "");

    const zkc::CharacterSet &alphanumerics = zkc::CharacterSet::alphanumerics();
    const zkc::CharacterSet &symbols = controlSymbolCharacters();
    for (char32_t c = 0; c < 128; ++c) {
        t.asciiWord[c] = alphanumerics.contains(c) || c == U'_' || c == U'&';
        t.controlSymbol[c] = symbols.contains(c);
    }
}

bool isCodeMode(LexerMode mode)
{
    switch (mode) {
    case LexerModePython:
    case LexerModeR:
    case LexerModeWovenRChunk:
    case LexerModeMintedPython:
    case LexerModePythonEnvironment:
    case LexerModeSexpr:
    case LexerModeLuacode:
    case LexerModeLuacodeStar:
    case LexerModeHaskellCode: return true;
    default: return false;
    }
}

const LexerTables &lexerTables()
{
    static const LexerTables *tables = [] {
        auto *built = new LexerTables();
        initLexerTables(*built);
        return built;
    }();
    return *tables;
}

namespace {
// Built while the program starts, before any document exists.
[[maybe_unused]] const LexerTables &builtAtStart = lexerTables();
} // namespace

} // namespace qd
