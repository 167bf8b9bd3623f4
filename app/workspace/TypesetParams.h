#pragma once

#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetChoices.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qd {

// The typesetting choices of one project. Every setter that changes a value
// re-checks the whole set (live typesetting forces the built-in engine's
// settings; values a location or behaviour does not allow fall back to 0) and
// then notifies the observers.
class TypesetParams : public zkc::JSONSerialisable {
public:
    void init();

    TypesetFormat format() const { return _format; }
    void setFormat(TypesetFormat value);
    TypesetEngine typesetEngine() const { return _typesetEngine; }
    void setTypesetEngine(TypesetEngine value);
    bool hiddenDirectory() const { return _hiddenDirectory; }
    void setHiddenDirectory(bool value);
    bool shellEscape() const { return _shellEscape; }
    void setShellEscape(bool value);
    bool containsWovenR() const { return _containsWovenR; }
    void setContainsWovenR(bool value);
    BibliographyEngine bibliographyEngine() const { return _bibliographyEngine; }
    void setBibliographyEngine(BibliographyEngine value);
    std::vector<std::shared_ptr<BibliographyRun>> bibliographyRuns() const { return _bibliographyRuns; }
    void setBibliographyRuns(const std::vector<std::shared_ptr<BibliographyRun>> &runs);
    IndexingEngine indexingEngine() const { return _indexingEngine; }
    void setIndexingEngine(IndexingEngine value);
    std::vector<std::shared_ptr<IndexerRun>> indexerRuns() const { return _indexerRuns; }
    void setIndexerRuns(const std::vector<std::shared_ptr<IndexerRun>> &runs);
    zkc::String buildScript() const { return _buildScript; }
    void setBuildScript(const zkc::String &value);
    zkc::String xindyLanguage() const { return _xindyLanguage; }
    zkc::String xindyCodepage() const { return _xindyCodepage; }
    TypesetLocation location() const { return _location; }
    void setLocation(TypesetLocation value);
    TypesetBehaviour behaviour() const { return _behaviour; }
    void setBehaviour(TypesetBehaviour value);
    WovenRFlavour wovenRFlavour() const { return _wovenRFlavour; }
    void setWovenRFlavour(WovenRFlavour value);
    IndexOrdering indexOrdering() const { return _indexOrdering; }
    void setIndexOrdering(IndexOrdering value);

    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    void addIndexerRun(const std::shared_ptr<IndexerRun> &run);
    void removeIndexerRun(const std::shared_ptr<IndexerRun> &run);
    bool hasBibliographyRuns() const { return !_bibliographyRuns.empty(); }
    bool hasSubIndices() const;
    void performWithNotificationsSuspended(const std::function<void()> &block);
    void validateAndNotify();

    static zkc::String localBuildScriptReservedName() { return "QDLocalBuildScriptReservedName.doc"; }
    static bool isBuiltInEngine(TypesetEngine engine) { return qd::isBuiltInEngine(engine); }
    zkc::String buildScriptDisplayName() const;

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }
    std::shared_ptr<zkc::JSONObject> jsonRepresentation();
    std::shared_ptr<zkc::JSONObject> autogenJSONRepresentation();
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json);
    // Makes this object a copy of `source` through its JSON form.
    std::shared_ptr<zkc::BaseError<>> initWithTypesetParams(const std::shared_ptr<TypesetParams> &source);
    std::shared_ptr<zkc::BaseError<>> initWithParams(const std::shared_ptr<TypesetParams> &source)
    {
        return initWithTypesetParams(source);
    }

private:
    template <typename T>
    void change(T &field, const T &value)
    {
        if (field != value) {
            field = value;
            validateAndNotify();
        }
    }

    TypesetFormat _format = 0;
    TypesetEngine _typesetEngine = 0;
    bool _hiddenDirectory = false;
    bool _shellEscape = false;
    bool _containsWovenR = false;
    BibliographyEngine _bibliographyEngine = 0;
    std::vector<std::shared_ptr<BibliographyRun>> _bibliographyRuns;
    IndexingEngine _indexingEngine = 0;
    std::vector<std::shared_ptr<IndexerRun>> _indexerRuns;
    zkc::String _buildScript;
    zkc::String _xindyLanguage;
    zkc::String _xindyCodepage;
    TypesetLocation _location = 0;
    TypesetBehaviour _behaviour = kTypesetWhenAsked;
    WovenRFlavour _wovenRFlavour = 0;
    IndexOrdering _indexOrdering = 0;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    int64_t _suspensionCount = 0;
};

// A project's saved typesetting state: its parameters and whether the
// requirements sensed from its sources are applied. Relays every change of
// its parameters to its own observers.
class TypesetSettings : public std::enable_shared_from_this<TypesetSettings>, public zkc::JSONSerialisable {
public:
    void init();

    std::shared_ptr<TypesetParams> params() const { return _params; }
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    bool autosenseRequirementsOn() const { return _autosenseRequirementsOn; }
    void setAutosenseRequirementsOn(bool on);
    void performWithNotificationsSuspended(const std::function<void()> &block);
    void validateAndNotify();
    void catchParamsNotifications();

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }
    std::shared_ptr<zkc::JSONObject> jsonRepresentation();
    // {"autosense_requirements_on": Boolean, "params": the parameters}.
    std::shared_ptr<zkc::JSONObject> autogenJSONRepresentation();
    // Reads {"autosense_requirements_on", "params"}, or the older form: one
    // dictionary of the parameters' keys with "typeset_behaviour" (and
    // perhaps "autosense_requirements_on", else the flag ends off).
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    // Reads the two keys of the current form; neither checks nor notifies.
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json);

private:
    bool _autosenseRequirementsOn = true;
    std::shared_ptr<TypesetParams> _params;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    int64_t _suspensionCount = 0;
    std::shared_ptr<zkc::Deferred> _paramsObservation;
};

} // namespace qd
