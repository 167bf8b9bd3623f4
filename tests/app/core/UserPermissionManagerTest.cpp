#include "app/core/UserPermissionManager.h"

#include "app/AppTestSupport.h"
#include "app/core/Alerts.h"
#include "app/core/MainLoopFixture.h"
#include "app/core/Settings.h"
#include "app/core/platform/AlertPresenter.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using qd::PolicyState;
using qd::Settings;
using qd::UserPermissionManager;
using qd::platform::AlertAnswer;
using qd::platform::AlertPresentation;
using zkc::String;

class UserPermissionManagerTest : public qd::testing::MainLoopFixture {
protected:
    void SetUp() override
    {
        MainLoopFixture::SetUp();
        drain();
        settings = Settings::createWithPath(String(scratch / ".marqel.settings.json"));
        manager = UserPermissionManager::createWithSettings(*settings);
    }
    void TearDown() override
    {
        qd::platform::setAlertPresenter(nullptr);
        drain();
        MainLoopFixture::TearDown();
    }
    void drain()
    {
        while (loop->runDue() > 0) {}
    }
    // A scripted interface answering every question with the button given.
    void answerWith(long button)
    {
        qd::platform::setAlertPresenter([this, button](const AlertPresentation &p) {
            questions.push_back(p);
            AlertAnswer answer;
            answer.button = button;
            return answer;
        });
    }

    qd::testing::ScratchFolder scratch;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<UserPermissionManager> manager;
    std::vector<AlertPresentation> questions;
};

TEST_F(UserPermissionManagerTest, ConcurrentRequestsShareOneQuestionAndTheAnswerIsStored)
{
    answerWith(0);
    std::mutex mutex;
    std::vector<PolicyState> answers;
    std::vector<std::thread> callers;
    for (int i = 0; i < 5; ++i) {
        callers.emplace_back([&] {
            manager->presentUserWithPolicyDecision(qd::kBundleDownloadPolicy, [&](PolicyState state) {
                std::lock_guard<std::mutex> lock(mutex);
                answers.push_back(state);
            });
        });
    }
    for (auto &caller : callers) {
        caller.join();
    }
    drain();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, String("Confirm Usage Policy"));
    EXPECT_TRUE(questions[0].message.hasPrefix(String("Marqel has determined that your document requires a bundle")));
    EXPECT_EQ(questions[0].buttons, std::vector<String>({String("Allow"), String("Forbid")}));
    EXPECT_EQ(answers, std::vector<PolicyState>(5, qd::kPolicyAllowed));
    EXPECT_EQ(settings->marqeltexDownloadPolicy(), 1);

    // A stored answer is given without asking again.
    manager->presentUserWithPolicyDecision(qd::kBundleDownloadPolicy,
                                           [&](PolicyState state) { answers.push_back(state); });
    drain();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(answers.size(), 6u);
}

TEST_F(UserPermissionManagerTest, EachPolicyHasItsQuestionAndKey)
{
    struct Case {
        qd::UserPermissionPolicy policy;
        long button;
        PolicyState expected;
        const char *key;
    };
    for (Case c : std::vector<Case>{
             {qd::kShellEscapeAutoSensePolicy, 1, qd::kPolicyForbidden, "shell_escape_auto_sense_security_policy"},
             {qd::kCloudTypesetterPolicy, 0, qd::kPolicyAllowed, "cloud_typeset_server_usage_policy"},
             {qd::kLocalBuildScriptAutoSensePolicy, 1, qd::kPolicyForbidden,
              "local_build_script_auto_sense_security_policy"}}) {
        SCOPED_TRACE(c.key);
        questions.clear();
        answerWith(c.button);
        std::vector<PolicyState> answers;
        manager->presentUserWithPolicyDecision(c.policy, [&](PolicyState s) { answers.push_back(s); });
        manager->presentUserWithPolicyDecision(c.policy, nullptr);
        drain();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].message.hasPrefix(String("Marqel has determined that your")));
        EXPECT_EQ(answers, std::vector<PolicyState>({c.expected}));
        EXPECT_EQ(settings->policyStateForKey(String(c.key)), c.expected);
        EXPECT_EQ(UserPermissionManager::settingsKey(c.policy), String(c.key));
    }
}

TEST_F(UserPermissionManagerTest, AQuestionWithoutAnAnswerStoresNothing)
{
    // No interface at all, then an answer that is no button.
    for (long button : {-1L, 7L}) {
        questions.clear();
        if (button == 7) {
            answerWith(button);
        }
        std::vector<PolicyState> answers;
        qd::testing::LogCapture log;
        for (int i = 0; i < 3; ++i) {
            manager->presentUserWithPolicyDecision(qd::kCloudTypesetterPolicy,
                                                   [&](PolicyState s) { answers.push_back(s); });
        }
        drain();
        EXPECT_EQ(answers, std::vector<PolicyState>(3, qd::kPolicyPromptWhenFirstNeeded));
        EXPECT_EQ(settings->cloudTypesetServerUsagePolicy(), 0);
        EXPECT_EQ(questions.size(), button == 7 ? 1u : 0u);
    }
}

} // namespace
