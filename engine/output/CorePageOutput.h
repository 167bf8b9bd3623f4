#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/Geometry.h"
#include "engine/output/ColourStack.h"
#include "engine/output/MultiplexContext.h"
#include "engine/output/OutputContext.h"
#include "engine/output/OutputFontManager.h"
#include "engine/pgf/PGFInterpreter.h"
#include "engine/tex/driver/HyperlinkManager.h"
#include "engine/tex/ZKTexCore.h"

namespace zkt {

class JobSpecificTexImageManager;
class SearchPaths;

// Receives the text of every \special at ship-out, at the core's current
// output position (cur_h, cur_v), with the height of the enclosing box in
// big points (0 when there is none).
class SpecialInterpreter {
public:
    virtual ~SpecialInterpreter() = default;
    virtual void interpretSpecial(ZKTexCore &core, const std::u32string &text, double boxHeight) = 0;
};

// What the core's ship-out writes to and reads from besides TeX's own
// globals: the stack of output contexts (the top one receives every page),
// the run's page revision, the colours, the pgf interpreter, the receiver of
// specials.
struct ZKTexCore::PageOutput {
    PageOutput();

    // The stack of output contexts; the last one is the current one. It
    // starts with an empty multiplexer, which drops everything.
    std::vector<std::shared_ptr<OutputContext>> outputContextStack;
    OutputContext *currentContext = nullptr;
    void pushOutputContext(std::shared_ptr<OutputContext> context);
    void popOutputContext();
    // Replaces the whole stack with one root context.
    void setRootContext(std::shared_ptr<OutputContext> context);
    OutputPageContext &page() { return *currentContext->pageContext(); }
    // Whether the current context drops every call (an empty multiplexer,
    // as in a run whose pages go nowhere): ship-out then builds none of the
    // calls it would make to the page. Kept up to date by the three above
    // and at every ship-out.
    bool silent = false;
    void noteCurrentContext();

    OutputContext::PageRevision pageRevision;
    // The size of the page being shipped, in big points.
    zkc::Size currentPageSize;
    std::shared_ptr<ColourStack> colourStack;
    std::shared_ptr<PGFInterpreter> pgfInterpreter;
    // When set, receives every special in place of the engine's own
    // interpretation.
    std::shared_ptr<SpecialInterpreter> specialInterpreter;
    std::shared_ptr<HyperlinkManager> hyperlinks = std::make_shared<HyperlinkManager>();
    // The nesting depth of the box being output (page box 1).
    int32_t boxLevel = 0;
    // Where the drawing origin was (dvi_h, dvi_v) at each rotation or
    // scaling still in force on the page: ending one puts the origin back
    // there.
    std::vector<std::pair<int32_t, int32_t>> transformOrigins;
    // Where the drawing origin was at each page save the picture
    // interpreter made and has not yet undone.
    std::vector<std::pair<int32_t, int32_t>> pictureOrigins;
    // Specials the engine did not understand in this job; the first is
    // reported.
    int64_t unknownSpecials = 0;
    std::vector<std::string> specialIssues;

    // Included images: the engine's image manager, the containers the job
    // drew or measured, and the job's image issues (one per file and
    // reason; the first inclusion of an EPS file gives the only EPS one).
    std::shared_ptr<JobSpecificTexImageManager> imageManager;
    std::shared_ptr<SearchPaths> imageSearchPaths;
    std::set<int64_t> usedImages;
    bool epsIssueAdded = false;
    std::vector<std::string> imageIssues;
    std::set<std::string> reportedImageIssues;
    void addImageIssue(const std::string &message)
    {
        if (reportedImageIssues.insert(message).second)
            imageIssues.push_back(message);
    }

    // Where the fonts' drawable forms come from. Without it, or when the
    // receivers want character codes (useOutputFonts false), no font is
    // announced and characters reach the page as their codes.
    std::shared_ptr<OutputFontManager> outputFontManager;
    bool useOutputFonts = true;
    // Told the names of the font files a run could not find.
    OutputFontManager::MissingFileTracker missingFileTracker;
    // Each font announced to the root context so far, by font number: its
    // identifier, and its drawable form (possibly empty), looked up when a
    // character of the font is first drawn.
    struct AnnouncedFont {
        OutputFontId identifier;
        std::shared_ptr<OutputFont> font;
        bool lookedUp = false;
        // Given to the font manager to be opened ahead of its first drawing.
        bool prepared = false;
    };
    std::vector<AnnouncedFont> outputFonts;
    OutputFont *outputFontFor(int32_t f)
    {
        if (f < 0 || size_t(f) >= outputFonts.size())
            return nullptr;
        AnnouncedFont &announced = outputFonts[size_t(f)];
        if (!announced.lookedUp) {
            announced.lookedUp = true;
            if (outputFontManager)
                announced.font = outputFontManager->outputFontForIdentifier(announced.identifier);
        }
        return announced.font.get();
    }
    // The fonts (by number) a page is about to draw characters of: those not
    // looked up yet are opened ahead by the font manager's workers.
    void prepareOutputFonts(const std::vector<int32_t> &fonts)
    {
        if (!outputFontManager || !useOutputFonts || silent)
            return;
        std::vector<OutputFontId> identifiers;
        for (int32_t f : fonts) {
            if (f < 0 || size_t(f) >= outputFonts.size())
                continue;
            AnnouncedFont &announced = outputFonts[size_t(f)];
            if (announced.lookedUp || announced.prepared)
                continue;
            announced.prepared = true;
            identifiers.push_back(announced.identifier);
        }
        if (!identifiers.empty())
            outputFontManager->prepareFonts(identifiers);
    }
    // The fonts a character was drawn with that have no drawable form,
    // reported once each.
    std::set<int32_t> undrawableFonts;
};

} // namespace zkt
