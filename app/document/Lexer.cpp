#include "app/document/Lexer.h"

#include "app/document/LexerTables.h"
#include "core/text/CharacterSet.h"

namespace qd {

namespace {

inline bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

inline bool isWordCharacter(const LexerTables &t, char32_t c)
{
    if (c < 128) {
        return t.asciiWord[c];
    }
    return zkc::CharacterSet::alphanumerics().contains(c);
}

inline bool isControlSymbol(const LexerTables &t, char32_t c)
{
    return c < 128 && t.controlSymbol[c];
}

inline uint32_t packLatex(uint32_t sub, uint32_t countdown, uint32_t target)
{
    return (sub & 0xFF) | ((countdown & 0xFF) << 8) | ((target & 0xFF) << 16);
}

bool isEnvironmentMode(LexerMode mode)
{
    switch (mode) {
    case LexerModeVerbatim:
    case LexerModeVerbatimCapital:
    case LexerModeCommentEnvironment:
    case LexerModeLstlisting:
    case LexerModeMinted:
    case LexerModeKnitrout:
    case LexerModeLilypond: return true;
    default: return false;
    }
}

void lexLatex(const LexerTables &t, const LexerWindow &w, const HighlightState &previous, HighlightState *out,
              bool woven)
{
    const char32_t c = w[0];
    const uint32_t s = previous.subState & 0xFF;
    const uint32_t n = (previous.subState >> 8) & 0xFF;
    const uint32_t target = (previous.subState >> 16) & 0xFF;

    uint32_t next = s;
    uint32_t countdown = 0;
    uint32_t newTarget = 0;
    SyntaxClass cls = SyntaxClassText;
    uint8_t flags = HighlightState::latexCode;
    bool completesTrigger = false;
    bool entersVerbDelimiter = false;

    if (n != 0) {
        newTarget = target;
        if (n != 3) {
            countdown = n - 1;
        } else if (target == LexerModeVerb) {
            entersVerbDelimiter = true;
        } else {
            completesTrigger = true;
        }
    }

    switch (s) {
    case 0:
        if (c == U'\\') {
            cls = SyntaxClassCommand;
            next = 1;
        } else if (c == U'$') {
            cls = SyntaxClassMath;
            next = 7;
        } else if (c == U'%') {
            cls = SyntaxClassComment;
            flags &= ~HighlightState::latexCode;
            next = 2;
        } else if (c == U'<' && woven) {
            int h = wovenChunkHeaderLength(w);
            if (h > 0) {
                cls = SyntaxClassText;
                countdown = (uint32_t)h + 1;
                newTarget = LexerModeWovenRChunk;
                flags |= HighlightState::midMatch;
                next = 3;
            } else {
                next = 0;
            }
        } else {
            next = 0;
        }
        break;
    case 1:
        cls = SyntaxClassCommand;
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            cls = SyntaxClassText;
            next = 0;
        } else if (c == U' ') {
            next = 0;
        } else if (c == U'(') {
            next = 9;
        } else if (isControlSymbol(t, c)) {
            next = 0;
        } else {
            // Only the rows whose text begins with the character can match;
            // they are tried in table order.
            if (c < 128) {
                for (const CodeEntryTrigger *row : t.triggersByFirstCharacter[c]) {
                    if (w.startsWith(row->trigger)) {
                        countdown = (uint32_t)row->trigger.size() + 1;
                        newTarget = row->mode;
                        flags |= HighlightState::midMatch;
                        break;
                    }
                }
            }
            next = 6;
        }
        break;
    case 2:
        cls = SyntaxClassComment;
        flags &= ~HighlightState::latexCode;
        if (isNewline(c)) {
            countdown = 0;
            newTarget = 0;
            next = 0;
        }
        break;
    case 3: flags &= ~HighlightState::latexCode; break;
    case 4:
    case 5:
        cls = SyntaxClassComment;
        flags &= ~HighlightState::latexCode;
        if (isNewline(c)) {
            countdown = 0;
            newTarget = 0;
            next = s == 4 ? 7 : 9;
        }
        break;
    case 6:
        if (isWordCharacter(t, c)) {
            cls = SyntaxClassCommand;
        } else if (c == U'$') {
            cls = SyntaxClassMath;
            next = 7;
        } else if (c == U'%') {
            cls = SyntaxClassComment;
            flags &= ~HighlightState::latexCode;
            next = 2;
        } else if (c == U'\\') {
            cls = SyntaxClassCommand;
            next = 1;
        } else {
            next = 0;
        }
        break;
    case 7:
        if (c == U'\\') {
            cls = SyntaxClassMath;
            next = 8;
        } else if (c == U'%') {
            cls = SyntaxClassComment;
            next = 4;
        } else if (c == U'$') {
            cls = SyntaxClassMath;
            next = 0;
        } else {
            cls = SyntaxClassMath;
        }
        break;
    case 8:
        cls = SyntaxClassMath;
        next = 7;
        break;
    case 9:
        if (c == U'%') {
            cls = SyntaxClassComment;
            next = 5;
        } else if (c == U'\\') {
            cls = w[1] == U')' ? SyntaxClassCommand : SyntaxClassMath;
            next = 10;
        } else {
            cls = SyntaxClassMath;
        }
        break;
    case 10:
        if (c == U')') {
            cls = SyntaxClassCommand;
            next = 0;
        } else {
            cls = SyntaxClassMath;
            next = 9;
        }
        break;
    case 11:
        out->subState = (uint32_t)c;
        out->mode = LexerModeVerb;
        out->syntaxClass = SyntaxClassText;
        out->flags = HighlightState::midMatch;
        return;
    default: break;
    }

