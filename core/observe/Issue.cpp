#include "core/observe/Issue.h"

namespace zkc {

std::shared_ptr<Issue> Issue::create(int32_t kind, const char *title, const char *message)
{
    auto issue = std::make_shared<Issue>();
    if (issue->init(kind, String(title), String(message))) {
        return nullptr;
    }
    return issue;
}

std::shared_ptr<BaseError<>> Issue::init(int32_t kindValue, const String &titleText, const String &messageText)
{
    kind = kindValue;
    title = titleText;
    message = messageText;
    return nullptr;
}

std::shared_ptr<BaseError<>> IssueSource::init()
{
    std::shared_ptr<BaseError<>> error;
    observable = BaseObservable<>::create(error);
    return error;
}

void IssueSource::issuesChanged()
{
    if (observable) {
        observable->notifyObservers();
    }
}

} // namespace zkc
