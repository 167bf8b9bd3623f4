#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class Settings;

enum PolicyState : int64_t {
    kPolicyPromptWhenFirstNeeded = 0,
    kPolicyAllowed = 1,
    kPolicyForbidden = 2,
};

enum UserPermissionPolicy : int64_t {
    // Whether auto-sensing may turn on --shell-escape.
    kShellEscapeAutoSensePolicy = 0,
    kBundleDownloadPolicy = 1,
    kCloudTypesetterPolicy = 2,
    // Whether auto-sensing may run a project's own local build script.
    kLocalBuildScriptAutoSensePolicy = 3,
};

// The user's standing answers to questions of permission, stored in the
// settings, and the one question per policy that asks for them.
class UserPermissionManager : public std::enable_shared_from_this<UserPermissionManager> {
public:
    static UserPermissionManager &shared();
    // A manager over other settings (for tools and tests); they must outlive it.
    static std::shared_ptr<UserPermissionManager> createWithSettings(Settings &settings);

    PolicyState policyState(UserPermissionPolicy policy) const;
    void setPolicyState(UserPermissionPolicy policy, PolicyState state);
    // The settings key a policy is stored under.
    static zkc::String settingsKey(UserPermissionPolicy policy);
    // The question's text for a policy.
    static zkc::String questionForPolicy(UserPermissionPolicy policy);

    // From any thread; continues on the main queue. A stored answer is given
    // at once. Otherwise the user is asked, with one question per policy that
    // every caller waiting meanwhile shares; "Allow" or "Forbid" is stored
    // and given to all of them. A question that goes without an answer (no
    // interface to show it, or dismissed) gives "Prompt when first needed"
    // and stores nothing. Callbacks run on the main queue; one may be empty.
    void presentUserWithPolicyDecision(UserPermissionPolicy policy, std::function<void(PolicyState)> callback);
    // The same question for one project (named by `project`): a stored
    // standing answer, or the project's own (`projectAnswer`, read on the
    // main queue when the question would be asked), is given at once;
    // otherwise the user's "Allow" or "Forbid" is given to the callers
    // waiting for that project and stored by none of them here, so that it
    // holds for that project alone.
    void presentUserWithProjectDecision(UserPermissionPolicy policy, const zkc::String &project,
                                        std::function<PolicyState()> projectAnswer,
                                        std::function<void(PolicyState)> callback);

    explicit UserPermissionManager(Settings &settings) : _settings(settings) {}

private:
    void ask(UserPermissionPolicy policy, const zkc::String &project);
    void answer(UserPermissionPolicy policy, const zkc::String &project, PolicyState state, bool store);
    void present(UserPermissionPolicy policy, const zkc::String &project, std::function<PolicyState()> projectAnswer,
                 std::function<void(PolicyState)> callback);

    Settings &_settings;
    std::mutex _mutex;
    // Keyed by policy and project (empty for the standing question).
    std::map<std::pair<int64_t, zkc::String>, std::vector<std::function<void(PolicyState)>>> _waiting;
};

} // namespace qd
