#pragma once

#include "core/text/String.h"

#include <cstdint>

namespace qd {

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
// settings.
class UserPermissionManager {
public:
    static UserPermissionManager &shared();

    PolicyState policyState(UserPermissionPolicy policy) const;
    void setPolicyState(UserPermissionPolicy policy, PolicyState state);
    // The settings key a policy is stored under.
    static zkc::String settingsKey(UserPermissionPolicy policy);

private:
    UserPermissionManager() = default;
};

} // namespace qd
