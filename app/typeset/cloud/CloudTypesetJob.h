#pragma once

#include "app/typeset/TypesetJob.h"
#include "app/typeset/cloud/CloudTypesetParcel.h"
#include "core/base/Error.h"
#include "core/text/String.h"

#include <memory>
#include <utility>

namespace zkc {
class ConnectivityProvider;
class Data;
} // namespace zkc

namespace qd {

class TypesetConfig;

// The cloud typesetting service: its address and the largest request body
// it is sent. There is no built-in host: the address comes from the server
// setting "qd-typeset-server", or from the environment variable
// MARQEL_TYPESET_SERVER when that is set. Plain http is used only for the
// loopback address 127.0.0.1; any other address must be https.
class CloudTypesetServer {
public:
    // The process-wide description, made at the first call and not changed
    // afterwards.
    static std::shared_ptr<CloudTypesetServer> shared();
    static std::shared_ptr<CloudTypesetServer> make(const zkc::String &baseURL);

    // Empty when the address may be used; else the reason it may not.
    zkc::String addressProblem() const;

    zkc::String baseURL;
    // In MiB: bytes divided by 1024, then by 1024.
    double maximumParcelSizeMB = 100.0;
};

// The service's typeset address: the base with "api", "5" and "typeset".
zkc::String cloudTypesetURL(const zkc::String &base);
// The text of a reply error code; "Unknown" for a code outside 1 to 12.
zkc::String cloudTypesetErrorText(int code);

// The typeset job that sends the project to the cloud typesetting service in
// one HTTP POST (the parcel: the typeset choices and every file in Base64)
// and turns the reply into the PDF and SyncTeX file beside the root file (or
// a temporary file when PDF writing is suppressed) and the TeX log. The reply
// is handled on the HTTP client's callback thread; the job is held there only
// weakly, so a dropped job's reply is ignored. A reply that yields no PDF
// ends the job crashed with the issue that says why.
class CloudTypesetJob : public TypesetJob {
public:
    static std::shared_ptr<CloudTypesetJob> create(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                                   const std::shared_ptr<TypesetConfig> &config);
    ~CloudTypesetJob() override = default;

    void startWithCompletionHandler(CompletionHandler handler) override;

    // The service this job talks to; the process-wide one unless set before
    // start.
    void setServer(const std::shared_ptr<CloudTypesetServer> &server) { _server = server; }
    // The network reachability consulted at start; the process-wide provider
    // unless set before start.
    void setConnectivityProvider(const std::shared_ptr<zkc::ConnectivityProvider> &provider)
    {
        _connectivity = provider;
    }

    // The configuration part of the parcel, from the job's typeset choices.
    std::pair<std::shared_ptr<qdcloudtypeset::CloudTypesetConfiguration>, std::shared_ptr<zkc::BaseError<>>>
    makeConfiguration() const;
    // The root file and the other files of the parcel, gathered from the
    // job's documents; the root file is empty when no document is the typeset
    // file.
    std::pair<std::shared_ptr<qdcloudtypeset::CloudTypesetFile>,
              std::vector<std::shared_ptr<qdcloudtypeset::CloudTypesetFile>>>
    gatherFiles() const;

private:
    // Fills the result from a reply body; true when the reply held a PDF that
    // was handed on to be written.
    bool updateResultFromJSONData(const std::shared_ptr<zkc::Data> &data);
    void logServerError(int code);
    void handleResponse(const std::shared_ptr<zkc::BaseError<>> &error, const std::shared_ptr<zkc::Data> &data);

    std::shared_ptr<CloudTypesetServer> _server;
    std::shared_ptr<zkc::ConnectivityProvider> _connectivity;
};

// The job of a typeset the user starts: a cloud job when the typeset choices
// name the cloud (location other than 0), else a local job.
std::shared_ptr<TypesetJob> makeTypesetJob(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                           const std::shared_ptr<TypesetConfig> &config);

} // namespace qd
