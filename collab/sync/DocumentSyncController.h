#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "collab/session/ClientSession.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"
#include "collab/sync/CollaborationLink.h"
#include "collab/sync/DocumentMerger.h"
#include "core/base/Error.h"
#include "core/text/Range.h"
#include "core/text/String.h"

namespace qdc {

// The kind of one segment of a diff shown to the user.
enum class EClientSessionDiffResult : int {
    Common = 1, // in both texts
    Ours = 2,   // only in the second text
    Theirs = 3, // only in the first text
};

// Joins one open document to its live collaboration session: the editor's
// edits go in through commitLocalEdit, the server's commits come out through
// the mediator, and diverged texts are shown to the user through the merger.
// One per document id; made with std::make_shared, then init.
class DocumentSyncController : public ClientSessionDelegate,
                               public CollaborationLink,
                               public std::enable_shared_from_this<DocumentSyncController> {
public:
    // The document's side; any member may be empty.
    struct Mediator {
        std::function<void(zkc::String text)> updateDocumentText;
        std::function<void(EUIMessageType type, zkc::String text)> showUIMessage;
        std::function<void(EClientSessionEvent event)> handleSessionEvent;
        // Must have run the block when it returns.
        std::function<void(const std::function<void()> &block)> runBlock;
        std::function<std::shared_ptr<zkc::BaseError<>>()> deleteOpenFiles;
        std::function<std::shared_ptr<zkc::BaseError<>>(zkc::String first, zkc::String second)> updateFilePaths;
        std::function<void(zkc::Range range, zkc::String text)> replaceText;
    };

    DocumentSyncController() = default;
    // A controller that still holds its session gives it back to the pool,
    // so that the document can be opened again.
    ~DocumentSyncController() override;

    // Blocks until the pool has handed over the session or failed. An empty
    // pool means the process-wide one.
    std::shared_ptr<zkc::BaseError<>> init(std::shared_ptr<ClientSessionPool> pool,
                                           std::shared_ptr<ClientSessionCredentials> credentials,
                                           std::shared_ptr<Mediator> mediator);

    std::shared_ptr<zkc::BaseError<>>
    liveCredentialsDidBecomeAvailable(std::shared_ptr<ClientSessionCredentials> credentials);
    std::shared_ptr<zkc::BaseError<>> updateFilePaths(zkc::String first, zkc::String second);
    std::shared_ptr<zkc::BaseError<>> deleteOpenFiles();
    std::shared_ptr<zkc::BaseError<>> surrenderSession();
    std::shared_ptr<DocumentStorage::Metadata> documentMetadata();

    // ----- the document's link
    void setDocumentMerger(std::shared_ptr<DocumentMerger> merger) override;
    void sendQueuedCommits() override;
    void notifyQueuedCommits() override;
    int commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement,
                        uint32_t docHash) override;
    void panicSession(const zkc::String &text) override;

    // Diffs `first` against `second` and calls `callback` once per segment,
    // in text order, before returning.
    static void diffTexts(const zkc::String &first, const zkc::String &second,
                          const std::function<void(EClientSessionDiffResult, zkc::String)> &callback);

    // ----- the session's delegate
    void applyCommits(std::vector<Commit> &commits) override;
    void doMerge() override;
    void didReceiveUIMessage(EUIMessageType type, zkc::String text) override;
    void didUpdateDocumentText(zkc::String text) override;
    void sessionEvent(EClientSessionEvent event) override;

    // The session, for tests and tools (empty before init and after surrender).
    ClientSession *currentSession() const { return session.get(); }
    // How many conflicts were settled by joining changes the two sides made
    // at different places, without asking the user.
    uint64_t conflictsJoined() const { return joinedConflicts; }
    // Whether an answer to a merge (or a join nobody was shown) is still on
    // its way to the session: the document and the session do not hold it
    // yet, though nothing is queued.
    bool isCommittingMerge() const { return !committingMerges.empty(); }
    // The file the last refused text was kept in, empty when none.
    zkc::String lastRecoveryPath() const { return recoveryPath; }

