#pragma once

#include <memory>
#include <vector>

#include "engine/output/OutputContext.h"

namespace zkt {

// Repeats every call it receives, in order, to each attached context (page
// calls go to each context's page context). Empty, it drops everything.
class MultiplexContext final : public OutputContext,
                               public OutputPageContext,
                               public std::enable_shared_from_this<MultiplexContext> {
public:
    // The attached receivers in call order; filled when a job is set up.
    std::vector<std::shared_ptr<OutputContext>> &contexts() { return _contexts; }
    // Whether calls made to it now reach nobody.
    bool dropsEverything() const { return _contexts.empty(); }

    void begin(bool flag) override;
    void beginPage(const zkc::Size &pageSize) override;
    void endPage(const zkc::Colour &pageColour, const PageRevision &revision) override;
    OutputPageContext *pageContext() override { return this; }
    void end() override;
    void pushTypesetFont(const OutputFontId &font) override;
    void noteSyncInput(int32_t fileId, bool named) override;
    void noteOutline(const OutlineEntry &entry) override;
    // The states of the attached contexts, in order; restoring hands each
    // context its own and succeeds when the list matches and every context
    // took its state.
    std::shared_ptr<void> savedOutputState() override;
    bool restoreSavedOutputState(const std::shared_ptr<void> &state) override;

    void concatTransform(const Transform &transform) override;
    void saveState() override;
    void restoreState() override;
    void outputGlyph(uint32_t fontNumber, uint32_t glyph, const uint32_t *characters, uint32_t characterCount,
                     const zkc::Colour &colour) override;
    void outputImage(int64_t imageContainer, uint64_t imageIndex, const zkc::Rect &clipRect,
                     const zkc::Colour &colour) override;
    void outputPicture(std::shared_ptr<PGFPicture> picture) override;
    void outputRule(const zkc::Size &size, const zkc::Colour &colour) override;
    void outputSyncRect(const SyncRect &rect) override;
    void outputSyncRecord(const SyncRecord &record) override;
    void outputNamedDestination(const NamedDestination &destination) override;
    void outputGotoRect(const GotoRect &rect) override;
    void noteDriverTurn(int64_t pivotX, int64_t pivotY, const double (&matrix)[4]) override;

private:
    template <typename Call>
    void forEachContext(Call call);
    template <typename Call>
    void forEachPage(Call call);
    template <typename Call>
    void forEachDrawing(Call call);

    struct SavedState;

    std::vector<std::shared_ptr<OutputContext>> _contexts;
};

} // namespace zkt
