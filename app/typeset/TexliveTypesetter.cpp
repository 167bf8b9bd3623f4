#include "app/typeset/TexliveTypesetter.h"

#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/TexliveOperations.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"

namespace qd {

namespace texliveplan {

template <typename Operation>
std::shared_ptr<TypesetOperation> made(const std::shared_ptr<LocalTypesetJob> &job)
{
    auto operation = std::make_shared<Operation>();
    operation->init(job);
    return operation;
}

template <typename Operation, typename Run>
std::shared_ptr<TypesetOperation> madeWithRun(const std::shared_ptr<LocalTypesetJob> &job,
                                              const std::shared_ptr<Run> &run)
{
    auto operation = std::make_shared<Operation>();
    operation->initWithRun(job, run);
    return operation;
}

} // namespace texliveplan
using namespace texliveplan;

std::shared_ptr<TypesetOperation>
TexliveTypesetter::createOperations(int64_t tool, const std::shared_ptr<LocalTypesetJob> &job,
                                    const std::shared_ptr<BibliographyRun> &bibliographyRun,
                                    const std::shared_ptr<IndexerRun> &indexerRun)
{
    if (auto operation = Typesetter::createOperations(tool, job, bibliographyRun, indexerRun))
        return operation;
    switch (tool) {
    case kToolLatex: return made<LatexOperation>(job);
    case kToolPdflatex: return made<PdflatexOperation>(job);
    case kToolBibtex: return madeWithRun<BibtexOperation>(job, bibliographyRun);
    case kToolDvipdfm: return made<DviPdfOperation>(job);
    case kToolXelatex: return made<XelatexOperation>(job);
    case kToolMakeindex: return madeWithRun<MakeindexOperation>(job, indexerRun);
    case kToolDvips: return made<DviPsOperation>(job);
    case kToolPs2pdf: return made<PsPdfOperation>(job);
    case kToolPlatex: return made<PlatexOperation>(job);
    case kToolBiber: return madeWithRun<BiberOperation>(job, bibliographyRun);
    case kToolDvipdfmx: return made<DviPdfmxOperation>(job);
    case kToolLualatex: return made<LualatexOperation>(job);
    case kToolBibtex8: return madeWithRun<Bibtex8Operation>(job, bibliographyRun);
    case kToolTexexec: return made<ConTeXtOperation>(job);
    case kToolXindy: return madeWithRun<XindyOperation>(job, indexerRun);
    // The built-in BibTeX and makeindex work in the engine's own files, which
    // a job of the distribution's engines has none of: a project that names
    // them there (one that was typeset live keeps the built-in BibTeX in its
    // settings after it moves to pdfLaTeX, and the built-in makeindex can be
    // chosen beside any engine) gets the distribution's bibtex and makeindex,
    // which read and write the same files, as the cloud service gives it.
    case kToolMarqelTeXBib: return madeWithRun<BibtexOperation>(job, bibliographyRun);
    case kToolMarqelTeXIndexer: return madeWithRun<MakeindexOperation>(job, indexerRun);
    case kToolR: return made<UnweaveOperationForRWovenLatex>(job);
    default: return nullptr;
    }
}

bool TexliveTypesetter::planAndRun(const std::shared_ptr<LocalTypesetJob> &job)
{
    auto params = job && job->config() ? job->config()->params() : nullptr;
    if (!params)
        return false;
    if (!params->buildScript().isEmpty())
        return runOperationWithinLimit(made<CustomTypesetOperation>(job), job);
    if (params->containsWovenR() && !runOperationWithinLimit(createOperations(kToolR, job, nullptr, nullptr), job))
        return false;
    size_t before = job->operations().size();
    if (!Typesetter::planAndRun(job))
        return false;
    // A cancelled job converts nothing, and neither does one whose planner
    // found nothing changed and the output there.
    if (job->status() == kCancelled || job->operations().size() == before)
        return true;
    // texexec writes the PDF itself: the DVI conversions of the engine the
    // project names would only fail for want of a DVI file.
    if (typesetToolForJob(job) == kToolTexexec)
        return true;
    switch (params->typesetEngine()) {
    case 3: return runOperationWithinLimit(createOperations(kToolDvipdfm, job, nullptr, nullptr), job);
    case 5:
        if (!runOperationWithinLimit(createOperations(kToolDvips, job, nullptr, nullptr), job))
            return false;
        return runOperationWithinLimit(createOperations(kToolPs2pdf, job, nullptr, nullptr), job);
    case 6: return runOperationWithinLimit(createOperations(kToolDvipdfmx, job, nullptr, nullptr), job);
    default: return true;
    }
}

} // namespace qd