    // The edits that turned `base` into `edited` made again on `merged`, a
    // text that also started from `base`: every code point they inserted is
    // in the result, and the code points they removed are removed where the
    // merged text still holds them. `inserted` and `removed` count them.
    static zkc::String applyEditsOnto(const zkc::String &base, const zkc::String &edited, const zkc::String &merged,
                                      int64_t *inserted = nullptr, int64_t *removed = nullptr);

    // The commits that turn `firm` into `merged`, the last one carrying the
    // hash of `merged`.
    static std::vector<Commit> commitsTurning(const zkc::String &firm, const zkc::String &merged);

    // The text to commit for an answer `merged` to a merge shown on the
    // local text `presented` and the server's text `shownFirm`, now that the
    // local text is `current` and the server's `firm`: the server's edits
    // that came in since the merge was shown are joined with the answer
    // (each once, its deletions kept), and what was typed since is kept on
    // top. With both unchanged it is `merged` itself. `localFollowsFirm`:
    // the local text took the server's edits as they came (no merge was
    // awaited), so that they are no typed edits.
    static zkc::String answerOnCurrentTexts(const zkc::String &merged, const zkc::String &presented,
                                            const zkc::String &shownFirm, const zkc::String &current,
                                            const zkc::String &firm, bool localFollowsFirm = false);

private:
    // Shows the user the local and the server's text to settle a conflict.
    void _presentMergeSheet();
    // `presented` is the local text the user saw when the merge was shown,
    // `shownFirm` the server's text then: what was typed and what the
    // server took since are kept on top of `merged`.
    int _commitMergedText(const zkc::String &merged, const zkc::String &presented, const zkc::String &shownFirm,
                          bool localFollowsFirm);
    // The same, with the diffs of the long texts worked out on a thread of
    // their own; the commits are handed to the session on the session's
    // queue, and `done` is told the answer there. Text typed while the diffs
    // ran is kept: the work is done again on the newer text (after a few
    // tries, at once on the session's queue). `unseen`: a merge nobody was
    // shown (the two sides changed different places): the document is
    // brought to the merged text by the edits that make the difference, so
    // that the caret and the typing in the editor go on where they were;
    // when the server's text moved on meanwhile, `done` is told 3 and
    // nothing is committed (the join is to be made again).
    void _commitMergedTextInBackground(const zkc::String &merged, const zkc::String &presented,
                                       const zkc::String &shownFirm, bool localFollowsFirm,
                                       std::function<void(int)> done, int attempt = 0, bool unseen = false);
    // Keeps a text that could not be committed in the document's storage
    // folder; the file's path, or the empty string when it could not be written.
    zkc::String _writeRecoveryFile(const zkc::String &text);

    std::shared_ptr<ClientSessionPool> pool;
    std::unique_ptr<ClientSession> session;
    std::shared_ptr<Mediator> mediator;
    std::shared_ptr<DocumentMerger> merger;
    zkc::String recoveryPath;
    // Counts the merges shown: an answer to an older one than the last is
    // left out, as is one that comes after the conflict was settled.
    uint64_t mergeGeneration = 0;
    // The text of a refused edit whose sheet is not answered yet, and the
    // local text when it was shown: a conflict's sheet that takes its place
    // keeps it.
    zkc::String unansweredRefusedText;
    zkc::String unansweredRefusedShown;
    // A conflict's two sides are being compared off the main queue: only
    // where both changed one place is the user asked.
    bool mergeCheckRunning = false;
    // Joins made again in a row because the server's text moved on.
    int joinRedos = 0;
    uint64_t joinedConflicts = 0;
    // Refused texts whose reset of the document has not run yet: the
    // document may not show the session's text meanwhile.
    int panicsPending = 0;
    // The edits that bring the document from the session's local text to
    // `displayTarget`, used when the session next hands over that text.
    std::vector<Commit> displayEdits;
    zkc::String displayTarget;
    bool displayEditsReady = false;
    // Merged texts between the start of their background commit and its
    // end, by number: a session given up meanwhile takes them at once.
    struct CommittingMerge {
        zkc::String merged;
        zkc::String presented;
        zkc::String shownFirm;
        bool localFollowsFirm = false;
        std::function<void(int)> done;
    };
    std::map<uint64_t, CommittingMerge> committingMerges;
    uint64_t lastCommittingMerge = 0;
};

} // namespace qdc
