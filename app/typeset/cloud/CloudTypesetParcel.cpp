#include "app/typeset/cloud/CloudTypesetParcel.h"

#include "core/base/Data.h"
#include "core/text/StringStorage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qdcloudtypeset {

namespace {

std::shared_ptr<zkc::JSONObject> text(const zkc::String &value)
{
    return std::make_shared<zkc::JSONString>(value);
}
std::shared_ptr<zkc::JSONObject> flag(bool value)
{
    return std::make_shared<zkc::JSONBoolean>(value);
}

template <typename T>
std::shared_ptr<zkc::JSONObject> array(const std::vector<std::shared_ptr<T>> &elements)
{
    zkc::JSONArray::Vector nodes;
    nodes.reserve(elements.size());
    for (const auto &element : elements)
        nodes.push_back(element ? element->serialise() : std::make_shared<zkc::JSONNull>());
    return std::make_shared<zkc::JSONArray>(std::move(nodes));
}

// Reads one string member into `field` and reports whether it was there.
bool readString(const std::shared_ptr<zkc::JSONObject> &json, const char *key, zkc::String &field, Error &error)
{
    field = zkc::jsonStringForKey(json, zkc::String(key), error);
    return !error;
}

bool readBool(const std::shared_ptr<zkc::JSONObject> &json, const char *key, bool &field, Error &error)
{
    field = zkc::jsonBoolForKey(json, zkc::String(key), error);
    return !error;
}

// Fills `runs` from an array of run dictionaries; the first element that
// does not read ends the reading.
template <typename T>
Error readRuns(const std::shared_ptr<zkc::JSONObject> &node, std::vector<std::shared_ptr<T>> &runs, const char *badType,
               const char *badElement)
{
    if (!node || node->type() != zkc::JSONTypeArray)
        return zkc::makeError(zkc::String(badType) + zkc::String(node ? node->type() : zkc::JSONTypeNull));
    runs.clear();
    for (const auto &element : static_cast<zkc::JSONArray &>(*node).array) {
        auto run = std::make_shared<T>();
        if (auto error = run->initWithJSONRepresentation(element))
            return zkc::makeError(zkc::String(badElement) + error->message);
        runs.push_back(run);
    }
    return nullptr;
}

// ----- the JSON writer's text, written straight into one buffer

class Buffer {
public:
    explicit Buffer(size_t capacity) : _data(std::make_shared<zkc::Data>()) { _data->_ensureAllocated(capacity); }
    void append(const char *bytes, size_t count) { _data->appendBytes(bytes, count); }
    void append(const char *text) { append(text, std::strlen(text)); }
    void push_back(char c) { _data->appendByte(static_cast<uint8_t>(c)); }
    void appendSpaces(size_t count)
    {
        for (size_t i = 0; i < count; i++)
            push_back(' ');
    }
    std::shared_ptr<zkc::Data> data() const { return _data; }

private:
    std::shared_ptr<zkc::Data> _data;
};

void appendNewline(Buffer &out, size_t level)
{
    out.push_back('\n');
    out.appendSpaces(2 * level);
}

// The quoted form the JSON writer gives a string: the same escapes, the
// rest copied as it is.
void appendQuoted(Buffer &out, const char *bytes, size_t count)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t start = 0;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(bytes + start, i - start);
        start = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(bytes + start, count - start);
    out.push_back('"');
}

void appendQuoted(Buffer &out, const zkc::String &value)
{
    auto storage = value.utf8Storage();
    appendQuoted(out, storage->bytes(), storage->byteLength());
}

void appendValue(Buffer &out, const std::shared_ptr<zkc::JSONObject> &node, size_t depth);

void appendDictionary(Buffer &out, const zkc::JSONDictionary &dictionary, size_t depth)
{
    if (dictionary.dictionary.empty()) {
        out.append("{}");
        return;
    }
    // Members in the byte order of their UTF-8 keys, as the writer orders them.
    std::vector<std::pair<std::string, const std::shared_ptr<zkc::JSONObject> *>> members;
    for (const auto &[key, member] : dictionary.dictionary)
        members.emplace_back(key.stdString(), &member);
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    out.push_back('{');
    bool first = true;
    for (const auto &[key, member] : members) {
        if (!first)
            out.push_back(',');
        first = false;
        appendNewline(out, depth + 1);
        appendQuoted(out, key.data(), key.size());
        out.append(": ");
        appendValue(out, *member, depth + 1);
    }
    appendNewline(out, depth);
    out.push_back('}');
}

