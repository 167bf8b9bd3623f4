#include "app/typeset/TypesetChoices.h"

#include "app/core/Settings.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/LocalisationManager.h"
#include "app/resources/QDColour.h"
#include "app/core/SystemTask.h"
#include "core/base/Environment.h"
#include "core/base/File.h"

namespace qd {

namespace {

zkc::String autoSense()
{
    return localised("autoSense", "Auto-Sense");
}

} // namespace

TypesetFormat sanitiseTypesetFormat(int64_t value)
{
    return value >= 1 && value <= 3 ? value : 0;
}
TypesetEngine sanitiseTypesetEngine(int64_t value)
{
    return value >= 1 && value <= 8 ? value : 0;
}
BibliographyEngine sanitiseBibliographyEngine(int64_t value)
{
    return value >= 1 && value <= 4 ? value : 0;
}
IndexingEngine sanitiseIndexingEngine(int64_t value)
{
    return value >= 1 && value <= 3 ? value : 0;
}
TypesetLocation isTypesetLocationOne(int64_t value)
{
    return value == 1 ? 1 : 0;
}
TypesetBehaviour sanitiseTypesetBehaviour(int64_t value)
{
    return value == 1 || value == 2 ? value : 0;
}
WovenRFlavour sanitiseWovenRFlavour(int64_t value)
{
    return value == 1 || value == 2 ? value : 0;
}
IndexOrdering sanitiseIndexOrdering(int64_t value)
{
    return value == 2 || value == 3 ? value : 1;
}
TypesetIssueLevel sanitiseTypesetIssueLevel(int64_t value)
{
    return value == 1 || value == 2 ? value : 0;
}

std::vector<TypesetFormat> allowedTypesetFormats(TypesetLocation, TypesetBehaviour)
{
    return {0, 3, 1, 2};
}

std::vector<TypesetEngine> allowedTypesetEngines(TypesetLocation location, TypesetFormat, TypesetBehaviour)
{
    if (location == 1) {
        return {2, 3, 4, 5, 6, 7};
    }
    return {1, 8, 2, 3, 4, 5, 6, 7};
}

std::vector<BibliographyEngine> allowedBibliographyEngines(int64_t, TypesetBehaviour behaviour)
{
    std::vector<BibliographyEngine> engines = {0, 2, 3, 4};
    if (behaviour == kTypesetLive) {
        engines.push_back(1);
    }
    return engines;
}

std::vector<IndexingEngine> allowedIndexingEngines(TypesetBehaviour behaviour)
{
    if (behaviour == kTypesetLive) {
        return {1};
    }
    return {0, 2, 1, 3};
}

const std::vector<TypesetLocation> &allTypesetLocations()
{
    static const std::vector<TypesetLocation> locations = {0, 1};
    return locations;
}

std::vector<IndexOrdering> allIndexOrderings()
{
    return {1, 2, 3};
}
std::vector<TypesetIssueLevel> allTypesetIssueLevels()
{
    return {0, 1, 2};
}

bool isBuiltInEngine(TypesetEngine engine)
{
    return engine == 1 || engine == 8;
}

zkc::String sourceFormatDisplayName(TypesetFormat format)
{
    switch (format) {
    case 1: return "LaTeX";
    case 2: return "Plain TeX";
    case 3: return "ConTeXt";
    default: return autoSense();
    }
}

zkc::String bibliographyEngineDisplayName(BibliographyEngine engine)
{
    switch (engine) {
    case 1: return "MarqelTeX Bib";
    case 2: return "BibTeX";
    case 3: return "Biber";
    case 4: return "BibTeX8";
    default: return autoSense();
    }
}

zkc::String indexingEngineDisplayName(IndexingEngine engine)
{
    switch (engine) {
    case 1: return "MarqelTeX Indexer";
    case 2: return "Makeindex";
    case 3: return "Xindy";
    default: return autoSense();
    }
}

zkc::String wovenRFlavourDisplayName(WovenRFlavour flavour)
{
    switch (flavour) {
    case 1: return "Sweave";
    case 2: return "Knitr";
    default: return autoSense();
    }
}

zkc::String typesetLocationDisplayName(TypesetLocation location)
{
    return location == 1 ? localised("cloud", "Cloud") : localised("local", "Local");
}

zkc::String indexOrderingDisplayName(IndexOrdering ordering)
{
    switch (ordering) {
    case 1: return localised("wordOrdering", "Word Ordering");
    case 2: return localised("letterOrdering", "Letter Ordering");
    default: return localised("germanOrdering", "German Ordering");
    }
}

zkc::String typesetIssueLevelDisplayName(TypesetIssueLevel level)
{
    switch (level) {
    case 2: return localised("typesetIssueLevel3", "Split Hairs");
    case 1: return localised("typesetIssueLevel2", "Errors & Warnings");
    default: return localised("typesetIssueLevel1", "Errors Only (Recommended)");
    }
}

zkc::String operationKindName(int64_t kind)
{
    static const char *const names[] = {
        "pre-typeset",       "typeset",           "bib",   "indices", "dvi-pdf conversion",
        "dvi-ps conversion", "ps-pdf conversion", "custom"};
    if (kind < 0 || kind > 7) {
        return zkc::String();
    }
    return names[kind];
}

zkc::String typesetJobStatusDescription(int64_t status)
{
    switch (status) {
    case kStarted: return localised("typesetStarted", "Typeset is underway.");
    case kFailedToStart: return localised("typesetFailedToStart", "Typeset failed to start.");
    case kAlreadyInProgress:
        return localised("typesetAlreadyInProgress", "Typeset for this document is already underway.");
    case kCancelled: return localised("typesetCancelled", "Typeset cancelled.");
    case kTypesetJobStatusNone: return zkc::String();
    case kCompleted: return localised("typesetCompleted", "Typeset completed.");
    case kCrashed: return localised("typesetCrashed", "Typeset job has stopped abruptly. Please try again.");
    default: return localised("typesetInUnknownState", "Current typeset for this document is in an unknown state.");
    }
}

zkc::String typesetEngineChainDisplayName(TypesetFormat format, TypesetEngine engine)
{
    if (format == 3) {
        return "ConTeXt";
    }
    if (format != 1 && format != 2) {
        return zkc::String();
    }
    zkc::String base = format == 1 ? "LaTeX" : "TeX";
    zkc::String prefix;
    zkc::String suffix;
    switch (engine) {
    case 1:
    case 8: base = "MarqelTeX"; break;
    case 2: prefix = "pdf"; break;
    case 3: suffix = "\u2192dvipdfm"; break;
    case 4: prefix = "Xe"; break;
    case 5: suffix = "\u2192dvips\u2192ps2pdf"; break;
    case 6:
        prefix = "p";
        suffix = "\u2192dvipdfmx";
        break;
    case 7: prefix = "Lua"; break;
    default: break;
    }
    return prefix + base + suffix;
}

zkc::String typesetEngineDisplayName(TypesetFormat format, TypesetEngine engine)
{
    zkc::String name = typesetEngineChainDisplayName(format, engine);
    if (engine == 8) {
        name.append(" (Unicode Mode)");
    } else if (engine == 1) {
        name.append(" (Legacy Mode)");
    }
    return name;
}

zkc::String typesetKindLabel(TypesetKind kind)
{
    static const char *const labels[] = {"LIVE", "CACHING", "UPDATE", "PAUSED", "AUTO", "MANUAL", "CLOUD"};
    return kind >= 0 && kind <= 6 ? zkc::String(labels[kind]) : zkc::String();
}

zkc::String typesetKindTooltip(TypesetKind kind)
{
    static const char *const tooltips[] = {
        "Live typeset renders the PDF as you type in realtime",
        "Data is being cached for the live or realtime typeset",
        "The bundle manager is downloading bundles",
        "The live typeset is no longer updating at user request",
        "Typeset is triggered automatically when typing is paused",
        "Typeset must be triggered manually using Ctrl+T or the Typeset button on the toolbar",
        "Typeset will be performed in the cloud on our free and confidential typeset servers",
    };
    return kind >= 0 && kind <= 6 ? zkc::String(tooltips[kind]) : zkc::String();
}

std::shared_ptr<QDColour> typesetKindColour(TypesetKind kind)
{
    InterfaceStyle *style = InterfaceStyle::shared();
    switch (kind) {
    case 0: return QDColour::systemGreen();
    case 1: return style ? style->secondaryTextColour() : nullptr;
    case 2: return style ? style->orangeColour() : nullptr;
    case 4: return style ? style->accentColour() : nullptr;
    case 3:
    case 5:
    case 6: return style ? style->tertiaryTextColour() : nullptr;
    default: return nullptr;
    }
}

zkc::String typesetToolName(int64_t tool)
{
    switch (tool) {
    case 0: return "latex";
    case 1: return "pdflatex";
    case 2: return "bibtex";
    case 3: return "dvipdfm";
    case 4: return "xelatex";
    case 5: return "makeindex";
    case 6: return "dvips";
    case 7: return "ps2pdf";
    case 8: return "platex";
    case 9: return "biber";
    case 10: return "dvipdfmx";
    case 11: return "lualatex";
    case 12: return "bibtex8";
    case 14: return "texexec";
    case 15: return "xindy";
    case 21: return "R";
    case 51: return "marqeltex";
    case 52: return "marqeltexbib";
    case 53: return "marqeltexindexer";
    default: return zkc::String();
    }
}

zkc::String hiddenTemporaryFolderName()
{
    return ".marqeltmp";
}

std::map<zkc::String, zkc::String> externalToolEnvironment()
{
    zkc::String shell = Settings::shared().environmentSourceShell();
    if (!shell.isEmpty() && zkc::isFileAtPath(shell)) {
        return loginShellEnvironment(zkc::Path(shell));
    }
    return zkc::processEnvironment();
}

} // namespace qd
