#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/observe/Issue.h"

using namespace zkc;

namespace {

// A source in the manner of the services: one current problem or none.
class OneIssueSource : public IssueSource {
public:
    void appendIssues(std::vector<std::shared_ptr<Issue>> &issues) override
    {
        if (current) {
            issues.push_back(current);
        }
    }

    void setIssue(std::shared_ptr<Issue> issue)
    {
        current = std::move(issue);
        issuesChanged();
    }

private:
    std::shared_ptr<Issue> current;
};

} // namespace

TEST(IssueSourceTest, IssuesAppearAndClearWithNotifications)
{
    OneIssueSource source;
    ASSERT_EQ(source.init(), nullptr);
    int notifications = 0;
    auto token = source.observable->addObserverBlock([&] { ++notifications; });

    std::vector<std::shared_ptr<Issue>> issues(1); // the consumer's own earlier entry
    source.appendIssues(issues);
    EXPECT_EQ(issues.size(), 1u);

    source.setIssue(
        Issue::create(1, "Cellular Data Disabled", "Downloads are paused because cellular data is disabled"));
    EXPECT_EQ(notifications, 1);
    source.appendIssues(issues);
    source.appendIssues(issues); // not cleared: appended twice
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[1], issues[2]);
    EXPECT_EQ(issues[1]->kind, 1);
    EXPECT_EQ(issues[1]->title, String("Cellular Data Disabled"));
    EXPECT_EQ(issues[1]->message, String("Downloads are paused because cellular data is disabled"));

    source.setIssue(nullptr);
    EXPECT_EQ(notifications, 2);
    std::vector<std::shared_ptr<Issue>> after;
    source.appendIssues(after);
    EXPECT_TRUE(after.empty());
}
