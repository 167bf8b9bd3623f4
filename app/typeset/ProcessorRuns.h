#pragma once

#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

#include <memory>

namespace qd {

// One run of an index processor (makeindex or xindy) over one index.
class IndexerRun : public zkc::JSONSerialisable {
public:
    IndexerRun() = default;

    static std::shared_ptr<IndexerRun> make(const zkc::String &label, const zkc::String &logExtension,
                                            const zkc::String &infileExtension, const zkc::String &outfileExtension,
                                            const zkc::String &stylesheet, const zkc::String &subIndexIdentifier);

    void assign(const zkc::String &label, const zkc::String &logExtension, const zkc::String &infileExtension,
                const zkc::String &outfileExtension, const zkc::String &stylesheet,
                const zkc::String &subIndexIdentifier);

    const zkc::String &label() const { return _label; }
    const zkc::String &logExtension() const { return _logExtension; }
    const zkc::String &infileExtension() const { return _infileExtension; }
    const zkc::String &outfileExtension() const { return _outfileExtension; }
    const zkc::String &subIndexIdentifier() const { return _subIndexIdentifier; }
    const zkc::String &stylesheet() const { return _stylesheet; }

    bool operator==(const IndexerRun &other) const;
    bool usesLocalStylesheet() const { return _stylesheet == localStylesheetMarker(); }

    // {"label", "log_extension", "infile_extension", "outfile_extension",
    // "sub_index_identifier", "stylesheet"}, every value a string.
    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json);

    // A run whose style sheet is this marker uses the style the document writes.
    static const char *localStylesheetMarker() { return "USE_LOCAL_STYLESHEET.DHTML"; }

    static std::shared_ptr<IndexerRun> glossariesRun();
    static std::shared_ptr<IndexerRun> acronymsRun();
    static std::shared_ptr<IndexerRun> numbersRun();
    static std::shared_ptr<IndexerRun> symbolsRun();
    static std::shared_ptr<IndexerRun> glossaryIndexRun();
    static std::shared_ptr<IndexerRun> abbreviationsRun();
    static std::shared_ptr<IndexerRun> nomenclatureRun();
    static std::shared_ptr<IndexerRun> notationRun();
    static std::shared_ptr<IndexerRun> indexRun(const zkc::String &subIndexIdentifier);

private:
    zkc::String _label;
    zkc::String _logExtension;
    zkc::String _infileExtension;
    zkc::String _outfileExtension;
    zkc::String _subIndexIdentifier;
    zkc::String _stylesheet;
};

// One run of the bibliography processor; the empty name is the main document's.
class BibliographyRun : public zkc::JSONSerialisable {
public:
    static std::shared_ptr<BibliographyRun> make(const zkc::String &name);
    static std::shared_ptr<BibliographyRun> defaultRun();

    // {"bibliography_name": the name}.
    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json);

    const zkc::String &bibliographyName() const { return _bibliographyName; }
    bool operator==(const BibliographyRun &other) const { return _bibliographyName == other._bibliographyName; }

private:
    zkc::String _bibliographyName;
};

} // namespace qd
