#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qd {

enum ETypesetOutcomeStatus : int64_t {
    kTypesetOutcomeReset = 0,
    kTypesetOutcomeRunning = 1,
    kTypesetOutcomeFinished = 2,
    kTypesetOutcomeFailed = 3,
};

// What one step wrote: the tool, a title and its messages in order. Kind 0 is
// a command line or note, kind 1 what the tool printed.
struct TypesetLogContents {
    int64_t toolKind = 0;
    zkc::String title;
    std::vector<std::pair<int32_t, zkc::String>> messages;
};

// The record one typeset step fills while it runs: its status, its tool and
// its messages.
class TypesetOperationOutcome {
public:
    static std::shared_ptr<TypesetOperationOutcome> make(int64_t toolKind);

    void reset(int64_t toolKind);
    int64_t status() const { return _status; }
    void setStatus(int64_t status) { _status = status; }
    int64_t toolKind() const { return _contents.toolKind; }
    void setToolKind(int64_t toolKind) { _contents.toolKind = toolKind; }
    const zkc::String &title() const { return _contents.title; }
    void addCommandMessage(const zkc::String &text) { _contents.messages.emplace_back(0, text); }
    void addOutputMessage(const zkc::String &text) { _contents.messages.emplace_back(1, text); }
    // Same as addOutputMessage: the name other callers use for a tool's log.
    void appendLog(const zkc::String &text) { addOutputMessage(text); }
    const TypesetLogContents &logContents() const { return _contents; }
    void setMessages(std::vector<std::pair<int32_t, zkc::String>> messages)
    {
        _contents.messages = std::move(messages);
    }

private:
    int64_t _status = 0;
    TypesetLogContents _contents;
};

} // namespace qd
