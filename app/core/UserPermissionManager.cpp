#include "app/core/UserPermissionManager.h"

#include "app/core/Settings.h"

namespace qd {

UserPermissionManager &UserPermissionManager::shared()
{
    static UserPermissionManager *manager = new UserPermissionManager();
    return *manager;
}

zkc::String UserPermissionManager::settingsKey(UserPermissionPolicy policy)
{
    switch (policy) {
    case kShellEscapeAutoSensePolicy:
        return "shell_escape_auto_sense_security_policy";
    default:
        break;
    case kLocalBuildScriptAutoSensePolicy:
        return "local_build_script_auto_sense_security_policy";
    }
    return zkc::String();
}

PolicyState UserPermissionManager::policyState(UserPermissionPolicy policy) const
{
    return static_cast<PolicyState>(Settings::shared().policyStateForKey(settingsKey(policy)));
}

void UserPermissionManager::setPolicyState(UserPermissionPolicy policy, PolicyState state)
{
    Settings::shared().setPolicyStateForKey(settingsKey(policy), state);
}

} // namespace qd
