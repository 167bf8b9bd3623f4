#include "app/core/UserPermissionManager.h"

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"

namespace qd {

UserPermissionManager &UserPermissionManager::shared()
{
    static std::shared_ptr<UserPermissionManager> *manager =
        new std::shared_ptr<UserPermissionManager>(std::make_shared<UserPermissionManager>(Settings::shared()));
    return **manager;
}

std::shared_ptr<UserPermissionManager> UserPermissionManager::createWithSettings(Settings &settings)
{
    return std::make_shared<UserPermissionManager>(settings);
}

zkc::String UserPermissionManager::settingsKey(UserPermissionPolicy policy)
{
    switch (policy) {
    case kShellEscapeAutoSensePolicy: return "shell_escape_auto_sense_security_policy";
    case kBundleDownloadPolicy: return "marqeltex_download_policy";
    case kCloudTypesetterPolicy: return "cloud_typeset_server_usage_policy";
    case kLocalBuildScriptAutoSensePolicy: return "local_build_script_auto_sense_security_policy";
    }
    return zkc::String();
}

zkc::String UserPermissionManager::questionForPolicy(UserPermissionPolicy policy)
{
    switch (policy) {
    case kShellEscapeAutoSensePolicy:
        return "Marqel has determined that your document requires shell escape (--shell-escape) for MarqelTeX to "
               "correctly typeset this document.  Marqel can turn it on automatically for you, but shell escape lets "
               "the document run programs on your computer, so allow it only for documents you trust.  Do you wish "
               "to allow Marqel to do this?  You can change this later in the Preferences Window.";
    case kBundleDownloadPolicy:
        return "Marqel has determined that your document requires a bundle to be downloaded for MarqelTeX to "
               "correctly typeset this document.  Marqel can do this automatically for you, but it will use disk "
               "space (usually no more than 500MB).  Do you wish to allow Marqel to do this?  If not, it is possible "
               "to download the bundles manually from the Preferences Window.";
    case kCloudTypesetterPolicy:
        return "Marqel has determined that your document can be typeset by the Marqel cloud typesetter.  Marqel can "
               "do this automatically for you, but it will send the project's files to the typesetting server.  Do "
               "you wish to allow Marqel to do this?  You can change this later in the Preferences Window.";
    case kLocalBuildScriptAutoSensePolicy:
        return "Marqel has determined that your project contains its own build script for typesetting this "
               "document.  Marqel can run it automatically for you, but the script runs programs on your computer, "
               "so allow it only for projects you trust.  Do you wish to allow Marqel to do this?  You can change "
               "this later in the Preferences Window.";
    }
    return zkc::String();
}

PolicyState UserPermissionManager::policyState(UserPermissionPolicy policy) const
{
    return static_cast<PolicyState>(_settings.policyStateForKey(settingsKey(policy)));
}

void UserPermissionManager::setPolicyState(UserPermissionPolicy policy, PolicyState state)
{
    _settings.setPolicyStateForKey(settingsKey(policy), state);
}

void UserPermissionManager::presentUserWithPolicyDecision(UserPermissionPolicy policy,
                                                          std::function<void(PolicyState)> callback)
{
    present(policy, zkc::String(), nullptr, std::move(callback));
}

void UserPermissionManager::presentUserWithProjectDecision(UserPermissionPolicy policy, const zkc::String &project,
                                                           std::function<PolicyState()> projectAnswer,
                                                           std::function<void(PolicyState)> callback)
{
    // A project needs a name of its own, or its answer would be everyone's.
    present(policy, project.isEmpty() ? zkc::String("unnamed project") : project, std::move(projectAnswer),
            std::move(callback));
}

void UserPermissionManager::present(UserPermissionPolicy policy, const zkc::String &project,
                                    std::function<PolicyState()> projectAnswer,
                                    std::function<void(PolicyState)> callback)
{
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async(
        [self, policy, project, projectAnswer = std::move(projectAnswer), callback = std::move(callback)] {
            PolicyState stored = self->policyState(policy);
            if (stored == kPolicyPromptWhenFirstNeeded && projectAnswer) {
                // A question answered while this request was on its way.
                stored = projectAnswer();
            }
            if (stored != kPolicyPromptWhenFirstNeeded) {
                if (callback) {
                    callback(stored);
                }
                return;
            }
            bool open;
            {
                std::lock_guard<std::mutex> lock(self->_mutex);
                auto &waiting = self->_waiting[{policy, project}];
                open = !waiting.empty();
                waiting.push_back(callback);
            }
            if (!open) {
                self->ask(policy, project);
            }
        });
}

void UserPermissionManager::ask(UserPermissionPolicy policy, const zkc::String &project)
{
    std::weak_ptr<UserPermissionManager> weak = weak_from_this();
    // A project's answer is kept by the project, never as the standing one.
    const bool standing = project.isEmpty();
    auto reply = [weak, policy, project](PolicyState state, bool store) {
        return [weak, policy, project, state, store] {
            if (auto self = weak.lock()) {
                self->answer(policy, project, state, store);
            }
        };
    };
    AlertInstance alert;
    alert.title = zkc::String("Confirm Usage Policy");
    alert.message = questionForPolicy(policy);
    alert.defaultAction = Action::create(zkc::String("Allow"), zkc::String(), reply(kPolicyAllowed, standing));
    alert.alternateAction = Action::create(zkc::String("Forbid"), zkc::String(), reply(kPolicyForbidden, standing));
    alert.dismissed = reply(kPolicyPromptWhenFirstNeeded, false);
    AlertInstanceManager::shared()->addAlert(alert);
}

void UserPermissionManager::answer(UserPermissionPolicy policy, const zkc::String &project, PolicyState state,
                                   bool store)
{
    std::vector<std::function<void(PolicyState)>> waiting;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _waiting.find({policy, project});
        if (it == _waiting.end()) {
            return; // already answered
        }
        waiting = std::move(it->second);
        _waiting.erase(it);
    }
    if (store) {
        setPolicyState(policy, state);
    }
    for (const auto &callback : waiting) {
        if (callback) {
            callback(state);
        }
    }
}

} // namespace qd
