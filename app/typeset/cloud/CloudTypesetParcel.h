#pragma once

// The parcel a cloud typeset job sends: the project's typesetting choices and
// every file it needs, each file's bytes in Base64, as one JSON object. Every
// class is held by shared pointers and made in two steps: construction with
// empty fields, then init with the values.

#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qdcloudtypeset {

using Error = std::shared_ptr<zkc::BaseError<>>;

// One file: its path relative to the root file's folder (or to the search
// folder it was found under) and its bytes in standard Base64.
// JSON: {"path", "base64_contents"}.
class CloudTypesetFile : public zkc::JSONSerialisable {
public:
    static std::shared_ptr<CloudTypesetFile> make(const zkc::String &path, const zkc::String &base64Contents,
                                                  Error &error);
    Error init(const zkc::String &path, const zkc::String &base64Contents);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    Error initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    zkc::String path;
    zkc::String base64Contents;
};

// JSON: {"bibliography_name"}.
class BibliographyRun : public zkc::JSONSerialisable {
public:
    static std::shared_ptr<BibliographyRun> make(const zkc::String &bibliographyName, Error &error);
    Error init(const zkc::String &bibliographyName);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    Error initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    zkc::String bibliographyName;
};

// JSON: {"log_extension", "infile_extension", "outfile_extension",
// "stylesheet"}; no label and no sub-index.
class IndexerRun : public zkc::JSONSerialisable {
public:
    static std::shared_ptr<IndexerRun> make(const zkc::String &logExtension, const zkc::String &infileExtension,
                                            const zkc::String &outfileExtension, const zkc::String &stylesheet,
                                            Error &error);
    Error init(const zkc::String &logExtension, const zkc::String &infileExtension, const zkc::String &outfileExtension,
               const zkc::String &stylesheet);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    Error initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    zkc::String logExtension;
    zkc::String infileExtension;
    zkc::String outfileExtension;
    zkc::String stylesheet;
};

// The typesetting choices of the project, as texts the service knows.
class CloudTypesetConfiguration : public zkc::JSONSerialisable {
public:
    static std::shared_ptr<CloudTypesetConfiguration>
    make(const zkc::String &sourceFormat, const zkc::String &typesetEngine, const zkc::String &bibliographyEngine,
         const zkc::String &indexingEngine, bool shellEscape,
         const std::vector<std::shared_ptr<BibliographyRun>> &bibliographyRuns,
         const std::vector<std::shared_ptr<IndexerRun>> &indexerRuns, bool containsWovenR,
         const zkc::String &wovenRFlavour, Error &error);
    Error init(const zkc::String &sourceFormat, const zkc::String &typesetEngine, const zkc::String &bibliographyEngine,
               const zkc::String &indexingEngine, bool shellEscape,
               const std::vector<std::shared_ptr<BibliographyRun>> &bibliographyRuns,
               const std::vector<std::shared_ptr<IndexerRun>> &indexerRuns, bool containsWovenR,
               const zkc::String &wovenRFlavour);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    Error initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    zkc::String sourceFormat;
    zkc::String typesetEngine;
    zkc::String bibliographyEngine;
    zkc::String indexingEngine;
    zkc::String wovenRFlavour;
    bool shellEscape = false;
    bool containsWovenR = false;
    std::vector<std::shared_ptr<BibliographyRun>> bibliographyRuns;
    std::vector<std::shared_ptr<IndexerRun>> indexerRuns;
};

// The whole parcel: {"config", "root_file", "subfiles"}.
class CloudTypesetJobParcel : public zkc::JSONSerialisable {
public:
    static std::shared_ptr<CloudTypesetJobParcel> make(const std::shared_ptr<CloudTypesetConfiguration> &config,
                                                       const std::shared_ptr<CloudTypesetFile> &rootFile,
                                                       const std::vector<std::shared_ptr<CloudTypesetFile>> &subfiles,
                                                       Error &error);
    // "Root file may not be nil." for an empty root file; nothing is stored then.
    Error init(const std::shared_ptr<CloudTypesetConfiguration> &config,
               const std::shared_ptr<CloudTypesetFile> &rootFile,
               const std::vector<std::shared_ptr<CloudTypesetFile>> &subfiles);

    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() { return serialise(); }
    Error initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

    // The parcel's JSON text as UTF-8 bytes, exactly the bytes of jsonString()
    // written without building the tree: a large project's Base64 texts are
    // copied once, straight into the body.
    std::shared_ptr<zkc::Data> jsonBody();

    std::shared_ptr<CloudTypesetConfiguration> config;
    std::shared_ptr<CloudTypesetFile> rootFile;
    std::vector<std::shared_ptr<CloudTypesetFile>> subfiles;
};

// The texts the service knows for the project's numbered choices.
zkc::String sourceFormatText(int64_t format);
zkc::String typesetEngineText(int64_t engine);
zkc::String bibliographyEngineText(int64_t engine);
zkc::String indexingEngineText(int64_t engine);
zkc::String wovenRFlavourText(int64_t flavour);

} // namespace qdcloudtypeset
