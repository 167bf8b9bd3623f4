#include "app/workspace/TypesetParams.h"

#include "app/core/Settings.h"
#include "core/observe/SafeShared.h"

#include <algorithm>

namespace qd {

namespace {

template <typename T>
bool contains(const std::vector<T> &list, const T &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <typename Run>
bool sameObjects(const std::vector<std::shared_ptr<Run>> &a, const std::vector<std::shared_ptr<Run>> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

const char *const kReaderPrefix = "TypesetParams::autogenInitWithJSONRepresentation: ";

} // namespace

void TypesetParams::init()
{
    _observable = zkc::makeSafeShared<zkc::BaseObservable<>>();
    _suspensionCount = 0;
    _bibliographyEngine = 0;
    _indexingEngine = 0;
    _format = 0;
    _typesetEngine = 0;
    _indexOrdering = Settings::shared().indexOrdering();
    _indexerRuns.clear();
    _bibliographyRuns.clear();
    _containsWovenR = false;
    _wovenRFlavour = 0;
    _hiddenDirectory = Settings::shared().hideIntermediateTypesetFiles();
    _shellEscape = false;
    _buildScript = zkc::String();
    _xindyLanguage = zkc::String();
    _xindyCodepage = zkc::String();
}

void TypesetParams::setFormat(TypesetFormat value)
{
    change(_format, value);
}
void TypesetParams::setTypesetEngine(TypesetEngine value)
{
    change(_typesetEngine, value);
}
void TypesetParams::setHiddenDirectory(bool value)
{
    change(_hiddenDirectory, value);
}
void TypesetParams::setShellEscape(bool value)
{
    change(_shellEscape, value);
}
void TypesetParams::setContainsWovenR(bool value)
{
    change(_containsWovenR, value);
}
void TypesetParams::setBibliographyEngine(BibliographyEngine value)
{
    change(_bibliographyEngine, value);
}
void TypesetParams::setIndexingEngine(IndexingEngine value)
{
    change(_indexingEngine, value);
}
void TypesetParams::setBuildScript(const zkc::String &value)
{
    change(_buildScript, value);
}
void TypesetParams::setLocation(TypesetLocation value)
{
    change(_location, value);
}
void TypesetParams::setBehaviour(TypesetBehaviour value)
{
    change(_behaviour, value);
}
void TypesetParams::setWovenRFlavour(WovenRFlavour value)
{
    change(_wovenRFlavour, value);
}
void TypesetParams::setIndexOrdering(IndexOrdering value)
{
    change(_indexOrdering, value);
}

void TypesetParams::setBibliographyRuns(const std::vector<std::shared_ptr<BibliographyRun>> &runs)
{
    if (sameObjects(_bibliographyRuns, runs)) {
        return;
    }
    if (&_bibliographyRuns != &runs) {
        _bibliographyRuns = runs;
    }
    validateAndNotify();
}

void TypesetParams::setIndexerRuns(const std::vector<std::shared_ptr<IndexerRun>> &runs)
{
    if (sameObjects(_indexerRuns, runs)) {
        return;
    }
    if (&_indexerRuns != &runs) {
        _indexerRuns = runs;
    }
    validateAndNotify();
}

void TypesetParams::addIndexerRun(const std::shared_ptr<IndexerRun> &run)
{
    for (const auto &stored : _indexerRuns) {
        if (*stored == *run) {
            return;
        }
    }
    _indexerRuns.push_back(run);
    validateAndNotify();
}

void TypesetParams::removeIndexerRun(const std::shared_ptr<IndexerRun> &run)
{
    for (auto it = _indexerRuns.begin(); it != _indexerRuns.end(); ++it) {
        if (**it == *run) {
            _indexerRuns.erase(it);
            validateAndNotify();
            return;
        }
    }
}

bool TypesetParams::hasSubIndices() const
{
    for (const auto &run : _indexerRuns) {
        if (!run->subIndexIdentifier().isEmpty()) {
            return true;
        }
    }
    return false;
}

void TypesetParams::performWithNotificationsSuspended(const std::function<void()> &block)
{
    ++_suspensionCount;
    block();
    --_suspensionCount;
    validateAndNotify();
}

void TypesetParams::validateAndNotify()
{
    if (_suspensionCount > 0) {
        return;
    }
    if (_behaviour == kTypesetLive) {
        if (_typesetEngine != 1 && _typesetEngine != 8) {
            _typesetEngine = 1;
        }
        _containsWovenR = false;
        if (_format == 3) {
            _format = 0;
        }
        _location = 0;
        _bibliographyEngine = 1;
        _indexingEngine = 1;
        _buildScript = zkc::String();
        _hiddenDirectory = false;
        _shellEscape = false;
    } else {
        if (!contains(allowedTypesetFormats(_location, _behaviour), _format)) {
            _format = 0;
        }
        if (!contains(allowedTypesetEngines(_location, _format, _behaviour), _typesetEngine)) {
            _typesetEngine = 0;
        }
        if (!contains(allowedIndexingEngines(_behaviour), _indexingEngine)) {
            _indexingEngine = 0;
        }
    }
    if (_observable) {
        _observable->notifyObservers();
    }
}

zkc::String TypesetParams::buildScriptDisplayName() const
{
    if (_buildScript.isEmpty()) {
        return zkc::String();
    }
    if (_buildScript == localBuildScriptReservedName()) {
        return "Local Build Script";
    }
    return _buildScript;
}

std::shared_ptr<zkc::JSONObject> TypesetParams::jsonRepresentation()
{
    auto tree = std::dynamic_pointer_cast<zkc::JSONDictionary>(autogenJSONRepresentation());
    return std::make_shared<zkc::JSONDictionary>(tree->dictionary);
}

std::shared_ptr<zkc::JSONObject> TypesetParams::autogenJSONRepresentation()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    auto &d = dictionary->dictionary;
    d["format"] = std::make_shared<zkc::JSONNumber>(_format);
    d["typeset_engine"] = std::make_shared<zkc::JSONNumber>(_typesetEngine);
    d["hidden_directory"] = std::make_shared<zkc::JSONBoolean>(_hiddenDirectory);
    d["shell_escape"] = std::make_shared<zkc::JSONBoolean>(_shellEscape);
    d["contains_woven_r"] = std::make_shared<zkc::JSONBoolean>(_containsWovenR);
    d["bibliography_engine"] = std::make_shared<zkc::JSONNumber>(_bibliographyEngine);
    auto bibliographies = std::make_shared<zkc::JSONArray>();
    for (const auto &run : _bibliographyRuns) {
        bibliographies->array.push_back(run->serialise());
    }
    d["bibliography_runs"] = bibliographies;
    d["indexing_engine"] = std::make_shared<zkc::JSONNumber>(_indexingEngine);
    auto indexers = std::make_shared<zkc::JSONArray>();
    for (const auto &run : _indexerRuns) {
        indexers->array.push_back(run->serialise());
    }
    d["indexer_runs"] = indexers;
    d["build_script"] = std::make_shared<zkc::JSONString>(_buildScript);
    d["xindy_language"] = std::make_shared<zkc::JSONString>(_xindyLanguage);
    d["xindy_codepage"] = std::make_shared<zkc::JSONString>(_xindyCodepage);
    d["location"] = std::make_shared<zkc::JSONNumber>(_location);
    d["behaviour"] = std::make_shared<zkc::JSONNumber>(_behaviour);
    d["woven_r_flavour"] = std::make_shared<zkc::JSONNumber>(_wovenRFlavour);
    d["index_ordering"] = std::make_shared<zkc::JSONNumber>(_indexOrdering);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> TypesetParams::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    init();
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError("Cannot init typeset params off non-dic JSON object.");
    }
    auto it = dictionary->dictionary.find("build_script");
    if (it != dictionary->dictionary.end() && it->second && it->second->type() == zkc::JSONTypeNull) {
        auto patched = std::make_shared<zkc::JSONDictionary>(dictionary->dictionary);
        patched->dictionary["build_script"] = std::make_shared<zkc::JSONString>(zkc::String());
        return autogenInitWithJSONRepresentation(patched);
    }
    return autogenInitWithJSONRepresentation(json);
}

std::shared_ptr<zkc::BaseError<>>
TypesetParams::autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError(zkc::String(kReaderPrefix) + "required dictionary");
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto failed = [&](const char *field) {
        return zkc::makeError(zkc::String(kReaderPrefix) + "failed to deserialise " + field, error);
    };
#define QD_READ_INTEGER(key, field, name, sanitiser)                                                                   \
    field = sanitiser(zkc::jsonIntegerForKey(json, key, error));                                                       \
    if (error)                                                                                                         \
        return failed(name);
#define QD_READ_BOOL(key, field, name)                                                                                 \
    field = zkc::jsonBoolForKey(json, key, error);                                                                     \
    if (error)                                                                                                         \
        return failed(name);
#define QD_READ_STRING(key, field, name)                                                                               \
    field = zkc::jsonStringForKey(json, key, error);                                                                   \
    if (error)                                                                                                         \
        return failed(name);

