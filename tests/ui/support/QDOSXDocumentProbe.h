#pragma once

// The tests' way into a platform document's save thread: a hook run there
// before each background write (with 0) and after it, before the main
// thread hears of its end (with 1); none clears it.

#include <functional>
#include <utility>

#include "ui/projectwindow/QDOSXDocument.h"

class QDOSXDocumentProbe {
public:
    static void setSaveThreadHook(std::function<void(int)> hook) { QDOSXDocument::_saveThreadHook() = std::move(hook); }
};
