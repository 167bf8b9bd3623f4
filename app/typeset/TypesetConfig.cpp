#include "app/typeset/TypesetConfig.h"

#include "app/core/Settings.h"
#include "app/parser/FileKinds.h"
#include "app/parser/ParseResults.h"
#include "app/resources/LocalisationManager.h"
#include "app/typeset/ProcessorRuns.h"
#include "app/typeset/TypesetChoices.h"
#include "app/typeset/Typesetter.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Log.h"
#include "core/observe/SafeShared.h"

#include <algorithm>

namespace qd {

namespace {

// The typesetter in use says whether shell escape needs the user's leave:
// the one of a TeX distribution does, the built-in tools' does not.
bool typesetterNeedsShellEscapePermission()
{
    auto typesetter = Typesetter::shared();
    return !typesetter || typesetter->shellEscapeNeedsPermission();
}

void removeAll(std::vector<int64_t> &candidates, std::initializer_list<int64_t> values)
{
    for (int64_t v : values) {
        candidates.erase(std::remove(candidates.begin(), candidates.end(), v), candidates.end());
    }
}

bool sharesElement(const std::set<zkc::String> &a, const std::set<zkc::String> &b)
{
    for (const auto &x : a) {
        if (b.count(x)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::pair<std::shared_ptr<TypesetConfig>, std::shared_ptr<zkc::BaseError<>>>
TypesetConfig::create(const std::shared_ptr<TypesetParams> &params, bool autosensed, bool skipWhenUnchanged)
{
    auto config = std::make_shared<TypesetConfig>();
    auto copy = std::make_shared<TypesetParams>();
    copy->init();
    if (auto error = copy->initWithParams(params)) {
        return {nullptr, error};
    }
    config->_params = copy;
    config->_autosensed = autosensed;
    config->_skipWhenUnchanged = skipWhenUnchanged;
    return {config, nullptr};
}

TypesetConfig::TypesetConfig()
    : _observable(zkc::makeSafeShared<zkc::BaseObservable<>>()), _params(std::make_shared<TypesetParams>())
{
    _params->init();
}

TypesetConfig::Summary TypesetConfig::summary() const
{
    Summary summary;
    auto add = [&](const zkc::String &text) { summary.items.push_back({text}); };
    const TypesetParams &p = *_params;
    if (p.containsWovenR()) {
        add(zkc::String::format(localised("preprocessWovenRWithGivenTool", "Preprocess woven R code with %@"),
                                wovenRFlavourDisplayName(p.wovenRFlavour())));
    }
    if (p.buildScript() == TypesetParams::localBuildScriptReservedName()) {
        add(localised("typesetViaLocalQdbuild", "Typeset with local .qdbuild script"));
        return summary;
    }
    if (!p.buildScript().isEmpty()) {
        add(zkc::String::format(localised("typesetWith", "Typeset with %@"), p.buildScript() + ".qdbuild"));
        return summary;
    }
    zkc::String chain = typesetEngineChainDisplayName(p.format(), p.typesetEngine());
    if (p.location() == 1) {
        add(zkc::String::format(localised("typesetInCloudWithTool", "Typeset in the cloud with %@"), chain));
    } else {
        add(zkc::String::format(localised("typesetLocallyWithTool", "Typeset locally with %@"), chain));
    }
    // The built-in BibTeX and makeindex run beside the built-in engine only;
    // for the distribution's engines and in the cloud bibtex and makeindex
    // stand in for them. Beside the built-in engine, whose .aux and .idx
    // only the built-in tools read, those run for BibTeX, BibTeX8 and
    // makeindex, chosen or sensed. The summary names what runs.
    const bool builtInRoad = isBuiltInEngine(p.typesetEngine()) && p.format() != 3 && p.location() == 0;
    BibliographyEngine bibliographyTool = p.bibliographyEngine();
    IndexingEngine indexingTool = p.indexingEngine();
    if (builtInRoad) {
        bibliographyTool =
            bibliographyTool == 0 || bibliographyTool == 2 || bibliographyTool == 4 ? 1 : bibliographyTool;
        indexingTool = indexingTool == 0 || indexingTool == 2 ? 1 : indexingTool;
    } else {
        bibliographyTool = bibliographyTool == 1 ? 2 : bibliographyTool;
        indexingTool = indexingTool == 1 ? 2 : indexingTool;
    }
    auto bibliographies = p.bibliographyRuns();
    if (!bibliographies.empty()) {
        add(zkc::String::format(localised("compileBibliographiesWith", "Compile bibliographies with %@"),
                                bibliographyEngineDisplayName(bibliographyTool)));
    }
    for (const auto &run : bibliographies) {
        if (!run->bibliographyName().isEmpty()) {
            add(zkc::String::format("Multibib %@: %@", localised("bibliography", "Bibliography"),
                                    run->bibliographyName()));
        }
    }
    auto indexers = p.indexerRuns();
    if (!indexers.empty()) {
        zkc::String ordering =
            p.indexOrdering() == 2 ? localised("letterAlphabet", "Letter") : localised("word", "Word");
        add(zkc::String::format("%@ (%@: %@)\n", localised("indices", "Indices"), localised("ordering", "Ordering"),
                                ordering));
    }
    for (const auto &run : indexers) {
        zkc::String line =
            zkc::String::format("  %@ %@ (%@ \u2192 %@)", run->label(), indexingEngineDisplayName(indexingTool),
                                run->infileExtension(), run->outfileExtension());
        if (run->usesLocalStylesheet()) {
            line.append(" [.ist]");
        } else if (!run->stylesheet().isEmpty()) {
            line.append(zkc::String::format(" [%@]", run->stylesheet()));
        }
        add(line);
    }
    if (p.shellEscape()) {
        add(localised("shellEscapeSummary", "Allow external tools (--shell-escape)"));
    }
    if (p.hiddenDirectory()) {
        add(localised("hideIntermediateFilesSummary", "Store intermediate files in .marqeltmp"));
    }
    if (p.hasSubIndices()) {
        add("Uses splitindex.");
    }
    return summary;
}

PolicyState shellEscapePolicyState()
{
    if (!typesetterNeedsShellEscapePermission()) {
        return kPolicyAllowed;
    }
    return UserPermissionManager::shared().policyState(kShellEscapeAutoSensePolicy);
}

PolicyState localBuildScriptPolicyState()
{
    return UserPermissionManager::shared().policyState(kLocalBuildScriptAutoSensePolicy);
}

TypesetConfigAutosensor::TypesetConfigAutosensor()
{
    _dviImageExtensions = {"eps"};
    for (const auto &extension : imageFileExtensions()) {
        if (!_dviImageExtensions.count(extension)) {
            _pdfImageExtensions.insert(extension);
        }
    }
    _externalToolsAvailable = true;
}

void TypesetConfigAutosensor::setTypesetSettings(const std::shared_ptr<TypesetSettings> &settings)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _typesetSettings = settings;
    _cachedConfig.reset();
}

void TypesetConfigAutosensor::setScopeTraits(const std::shared_ptr<ScopeTraits> &traits)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _scopeTraits = traits;
    _cachedConfig.reset();
}

void TypesetConfigAutosensor::setProjectFileExtensions(const std::set<zkc::String> &extensions)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _projectFileExtensions = extensions;
    _cachedConfig.reset();
}

void TypesetConfigAutosensor::setLocalBuildScriptExists(bool exists)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _localBuildScriptExists = exists;
    _cachedConfig.reset();
}

void TypesetConfigAutosensor::setExternalToolsAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _externalToolsAvailable = available;
    _cachedConfig.reset();
}

