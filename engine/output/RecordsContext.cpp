#include "engine/output/RecordsContext.h"

#include <cmath>
#include <unistd.h>

#include "core/text/StringStorage.h"
#include "engine/output/Units.h"

namespace zkt {

namespace {

long long roundedToScaled(double bp)
{
    return std::llround(bigPointsToScaledPoints(bp));
}

} // namespace

RecordsContext::RecordsContext(FILE *file, std::function<int32_t()> pageNumber,
                               std::function<FontDescription(uint32_t)> describeFont)
    : _file(file), _pageNumber(std::move(pageNumber)), _describeFont(std::move(describeFont))
{}

void RecordsContext::beginPage(const zkc::Size &pageSize)
{
    _pageHeight = pageSize.height;
    _current = Transform();
    _saved.clear();
    std::fprintf(_file, "page %d\n", _pageNumber());
}

void RecordsContext::concatTransform(const Transform &transform)
{
    _current = Transform::multiply(_current, transform);
}

void RecordsContext::saveState()
{
    _saved.push_back(_current);
}

void RecordsContext::restoreState()
{
    if (!_saved.empty()) {
        _current = _saved.back();
        _saved.pop_back();
    }
}

void RecordsContext::position(long long &h, long long &v) const
{
    zkc::Point origin = _current.applyToPoint(zkc::Point(0, 0));
    h = roundedToScaled(origin.x - 72);
    v = roundedToScaled(_pageHeight - 72 - origin.y);
}

void RecordsContext::outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *, uint32_t, const zkc::Colour &)
{
    long long h, v;
    position(h, v);
    FontDescription font = _describeFont(fontNumber);
    std::fprintf(_file, "char %s %d %u %lld %lld\n", font.name.c_str(), font.size, glyph, h, v);
}

void RecordsContext::outputRule(const zkc::Size &size, const zkc::Colour &)
{
    long long h, v;
    position(h, v);
    long long height = roundedToScaled(size.height), width = roundedToScaled(size.width);
    if (height > 0 && width > 0)
        std::fprintf(_file, "rule %lld %lld %lld %lld\n", h, v, height, width);
}

void RecordsContext::interpretSpecial(ZKTexCore &core, const std::u32string &text, double)
{
    std::string utf8;
    for (char32_t c : text)
        zkc::appendUTF8Codepoint(utf8, c);
    std::fprintf(_file, "special %d %d %s\n", core.cur_h, core.cur_v, utf8.c_str());
}

struct RecordsContext::SavedState {
    long offset = 0;
    double pageHeight = 0;
    Transform current;
    std::vector<Transform> saved;

    // The deleter's type marks a state as one of this class's.
    struct Deleter {
        void operator()(void *state) const { delete static_cast<SavedState *>(state); }
    };
};

std::shared_ptr<void> RecordsContext::savedOutputState()
{
    auto *state = new SavedState;
    state->offset = std::ftell(_file);
    state->pageHeight = _pageHeight;
    state->current = _current;
    state->saved = _saved;
    return std::shared_ptr<void>(state, SavedState::Deleter());
}

bool RecordsContext::restoreSavedOutputState(const std::shared_ptr<void> &state)
{
    if (!state || !std::get_deleter<SavedState::Deleter>(state))
        return false;
    const auto &saved = *static_cast<const SavedState *>(state.get());
    // Whatever a longer earlier run wrote after the offset is dropped.
    if (saved.offset < 0 || std::fflush(_file) != 0 || ::ftruncate(fileno(_file), saved.offset) != 0 ||
        std::fseek(_file, saved.offset, SEEK_SET) != 0)
        return false;
    _pageHeight = saved.pageHeight;
    _current = saved.current;
    _saved = saved.saved;
    return true;
}

std::shared_ptr<RecordsContext> RecordsContext::attachTo(ZKTexCore &core, FILE *file)
{
    ZKTexCore *c = &core;
    auto describe = [c](uint32_t f) -> FontDescription {
        if (f >= c->fontInfo.size())
            return {"font" + std::to_string(f), 0};
        std::string name;
        for (char32_t ch : c->stringFromPoolString(c->font_name(int32_t(f))))
            name.push_back(ch < 0x80 ? char(ch) : '?');
        return {name, c->font_size(int32_t(f))};
    };
    auto context = std::make_shared<RecordsContext>(
        file, [c] { return c->count(0); }, describe);
    core.pageOutput().setRootContext(context);
    // Records list character codes, not the glyphs of drawable fonts.
    core.pageOutput().useOutputFonts = false;
    core.pageOutput().specialInterpreter = context;
    return context;
}

} // namespace zkt
