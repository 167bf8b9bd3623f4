#pragma once

#include "app/viewer/SyncReadProblem.h"

#include <memory>

namespace qd {

class SyncDatabase;

// What an earlier output keeps for live typesetting to start from.
class DisplayableSnapshot {
public:
    virtual ~DisplayableSnapshot() = default;
};

class DisplayableSnapshotSource {
public:
    virtual ~DisplayableSnapshotSource() = default;
    virtual std::shared_ptr<DisplayableSnapshot> snapshot() = 0;
};

// A typeset output as the viewers show it.
class DisplayableDocument {
public:
    virtual ~DisplayableDocument() = default;
    virtual int pageCount() const = 0;
    // The output's source places; empty when it has none.
    virtual std::shared_ptr<SyncDatabase> syncDatabase() = 0;
    // True while syncDatabase() would still read a file: the window then
    // asks for it on a worker thread.
    virtual bool syncDatabaseReadsFile() { return false; }
    // Why syncDatabase() was empty, once it has been read.
    virtual SyncReadProblem syncDatabaseProblem() { return SyncReadProblem::none; }
    // Empty when the output keeps nothing for live typesetting.
    virtual std::shared_ptr<DisplayableSnapshotSource> snapshotSource() { return nullptr; }
    // True for an output found on disk when a window bound, false for the
    // output of a typeset.
    virtual bool openedFromDisk() const = 0;
};

} // namespace qd
