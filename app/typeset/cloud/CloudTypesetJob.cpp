#include "app/typeset/cloud/CloudTypesetJob.h"

#include "app/core/Alerts.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/LocalTypesetJob.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetConfig.h"
#include "app/typeset/TypesetLog.h"
#include "app/typeset/TypesetOperationOutcome.h"
#include "app/typeset/TypesetResult.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/Temporary.h"
#include "core/json/JSONText.h"
#include "core/net/Connectivity.h"
#include "core/net/HTTPClient.h"
#include "core/net/HTTPRequest.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace qd {

using qdcloudtypeset::CloudTypesetFile;

namespace {

using Error = std::shared_ptr<zkc::BaseError<>>;

// True when `path` is `folder` itself or lies inside it: the prefix must end
// at a "/" of the path, so that /pp/y.tex is not inside /p.
bool isInsideFolder(const zkc::String &path, const zkc::String &folder)
{
    if (folder.isEmpty())
        return true;
    if (!path.hasPrefix(folder))
        return false;
    if (folder.hasSuffix("/") || path.length() == folder.length())
        return true;
    return path.substring(folder.length(), 1) == "/";
}

zkc::String withoutLeadingSlash(const zkc::String &path)
{
    return path.hasPrefix("/") ? path.substringFromIndex(1) : path;
}

// The TeX search folders the user named, then the folders of the user's own
// packages and BibTeX files.
std::vector<zkc::String> searchFolders()
{
    std::vector<zkc::String> folders;
    Settings &settings = Settings::shared();
    for (const zkc::String &list : {settings.texinputsPath(), settings.bibinputsPath(), settings.bstinputsPath()})
        for (const auto &entry : splitPathList(list))
            folders.push_back(entry);
    if (auto manager = FileSystemManager::shared()) {
        folders.push_back(std::get<1>(manager->customTexIncludeDirectory()));
        folders.push_back(std::get<1>(manager->customBibtexIncludeDirectory()));
    }
    return folders;
}

// The host of an address ("scheme://[user@]host[:port][/...]").
std::pair<std::string, std::string> schemeAndHost(const zkc::String &url)
{
    std::string text = url.stdString();
    size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return {std::string(), std::string()};
    std::string scheme = text.substr(0, schemeEnd);
    for (char &c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t start = schemeEnd + 3;
    size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        host = host.substr(0, close == std::string::npos ? host.size() : close + 1);
    } else if (size_t colon = host.find(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    return {scheme, host};
}

} // namespace

// ----- the service

std::shared_ptr<CloudTypesetServer> CloudTypesetServer::make(const zkc::String &baseURL)
{
    auto server = std::make_shared<CloudTypesetServer>();
    server->baseURL = baseURL;
    return server;
}

std::shared_ptr<CloudTypesetServer> CloudTypesetServer::shared()
{
    static std::once_flag once;
    static std::shared_ptr<CloudTypesetServer> *server = nullptr;
    std::call_once(once, [] {
        zkc::String address = serverSetting("qd-typeset-server");
        const char *override = std::getenv("MARQEL_TYPESET_SERVER");
        if (override && *override)
            address = zkc::String(override);
        server = new std::shared_ptr<CloudTypesetServer>(make(address));
    });
    return *server;
}

zkc::String CloudTypesetServer::addressProblem() const
{
    if (baseURL.isEmpty())
        return "no cloud typesetting service is set up (the server setting \"qd-typeset-server\" is empty)";
    auto [scheme, host] = schemeAndHost(baseURL);
    if (scheme == "https" && !host.empty())
        return zkc::String();
    if (scheme == "http" && host == "127.0.0.1")
        return zkc::String();
    return zkc::String("the cloud typesetting service address ") + zkc::urlForLogging(baseURL) +
           " is refused: it must be https (plain http only for 127.0.0.1)";
}

zkc::String cloudTypesetURL(const zkc::String &base)
{
    return base.stringByAppendingPathComponent("api")
        .stringByAppendingPathComponent(zkc::String(5))
        .stringByAppendingPathComponent("typeset");
}

zkc::String cloudTypesetErrorText(int code)
{
    static const char *const texts[] = {
        "Unable to decode UTF 8 result data",
        "Unable to parse JSON result",
        "Bad result format - no root dictionary",
        "Bad result format - no status found",
        "Bad result format - status not string",
        "Bad result format - inconsistent error code 1",
        "Bad result format - inconsistent error code 2",
        "Bad result format - synctex database not a string",
        "Bad result format - could not find PDF",
        "Bad result format - PDF not of string type",
        "Bad result format - unable to base 64 decode the PDF string",
        "Bad result format - log not found",
    };
    if (code < 1 || code > 12)
        return "Unknown";
    return texts[code - 1];
}

// ----- the job

std::shared_ptr<CloudTypesetJob> CloudTypesetJob::create(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                                         const std::shared_ptr<TypesetConfig> &config)
{
    auto job = std::make_shared<CloudTypesetJob>();
    job->init(fileSet, config);
    return job;
}

std::pair<std::shared_ptr<qdcloudtypeset::CloudTypesetConfiguration>, Error> CloudTypesetJob::makeConfiguration() const
{
    auto configuration = config();
    if (!configuration || !configuration->params())
        return {nullptr, zkc::makeError("Configuration is nil.")};
    auto params = configuration->params();
    std::vector<std::shared_ptr<qdcloudtypeset::BibliographyRun>> bibliographyRuns;
    for (const auto &run : params->bibliographyRuns()) {
        Error error;
        auto converted = qdcloudtypeset::BibliographyRun::make(run ? run->bibliographyName() : zkc::String(), error);
        if (!converted)
            return {nullptr,
                    zkc::makeError("Failed to convert bibliography run into a cloud parcel equivalent.", error)};
        bibliographyRuns.push_back(converted);
    }
    std::vector<std::shared_ptr<qdcloudtypeset::IndexerRun>> indexerRuns;
    for (const auto &run : params->indexerRuns()) {
        if (!run)
            continue;
        Error error;
        auto converted = qdcloudtypeset::IndexerRun::make(run->logExtension(), run->infileExtension(),
                                                          run->outfileExtension(), run->stylesheet(), error);
        if (!converted)
            return {nullptr, zkc::makeError("Failed to convert indexer run into a cloud parcel equivalent.", error)};
        indexerRuns.push_back(converted);
    }
    Error error;
    auto made = qdcloudtypeset::CloudTypesetConfiguration::make(
        qdcloudtypeset::sourceFormatText(params->format()), qdcloudtypeset::typesetEngineText(params->typesetEngine()),
        qdcloudtypeset::bibliographyEngineText(params->bibliographyEngine()),
        qdcloudtypeset::indexingEngineText(params->indexingEngine()), params->shellEscape(), bibliographyRuns,
        indexerRuns, params->containsWovenR(), qdcloudtypeset::wovenRFlavourText(params->wovenRFlavour()), error);
    return {made, error};
}

std::pair<std::shared_ptr<CloudTypesetFile>, std::vector<std::shared_ptr<CloudTypesetFile>>>
CloudTypesetJob::gatherFiles() const
{
    const zkc::String root = typesetFilePath();
    const zkc::String folder = root.stringByDeletingLastPathComponent();
    std::shared_ptr<CloudTypesetFile> rootFile;
    std::map<zkc::String, std::shared_ptr<CloudTypesetFile>> subfiles;
    std::vector<zkc::String> folders;
    bool foldersRead = false;
    for (const auto &document : documents()) {
        if (!document)
            continue;
        zkc::String path = document->typesettablePath(workspace(), kTypesetWhenAsked);
        std::shared_ptr<zkc::Data> contents;
        if (document->isViewable())
            contents = document->encodedData();
        if (!contents)
            contents = zkc::readDataFromPath(path);
        if (!contents) {
            // A file the service cannot be given is left out; the service
            // reports what it then misses.
            zkc::error("CloudTypesetJob: cannot read ", path, "; it is not sent");
            continue;
        }
        zkc::String encoded = contents->base64EncodedString();
        bool inProject = isInsideFolder(path, folder);
        zkc::String sentPath = withoutLeadingSlash(inProject ? path.stringByRemovingPrefix(folder) : path);
        Error ignored;
        if (path == root) {
            rootFile = CloudTypesetFile::make(sentPath, encoded, ignored);
            continue;
        }
        if (inProject) {
            zkc::String key = path.stringByRemovingPrefix(folder);
            if (!subfiles.count(key))
                subfiles[key] = CloudTypesetFile::make(sentPath, encoded, ignored);
            continue;
        }
        if (!foldersRead) {
            folders = searchFolders();
            foldersRead = true;
        }
        for (const auto &entry : folders) {
            if (entry.isEmpty() || !isInsideFolder(path, entry))
                continue;
            zkc::String key = withoutLeadingSlash(path.stringByRemovingPrefix(entry));
            if (!subfiles.count(key))
                subfiles[key] = CloudTypesetFile::make(key, encoded, ignored);
            break;
        }
    }
    std::vector<std::shared_ptr<CloudTypesetFile>> list;
    list.reserve(subfiles.size());
    for (const auto &[key, file] : subfiles)
        list.push_back(file);
    return {rootFile, list};
}

void CloudTypesetJob::startWithCompletionHandler(CompletionHandler handler)
{
    TypesetJob::startWithCompletionHandler(handler);
    setStatus(kFailedToStart);
    auto end = [this] { callCompletionHandlerOnce(); };
    auto fail = [this, &end] {
        setStatus(kFailedToStart);
        end();
    };

    if (documents().empty())
        return end();
    auto connectivity = _connectivity ? _connectivity : zkc::sharedConnectivityProvider();
    if (connectivity && connectivity->connectivity() == zkc::kOffline) {
        setStatusMessage(LocalisationManager::shared().unableToInitiateTypesettingWithoutInternet());
        return end();
    }
    auto [configuration, configurationError] = makeConfiguration();
    if (configurationError || !configuration)
        return end();
    auto [rootFile, subfiles] = gatherFiles();
    if (!rootFile)
        return end();
    Error parcelError;
    auto parcel = qdcloudtypeset::CloudTypesetJobParcel::make(configuration, rootFile, subfiles, parcelError);
    if (!parcel)
        return end();
    setStatus(kStarted);

    auto server = _server ? _server : CloudTypesetServer::shared();
    if (zkc::String problem = server->addressProblem(); !problem.isEmpty()) {
        zkc::error("Failed to create an HTTP client for typeset server: ", problem);
        setStatusMessage(zkc::String("Unable to initiate typesetting: ") + problem + ".");
        return fail();
    }
    Error clientError;
    auto client = zkc::HTTPClient::create(cloudTypesetURL(server->baseURL), clientError);
    if (!client) {
        zkc::error("Failed to create an HTTP client for typeset server: ",
                   clientError ? clientError->message : zkc::String());
        return fail();
    }
    auto request = zkc::HTTPRequest::create(zkc::String(), zkc::HTTPRequest::kPOST, 1, zkc::HTTPRequest::kFormBody);
    if (!request) {
        zkc::error("Failed to create the typeset HTTP request.");
        return fail();
    }

    std::shared_ptr<zkc::Data> body = parcel->jsonBody();
    parcel.reset();
    double megabytes = double(body->length()) * (1.0 / 1024) * (1.0 / 1024);
    if (megabytes > server->maximumParcelSizeMB) {
        char size[64];
        std::snprintf(size, sizeof size, "%.01fMB", megabytes);
        zkc::String message = LocalisationManager::shared().fileTooLargeForCloudFormat();
        message = message.stringByReplacingOccurrencesOfString("%@", zkc::String(size));
        presentAlert(LocalisationManager::shared().typeset(), message);
        return fail();
    }

    std::weak_ptr<CloudTypesetJob> weak = std::static_pointer_cast<CloudTypesetJob>(shared_from_this());
    request->addResponseHandler([weak](zkc::HTTPRequest::Response response) {
        if (auto job = weak.lock())
            job->handleResponse(response.error, response.data);
    });
    request->addHeader("Content-Length", zkc::String((long long)body->length()));
    request->setBodyData(body);
    request->setTimeout(150.0);
    if (auto submitError = client->submitRequest(request)) {
        zkc::error("Failed to submit the typeset HTTP request: ", submitError->message);
        return fail();
    }
}

void CloudTypesetJob::handleResponse(const Error &error, const std::shared_ptr<zkc::Data> &data)
{
    if (status() == kCancelled)
        return;
    if (error) {
        zkc::error("Typeset request failed with error: ", error->message);
        zkc::String file = "Unsaved.tex";
        auto space = workspace();
        if (auto item = space ? space->rootItem() : nullptr)
            file = item->description();
        result()->log()->addIssue({MarqelTypesetIssue::make(kTypesetIssueError, error->message, 0, -1, file)});
        setStatus(kCrashed);
    } else {
        // A reply that gave no PDF is no completed typeset: the issue it
        // left says why.
        setStatus(updateResultFromJSONData(data) ? kCompleted : kCrashed);
    }
    callCompletionHandlerOnce();
}

bool CloudTypesetJob::updateResultFromJSONData(const std::shared_ptr<zkc::Data> &data)
{
    auto result = this->result();
    auto log = result->log();
    auto output = result->output();
    if (!data) {
        result->setNoResultData(true);
        return false;
    }
    result->setNoResultData(false);

    auto [text, decoded] = zkc::String::decodeData(*data, 0);
    if (!decoded) {
        logServerError(1);
        return false;
    }
    auto tree = zkc::parseJSONObjectFromString(text);
    if (!tree) {
        logServerError(2);
        zkc::error("CloudTypesetJob::updateResultFromJSONData() original body, , , ");
        zkc::error(text.length() > 4096 ? text.substringToIndex(4096) : text);
        zkc::error("\n>>>>>>");
        return false;
    }
    if (tree->type() != zkc::JSONTypeDictionary) {
        logServerError(3);
        return false;
    }
    const auto &members = static_cast<zkc::JSONDictionary &>(*tree).dictionary;
    auto member = [&](const char *key) -> std::shared_ptr<zkc::JSONObject> {
        auto found = members.find(zkc::String(key));
        return found == members.end() ? nullptr : found->second;
    };
    auto stringOf = [](const std::shared_ptr<zkc::JSONObject> &node) -> const zkc::String & {
        return static_cast<zkc::JSONString &>(*node).string;
    };

    if (auto message = member("message")) {
        if (message->type() == zkc::JSONTypeString)
            result->setMessage(stringOf(message));
        else
            zkc::error("CloudTypesetJob::constructResultFromJSONData: typeset message of wrong type");
    }

    auto statusNode = member("status");
    if (!statusNode) {
        logServerError(4);
        return false;
    }
    if (statusNode->type() != zkc::JSONTypeString) {
        logServerError(5);
        return false;
    }
    if (stringOf(statusNode) != "ok") {
        auto errorNode = member("error");
        if (!errorNode) {
            logServerError(6);
            return false;
        }
        if (errorNode->type() != zkc::JSONTypeString) {
            logServerError(7);
            return false;
        }
        log->addManagerMessage(stringOf(errorNode));
    }

    std::shared_ptr<zkc::Data> synctex;
    if (auto synctexNode = member("synctex.gz")) {
        if (synctexNode->type() != zkc::JSONTypeString) {
            logServerError(8);
        } else if (!(synctex = zkc::Data::dataFromBase64String(stringOf(synctexNode)))) {
            zkc::error("CloudTypesetJob::constructResultFromJSONData: unable to decode synctex data");
        }
    }

    bool delivered = false;
    auto pdfNode = member("pdf");
    if (!pdfNode) {
        logServerError(9);
    } else {
        if (pdfNode->type() != zkc::JSONTypeString) {
            logServerError(10);
            return false;
        }
        auto pdf = zkc::Data::dataFromBase64String(stringOf(pdfNode));
        if (!pdf) {
            logServerError(11);
            return false;
        }
        delivered = true;
        if (suppressPDFWrite()) {
            auto temporary = zkc::TemporaryFileSystemItem::create("pdf");
            if (!pdf->writeToPath(temporary->path()))
                zkc::error("Cloud typeset failed to write PDF data (2).");
            if (synctex)
                synctex->writeToPath(
                    temporary->path().stringByDeletingPathExtension().stringByAppendingPathExtension("synctex.gz"));
            output->setTemporaryItem(temporary);
        } else {
            auto item = fileSet() ? fileSet()->rootItem() : nullptr;
            auto manager = FileSystemManager::shared();
            auto fileSystem = item && manager ? manager->fileSystemForIdentifier(item->fileSystem) : nullptr;
            if (!fileSystem) {
                zkc::error("[QDCloudTypesetJob constructResultFromJSON:] File system nil for: ",
                           item ? item->description() : zkc::String("null"));
            } else {
                fileSystem->writeData(pdf, item->path, true, [](Error failure) {
                    if (failure)
                        zkc::error("Cloud typeset failed to write PDF data (1): ", failure->message);
                });
                if (synctex)
                    fileSystem->writeData(
                        synctex,
                        item->path.stringByDeletingPathExtension().stringByAppendingPathExtension("synctex.gz"), true,
                        [](Error failure) {
                            if (failure)
                                zkc::error("Cloud typeset failed to write synctex.gz data (1): ", failure->message);
                        });
            }
        }
    }
    output->setPath(typesetFilePath().stringByDeletingPathExtension().stringByAppendingPathExtension("pdf"));

    auto logNode = member("log");
    if (!logNode) {
        logServerError(12);
        return delivered;
    }
    if (logNode->type() != zkc::JSONTypeString)
        return delivered;
    auto logBytes = zkc::Data::dataFromBase64String(stringOf(logNode));
    if (!logBytes)
        return delivered;
    auto [logText, utf8] = zkc::String::decodeData(*logBytes, 0);
    const char *note = "Cloud typeset log decoded using UTF8.\n";
    bool readable = utf8;
    if (!utf8) {
        auto [latin1Text, latin1] = zkc::String::decodeData(*logBytes, 9);
        logText = latin1Text;
        readable = latin1;
        note = "Cloud typeset log decoded using ISO Latin 1.\n";
    }
    if (readable) {
        log->addManagerMessage(note);
        auto outcome = TypesetOperationOutcome::make(kToolLatex);
        outcome->appendLog(logText);
        log->addOperationOutcome(outcome);
    } else {
        log->addManagerMessage(LocalisationManager::shared().noTypesetLogAvailable());
    }
    return delivered;
}

void CloudTypesetJob::logServerError(int code)
{
    zkc::String text = cloudTypesetErrorText(code);
    zkc::error("CloudTypesetJob::logServerError: ", text);
    zkc::String message = LocalisationManager::shared().cloudTypesetInternalFailure() + ": " + text;
    result()->log()->addIssue(
        {MarqelTypesetIssue::make(kTypesetIssueError, message, -1, -1, "Marqel Internal Failure")});
}

std::shared_ptr<TypesetJob> makeTypesetJob(const std::shared_ptr<ITypesetFileSet> &fileSet,
                                           const std::shared_ptr<TypesetConfig> &config)
{
    if (config && config->params() && config->params()->location() != 0)
        return CloudTypesetJob::create(fileSet, config);
    return LocalTypesetJob::create(fileSet, config);
}

} // namespace qd
