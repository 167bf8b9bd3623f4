#include "app/typeset/ProcessorRuns.h"

namespace qd {

void IndexerRun::assign(const zkc::String &label, const zkc::String &logExtension, const zkc::String &infileExtension,
                        const zkc::String &outfileExtension, const zkc::String &stylesheet,
                        const zkc::String &subIndexIdentifier)
{
    _label = label;
    _logExtension = logExtension;
    _infileExtension = infileExtension;
    _outfileExtension = outfileExtension;
    _stylesheet = stylesheet;
    _subIndexIdentifier = subIndexIdentifier;
}

bool IndexerRun::operator==(const IndexerRun &other) const
{
    return _label == other._label && _logExtension == other._logExtension &&
           _infileExtension == other._infileExtension && _outfileExtension == other._outfileExtension &&
           _subIndexIdentifier == other._subIndexIdentifier && _stylesheet == other._stylesheet;
}

namespace {
std::shared_ptr<IndexerRun> makeRun(const char *label, const char *log, const char *in, const char *out,
                                    const zkc::String &style, const zkc::String &sub)
{
    auto run = std::make_shared<IndexerRun>();
    run->assign(label, log, in, out, style, sub);
    return run;
}
} // namespace

std::shared_ptr<IndexerRun> IndexerRun::glossariesRun()
{
    return makeRun("glossaries", "glg", "glo", "gls", localStylesheetMarker(), "");
}
std::shared_ptr<IndexerRun> IndexerRun::acronymsRun()
{
    return makeRun("acronyms", "alg", "acn", "acr", localStylesheetMarker(), "");
}
std::shared_ptr<IndexerRun> IndexerRun::numbersRun()
{
    return makeRun("numbers", "nlg", "nlo", "nls", localStylesheetMarker(), "");
}
std::shared_ptr<IndexerRun> IndexerRun::symbolsRun()
{
    return makeRun("symbols", "slg", "slo", "sls", localStylesheetMarker(), "");
}
std::shared_ptr<IndexerRun> IndexerRun::glossaryIndexRun()
{
    return makeRun("index", "ilg", "idx", "ind", localStylesheetMarker(), "");
}
std::shared_ptr<IndexerRun> IndexerRun::abbreviationsRun()
{
    return makeRun("abbreviations", "glg-abr", "glo-abr", "gls-abr", localStylesheetMarker(), "");
}
std::shared_ptr<IndexerRun> IndexerRun::nomenclatureRun()
{
    return makeRun("nomenclature", "nlg", "nlo", "nls", "nomencl.ist", "");
}
std::shared_ptr<IndexerRun> IndexerRun::indexRun(const zkc::String &subIndexIdentifier)
{
    return makeRun("index", "ilg", "idx", "ind", "", subIndexIdentifier);
}

std::shared_ptr<BibliographyRun> BibliographyRun::make(const zkc::String &name)
{
    auto run = std::make_shared<BibliographyRun>();
    run->_bibliographyName = name;
    return run;
}

std::shared_ptr<BibliographyRun> BibliographyRun::defaultRun() { return make(zkc::String()); }

} // namespace qd