    if (entersVerbDelimiter) {
        next = 11;
    }
    if (n != 0) {
        flags |= HighlightState::midMatch;
    }
    if (completesTrigger) {
        out->subState = 0;
        out->mode = (LexerMode)target;
        out->syntaxClass = cls;
        out->flags = HighlightState::midMatch;
        return;
    }
    out->subState = packLatex(next, countdown, newTarget);
    out->mode = LexerModeLatex;
    out->syntaxClass = cls;
    out->flags = flags;
}

void lexBibtex(const LexerTables &t, char32_t c, const HighlightState &previous, HighlightState *out)
{
    uint32_t s = previous.subState;
    out->mode = LexerModeBibtex;
    switch (s) {
    case 0:
        if (c == U'"') {
            out->syntaxClass = SyntaxClassLiteral;
            out->subState = 2;
        } else if (c == U'@') {
            out->syntaxClass = SyntaxClassCommand;
            out->subState = 1;
        }
        break;
    case 1:
        if (c == U'"') {
            out->syntaxClass = SyntaxClassLiteral;
            out->subState = 2;
        } else if (isWordCharacter(t, c)) {
            out->syntaxClass = SyntaxClassCommand;
            out->subState = 1;
        }
        break;
    case 2:
        out->syntaxClass = SyntaxClassLiteral;
        out->subState = (isNewline(c) || c == U'"') ? 0 : (c == U'\\' ? 3 : 2);
        break;
    case 3:
        out->syntaxClass = SyntaxClassLiteral;
        out->subState = 2;
        break;
    default: break;
    }
}

void lexMarkdown(char32_t c, const HighlightState &previous, HighlightState *out)
{
    uint32_t s = previous.subState;
    out->mode = LexerModeMarkdown;
    switch (s) {
    case 0:
        if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == U' ' || c == U'>' || c == 0x85 || c == 0x2028 ||
            c == 0x2029) {
            out->subState = 0;
        } else if (c == U'#') {
            out->syntaxClass = SyntaxClassCommand;
            out->subState = 2;
        } else {
            out->subState = 1;
        }
        break;
    case 1: out->subState = isNewline(c) ? 0 : 1; break;
    case 2:
        if (isNewline(c)) {
            out->subState = 0;
        } else {
            out->syntaxClass = SyntaxClassCommand;
            out->subState = 2;
        }
        break;
    default: break;
    }
}

void lexEndMarkerMode(const LexerTables &t, const LexerWindow &w, const HighlightState &previous, HighlightState *out)
{
    const LexerMode mode = previous.mode;
    const std::string &marker = t.endMarkers[mode];
    const uint32_t length = (uint32_t)marker.size();
    const bool environment = isEnvironmentMode(mode);
    const LexerMode after = mode == LexerModeMintinlineLanguage ? LexerModeDetokenizeArgument : LexerModeLatex;
    const uint32_t s = previous.subState;
    out->flags = HighlightState::midMatch;
    out->mode = mode;
    if (s == 0) {
        if (w.startsWith(marker)) {
            out->syntaxClass = environment ? SyntaxClassCommand : SyntaxClassText;
            if (length == 1) {
                out->subState = 0;
                out->mode = after;
            } else {
                out->subState = length + 1;
            }
        } else {
            out->subState = 0;
            out->syntaxClass = mode == LexerModeCommentEnvironment ? SyntaxClassComment
                               : mode == LexerModeLilypond         ? SyntaxClassLiteral
                                                                   : SyntaxClassText;
        }
        return;
    }
    if (s == 3) {
        out->subState = 0;
        out->mode = after;
        out->syntaxClass = SyntaxClassText;
        return;
    }
    out->subState = s - 1;
    long long position = (long long)length - (long long)s + 2;
    out->syntaxClass = (environment && position >= 0 && position <= 3) ? SyntaxClassCommand : SyntaxClassText;
}