    QD_READ_INTEGER("format", _format, "format", sanitiseTypesetFormat)
    QD_READ_INTEGER("typeset_engine", _typesetEngine, "typesetEngine", sanitiseTypesetEngine)
    QD_READ_BOOL("hidden_directory", _hiddenDirectory, "hiddenDirectory")
    QD_READ_BOOL("shell_escape", _shellEscape, "shellEscape")
    QD_READ_BOOL("contains_woven_r", _containsWovenR, "containsWovenR")
    QD_READ_INTEGER("bibliography_engine", _bibliographyEngine, "bibliographyEngine", sanitiseBibliographyEngine)

    auto readArray = [&](const char *key, const char *name, auto makeRun,
                         auto &target) -> std::shared_ptr<zkc::BaseError<>> {
        auto found = dictionary->dictionary.find(key);
        if (found == dictionary->dictionary.end()) {
            return zkc::makeError(zkc::String(kReaderPrefix) + "did not find field when deserialising " + name);
        }
        auto array = std::dynamic_pointer_cast<zkc::JSONArray>(found->second);
        if (!array) {
            return zkc::makeError(zkc::String(kReaderPrefix) + "did not find array for " + name);
        }
        target.clear();
        for (const auto &element : array->array) {
            auto run = makeRun();
            if (auto runError = run->initWithJSONRepresentation(element)) {
                return zkc::makeError(zkc::String(kReaderPrefix) + "failed to deserialise array instance " + name,
                                      runError);
            }
            target.push_back(run);
        }
        return nullptr;
    };
    if (auto e = readArray(
            "bibliography_runs", "bibliographyRuns", [] { return std::make_shared<BibliographyRun>(); },
            _bibliographyRuns)) {
        return e;
    }
    QD_READ_INTEGER("indexing_engine", _indexingEngine, "indexingEngine", sanitiseIndexingEngine)
    if (auto e = readArray(
            "indexer_runs", "indexerRuns", [] { return std::make_shared<IndexerRun>(); }, _indexerRuns)) {
        return e;
    }
    QD_READ_STRING("build_script", _buildScript, "buildScript")
    QD_READ_STRING("xindy_language", _xindyLanguage, "xindyLanguage")
    QD_READ_STRING("xindy_codepage", _xindyCodepage, "xindyCodepage")
    QD_READ_INTEGER("location", _location, "location", isTypesetLocationOne)
    QD_READ_INTEGER("behaviour", _behaviour, "behaviour", sanitiseTypesetBehaviour)
    QD_READ_INTEGER("woven_r_flavour", _wovenRFlavour, "wovenRFlavour", sanitiseWovenRFlavour)
    QD_READ_INTEGER("index_ordering", _indexOrdering, "indexOrdering", sanitiseIndexOrdering)
#undef QD_READ_INTEGER
#undef QD_READ_BOOL
#undef QD_READ_STRING
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> TypesetParams::initWithTypesetParams(const std::shared_ptr<TypesetParams> &source)
{
    if (!source) {
        return zkc::makeError("Cannot replicate nil typeset params.");
    }
    auto json = source->jsonRepresentation();
    if (!json) {
        return zkc::makeError("Failed to create JSON representation from non-nil typeset params.");
    }
    if (auto error = initWithJSONRepresentation(json)) {
        return zkc::makeError(zkc::String("Failed to init typeset setting from given typeset params: ") +
                              error->message);
    }
    return nullptr;
}

void TypesetSettings::init()
{
    _observable = zkc::makeSafeShared<zkc::BaseObservable<>>();
    _suspensionCount = 0;
    _autosenseRequirementsOn = true;
    _params = std::make_shared<TypesetParams>();
    _params->init();
    catchParamsNotifications();
}

void TypesetSettings::setAutosenseRequirementsOn(bool on)
{
    if (_autosenseRequirementsOn != on) {
        _autosenseRequirementsOn = on;
        validateAndNotify();
    }
}

void TypesetSettings::performWithNotificationsSuspended(const std::function<void()> &block)
{
    ++_suspensionCount;
    block();
    --_suspensionCount;
    validateAndNotify();
}

void TypesetSettings::validateAndNotify()
{
    if (_suspensionCount > 0) {
        return;
    }
    auto &p = *_params;
    if (p.behaviour() == kTypesetLive) {
        if (p.typesetEngine() != 1 && p.typesetEngine() != 8) {
            p.setTypesetEngine(1);
        }
        p.setContainsWovenR(false);
        if (p.format() == 3) {
            p.setFormat(0);
        }
        p.setLocation(0);
        p.setBibliographyEngine(1);
        p.setIndexingEngine(1);
        p.setBuildScript(zkc::String());
        p.setHiddenDirectory(false);
        p.setShellEscape(false);
    } else {
        if (!contains(allowedTypesetFormats(p.location(), p.behaviour()), p.format())) {
            p.setFormat(0);
        }
        if (!contains(allowedTypesetEngines(p.location(), p.format(), p.behaviour()), p.typesetEngine())) {
            p.setTypesetEngine(0);
        }
        if (!contains(allowedIndexingEngines(p.behaviour()), p.indexingEngine())) {
            p.setIndexingEngine(0);
        }
    }
    _observable->notifyObservers();
}

void TypesetSettings::catchParamsNotifications()
{
    std::weak_ptr<TypesetSettings> weak = shared_from_this();
    _paramsObservation = _params->observable()->addObserverBlock([weak] {
        if (auto settings = weak.lock()) {
            settings->validateAndNotify();
        }
    });
}

std::shared_ptr<zkc::JSONObject> TypesetSettings::jsonRepresentation()
{
    auto tree = std::dynamic_pointer_cast<zkc::JSONDictionary>(autogenJSONRepresentation());
    return std::make_shared<zkc::JSONDictionary>(tree->dictionary);
}

std::shared_ptr<zkc::JSONObject> TypesetSettings::autogenJSONRepresentation()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["autosense_requirements_on"] = std::make_shared<zkc::JSONBoolean>(_autosenseRequirementsOn);
    dictionary->dictionary["params"] = _params->jsonRepresentation();
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>>
TypesetSettings::autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError("TypesetSettings::autogenInitWithJSONRepresentation: required dictionary");
    }
    std::shared_ptr<zkc::BaseError<>> error;
    _autosenseRequirementsOn = zkc::jsonBoolForKey(json, "autosense_requirements_on", error);
    if (error) {
        return zkc::makeError("TypesetSettings::autogenInitWithJSONRepresentation: failed to deserialise "
                              "autosenseRequirementsOn",
                              error);
    }
    auto found = dictionary->dictionary.find("params");
    if (found == dictionary->dictionary.end()) {
        return zkc::makeError(
            "TypesetSettings::autogenInitWithJSONRepresentation: did not find field when deserialising params");
    }
    _params = std::make_shared<TypesetParams>();
    if (auto paramsError = _params->initWithJSONRepresentation(found->second)) {
        return zkc::makeError("TypesetSettings::autogenInitWithJSONRepresentation: failed to deserialise params",
                              paramsError);
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> TypesetSettings::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    init();
    auto error = autogenInitWithJSONRepresentation(json);
    if (!error) {
        catchParamsNotifications();
        return nullptr;
    }
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError("TypesetSettings::initWithJSONRepresentation: required dictionary");
    }
    if (dictionary->dictionary.count("params") != 0) {
        return error;
    }
    // The older saved form: the parameters' keys at the top level, with the
    // behaviour under "typeset_behaviour".
    _params = std::make_shared<TypesetParams>();
    if (_params->initWithJSONRepresentation(json)) {
        return zkc::makeError("TypesetSettings::initWithJSONRepresentation: failed to deserialise as old style "
                              "dictionary");
    }
    std::shared_ptr<zkc::BaseError<>> behaviourError;
    int64_t behaviour = zkc::jsonIntegerForKey(json, "typeset_behaviour", behaviourError);
    if (behaviourError) {
        return behaviourError;
    }
    _params->setBehaviour(behaviour == kTypesetLive            ? kTypesetLive
                          : behaviour == kTypesetAutomatically ? kTypesetAutomatically
                                                               : kTypesetWhenAsked);
    catchParamsNotifications();
    return nullptr;
}

} // namespace qd
