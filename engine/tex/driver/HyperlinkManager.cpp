#include "engine/tex/driver/HyperlinkManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zkt {

namespace {

bool isBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C;
}

std::u32string trimmed(const std::u32string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        b++;
    while (e > b && isBlank(s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

const char *const prefix = "HyperlinkManager::interpretHyperrefCommand: ";

std::shared_ptr<zkc::BaseError<>> failure(const std::string &message)
{
    return zkc::makeError(zkc::String(std::string(prefix) + message));
}

} // namespace

void HyperlinkManager::reset()
{
    _destinations.clear();
    _urls.clear();
    _links.clear();
}

void HyperlinkManager::setOutputContext(std::shared_ptr<OutputContext> output)
{
    _output = std::move(output);
}

void HyperlinkManager::emit(const Pending &entry, double right, double height, double depth, GotoRect::Type type)
{
    double width = right - entry.x;
    if (!(width > 0) || !_output)
        return;
    OutputPageContext *page = _output->pageContext();
    if (!page)
        return;
    zkc::Rect rect(entry.x - linkMargin, _pageSize.height - entry.y - depth - linkMargin, width + 2 * linkMargin,
                   height + depth + 2 * linkMargin);
    GotoRect area(rect, entry.target, type);
    area.appearance = entry.appearance;
    page->outputGotoRect(area);
}

void HyperlinkManager::endPieces(std::vector<Pending> &stack, int level, double right, bool drawn, GotoRect::Type type)
{
    for (Pending &entry : stack) {
        if (!entry.active || entry.level != level)
            continue;
        if (drawn)
            emit(entry, right, entry.height, entry.depth, type);
        entry.active = false;
    }
}

void HyperlinkManager::boxEnds(int level, double right, bool drawn)
{
    endPieces(_links, level, right, drawn, GotoRect::namedDestination);
    endPieces(_urls, level, right, drawn, GotoRect::url);
}

void HyperlinkManager::boxBegins(int level, double left, double baseline, double height, double depth)
{
    for (auto *stack : {&_links, &_urls}) {
        for (Pending &entry : *stack) {
            if (entry.active || entry.level != level)
                continue;
            entry.active = true;
            entry.x = left;
            entry.y = baseline;
            entry.height = height;
            entry.depth = depth;
        }
    }
}

std::shared_ptr<zkc::BaseError<>> HyperlinkManager::interpretHyperrefCommand(const zkc::String &text, double x,
                                                                             double y, double boxHeight,
                                                                             double boxDepth, int level)
{
    std::u32string command = trimmed(text.codepoints());
    size_t space = command.find(U' ');
    std::u32string keyword = space == std::u32string::npos ? command : command.substr(0, space);
    std::u32string argument = space == std::u32string::npos ? std::u32string() : trimmed(command.substr(space));

    auto finish = [&](std::vector<Pending> &stack, GotoRect::Type type, const char *name) {
        if (stack.empty())
            return failure(std::string(name) + " stack exhausted");
        Pending entry = stack.back();
        stack.pop_back();
        // A piece that ended at a line's end and found no further line ends
        // with the last one.
        if (entry.active)
            emit(entry, x, std::max(entry.height, boxHeight), std::max(entry.depth, boxDepth), type);
        return std::shared_ptr<zkc::BaseError<>>();
    };
    if (keyword == U"endlink")
        return finish(_links, GotoRect::namedDestination, "link");
    if (keyword == U"endurl")
        return finish(_urls, GotoRect::url, "href");
    if (keyword == U"enddestination") {
        if (_destinations.empty())
            return failure("destination stack exhausted");
        Pending entry = _destinations.back();
        _destinations.pop_back();
        if (_output)
            if (OutputPageContext *page = _output->pageContext())
                page->outputNamedDestination(NamedDestination(entry.target, zkc::Point(entry.x, entry.y)));
        return nullptr;
    }
    std::string shown;
    for (char32_t c : command)
        zkc::appendUTF8Codepoint(shown, c);
    // A link's target may be followed by the look of its annotation: the
    // target ends at the last double quote.
    std::u32string attributes;
    if ((keyword == U"beginlink" || keyword == U"beginurl") && !argument.empty() && argument.front() == U'"') {
        size_t close = argument.rfind(U'"');
        if (close > 0 && close + 1 < argument.size()) {
            attributes = trimmed(argument.substr(close + 1));
            argument.resize(close + 1);
        }
    }
    if (argument.size() < 3 || argument.front() != U'"' || argument.back() != U'"')
        return failure("did not understand single param command: '" + shown + "'");
    Pending entry;
    entry.x = x;
    entry.y = y;
    entry.height = boxHeight;
    entry.depth = boxDepth;
    entry.level = level;
    entry.target = zkc::String::fromCodepoints(argument.substr(1, argument.size() - 2));
    std::string problem;
    if (!attributes.empty() && !parseLinkAppearance(attributes, entry.appearance, problem))
        entry.appearance = LinkAppearance();
    if (keyword == U"beginlink")
        _links.push_back(entry);
    else if (keyword == U"beginurl")
        _urls.push_back(entry);
    else if (keyword == U"begindestination")
        _destinations.push_back(entry);
    else
        return failure("did not two param command: '" + shown + "'");
    if (!problem.empty())
        return failure("the link's border and colour could not be read (" + problem +
                       "), the link is made without them: '" + shown + "'");
    return nullptr;
}

namespace {

// The tokens of a PDF dictionary's text as hyperref writes it: names,
// numbers and the brackets of arrays and dictionaries.
struct AttributeReader {
    const std::u32string &text;
    size_t at = 0;

    void skipBlanks()
    {
        while (at < text.size() && isBlank(text[at]))
            at++;
    }
    bool atEnd()
    {
        skipBlanks();
        return at >= text.size();
    }
    bool take(char32_t c)
    {
        skipBlanks();
        if (at < text.size() && text[at] == c) {
            at++;
            return true;
        }
        return false;
    }
    bool take(const char32_t *word)
    {
        skipBlanks();
        size_t n = std::char_traits<char32_t>::length(word);
        if (text.compare(at, n, word) != 0)
            return false;
        at += n;
        return true;
    }
    // A name after its slash: letters and digits.
    bool name(std::string &out)
    {
        skipBlanks();
        if (at >= text.size() || text[at] != U'/')
            return false;
        size_t start = ++at;
        while (at < text.size() && text[at] < 0x80 && std::isalnum(int(text[at])))
            out.push_back(char(text[at++]));
        return at > start;
    }
    bool number(double &out)
    {
        skipBlanks();
        std::string digits;
        while (at < text.size() &&
               (text[at] == U'-' || text[at] == U'+' || text[at] == U'.' || (text[at] >= U'0' && text[at] <= U'9')))
            digits.push_back(char(text[at++]));
        if (digits.empty())
            return false;
        char *end = nullptr;
        out = std::strtod(digits.c_str(), &end);
        return end && *end == 0 && std::isfinite(out);
    }
    // An array of numbers, "[...]" (the opening bracket taken already).
    bool numbers(std::vector<double> &out, bool allowInnerArray, std::vector<double> *inner)
    {
        while (!take(U']')) {
            if (atEnd())
                return false;
            if (allowInnerArray && take(U'[')) {
                if (!numbers(*inner, false, nullptr))
                    return false;
                continue;
            }
            double value;
            if (!number(value))
                return false;
            out.push_back(value);
        }
        return true;
    }
    // Skips a dictionary "<<...>>" whose opening brackets were taken.
    bool skipDictionary()
    {
        int depth = 1;
        while (at < text.size()) {
            if (take(U"<<"))
                depth++;
            else if (take(U">>")) {
                if (--depth == 0)
                    return true;
            } else
                at++;
        }
        return false;
    }
};

} // namespace

bool HyperlinkManager::parseLinkAppearance(const std::u32string &text, LinkAppearance &appearance, std::string &message)
{
    LinkAppearance read;
    AttributeReader in{text};
    while (!in.atEnd()) {
        std::string key;
        if (!in.name(key)) {
            message = "a name was expected at character " + std::to_string(in.at + 1);
            return false;
        }
        if (key == "Border") {
            std::vector<double> dash;
            if (!in.take(U'[') || !in.numbers(read.border, true, &dash) || read.border.size() != 3) {
                message = "/Border takes an array of three numbers and an optional dash array";
                return false;
            }
            read.dash = dash;
            read.hasBorder = true;
        } else if (key == "C") {
            if (!in.take(U'[') || !in.numbers(read.colour, false, nullptr) ||
                (read.colour.size() != 0 && read.colour.size() != 1 && read.colour.size() != 3 &&
                 read.colour.size() != 4)) {
                message = "/C takes an array of 0, 1, 3 or 4 numbers";
                return false;
            }
            for (double c : read.colour)
                if (c < 0 || c > 1) {
                    message = "the numbers of /C lie between 0 and 1";
                    return false;
                }
            read.hasColour = true;
        } else if (key == "H") {
            std::string mode;
            if (!in.name(mode) || (mode != "N" && mode != "I" && mode != "O" && mode != "P")) {
                message = "/H takes one of the names /N, /I, /O and /P";
                return false;
            }
            read.highlight = mode;
        } else if (key == "BS") {
            if (!in.take(U"<<") || !in.skipDictionary()) {
                message = "/BS takes a dictionary";
                return false;
            }
        } else {
            message = "/" + key + " is not an entry of a link's look";
            return false;
        }
    }
    appearance = read;
    return true;
}

} // namespace zkt
