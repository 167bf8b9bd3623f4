#include "engine/bibliography/makeindex/IndexerStyle.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/text/CharacterSet.h"
#include "engine/bibliography/makeindex/IndexEntry.h"
#include "engine/bibliography/makeindex/IndexText.h"

namespace zkt {

void IndexerStyle::reset()
{
    preamble = "\\begin{theindex}\n";
    postamble = "\n\n\\end{theindex}\n";
    encap_prefix = "\\";
    encap_infix = "{";
    encap_suffix = "}";
    group_skip = "\n\n  \\indexspace\n";
    item_0 = "\n  \\item ";
    item_1 = "\n    \\subitem ";
    item_2 = "\n      \\subsubitem ";
    item_01 = item_1;
    item_x1 = item_1;
    item_12 = item_2;
    item_x2 = item_2;
    delim_r = "--";
    delim_t = "";
    suffix_2p = suffix_3p = suffix_mp = "";
    delim_0 = ", ";
    delim_1 = ", ";
    delim_2 = ", ";
    delim_n = ", ";
    keyword = "\\indexentry";
    heading_prefix = "";
    heading_suffix = "";
    headings = 0;
    quote = U'"';
    actual = U'@';
    level = U'!';
    encap = U'|';
    page_compositor = "-";
    page_precedence = "rnaRA";
    compositorCodes.assign(1, U'-');
    precedenceText = "rnaRA";
    // makeindex's table for runs without a style file: roman, upper-case
    // roman, arabic, letters, upper-case letters.
    const int32_t fixedOffsets[5] = {0, 10000, 20000, 20026, 30026};
    std::copy(std::begin(fixedOffsets), std::end(fixedOffsets), pageOffset);
}

namespace {

// The room makeindex gives each kind of page part in its order of kinds: ten
// thousand for roman and arabic numbers, 26 for letters.
int32_t kindRoom(char kind)
{
    return kind == 'a' || kind == 'A' ? 26 : 10000;
}

int32_t kindOfLetter(char kind)
{
    switch (kind) {
    case 'r': return pageRomanLower;
    case 'R': return pageRomanUpper;
    case 'n': return pageArabic;
    case 'a': return pageAlphaLower;
    default: return pageAlphaUpper;
    }
}

} // namespace

void IndexerStyle::applyPagePrecedence(uint64_t line, std::vector<IndexError> &errors)
{
    compositorCodes = indextext::codepoints(page_compositor);
    precedenceText = page_precedence.stdString();
    const std::string &p = precedenceText;
    // Each kind may come once; a precedence makeindex refuses leaves the
    // offsets as they were (the letters it names still decide which pages
    // are read).
    bool seen[5] = {};
    size_t i = 0;
    for (; i < 5 && i < p.size(); ++i) {
        const char c = p[i];
        if (c != 'r' && c != 'R' && c != 'n' && c != 'a' && c != 'A') {
            // (makeindex's words, spelling and all.)
            errors.emplace_back("Unknow type `" + zkc::String(std::string(1, c)) +
                                    "' in page precedence specification.",
                                line, malformedStyle);
            return;
        }
        if (seen[kindOfLetter(c)]) {
            // makeindex names a repeated lower-case letter kind as the
            // upper-case one.
            const char named = c == 'a' ? 'A' : c;
            errors.emplace_back("Multiple instances of type `" + zkc::String(std::string(1, named)) +
                                    "' in page precedence specification `" + page_precedence + "'.",
                                line, malformedStyle);
            return;
        }
        seen[kindOfLetter(c)] = true;
    }
    if (i < p.size()) {
        errors.emplace_back("Page precedence specification string too long.", line, malformedStyle);
        return;
    }
    if (p.empty())
        return;
    // The kinds named take their places in order, each after the room of
    // those before it; the kinds not named follow, in the order roman,
    // upper-case roman, arabic, letters, upper-case letters.
    int32_t offsets[5];
    bool placed[5] = {};
    int32_t end = 0;
    char last = 0;
    for (char c : p) {
        offsets[kindOfLetter(c)] = end;
        placed[kindOfLetter(c)] = true;
        end += kindRoom(c);
        last = c;
    }
    static const char kindLetters[5] = {'r', 'R', 'n', 'a', 'A'};
    // (makeindex leaves the room of the last kind named empty once more
    // before the first kind not named.)
    for (int kind = 0; kind < 5; ++kind) {
        if (placed[kind])
            continue;
        end += kindRoom(last);
        offsets[kind] = end;
        last = kindLetters[kind];
    }
    std::copy(std::begin(offsets), std::end(offsets), pageOffset);
}

namespace {

// A position in a style text that counts the line breaks it has passed: CR LF,
// a lone LF and a lone CR each count once.
class IndexStyleReader {
public:
    explicit IndexStyleReader(std::u32string text) : _text(std::move(text)) {}

