#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

namespace zkc {

// A problem of a long-running service that the user should know about.
class Issue {
public:
    static std::shared_ptr<Issue> create(int32_t kind, const char *title, const char *message);
    std::shared_ptr<BaseError<>> init(int32_t kind, const String &title, const String &message);

    String title;
    String message;
    int32_t kind = 0;
};

// A service that publishes its current issues; consumers read them with
// appendIssues and observe `observable` for changes.
class IssueSource {
public:
    // Appends the current issues, in the source's order, without clearing.
    virtual void appendIssues(std::vector<std::shared_ptr<Issue>> &issues) = 0;

    std::shared_ptr<BaseError<>> init();
    // Tells the observers that the current issues changed.
    void issuesChanged();

    std::shared_ptr<BaseObservable<>> observable;

protected:
    ~IssueSource() = default;
};

} // namespace zkc
