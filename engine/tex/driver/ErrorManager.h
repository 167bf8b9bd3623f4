#pragma once

#include "core/text/String.h"

namespace zkt {

// How the engine's members report problems to the engine core.
class ErrorManager {
public:
    // Ends the running job with a fatal error; does not return.
    virtual void fatalError(const zkc::String &message) = 0;
    // Reports a problem on the terminal and in the log, on a line of its own,
    // and lets the run go on.
    virtual void internalError(const zkc::String &message) = 0;
    virtual ~ErrorManager() = default;
};

} // namespace zkt