// True when the window starts with one of the language's keywords.
bool startsWithKeyword(const CodeLanguage &language, const LexerWindow &w)
{
    char32_t first = w[0];
    if (first >= 128) {
        return false;
    }
    for (const std::string &word : language.keywordsByFirstCharacter[first]) {
        if (w.startsWith(word)) {
            return true;
        }
    }
    return false;
}

} // namespace

void lexCodeStep(const LexerWindow &w, const HighlightState &previous, HighlightState *out,
                 const CodeLanguage &language)
{
    static const LexerTables &t = lexerTables();
    const char32_t c = w[0];
    const uint32_t s = previous.subState & 0xFF;
    uint32_t n = (previous.subState >> 8) & 0xFF;
    uint32_t k = (previous.subState >> 16) & 0xFF;
    uint32_t next = 0;
    SyntaxClass cls = SyntaxClassText;
    uint8_t flags = 0;
    out->mode = language.ownMode;

    auto betweenTokens = [&]() {
        if (c == U'"') {
            cls = SyntaxClassLiteral;
            next = 5;
        } else if (c == U'\'') {
            cls = SyntaxClassLiteral;
            next = 3;
        } else if (w.startsWith(language.blockCommentStart)) {
            cls = SyntaxClassComment;
            next = 9;
        } else if (w.startsWith(language.lineComment)) {
            cls = SyntaxClassComment;
            next = 8;
        } else {
            return false;
        }
        return true;
    };

    switch (s) {
    case 0:
        if (!betweenTokens()) {
            if (isWordCharacter(t, c)) {
                if (startsWithKeyword(language, w)) {
                    cls = SyntaxClassCommand;
                    next = 2;
                } else {
                    next = 1;
                }
            } else {
                next = 0;
            }
        }
        n = k = 0;
        break;
    case 1:
    case 2:
        if (!betweenTokens()) {
            if (isWordCharacter(t, c)) {
                cls = s == 2 ? SyntaxClassCommand : SyntaxClassText;
                next = s;
            } else {
                next = 0;
            }
        }
        n = k = 0;
        break;
    case 3:
        cls = SyntaxClassLiteral;
        next = c == U'\'' ? 1 : (c == U'\\' ? 4 : 3);
        n = k = 0;
        break;
    case 4:
        cls = SyntaxClassLiteral;
        next = 3;
        n = k = 0;
        break;
    case 5:
        cls = SyntaxClassLiteral;
        next = c == U'"' ? 1 : (c == U'\\' ? 6 : 5);
        n = k = 0;
        break;
    case 6:
        cls = SyntaxClassLiteral;
        next = 5;
        n = k = 0;
        break;
    case 7: {
        cls = k > 0 ? SyntaxClassCommand : SyntaxClassText;
        flags = HighlightState::midMatch;
        uint32_t remaining = n > 0 ? n - 1 : 0;
        k = k > 0 ? k - 1 : 0;
        if (remaining == 1) {
            out->subState = 0;
            out->mode = language.returnMode;
            out->syntaxClass = SyntaxClassText;
            out->flags = HighlightState::midMatch;
            return;
        }
        n = remaining;
        next = 7;
        break;
    }
    case 8:
        if (isNewline(c)) {
            next = 0;
        } else {
            cls = SyntaxClassComment;
            next = 8;
        }
        n = k = 0;
        break;
    case 9:
        cls = SyntaxClassComment;
        if (w.startsWith(language.blockCommentEnd)) {
            n = (uint32_t)language.blockCommentEnd.size() - 1;
            flags = HighlightState::midMatch;
            next = 10;
        } else {
            next = 9;
            n = 0;
        }
        k = 0;
        break;
    case 10:
        cls = SyntaxClassComment;
        flags = HighlightState::midMatch;
        n = n > 0 ? n - 1 : 0;
        next = n == 0 ? 0 : 10;
        k = 0;
        break;
    default:
        next = 0;
        n = k = 0;
        break;
    }

    if ((s <= 2 || s >= 10) && !language.endMarker.empty() && language.endMarker.size() <= 99 &&
        w.startsWith(language.endMarker)) {
        uint32_t length = (uint32_t)language.endMarker.size();
        if (length == 1) {
            out->subState = 0;
            out->mode = language.returnMode;
            out->syntaxClass = SyntaxClassText;
            out->flags = 0;
            return;
        }
        next = 7;
        n = length;
        if (length >= 4 && language.endMarker.compare(0, 4, "\\end") == 0) {
            k = 3;
            cls = SyntaxClassCommand;
        } else {
            k = 0;
            cls = SyntaxClassText;
        }
        flags = HighlightState::midMatch;
    }
    out->subState = (next & 0xFF) | ((n & 0xFF) << 8) | ((k & 0xFF) << 16);
    out->syntaxClass = cls;
    out->flags = flags;
}

