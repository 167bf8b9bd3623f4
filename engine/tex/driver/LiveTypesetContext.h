#pragma once

#include "core/text/Range.h"
#include "core/text/String.h"
#include "engine/output/OutputContext.h"
#include "engine/tex/driver/SavedState.h"
#include "engine/tex/driver/StopPoint.h"
#include "engine/tex/driver/ZKTex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zkt {

// What the viewer holds: for each page index, the revision of the page shown.
class LivePageRevisionSource {
public:
    virtual void getPageRevisions(std::vector<OutputContext::PageRevision> &revisions) = 0;
    virtual ~LivePageRevisionSource() = default;
};

// What the user looks at and where the user works.
struct LiveTypesetWorkspaceSnapshot {
    // The 0-based page indices on screen.
    zkc::Range visiblePages;
    OutputContext::PageRevision revision;
    // The file being edited and the 1-based line being worked on.
    zkc::String path;
    int64_t line = 0;
};

// The memory of live typesetting: the engine states saved at source lines by
// earlier live jobs. An edit forgets the states it makes stale (those at or
// after the edited line, keeping the ones before ever more sparsely further
// back); a live job resumes from the saved state nearest at or before the
// edited line (or from the top), asks for a state at that line (but at the
// root file's first line) and stops after the last page on screen; a
// finished job's states are taken over unless edits made while it ran make
// them stale. All operations hold one mutex.
class LiveTypesetContext : public std::enable_shared_from_this<LiveTypesetContext> {
public:
    struct SourceEdit {
        zkc::String path;
        int64_t line = 0;
    };
    struct JobInFlight {
        std::vector<SourceEdit> editsWhileRunning;
        std::shared_ptr<SavedState> resumeState;
    };

    void init(int32_t jobFlags);
    void setRootPath(const zkc::String &path);
    void setPageRevisionSource(std::shared_ptr<LivePageRevisionSource> source);

    // A full run from the start of the document.
    std::shared_ptr<TexJob> makeCatchupJob(const LiveTypesetWorkspaceSnapshot &snapshot);
    // The next live job, or null when none is needed.
    std::shared_ptr<TexJob> makeLiveJob(const LiveTypesetWorkspaceSnapshot &snapshot);
    // The user changed path at the 0-based line.
    void noteEdit(int64_t line, const zkc::String &path);
    void imageChanged(int64_t imageNumber);
    void adoptResult(const std::shared_ptr<TexResult> &result, bool discardAll);
    void clearSavedStates();
    // Keeps at most `count` saved states, the newest: a long document's
    // states, one wherever its preview grew or an edit was typeset, would
    // otherwise grow with it.
    void keepNewestSavedStates(size_t count);
    std::set<uint64_t> liveSavedStateNumbers();

    // For tests and diagnostics.
    std::map<StopPoint, std::shared_ptr<SavedState>> savedStates();

private:
    std::mutex _mutex;
    std::map<StopPoint, std::shared_ptr<SavedState>> _savedStates;
    std::map<StopPoint, StopPoint> _passedStopPoints;
    zkc::String _rootPath;
    int32_t _jobFlags = 0;
    bool _lastJobFailed = false;
    OutputContext::PageRevision _lastRevision;
    std::map<const TexJob *, JobInFlight> _jobsInFlight;
    std::shared_ptr<LivePageRevisionSource> _pageRevisionSource;
};

} // namespace zkt
