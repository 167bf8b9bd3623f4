#include "engine/tex/driver/HyperlinkManager.h"

#include <algorithm>

namespace zkt {

namespace {

bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C; }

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

void HyperlinkManager::setOutputContext(std::shared_ptr<OutputContext> output) { _output = std::move(output); }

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
    page->outputGotoRect(GotoRect(rect, entry.target, type));
}

void HyperlinkManager::endPieces(std::vector<Pending> &stack, int level, double right, bool drawn,
                                 GotoRect::Type type)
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
    if (argument.size() < 3 || argument.front() != U'"' || argument.back() != U'"')
        return failure("did not understand single param command: '" + shown + "'");
    Pending entry;
    entry.x = x;
    entry.y = y;
    entry.height = boxHeight;
    entry.depth = boxDepth;
    entry.level = level;
    entry.target = zkc::String::fromCodepoints(argument.substr(1, argument.size() - 2));
    if (keyword == U"beginlink")
        _links.push_back(entry);
    else if (keyword == U"beginurl")
        _urls.push_back(entry);
    else if (keyword == U"begindestination")
        _destinations.push_back(entry);
    else
        return failure("did not two param command: '" + shown + "'");
    return nullptr;
}

} // namespace zkt