    bool atEnd() const { return _pos >= _text.size(); }
    char32_t peek() const { return _text[_pos]; }
    uint64_t lineBreaks() const { return _lines; }

    void pass()
    {
        char32_t c = _text[_pos++];
        if (c == U'\n') {
            ++_lines;
            _afterCR = false;
        } else {
            if (_afterCR)
                ++_lines;
            _afterCR = (c == U'\r');
        }
    }

    static bool isKeyCharacter(char32_t c) { return c == U'_' || indextext::isAlphanumeric(c); }
    static bool isBlank(char32_t c) { return zkc::CharacterSet::whitespaceAndNewlines().contains(c); }
    static bool isLineEnd(char32_t c) { return zkc::CharacterSet::newlines().contains(c); }
    static bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

    void skipBlanksAndComments()
    {
        for (;;) {
            while (!atEnd() && isBlank(peek()))
                pass();
            if (atEnd() || peek() != U'%')
                return;
            while (!atEnd() && !isLineEnd(peek()))
                pass();
        }
    }

    void skipRestOfLine()
    {
        while (!atEnd() && !isLineEnd(peek()))
            pass();
    }

    std::u32string readKey()
    {
        skipBlanksAndComments();
        std::u32string key;
        while (!atEnd() && isKeyCharacter(peek())) {
            key.push_back(peek());
            pass();
        }
        return key;
    }

    bool readInteger(int64_t &value)
    {
        skipBlanksAndComments();
        bool negative = false;
        if (!atEnd() && peek() == U'-') {
            negative = true;
            pass();
        }
        if (atEnd() || !isDigit(peek()))
            return false;
        int64_t v = 0;
        while (!atEnd() && isDigit(peek())) {
            if (v < INT64_MAX / 10)
                v = v * 10 + (peek() - U'0');
            pass();
        }
        value = negative ? -v : v;
        return true;
    }

    static char32_t escaped(char32_t c)
    {
        switch (c) {
        case U't': return U'\t';
        case U'r': return U'\r';
        case U'n': return U'\n';
        default: return c;
        }
    }

    bool readCharacter(char32_t &value)
    {
        skipBlanksAndComments();
        if (atEnd() || peek() != U'\'')
            return false;
        pass();
        if (atEnd())
            return false;
        char32_t c = peek();
        pass();
        if (c == U'\\') {
            if (atEnd())
                return false;
            c = escaped(peek());
            pass();
        } else if (c == U'\'') {
            return false;
        }
        if (atEnd() || peek() != U'\'')
            return false;
        pass();
        value = c;
        return true;
    }