void appendValue(Buffer &out, const std::shared_ptr<zkc::JSONObject> &node, size_t depth)
{
    switch (node ? node->type() : zkc::JSONTypeNull) {
    case zkc::JSONTypeString: appendQuoted(out, static_cast<zkc::JSONString &>(*node).string); return;
    case zkc::JSONTypeBoolean: out.append(static_cast<zkc::JSONBoolean &>(*node).value ? "true" : "false"); return;
    case zkc::JSONTypeDictionary: appendDictionary(out, static_cast<zkc::JSONDictionary &>(*node), depth); return;
    case zkc::JSONTypeArray: {
        const auto &elements = static_cast<zkc::JSONArray &>(*node).array;
        if (elements.empty()) {
            out.append("[]");
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto &element : elements) {
            if (!first)
                out.push_back(',');
            first = false;
            appendNewline(out, depth + 1);
            appendValue(out, element, depth + 1);
        }
        appendNewline(out, depth);
        out.push_back(']');
        return;
    }
    default:
        // The parcel's tree holds strings, Booleans, dictionaries and arrays.
        out.append("null");
        return;
    }
}

size_t textSize(const std::shared_ptr<zkc::JSONObject> &node)
{
    if (!node)
        return 4;
    switch (node->type()) {
    case zkc::JSONTypeString: return static_cast<zkc::JSONString &>(*node).string.utf8Storage()->byteLength() + 2;
    case zkc::JSONTypeDictionary: {
        size_t size = 64;
        for (const auto &[key, member] : static_cast<zkc::JSONDictionary &>(*node).dictionary)
            size += key.length() + 16 + textSize(member);
        return size;
    }
    case zkc::JSONTypeArray: {
        size_t size = 64;
        for (const auto &element : static_cast<zkc::JSONArray &>(*node).array)
            size += 16 + textSize(element);
        return size;
    }
    default: return 8;
    }
}

} // namespace

// ----- CloudTypesetFile

std::shared_ptr<CloudTypesetFile> CloudTypesetFile::make(const zkc::String &path, const zkc::String &base64Contents,
                                                         Error &error)
{
    auto file = std::make_shared<CloudTypesetFile>();
    error = file->init(path, base64Contents);
    return error ? nullptr : file;
}

Error CloudTypesetFile::init(const zkc::String &path, const zkc::String &base64Contents)
{
    this->path = path;
    this->base64Contents = base64Contents;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> CloudTypesetFile::serialise()
{
    return std::make_shared<zkc::JSONDictionary>(
        zkc::JSONDictionary::Map{{"path", text(path)}, {"base64_contents", text(base64Contents)}});
}

Error CloudTypesetFile::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    Error error;
    if (!readString(json, "path", path, error) || !readString(json, "base64_contents", base64Contents, error))
        return error;
    return nullptr;
}

// ----- BibliographyRun

std::shared_ptr<BibliographyRun> BibliographyRun::make(const zkc::String &bibliographyName, Error &error)
{
    auto run = std::make_shared<BibliographyRun>();
    error = run->init(bibliographyName);
    return error ? nullptr : run;
}

Error BibliographyRun::init(const zkc::String &bibliographyName)
{
    this->bibliographyName = bibliographyName;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> BibliographyRun::serialise()
{
    return std::make_shared<zkc::JSONDictionary>(
        zkc::JSONDictionary::Map{{"bibliography_name", text(bibliographyName)}});
}

Error BibliographyRun::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    Error error;
    readString(json, "bibliography_name", bibliographyName, error);
    return error;
}

// ----- IndexerRun

std::shared_ptr<IndexerRun> IndexerRun::make(const zkc::String &logExtension, const zkc::String &infileExtension,
                                             const zkc::String &outfileExtension, const zkc::String &stylesheet,
                                             Error &error)
{
    auto run = std::make_shared<IndexerRun>();
    error = run->init(logExtension, infileExtension, outfileExtension, stylesheet);
    return error ? nullptr : run;
}

