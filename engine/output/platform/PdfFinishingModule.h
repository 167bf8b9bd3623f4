#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"
#include "engine/output/platform/PdfGlyphPlaceSpool.h"
#include "engine/pdf/PdfBitmapFontPass.h"
#include "engine/pdf/PdfFigurePass.h"
#include "engine/pdf/PdfFilePass.h"
#include "engine/pdf/PdfLinkPass.h"
#include "engine/pdf/QpdfFontDescriptors.h"
#include "engine/pdf/PdfTeXFontDictionaries.h"
#include "engine/pdf/PdfType1CffFonts.h"
#include "engine/tex/driver/platform/ImageDecoding.h"

namespace zkt {

// What the engine and the application do with PDF files through qpdf: the
// pass that finishes a written file (fonts' objects, links, outline,
// included pages), the splice of a live preview's pages and the page boxes
// of an included PDF file. It is a module of its own
// (lib/zktex/zktex-pdf-finish.so beside the program's bin folder), opened
// the first time one of these is needed: qpdf and the libraries it links
// (GnuTLS with its own) would otherwise be loaded, and take their memory,
// in every run from its start, though only the end of a run calls them.
//
// The module is built from the same sources as the program; the layout of
// this table and of everything it passes is checked by its size and
// `pdfFinishingModuleVersion`, which changes whenever an entry does.
inline constexpr uint32_t pdfFinishingModuleVersion = 5;

struct PdfFinishingModule {
    std::shared_ptr<zkc::BaseError<>> (*rewritePdfFile)(const zkc::String &path, std::vector<PdfFileStep> steps,
                                                        PdfFileEnding ending);
    PdfFileStep (*fontMetricsStep)(std::map<std::string, PdfFontMetrics> fonts,
                                   std::shared_ptr<PdfGlyphPlaceSpool> glyphs);
    PdfFileStep (*texFontDictionariesStep)(std::vector<PdfTeXFontObject> objects, PdfTeXGlyphOwners owners);
    std::pair<PdfFileStep, PdfFileStep> (*fontMetricsAndDictionariesSteps)(std::map<std::string, PdfFontMetrics> fonts,
                                                                           std::shared_ptr<PdfGlyphPlaceSpool> glyphs,
                                                                           std::vector<PdfTeXFontObject> objects,
                                                                           PdfTeXGlyphOwners owners);
    PdfFileStep (*type1CffFontsStep)(std::map<std::string, std::shared_ptr<zkc::Data>> programs,
                                     std::vector<std::string> *dropped);
    PdfFileStep (*bitmapFontsStep)(std::vector<PdfBitmapFont> fonts, std::vector<std::vector<PdfBitmapMark>> pages);
    PdfFileStep (*linksStep)(std::vector<PdfPageLinks> pages, std::vector<std::string> *dropped);
    PdfFileStep (*outlinesStep)(std::vector<OutlineEntry> entries, std::vector<std::string> *dropped);
    std::shared_ptr<zkc::BaseError<>> (*placePdfFigures)(const zkc::String &path, const std::vector<PdfFigure> &figures,
                                                         bool invertedCmykJpegs, std::vector<std::string> *warnings);
    std::shared_ptr<zkc::BaseError<>> (*splicePdfPages)(const std::string &base, const std::string &pages, size_t first,
                                                        bool dropRest, const std::string &target, size_t appendLimit,
                                                        bool *appended);
    bool (*readPdfPageGeometry)(const std::shared_ptr<zkc::Data> &data, std::vector<platform::PdfPageGeometry> &pages,
                                std::string &error);
};

// A step of the finishing pass as the program prepares it before the module
// is opened: what the step needs, given to the module's maker of the step.
using PdfStepMaker = std::function<PdfFileStep(const PdfFinishingModule &module)>;

// The name of the function the module exports: given the version and the
// size of the table the program expects, it answers its table, or null when
// it was built for another layout.
inline constexpr const char *pdfFinishingModuleEntryName = "zktexPdfFinishingModule";
using PdfFinishingModuleEntry = const PdfFinishingModule *(*)(uint32_t version, size_t size);

// The module's entries, opened on the first call (by any thread); null, with
// the reason in `error`, when the module is missing or cannot be opened (the
// same answer on every later call).
const PdfFinishingModule *pdfFinishingModule(std::string &error);

// The file the program looks for the module in first: lib/zktex beside the
// folder of the running program (bin/ when installed, the build folder's
// bin/ and its test programs' folders in a build).
std::string pdfFinishingModulePath();

} // namespace zkt