    bool readString(std::u32string &value)
    {
        skipBlanksAndComments();
        if (atEnd() || peek() != U'"')
            return false;
        pass();
        std::u32string s;
        for (;;) {
            if (atEnd())
                return false;
            char32_t c = peek();
            pass();
            if (c == U'"')
                break;
            if (c == U'\\') {
                if (atEnd())
                    return false;
                c = escaped(peek());
                pass();
            }
            s.push_back(c);
        }
        value = std::move(s);
        return true;
    }

private:
    std::u32string _text;
    size_t _pos = 0;
    uint64_t _lines = 0;
    bool _afterCR = false;
};

bool isOneOf(const std::string &key, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (key == n)
            return true;
    return false;
}

} // namespace

void IndexerStyle::parse(const zkc::String &text, std::vector<IndexError> &errors)
{
    IndexStyleReader reader(indextext::codepoints(text));
    // The settings, up to the end or to a fault that stops the reading.
    auto readSettings = [&] {
        auto fail = [&](const zkc::String &message) {
            errors.emplace_back(message, reader.lineBreaks(), malformedStyle);
        };
        struct StringKey {
            const char *name;
            zkc::String IndexerStyle::*field; // null: accepted without effect
        };
        static const StringKey stringKeys[] = {
            {"keyword", &IndexerStyle::keyword},
            {"preamble", &IndexerStyle::preamble},
            {"postamble", &IndexerStyle::postamble},
            {"group_skip", &IndexerStyle::group_skip},
            {"heading_prefix", &IndexerStyle::heading_prefix},
            {"heading_suffix", &IndexerStyle::heading_suffix},
            {"item_0", &IndexerStyle::item_0},
            {"item_1", &IndexerStyle::item_1},
            {"item_2", &IndexerStyle::item_2},
            {"item_01", &IndexerStyle::item_01},
            {"item_x1", &IndexerStyle::item_x1},
            {"item_12", &IndexerStyle::item_12},
            {"item_x2", &IndexerStyle::item_x2},
            {"delim_0", &IndexerStyle::delim_0},
            {"delim_1", &IndexerStyle::delim_1},
            {"delim_2", &IndexerStyle::delim_2},
            {"delim_n", &IndexerStyle::delim_n},
            {"delim_r", &IndexerStyle::delim_r},
            {"delim_t", &IndexerStyle::delim_t},
            {"encap_prefix", &IndexerStyle::encap_prefix},
            {"encap_infix", &IndexerStyle::encap_infix},
            {"encap_suffix", &IndexerStyle::encap_suffix},
            {"indent_space", nullptr},
            {"letterhead_prefix", nullptr},
            {"letterhead_suffix", nullptr},
            {"lethead_prefix", nullptr},
            {"lethead_suffix", nullptr},
            {"symhead_positive", nullptr},
            {"symhead_negative", nullptr},
            {"numhead_positive", nullptr},
            {"numhead_negative", nullptr},
            {"page_compositor", &IndexerStyle::page_compositor},
            {"page_precedence", &IndexerStyle::page_precedence},
            {"suffix_2p", &IndexerStyle::suffix_2p},
            {"suffix_3p", &IndexerStyle::suffix_3p},
            {"suffix_mp", &IndexerStyle::suffix_mp},
        };

        for (;;) {
            reader.skipBlanksAndComments();
            if (reader.atEnd())
                return;
            std::u32string key32 = reader.readKey();
            if (key32.empty()) {
                fail("Unable to get command from ist. Stopping parse");
                return;
            }
            zkc::String keyText = indextext::string(key32);
            std::string key = keyText.stdString();

            if (isOneOf(key, {"headings_flag", "line_max", "indent_length", "letterhead_flag", "lethead_flag"})) {
                int64_t value = 0;
                if (!reader.readInteger(value)) {
                    fail(zkc::String("No integer operand found for ") + keyText);
                } else if (key == "headings_flag") {
                    headings = value < 0 ? 2 : (value > 0 ? 1 : 0);
                }
                continue;
            }
            if (isOneOf(key, {"quote", "actual", "level", "encap"})) {
                char32_t c = 0;
                if (!reader.readCharacter(c)) {
                    fail(zkc::String("No character operand found for ") + keyText);
                } else if (key == "quote") {
                    quote = c;
                } else if (key == "actual") {
                    actual = c;
                } else if (key == "level") {
                    level = c;
                } else {
                    encap = c;
                }
                continue;
            }
            const StringKey *found = nullptr;
            for (const auto &k : stringKeys)
                if (key == k.name)
                    found = &k;
            if (found) {
                std::u32string value;
                if (!reader.readString(value)) {
                    fail(zkc::String("No string operand found for ") + keyText);
                } else if (found->field) {
                    this->*(found->field) = indextext::string(value);
                }
                continue;
            }
            fail(zkc::String("Did not recognise command '") + keyText + "'");
            reader.skipRestOfLine();
        }
    };
    readSettings();
    // makeindex works out the order of the page kinds once the style is
    // read, whatever it set.
    applyPagePrecedence(reader.lineBreaks(), errors);
}

const zkc::String &IndexerStyle::nomenclStyleText()
{
    static const zkc::String text("%% nomencl.ist: the built-in style for nomenclature lists.\n"
                                  "%% Entries are written by \\nomenclature as \\nomenclatureentry lines;\n"
                                  "%% the list is set in a thenomenclature environment with \\nomgroup headings.\n"
                                  "keyword \"\\\\nomenclatureentry\"\n"
                                  "quote '%'\n"
                                  "preamble \"\\n\\\\begin{thenomenclature} \\n\" % the list opens here\n"
                                  "postamble \"\\n\\n\\\\end{thenomenclature}\\n\" group_skip \"\\n\"\n"
                                  "delim_0 \"\"\n"
                                  "delim_1 \"\"\n"
                                  "delim_2 \"\"\n"
                                  "lethead_prefix \"\\\\nomgroup{\"\n"
                                  "lethead_suffix \"}\"\n"
                                  "lethead_flag 1\n"
                                  "heading_prefix \"\\\\nomgroup{\"\n"
                                  "heading_suffix \"}\"\n"
                                  "headings_flag 1\n"
                                  "line_max 1000\n");
    return text;
}

} // namespace zkt
