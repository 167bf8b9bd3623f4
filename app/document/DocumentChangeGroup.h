#pragma once

#include <functional>

namespace qd {

// One change and the notifications it sets off on this thread: a parse that
// lands or a subfile that loads notifies its document, whose includers merge
// its results again and notify theirs, up to the root. Work that concerns a
// whole project (its outline, its typeset configuration) is asked for at
// each of those notifications but need only be done once, after the last:
// `atEnd` keeps it until the outermost group of the thread closes.
class DocumentChangeGroup {
public:
    DocumentChangeGroup();
    ~DocumentChangeGroup();
    DocumentChangeGroup(const DocumentChangeGroup &) = delete;
    DocumentChangeGroup &operator=(const DocumentChangeGroup &) = delete;

    // Whether a group is open on this thread.
    static bool isOpen();
    // Runs the action when the outermost group of this thread closes, after
    // the actions asked for before it; an action of the same owner already
    // waiting is kept and this one dropped. Runs it at once when no group
    // is open.
    static void atEnd(const void *owner, std::function<void()> action);

private:
    int _exceptions = 0;
};

} // namespace qd