Error IndexerRun::init(const zkc::String &logExtension, const zkc::String &infileExtension,
                       const zkc::String &outfileExtension, const zkc::String &stylesheet)
{
    this->logExtension = logExtension;
    this->infileExtension = infileExtension;
    this->outfileExtension = outfileExtension;
    this->stylesheet = stylesheet;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> IndexerRun::serialise()
{
    return std::make_shared<zkc::JSONDictionary>(zkc::JSONDictionary::Map{{"log_extension", text(logExtension)},
                                                                          {"infile_extension", text(infileExtension)},
                                                                          {"outfile_extension", text(outfileExtension)},
                                                                          {"stylesheet", text(stylesheet)}});
}

Error IndexerRun::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    Error error;
    if (!readString(json, "log_extension", logExtension, error) ||
        !readString(json, "infile_extension", infileExtension, error) ||
        !readString(json, "outfile_extension", outfileExtension, error) ||
        !readString(json, "stylesheet", stylesheet, error))
        return error;
    return nullptr;
}

// ----- CloudTypesetConfiguration

std::shared_ptr<CloudTypesetConfiguration>
CloudTypesetConfiguration::make(const zkc::String &sourceFormat, const zkc::String &typesetEngine,
                                const zkc::String &bibliographyEngine, const zkc::String &indexingEngine,
                                bool shellEscape, const std::vector<std::shared_ptr<BibliographyRun>> &bibliographyRuns,
                                const std::vector<std::shared_ptr<IndexerRun>> &indexerRuns, bool containsWovenR,
                                const zkc::String &wovenRFlavour, Error &error)
{
    auto configuration = std::make_shared<CloudTypesetConfiguration>();
    error = configuration->init(sourceFormat, typesetEngine, bibliographyEngine, indexingEngine, shellEscape,
                                bibliographyRuns, indexerRuns, containsWovenR, wovenRFlavour);
    return error ? nullptr : configuration;
}

Error CloudTypesetConfiguration::init(const zkc::String &sourceFormat, const zkc::String &typesetEngine,
                                      const zkc::String &bibliographyEngine, const zkc::String &indexingEngine,
                                      bool shellEscape,
                                      const std::vector<std::shared_ptr<BibliographyRun>> &bibliographyRuns,
                                      const std::vector<std::shared_ptr<IndexerRun>> &indexerRuns, bool containsWovenR,
                                      const zkc::String &wovenRFlavour)
{
    this->sourceFormat = sourceFormat;
    this->typesetEngine = typesetEngine;
    this->bibliographyEngine = bibliographyEngine;
    this->indexingEngine = indexingEngine;
    this->shellEscape = shellEscape;
    this->bibliographyRuns = bibliographyRuns;
    this->indexerRuns = indexerRuns;
    this->containsWovenR = containsWovenR;
    this->wovenRFlavour = wovenRFlavour;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> CloudTypesetConfiguration::serialise()
{
    return std::make_shared<zkc::JSONDictionary>(zkc::JSONDictionary::Map{
        {"source_format", text(sourceFormat)},
        {"typeset_engine", text(typesetEngine)},
        {"bibliography_engine", text(bibliographyEngine)},
        {"indexing_engine", text(indexingEngine)},
        {"woven_r_flavour", text(wovenRFlavour)},
        {"shell_escape", flag(shellEscape)},
        {"contains_woven_r", flag(containsWovenR)},
        {"bibliography_runs", array(bibliographyRuns)},
        {"indexer_runs", array(indexerRuns)},
    });
}

Error CloudTypesetConfiguration::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    Error error;
    if (!readString(json, "source_format", sourceFormat, error) ||
        !readString(json, "typeset_engine", typesetEngine, error) ||
        !readString(json, "bibliography_engine", bibliographyEngine, error) ||
        !readString(json, "indexing_engine", indexingEngine, error) ||
        !readBool(json, "shell_escape", shellEscape, error))
        return error;
    auto bibliographyNode = zkc::jsonObjectForKey(json, "bibliography_runs", error);
    if (error)
        return error;
    auto indexerNode = zkc::jsonObjectForKey(json, "indexer_runs", error);
    if (error)
        return error;
    if (!readBool(json, "contains_woven_r", containsWovenR, error) ||
        !readString(json, "woven_r_flavour", wovenRFlavour, error))
        return error;
    if (auto failure = readRuns(bibliographyNode, bibliographyRuns, "Bib runs data is of bad type: ",
                                "Failed to retrieve a valid bib run object from its data: "))
        return failure;
    return readRuns(indexerNode, indexerRuns, "Indexer runs data is of bad type: ",
                    "Failed to retrieve a valid indexer run object from its data: ");
}

