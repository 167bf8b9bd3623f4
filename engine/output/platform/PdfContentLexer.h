#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output/platform/PdfAffine.h"

namespace zkt {

// The character classes of PDF content streams.
inline bool pdfWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

inline bool pdfDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

inline bool pdfRegular(char c)
{
    return !pdfWhite(c) && !pdfDelimiter(c);
}

inline int pdfHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One token of a content stream and where it lies. A word is an operator
// or true, false or null.
struct PdfContentToken {
    enum Kind : uint8_t {
        number,
        string,
        hexString,
        name,
        arrayOpen,
        arrayClose,
        dictionaryOpen,
        dictionaryClose,
        word,
        bad
    } kind = bad;
    size_t start = 0, end = 0;
};

// Reads the tokens of a content stream as PDF writes them. It is strict:
// what it cannot read for sure (an unterminated string, a stray ")", ">",
// "{" or "}", brackets that do not pair, an operator inside an array or a
// dictionary) is a failure, never a guess.
class PdfContentLexer {
public:
    // What a word that is not written as a number of at most 64 digits
    // is when it begins as a number does (with a sign, a point or a digit).
    enum class Numbers : uint8_t {
        strict,  // unreadable
        lenient, // a word; and so is a number too large for a double
    };

    explicit PdfContentLexer(std::string_view data, Numbers numbers = Numbers::strict) : _data(data), _numbers(numbers)
    {}

    std::string_view data() const { return _data; }
    std::string_view text(const PdfContentToken &t) const { return _data.substr(t.start, t.end - t.start); }
    // Whether a token could not be read.
    bool failed() const { return _failed; }

    // The next token from `pos`, past white space and comments; false at
    // the end of the data or when it cannot be read (then failed()).
    bool next(size_t &pos, PdfContentToken &t);

    // Reads past the rest of the array or dictionary whose opening bracket
    // is `t`, and makes `t` span it whole. An object nested deeper than
    // `depth` inside it fails.
    bool skipComposite(size_t &pos, PdfContentToken &t, size_t depth = SIZE_MAX);

    // Reads past an inline image, from after its BI to after its EI, when
    // the length of its data is known for sure from its dictionary (it has
    // no filter, and a known colour space).
    bool skipInlineImage(size_t &pos);

    // Reads past an inline image, from after its BI to after the first EI
    // that stands alone after its data; the objects of its dictionary lie
    // at `depth`, and none may lie deeper than 64.
    bool skipInlineImageToEI(size_t &pos, size_t depth);

private:
    std::string_view _data;
    Numbers _numbers;
    bool _failed = false;
};

// Whether `word` is written as a number: a sign, digits and at most one
// point; `digits` is how many digits it has.
bool pdfNumberSyntax(std::string_view word, size_t &digits);

// The value of a number token, as strtod reads it in the C locale; false
// when it is too large for a double.
bool pdfNumberValue(std::string_view word, double &value);

// The bytes of a literal string token (with its parentheses): its escapes
// read, and its line ends as line feeds.
bool pdfLiteralBytes(std::string_view token, std::string &bytes);

// The bytes of a hex string token (with its angle brackets).
void pdfHexBytes(std::string_view token, std::string &bytes);

// Appends `bytes` as a string token: a literal string, with octal escapes
// for bytes outside printable ASCII as pdfTeX writes them, or a hex string
// where that is shorter.
void appendPdfString(std::string &out, std::string_view bytes);

// A name token (with its "/") with its #-escapes read. Strict: a "#" not
// followed by two hex digits, or an escaped zero byte, fails; otherwise
// such a "#" stands for itself.
bool pdfNameText(std::string_view token, std::string &name, bool strict);

// The operators of text, of the graphics state and of the transformation
// that rewritings of a content stream follow, told apart once as an
// operation is read rather than by its text at every test.
enum class PdfOperator : uint8_t {
    other,
    q,
    Q,
    cm,
    BT,
    ET,
    Tf,
    Tj,
    TJ,
    quote,       // '
    doubleQuote, // "
    Tm,
    Td,
    TD,
    nextLine, // T*
    TL,
    Tc,
    Tw,
    Tz,
    Ts,
};

// The operator `word` is (other for one that is none of them).
PdfOperator pdfOperatorOf(std::string_view word);

// One object or operator of a content stream, with where it lies.
struct PdfContentObject {
    enum Kind { number, name, string, array, dictionary, keyword, operation };
    Kind kind = keyword;
    size_t start = 0, end = 0;
    double value = 0;
    // A name (with its "/", #-escapes read), a string's bytes, an
    // operator.
    std::string text;
    // An array of numbers and strings only: its elements (`plain` says so).
    struct Element {
        bool isNumber;
        double value;
        std::string bytes;
    };
    std::vector<Element> elements;
    bool plain = true;
    // An operator's kind (other for every other object).
    PdfOperator op = PdfOperator::other;
};

// Reads the objects and operators of a content stream one by one; anything
// it cannot read stops it with `failed` set. A word that is not a number
// is an operator, and a name's stray "#" stands for itself.
class PdfContentScanner {
public:
    explicit PdfContentScanner(std::string_view data) : _lexer(data, PdfContentLexer::Numbers::lenient) {}

    // The next object or operator into `object` (its room reused); false at
    // the end or on a fault.
    bool next(PdfContentObject &object);
    // The operands of the next operator and the operator itself, into
    // `operands` (their room reused): `count` operands, the operator after
    // them. False at the end or on a fault.
    bool nextOperation(std::vector<PdfContentObject> &operands, size_t &count);

    bool failed = false;

private:
    bool readObject(PdfContentObject &object, PdfContentToken &first);

    PdfContentLexer _lexer;
    size_t _at = 0;
};

// Whether the operands before an operator are exactly `n` numbers.
inline bool operandsAreNumbers(const std::vector<PdfContentObject> &operands, size_t count, size_t n)
{
    if (count != n)
        return false;
    for (size_t k = 0; k < n; k++)
        if (operands[k].kind != PdfContentObject::number)
            return false;
    return true;
}

// A state that a content stream's q saves and its Q gives back (a Q
// without its q leaves it): a rewriter's own state beside the
// transformation.
template <typename State>
struct PdfSavedStates {
    std::vector<State> saved;
    // Follows the operator `op` for the state `current`.
    void follow(const std::string &op, State &current) { follow(pdfOperatorOf(op), current); }
    void follow(PdfOperator op, State &current)
    {
        if (op == PdfOperator::q) {
            saved.push_back(current);
        } else if (op == PdfOperator::Q && !saved.empty()) {
            current = saved.back();
            saved.pop_back();
        }
    }
};

// A content stream's current transformation as its q, Q and cm change it
// (a cm of other operands than six numbers is passed over).
struct PdfTransformStack {
    PdfAffine ctm;
    PdfSavedStates<PdfAffine> saved;
    // Follows the operator `op` after its `count` operands.
    void follow(const std::string &op, const std::vector<PdfContentObject> &operands, size_t count)
    {
        follow(pdfOperatorOf(op), operands, count);
    }
    void follow(PdfOperator op, const std::vector<PdfContentObject> &operands, size_t count)
    {
        saved.follow(op, ctm);
        if (op == PdfOperator::cm && operandsAreNumbers(operands, count, 6))
            ctm = PdfAffine{operands[0].value, operands[1].value, operands[2].value,
                            operands[3].value, operands[4].value, operands[5].value}
                      .then(ctm);
    }
};

} // namespace zkt