void TypesetConfigAutosensor::setShellEscapePromptHandler(std::function<void()> handler)
{
    _shellEscapePromptHandler = std::move(handler);
}

void TypesetConfigAutosensor::setProjectShellEscapePolicy(PolicyState state)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_projectShellEscapePolicy != state) {
        _projectShellEscapePolicy = state;
        _cachedConfig.reset();
    }
}

void TypesetConfigAutosensor::setLocalBuildScriptPromptHandler(std::function<void()> handler)
{
    _localBuildScriptPromptHandler = std::move(handler);
}

std::shared_ptr<TypesetSettings> TypesetConfigAutosensor::typesetSettings() const
{
    return _typesetSettings;
}

std::shared_ptr<TypesetConfig> TypesetConfigAutosensor::config()
{
    if (!_cachedConfig) {
        recreateConfig();
    }
    return _cachedConfig;
}

bool TypesetConfigAutosensor::liveTypesetAvailable()
{
    if (!_cachedConfig) {
        recreateConfig();
    }
    return _liveTypesetAvailable;
}

void TypesetConfigAutosensor::recreateConfig()
{
    _cachedConfig.reset();
    auto settings = _typesetSettings;
    auto traits = _scopeTraits;
    bool S = settings ? settings->autosenseRequirementsOn() : false;
    std::shared_ptr<TypesetConfig> config;
    if (settings) {
        auto [made, error] = TypesetConfig::create(settings->params(), S, S);
        if (error) {
            zkc::error("Failed to recreate config using typeset settings: ", error->message);
            return;
        }
        config = made;
    } else {
        // Without settings the configuration is the default one.
        config = std::make_shared<TypesetConfig>();
    }
    _liveTypesetAvailable = true;
    TypesetParams &p = *config->params();
    const bool open = (settings && settings->params()->location() == 1) || _externalToolsAvailable;

    if (traits && settings) {
        const TypesetParams &s = *settings->params();
        auto has = [&](long long code) { return traits->hasTrait(code); };

        // Requirements.
        bool runLocalScript = false;
        if (S && _localBuildScriptExists) {
            switch (localBuildScriptPolicyState()) {
            case kPolicyAllowed: runLocalScript = true; break;
            case kPolicyPromptWhenFirstNeeded:
                if (_localBuildScriptPromptHandler) {
                    _localBuildScriptPromptHandler();
                }
                break;
            default: break;
            }
        }
        if (!S) {
            p.setBuildScript(s.buildScript());
            p.setHiddenDirectory(s.hiddenDirectory());
            p.setShellEscape(s.shellEscape());
            p.setIndexerRuns(s.indexerRuns());
            p.setBibliographyRuns(s.bibliographyRuns());
            p.setContainsWovenR(s.containsWovenR());
        } else if (runLocalScript) {
            p.setBuildScript(TypesetParams::localBuildScriptReservedName());
            _liveTypesetAvailable = false;
        } else {
            p.setBuildScript(zkc::String());
            p.setBibliographyRuns(traits->bibliographyRuns());
            p.setIndexerRuns(has(20) ? std::vector<std::shared_ptr<IndexerRun>>() : traits->indexerRunsWithStyleFile());
            if (!has(3)) {
                p.setShellEscape(false);
            } else {
                _liveTypesetAvailable = false;
                PolicyState policy = shellEscapePolicyState();
                if (policy == kPolicyPromptWhenFirstNeeded) {
                    policy = _projectShellEscapePolicy;
                }
                switch (policy) {
                case kPolicyPromptWhenFirstNeeded:
                    if (_shellEscapePromptHandler) {
                        _shellEscapePromptHandler();
                    }
                    p.setShellEscape(false);
                    break;
                case kPolicyForbidden: p.setShellEscape(false); break;
                default: p.setShellEscape(true); break;
                }
            }
            bool hidden = traits->traitState(4) != 0;
            if (!Settings::shared().hideIntermediateTypesetFiles()) {
                hidden = false;
            }
            p.setHiddenDirectory(hidden);
            bool woven = has(17);
            p.setContainsWovenR(woven);
            if (woven) {
                _liveTypesetAvailable = false;
            }
        }

        // Format.
        if (s.format() != 0 && !S) {
            p.setFormat(s.format());
            if (s.format() == 3) {
                _liveTypesetAvailable = false;
            }
        } else if (has(0)) {
            p.setFormat(1);
        } else if (has(1)) {
            p.setFormat(3);
            _liveTypesetAvailable = false;
        } else {
            p.setFormat(2);
        }

        // Bibliography and indexing tools.
        if (!open) {
            if (has(6)) {
                _liveTypesetAvailable = false;
            }
            p.setBibliographyEngine(1);
            p.setIndexingEngine(1);
        } else {
            if (s.bibliographyEngine() != 0 && !S) {
                p.setBibliographyEngine(s.bibliographyEngine());
            } else if (has(6)) {
                p.setBibliographyEngine(3);
                _liveTypesetAvailable = false;
            } else if (has(7)) {
                p.setBibliographyEngine(2);
            } else if (has(8)) {
                p.setBibliographyEngine(4);
                _liveTypesetAvailable = false;
            } else {
                p.setBibliographyEngine(2);
            }
            if (s.indexingEngine() != 0 && !S) {
                p.setIndexingEngine(s.indexingEngine());
            } else if (has(9)) {
                p.setIndexingEngine(3);
            } else {
                p.setIndexingEngine(2);
            }
        }

        // Engine.
        static const long long kNotBuiltIn[] = {2, 10, 13, 14, 15, 18, 22, 23};
        bool usesPdfImages = sharesElement(_projectFileExtensions, _pdfImageExtensions);
        bool usesEpsImages = sharesElement(_projectFileExtensions, _dviImageExtensions);
        if (s.typesetEngine() != 0 && !S) {
            p.setTypesetEngine(s.typesetEngine());
        } else if (!open) {
            if (usesEpsImages || has(12)) {
                _liveTypesetAvailable = false;
            }
            for (long long t : kNotBuiltIn) {
                if (has(t)) {
                    _liveTypesetAvailable = false;
                }
            }
            p.setTypesetEngine(has(5) ? 8 : 1);
        } else {
            std::vector<int64_t> candidates;
            if (s.behaviour() == kTypesetLive) {
                candidates = {1, 8};
            } else {
                candidates = {2, 4, 5, 3, 7, 6, 1, 8};
            }
            if (has(10)) {
                removeAll(candidates, {2, 4, 3, 5});
                if (!has(21)) {
                    removeAll(candidates, {7});
                }
            }
            if (has(2)) {
                removeAll(candidates, {2, 4, 6, 3, 5});
            }
            if (has(16)) {
                removeAll(candidates, {2, 6, 3, 5, 1});
            }
            if (has(15)) {
                removeAll(candidates, {6, 3, 5});
            }
            if (has(13)) {
                removeAll(candidates, {4, 6, 3, 5});
            }
            if (has(14)) {
                removeAll(candidates, {4, 7, 6, 3, 5});
            }
            if (has(5)) {
                removeAll(candidates, {2, 6, 3, 5, 1});
            }
            if (usesPdfImages) {
                removeAll(candidates, {6, 5});
            }
            if (usesEpsImages && !has(19)) {
                removeAll(candidates, {7, 2, 1, 8});
            }
            if (has(12)) {
                removeAll(candidates, {6, 2, 4, 7, 3, 1, 8});
            }
            if (has(18)) {
                removeAll(candidates, {2, 4, 7, 5});
            }
            if (has(23)) {
                removeAll(candidates, {6, 2, 7, 3, 5, 1, 8});
            }
            for (long long t : kNotBuiltIn) {
                if (has(t)) {
                    removeAll(candidates, {1, 8});
                }
            }
            if (std::find(candidates.begin(), candidates.end(), 1) == candidates.end() &&
                std::find(candidates.begin(), candidates.end(), 8) == candidates.end()) {
                _liveTypesetAvailable = false;
            }
            p.setTypesetEngine(candidates.empty() ? 4 : candidates.front());
        }

        // Weave flavour.
        if (s.wovenRFlavour() != 0 && !S) {
            p.setWovenRFlavour(s.wovenRFlavour());
        } else {
            p.setWovenRFlavour(has(11) ? 1 : 2);
        }
    }
    if (!open) {
        p.setHiddenDirectory(false);
    }
    _cachedConfig = config;
}

} // namespace qd
