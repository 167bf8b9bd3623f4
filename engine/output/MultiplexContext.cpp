#include "engine/output/MultiplexContext.h"

namespace zkt {

// Each receiver is held by an extra reference while it is called, so that it
// cannot go away in the middle of its own call.
template <typename Call>
void MultiplexContext::forEachContext(Call call)
{
    size_t n = _contexts.size();
    for (size_t k = 0; k < n && k < _contexts.size(); k++) {
        std::shared_ptr<OutputContext> receiver = _contexts[k];
        call(*receiver);
    }
}

template <typename Call>
void MultiplexContext::forEachPage(Call call)
{
    size_t n = _contexts.size();
    for (size_t k = 0; k < n && k < _contexts.size(); k++) {
        std::shared_ptr<OutputContext> receiver = _contexts[k];
        if (OutputPageContext *page = receiver->pageContext())
            call(*page);
    }
}

// The drawing calls (glyphs, moves, rules: several for each glyph of a
// page) reach the receivers without the extra reference: drawing never
// attaches or detaches a context.
template <typename Call>
void MultiplexContext::forEachDrawing(Call call)
{
    size_t n = _contexts.size();
    for (size_t k = 0; k < n && k < _contexts.size(); k++)
        if (OutputPageContext *page = _contexts[k]->pageContext())
            call(*page);
}

void MultiplexContext::begin(bool flag)
{
    forEachContext([&](OutputContext &c) { c.begin(flag); });
}

void MultiplexContext::noteSyncInput(int32_t fileId, bool named)
{
    forEachContext([&](OutputContext &c) { c.noteSyncInput(fileId, named); });
}

void MultiplexContext::noteOutline(const OutlineEntry &entry)
{
    forEachContext([&](OutputContext &c) { c.noteOutline(entry); });
}

void MultiplexContext::beginPage(const zkc::Size &pageSize)
{
    forEachContext([&](OutputContext &c) { c.beginPage(pageSize); });
}

void MultiplexContext::endPage(const zkc::Colour &pageColour, const PageRevision &revision)
{
    forEachContext([&](OutputContext &c) { c.endPage(pageColour, revision); });
}

void MultiplexContext::end()
{
    forEachContext([](OutputContext &c) { c.end(); });
}

void MultiplexContext::pushTypesetFont(const OutputFontId &font)
{
    forEachContext([&](OutputContext &c) { c.pushTypesetFont(font); });
}

struct MultiplexContext::SavedState {
    std::vector<std::shared_ptr<void>> states;

    // The deleter's type marks a state as one of this class's.
    struct Deleter {
        void operator()(void *state) const { delete static_cast<SavedState *>(state); }
    };
};

std::shared_ptr<void> MultiplexContext::savedOutputState()
{
    auto *state = new SavedState;
    std::shared_ptr<void> result(state, SavedState::Deleter());
    forEachContext([&](OutputContext &c) { state->states.push_back(c.savedOutputState()); });
    return result;
}

bool MultiplexContext::restoreSavedOutputState(const std::shared_ptr<void> &state)
{
    if (!state || !std::get_deleter<SavedState::Deleter>(state))
        return false;
    const auto &states = static_cast<const SavedState *>(state.get())->states;
    if (states.size() != _contexts.size())
        return false;
    bool restored = true;
    size_t k = 0;
    forEachContext([&](OutputContext &c) {
        if (k < states.size() && !c.restoreSavedOutputState(states[k]))
            restored = false;
        k++;
    });
    return restored;
}

void MultiplexContext::concatTransform(const Transform &transform)
{
    forEachDrawing([&](OutputPageContext &p) { p.concatTransform(transform); });
}

void MultiplexContext::noteDriverTurn(int64_t pivotX, int64_t pivotY, const double (&matrix)[4])
{
    forEachDrawing([&](OutputPageContext &p) { p.noteDriverTurn(pivotX, pivotY, matrix); });
}

void MultiplexContext::saveState()
{
    forEachDrawing([](OutputPageContext &p) { p.saveState(); });
}

void MultiplexContext::restoreState()
{
    forEachDrawing([](OutputPageContext &p) { p.restoreState(); });
}

void MultiplexContext::outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters,
                                   uint32_t characterCount, const zkc::Colour &colour)
{
    forEachDrawing([&](OutputPageContext &p) { p.outputGlyph(fontNumber, glyph, characters, characterCount, colour); });
}

void MultiplexContext::outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                                   const zkc::Colour &colour)
{
    forEachPage([&](OutputPageContext &p) { p.outputImage(imageContainer, imageIndex, clipRect, colour); });
}

void MultiplexContext::outputPicture(std::shared_ptr<PGFPicture> picture)
{
    forEachPage([&](OutputPageContext &p) { p.outputPicture(picture); });
}

void MultiplexContext::outputRule(const zkc::Size &size, const zkc::Colour &colour)
{
    forEachDrawing([&](OutputPageContext &p) { p.outputRule(size, colour); });
}

void MultiplexContext::outputSyncRect(const SyncRect &rect)
{
    forEachPage([&](OutputPageContext &p) { p.outputSyncRect(rect); });
}

void MultiplexContext::outputSyncRecord(const SyncRecord &record)
{
    forEachPage([&](OutputPageContext &p) { p.outputSyncRecord(record); });
}

void MultiplexContext::outputNamedDestination(const NamedDestination &destination)
{
    forEachPage([&](OutputPageContext &p) { p.outputNamedDestination(destination); });
}

void MultiplexContext::outputGotoRect(const GotoRect &rect)
{
    forEachPage([&](OutputPageContext &p) { p.outputGotoRect(rect); });
}

} // namespace zkt
