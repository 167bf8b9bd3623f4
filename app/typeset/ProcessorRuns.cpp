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
std::shared_ptr<IndexerRun> IndexerRun::notationRun()
{
    return makeRun("notation", "nlg", "ntn", "not", localStylesheetMarker(), "");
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

std::shared_ptr<BibliographyRun> BibliographyRun::defaultRun()
{
    return make(zkc::String());
}

std::shared_ptr<IndexerRun> IndexerRun::make(const zkc::String &label, const zkc::String &logExtension,
                                             const zkc::String &infileExtension, const zkc::String &outfileExtension,
                                             const zkc::String &stylesheet, const zkc::String &subIndexIdentifier)
{
    auto run = std::make_shared<IndexerRun>();
    run->assign(label, logExtension, infileExtension, outfileExtension, stylesheet, subIndexIdentifier);
    return run;
}

namespace {

// A copy of the dictionary in which `key`, when it holds null, holds the empty
// string; the dictionary itself when it does not.
std::shared_ptr<zkc::JSONObject> withNullAsEmpty(const std::shared_ptr<zkc::JSONObject> &json, const char *key)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    auto it = dictionary->dictionary.find(key);
    if (it == dictionary->dictionary.end() || !it->second || it->second->type() != zkc::JSONTypeNull) {
        return json;
    }
    auto patched = std::make_shared<zkc::JSONDictionary>(dictionary->dictionary);
    patched->dictionary[key] = std::make_shared<zkc::JSONString>(zkc::String());
    return patched;
}

bool isDictionary(const std::shared_ptr<zkc::JSONObject> &json)
{
    return json && json->type() == zkc::JSONTypeDictionary && std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
}

std::shared_ptr<zkc::JSONObject> stringNode(const zkc::String &text)
{
    return std::make_shared<zkc::JSONString>(text);
}

} // namespace

std::shared_ptr<zkc::JSONObject> IndexerRun::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["label"] = stringNode(_label);
    dictionary->dictionary["log_extension"] = stringNode(_logExtension);
    dictionary->dictionary["infile_extension"] = stringNode(_infileExtension);
    dictionary->dictionary["outfile_extension"] = stringNode(_outfileExtension);
    dictionary->dictionary["sub_index_identifier"] = stringNode(_subIndexIdentifier);
    dictionary->dictionary["stylesheet"] = stringNode(_stylesheet);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> IndexerRun::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!isDictionary(json)) {
        return zkc::makeError("IndexerRun::initWithJSONRepresentation: Could not init off non-dic");
    }
    return autogenInitWithJSONRepresentation(withNullAsEmpty(json, "sub_index_identifier"));
}

std::shared_ptr<zkc::BaseError<>> IndexerRun::autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!isDictionary(json)) {
        return zkc::makeError("IndexerRun::autogenInitWithJSONRepresentation: required dictionary");
    }
    const std::pair<const char *, zkc::String IndexerRun::*> fields[] = {
        {"label", &IndexerRun::_label},
        {"log_extension", &IndexerRun::_logExtension},
        {"infile_extension", &IndexerRun::_infileExtension},
        {"outfile_extension", &IndexerRun::_outfileExtension},
        {"sub_index_identifier", &IndexerRun::_subIndexIdentifier},
        {"stylesheet", &IndexerRun::_stylesheet},
    };
    const char *names[] = {"label",     "logExtension", "infileExtension", "outfileExtension", "subIndexIdentifier",
                           "stylesheet"};
    for (size_t i = 0; i < 6; ++i) {
        std::shared_ptr<zkc::BaseError<>> error;
        zkc::String value = zkc::jsonStringForKey(json, fields[i].first, error);
        if (error) {
            return zkc::makeError(
                zkc::String("IndexerRun::autogenInitWithJSONRepresentation: failed to deserialise ") + names[i], error);
        }
        this->*(fields[i].second) = value;
    }
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> BibliographyRun::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["bibliography_name"] = stringNode(_bibliographyName);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> BibliographyRun::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!isDictionary(json)) {
        return zkc::makeError("BibliographyRun::initWithJSONRepresentation: Could not init off non-dic");
    }
    return autogenInitWithJSONRepresentation(withNullAsEmpty(json, "bibliography_name"));
}

std::shared_ptr<zkc::BaseError<>>
BibliographyRun::autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!isDictionary(json)) {
        return zkc::makeError("BibliographyRun::autogenInitWithJSONRepresentation: required dictionary");
    }
    std::shared_ptr<zkc::BaseError<>> error;
    zkc::String value = zkc::jsonStringForKey(json, "bibliography_name", error);
    if (error) {
        return zkc::makeError("BibliographyRun::autogenInitWithJSONRepresentation: failed to deserialise "
                              "bibliographyName",
                              error);
    }
    _bibliographyName = value;
    return nullptr;
}

} // namespace qd
