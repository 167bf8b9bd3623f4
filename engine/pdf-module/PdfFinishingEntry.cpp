// The entry of the module that finishes and reads PDF files through qpdf
// (see engine/output/platform/PdfFinishingModule.h).

#include "engine/output/platform/PdfFinishingModule.h"
#include "engine/pdf/PdfOutlinePass.h"
#include "engine/pdf/PdfPageSplice.h"
#include "engine/pdf/PdfPageGeometry.h"

namespace {

zkt::PdfFileStep fontMetricsStep(std::map<std::string, zkt::PdfFontMetrics> fonts,
                                 std::shared_ptr<zkt::PdfGlyphPlaceSpool> glyphs)
{
    return zkt::pdfFontMetricsStep(std::move(fonts), std::move(glyphs));
}

const zkt::PdfFinishingModule entries{
    zkt::rewritePdfFile,
    fontMetricsStep,
    zkt::pdfTeXFontDictionariesStep,
    zkt::pdfFontMetricsAndDictionariesSteps,
    zkt::pdfType1CffFontsStep,
    zkt::pdfBitmapFontsStep,
    zkt::pdfLinksStep,
    zkt::pdfOutlinesStep,
    zkt::placePdfFigures,
    zkt::splicePdfPages,
    zkt::readPdfPageGeometryWithQpdf,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const zkt::PdfFinishingModule *
zktexPdfFinishingModule(uint32_t version, size_t size)
{
    if (version != zkt::pdfFinishingModuleVersion || size != sizeof(zkt::PdfFinishingModule))
        return nullptr;
    return &entries;
}