// ----- CloudTypesetJobParcel

std::shared_ptr<CloudTypesetJobParcel>
CloudTypesetJobParcel::make(const std::shared_ptr<CloudTypesetConfiguration> &config,
                            const std::shared_ptr<CloudTypesetFile> &rootFile,
                            const std::vector<std::shared_ptr<CloudTypesetFile>> &subfiles, Error &error)
{
    auto parcel = std::make_shared<CloudTypesetJobParcel>();
    error = parcel->init(config, rootFile, subfiles);
    return error ? nullptr : parcel;
}

Error CloudTypesetJobParcel::init(const std::shared_ptr<CloudTypesetConfiguration> &config,
                                  const std::shared_ptr<CloudTypesetFile> &rootFile,
                                  const std::vector<std::shared_ptr<CloudTypesetFile>> &subfiles)
{
    if (!rootFile)
        return zkc::makeError("Root file may not be nil.");
    this->config = config;
    this->rootFile = rootFile;
    this->subfiles = subfiles;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> CloudTypesetJobParcel::serialise()
{
    return std::make_shared<zkc::JSONDictionary>(zkc::JSONDictionary::Map{
        {"config", config ? config->serialise() : std::make_shared<zkc::JSONNull>()},
        {"root_file", rootFile ? rootFile->serialise() : std::make_shared<zkc::JSONNull>()},
        {"subfiles", array(subfiles)},
    });
}

Error CloudTypesetJobParcel::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    if (!json || json->type() != zkc::JSONTypeDictionary)
        return zkc::makeError("Failed to parse object as a dictionary.");
    Error error;
    auto configNode = zkc::jsonObjectForKey(json, "config", error);
    if (error)
        return error;
    config = std::make_shared<CloudTypesetConfiguration>();
    if (auto failure = config->initWithJSONRepresentation(configNode))
        return zkc::makeError(zkc::String("Failed to read the config from project json: ") + failure->message);
    auto rootNode = zkc::jsonObjectForKey(json, "root_file", error);
    if (error)
        return error;
    rootFile = std::make_shared<CloudTypesetFile>();
    if (auto failure = rootFile->initWithJSONRepresentation(rootNode))
        return zkc::makeError(zkc::String("Failed to read the root file from project json: ") + failure->message);
    auto subfilesNode = zkc::jsonObjectForKey(json, "subfiles", error);
    if (error)
        return error;
    if (!subfilesNode || subfilesNode->type() != zkc::JSONTypeArray)
        return zkc::makeError(zkc::String("Subfiles data is of bad type: ") +
                              zkc::String(subfilesNode ? subfilesNode->type() : zkc::JSONTypeNull));
    subfiles.clear();
    for (const auto &element : static_cast<zkc::JSONArray &>(*subfilesNode).array) {
        auto file = std::make_shared<CloudTypesetFile>();
        if (auto failure = file->initWithJSONRepresentation(element))
            return zkc::makeError(zkc::String("Failed to retrieve a valid subfile object from its data: ") +
                                  failure->message);
        subfiles.push_back(file);
    }
    return nullptr;
}

std::shared_ptr<zkc::Data> CloudTypesetJobParcel::jsonBody()
{
    auto tree = serialise();
    Buffer out(textSize(tree));
    appendValue(out, tree, 0);
    return out.data();
}

// ----- the service's texts

zkc::String sourceFormatText(int64_t format)
{
    switch (format) {
    case 2: return "plaintex";
    case 3: return "context";
    default: return "latex";
    }
}

zkc::String typesetEngineText(int64_t engine)
{
    switch (engine) {
    case 3: return "dvipdfm";
    case 4: return "xetex";
    case 5: return "dvipspdf";
    case 6: return "ptex";
    case 7: return "lualatex";
    default: return "pdftex";
    }
}

zkc::String bibliographyEngineText(int64_t engine)
{
    switch (engine) {
    case 3: return "biber";
    case 4: return "bibtex8";
    default: return "bibtex";
    }
}

zkc::String indexingEngineText(int64_t engine)
{
    return engine == 3 ? "xindy" : "makeindex";
}

zkc::String wovenRFlavourText(int64_t flavour)
{
    return flavour == 1 ? "sweave" : "knitr";
}

} // namespace qdcloudtypeset
