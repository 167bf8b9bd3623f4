#pragma once

#include "core/text/String.h"

namespace qd {

// When the process meets a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// on any thread (a stack overflow too), the text of every open document is
// copied, as on a failed save, into a new "Emergency-Backup_<date and time>"
// folder of `supportFolder` before the process ends with the fault's own
// status. The copy is made by a child
// forked at the fault, so that a damaged process can only stall the child,
// which is ended after a bounded wait. The folder is named on standard error
// and remembered for the next launch.
void installCrashRescue(const zkc::String &supportFolder);

// The folder of the last launch's rescue, once: empty when the last launch
// ended without one. The note is removed as it is read.
zkc::String takeLastCrashRescueFolder(const zkc::String &supportFolder);

} // namespace qd
