#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qd {

class QDColour;

// The typeset choices; 0 means auto-sense where a choice has it.
using TypesetFormat = int64_t;      // 0 auto, 1 LaTeX, 2 Plain TeX, 3 ConTeXt
using TypesetEngine = int64_t;      // 0 auto, 1 built-in (legacy), 2 pdfLaTeX, 3 LaTeX→dvipdfm, 4 XeLaTeX,
                                    // 5 LaTeX→dvips→ps2pdf, 6 pLaTeX→dvipdfmx, 7 LuaLaTeX, 8 built-in (Unicode)
using BibliographyEngine = int64_t; // 0 auto, 1 built-in, 2 BibTeX, 3 Biber, 4 BibTeX8
using IndexingEngine = int64_t;     // 0 auto, 1 built-in, 2 Makeindex, 3 Xindy
using WovenRFlavour = int64_t;      // 0 auto, 1 Sweave, 2 Knitr
using TypesetLocation = int64_t;    // 0 local, 1 cloud
using TypesetBehaviour = int64_t;   // a TypesetBehaviours value
using IndexOrdering = int64_t;      // 1 word, 2 letter, 3 German
using TypesetIssueLevel = int64_t;  // 0 errors only, 1 errors and warnings, 2 split hairs
using TypesetKind = int64_t;        // 0 LIVE ... 6 CLOUD

// How a project's typesetting is started.
enum TypesetBehaviours : TypesetBehaviour {
    kTypesetWhenAsked = 0,     // when the user asks
    kTypesetAutomatically = 1, // after a pause in typing (the auto-typeset switch)
    kTypesetLive = 2,          // live, with the built-in engine
};

enum TypesetJobStatus : int64_t {
    kUnknown = 0,
    kStarted = 1,
    kFailedToStart = 2,
    kAlreadyInProgress = 3,
    kCancelled = 4,
    kTypesetJobStatusNone = 5,
    kCompleted = 6,
    kCrashed = 7,
};

enum ETypesetOperationKind : int64_t {
    kPreTypesetOperation = 0,
    kTypesetOperation = 1,
    kBibliographyOperation = 2,
    kIndicesOperation = 3,
    kDviPdfOperation = 4,
    kDviPsOperation = 5,
    kPsPdfOperation = 6,
    kCustomOperation = 7,
};

enum ETypesetTool : int64_t {
    kToolLatex = 0,
    kToolPdflatex = 1,
    kToolBibtex = 2,
    kToolDvipdfm = 3,
    kToolXelatex = 4,
    kToolMakeindex = 5,
    kToolDvips = 6,
    kToolPs2pdf = 7,
    kToolPlatex = 8,
    kToolBiber = 9,
    kToolDvipdfmx = 10,
    kToolLualatex = 11,
    kToolBibtex8 = 12,
    kToolTexexec = 14,
    kToolXindy = 15,
    kToolR = 21,
    kToolMarqelTeX = 51,
    kToolMarqelTeXBib = 52,
    kToolMarqelTeXIndexer = 53,
};

// Sanitisers of the numbers read from JSON.
TypesetFormat sanitiseTypesetFormat(int64_t value);
TypesetEngine sanitiseTypesetEngine(int64_t value);
BibliographyEngine sanitiseBibliographyEngine(int64_t value);
IndexingEngine sanitiseIndexingEngine(int64_t value);
TypesetLocation isTypesetLocationOne(int64_t value);
TypesetBehaviour sanitiseTypesetBehaviour(int64_t value);
WovenRFlavour sanitiseWovenRFlavour(int64_t value);
IndexOrdering sanitiseIndexOrdering(int64_t value);
TypesetIssueLevel sanitiseTypesetIssueLevel(int64_t value);

// The values offered, in the order the interface offers them.
std::vector<TypesetFormat> allowedTypesetFormats(TypesetLocation location, TypesetBehaviour ignored);
std::vector<TypesetEngine> allowedTypesetEngines(TypesetLocation location, TypesetFormat format,
                                                 TypesetBehaviour behaviour);
std::vector<BibliographyEngine> allowedBibliographyEngines(int64_t ignored, TypesetBehaviour behaviour);
std::vector<IndexingEngine> allowedIndexingEngines(TypesetBehaviour behaviour);
const std::vector<TypesetLocation> &allTypesetLocations();
std::vector<IndexOrdering> allIndexOrderings();
std::vector<TypesetIssueLevel> allTypesetIssueLevels();

bool isBuiltInEngine(TypesetEngine engine);

// Display names.
zkc::String sourceFormatDisplayName(TypesetFormat format);
zkc::String bibliographyEngineDisplayName(BibliographyEngine engine);
zkc::String indexingEngineDisplayName(IndexingEngine engine);
zkc::String wovenRFlavourDisplayName(WovenRFlavour flavour);
zkc::String typesetLocationDisplayName(TypesetLocation location);
zkc::String indexOrderingDisplayName(IndexOrdering ordering);
zkc::String typesetIssueLevelDisplayName(TypesetIssueLevel level);
zkc::String operationKindName(int64_t kind);
zkc::String typesetJobStatusDescription(int64_t status);
zkc::String typesetEngineChainDisplayName(TypesetFormat format, TypesetEngine engine);
zkc::String typesetEngineDisplayName(TypesetFormat format, TypesetEngine engine);

// The typeset bar's kinds; valid for 0 to 6.
zkc::String typesetKindLabel(TypesetKind kind);
zkc::String typesetKindTooltip(TypesetKind kind);
std::shared_ptr<QDColour> typesetKindColour(TypesetKind kind);

// The program of a tool; empty for a value that names none.
zkc::String typesetToolName(int64_t tool);

zkc::String hiddenTemporaryFolderName();

// The environment external tools run in: the login environment of the shell
// the setting "environment_source_shell" names when that is an existing file,
// else the process's own.
std::map<zkc::String, zkc::String> externalToolEnvironment();

} // namespace qd
