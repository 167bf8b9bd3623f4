#pragma once

#include "app/core/UserPermissionManager.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace qd {

class ScopeTraits;
class TypesetParams;
class TypesetSettings;

// The concrete configuration of one typeset: its own replica of a project's
// typeset parameters with every auto-sensed choice resolved.
class TypesetConfig {
public:
    struct Summary {
        struct Item {
            zkc::String text;
        };
        std::vector<Item> items;
    };

    // A configuration whose parameters are a copy of `params`; an empty
    // configuration and the copy's error when it cannot be made.
    static std::pair<std::shared_ptr<TypesetConfig>, std::shared_ptr<zkc::BaseError<>>>
    create(const std::shared_ptr<TypesetParams> &params, bool autosensed, bool skipWhenUnchanged);

    // Default parameters, both flags set.
    TypesetConfig();

    std::shared_ptr<TypesetParams> params() const { return _params; }
    bool autosensed() const { return _autosensed; }
    bool skipWhenUnchanged() const { return _skipWhenUnchanged; }
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    Summary summary() const;

private:
    bool _autosensed = true;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    std::shared_ptr<TypesetParams> _params;
    bool _skipWhenUnchanged = true;
};

// Whether auto-sensing may turn on --shell-escape: allowed where the
// typesetter needs no permission, else the user's standing answer.
PolicyState shellEscapePolicyState();
// Whether auto-sensing may run a project's own local build script (a file
// that comes with the project, like a downloaded one): the user's standing
// answer, prompted for when first needed.
PolicyState localBuildScriptPolicyState();

// Turns a project's typeset settings, the traits its sources show and its file
// extensions into a concrete configuration, made again whenever one is asked
// for after an input changed; decides at the same time whether the built-in
// engine can typeset the project live.
class TypesetConfigAutosensor {
public:
    TypesetConfigAutosensor();

    void setTypesetSettings(const std::shared_ptr<TypesetSettings> &settings);
    void setScopeTraits(const std::shared_ptr<ScopeTraits> &traits);
    void setProjectFileExtensions(const std::set<zkc::String> &extensions);
    void setLocalBuildScriptExists(bool exists);
    void setExternalToolsAvailable(bool available);
    // Called (on the recreating thread) when the sources ask for shell escape
    // and the user has not answered yet.
    void setShellEscapePromptHandler(std::function<void()> handler);
    // This project's own answer to the shell-escape question, used while the
    // user's standing answer is still "Prompt when first needed".
    void setProjectShellEscapePolicy(PolicyState state);
    // Called when the project has a local build script and the user has not
    // answered whether auto-sensing may run it.
    void setLocalBuildScriptPromptHandler(std::function<void()> handler);

    std::shared_ptr<TypesetSettings> typesetSettings() const;
    std::shared_ptr<TypesetConfig> config();
    bool liveTypesetAvailable();

private:
    void recreateConfig();

    std::mutex _mutex;
    std::shared_ptr<ScopeTraits> _scopeTraits;
    std::shared_ptr<TypesetSettings> _typesetSettings;
    std::shared_ptr<TypesetConfig> _cachedConfig;
    bool _localBuildScriptExists = false;
    bool _externalToolsAvailable = true;
    bool _liveTypesetAvailable = true;
    PolicyState _projectShellEscapePolicy = kPolicyPromptWhenFirstNeeded;
    std::set<zkc::String> _projectFileExtensions;
    std::set<zkc::String> _dviImageExtensions;
    std::set<zkc::String> _pdfImageExtensions;
    std::function<void()> _shellEscapePromptHandler;
    std::function<void()> _localBuildScriptPromptHandler;
};

} // namespace qd
