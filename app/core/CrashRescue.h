#pragma once

#include "core/text/String.h"

#include <vector>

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

// An end of the application that kept edits in an emergency backup folder
// rather than where they belong (the file is read-only, the disk full, the
// folder gone, a question about the file unanswered): the next launch says
// so once, naming the folder and the documents.
struct EndingBackupNote {
    zkc::String folder;
    std::vector<zkc::String> documents;
};
void rememberEndingBackup(const zkc::String &supportFolder, const EndingBackupNote &note);
// The last launch's note, once (an empty folder when there is none).
EndingBackupNote takeLastEndingBackup(const zkc::String &supportFolder);
// The sentence the next launch shows for a note.
zkc::String endingBackupMessage(const EndingBackupNote &note);

} // namespace qd