void lexStep(const LexerWindow &window, const HighlightState &previous, HighlightState *out, const bool *woven)
{
    *out = HighlightState();
    static const LexerTables &t = lexerTables();
    const LexerMode mode = previous.mode;
    switch (mode) {
    case LexerModeNone:
        *out = previous;
        out->syntaxClass = SyntaxClassText;
        return;
    case LexerModeLatex: lexLatex(t, window, previous, out, woven && *woven); return;
    case LexerModeBibtex: lexBibtex(t, window[0], previous, out); return;
    case LexerModeMarkdown: lexMarkdown(window[0], previous, out); return;
    case LexerModeVerb:
        out->mode = LexerModeVerb;
        if (window[0] == (char32_t)previous.subState) {
            out->mode = LexerModeLatex;
            out->subState = 0;
        } else {
            out->subState = previous.subState;
        }
        return;
    case LexerModeLstinline: {
        out->mode = LexerModeLstinline;
        const char32_t c = window[0];
        uint32_t high = previous.subState & 0xFFFF0000u;
        uint32_t s = previous.subState & 0xFFFFu;
        uint32_t next;
        if (s == 0) {
            next = c == U'[' ? 1 : (c == U'{' ? (uint32_t)U'}' : (uint32_t)(c & 0xFFFF));
        } else if (s == 1) {
            next = c == U']' ? 0 : 1;
        } else if ((c & 0xFFFF) == s && c <= 0xFFFF) {
            out->mode = LexerModeLatex;
            out->subState = 0;
            return;
        } else {
            next = s;
        }
        out->subState = high | next;
        return;
    }
    default: break;
    }
    if (mode > LexerModeLilypond) {
        return;
    }
    if (isCodeMode(mode)) {
        lexCodeStep(window, previous, out, t.languages[mode]);
        return;
    }
    lexEndMarkerMode(t, window, previous, out);
}

int wovenChunkHeaderLength(const LexerWindow &w)
{
    if (!w.startsWith("<<", 2)) {
        return 0;
    }
    for (int i = 2;; ++i) {
        if (i > 98) {
            return 0;
        }
        if (w[i] == U'>') {
            if (i + 3 <= 99 && i + 2 < LexerWindow::size && w[i + 1] == U'>' && w[i + 2] == U'=') {
                return i + 3;
            }
            return 0;
        }
        if (w[i] == 0) {
            return 0;
        }
    }
}

int resumptionBacktrack(const LexerWindow &backward, const HighlightState &state)
{
    if (state.mode != LexerModeLatex) {
        return 0;
    }
    switch (state.subState & 0xFF) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10: return 0;
    default: break;
    }
    for (int k = 0; k < LexerWindow::size; ++k) {
        char32_t c = backward[k];
        if (c == 0) {
            return 0;
        }
        if (c == U'\\') {
            return k + 1;
        }
    }
    return 0;
}

std::vector<HighlightState> lexWholeText(const std::u32string &text, LexerMode startMode, bool woven)
{
    std::vector<HighlightState> states(text.size());
    LexerWindow window;
    const size_t length = text.size();
    window.fill([&](int i) { return (size_t)i < length ? lexerCellForCodepoint(text[i]) : char32_t(0); });
    HighlightState previous;
    previous.mode = startMode;
    for (size_t p = 0; p < length; ++p) {
        lexStep(window, previous, &states[p], &woven);
        previous = states[p];
        size_t ahead = p + LexerWindow::size;
        LexerWindow::shift(window, ahead < length ? lexerCellForCodepoint(text[ahead]) : char32_t(0));
    }
    return states;
}

} // namespace qd
