// Another user's commits reaching an open document: how long the main thread
// is kept from its event loop while they are applied, against QPlainTextEdit
// applying the same changes, in one run. The document is a live one (its
// collaboration session, its link and the real editor on screen) over five
// lines of 1,500 Cyrillic characters; the commits come through the session
// as the listener hands them over, on the main queue:
//   catch-up  700 commits in one message (a return after a cut)
//   stream    700 messages of one commit, one every 10 ms (live typing)
// A 1 ms timer on the main thread notes the longest gap between its ticks
// and the main thread's processor time within that gap. The peer takes the
// same changes in one edit block, and one every 10 ms.
//
//     bench_ui_remote_commits [commits]
//
// A smoke run (ZK_BENCH_SMOKE=1) applies 20 commits each way and checks
// that the editor, the document and the peer all hold the expected text.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"
#include "collab/sync/DocumentCommonLink.h"
#include "collab/sync/DocumentSyncController.h"
#include "core/net/Connectivity.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"
#include "ui/platform/Application.h"

#include "../Smoke.h"
#include "../app/MemoryDocumentBackend.h"

// Named: the interface's benchmarks are compiled several to a unit.
namespace remote_commits_bench {

constexpr int64_t kDocumentId = 61;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// Ticks every millisecond on the main thread: the longest wall-clock gap
// between two ticks, and the main thread's processor time within it.
class LoopProbe {
public:
    LoopProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longest = longestWork = 0;
        clock.start();
        lastWall = 0;
        lastWork = threadSeconds();
        timer.start();
    }
    void stop() { timer.stop(); }
    double longest = 0;
    double longestWork = 0;

private:
    void tick()
    {
        const double wall = (double)clock.nsecsElapsed() / 1e6;
        const double work = threadSeconds();
        if (wall - lastWall > longest) {
            longest = wall - lastWall;
            longestWork = (work - lastWork) * 1000;
        }
        lastWall = wall;
        lastWork = work;
    }
    QTimer timer;
    QElapsedTimer clock;
    double lastWall = 0;
    double lastWork = 0;
};

// The document's collaboration: a session pool offline (nothing connects),
// the link the document asks for.
class Resolver : public qd::DocumentCollaborationResolver {
public:
    explicit Resolver(std::shared_ptr<qdc::ClientSessionPool> pool) : pool(std::move(pool)) {}
    bool isSignedIn() override { return true; }
    zkc::String cloudProjectsFolder() override { return zkc::String("/cloud/projects"); }
    qd::DocumentCloudLookup searchPath(const zkc::String &path) override
    {
        qd::DocumentCloudLookup answer;
        answer.hasProject = answer.hasFile = true;
        answer.projectId = 1;
        answer.fileId = kDocumentId;
        answer.fileName = path.lastPathComponent();
        answer.accessKey = zkc::String("key");
        return answer;
    }
    std::pair<std::shared_ptr<qd::DocumentCollaborationLink>, std::shared_ptr<zkc::BaseError<>>>
    createDocumentSyncController(int64_t fileId, const zkc::String &key,
                                 std::shared_ptr<qd::DocumentLinkMediator> mediator) override
    {
        auto credentials = std::make_shared<qdc::ClientSessionCredentials>(3000, 77, fileId, key);
        auto [made, error] = qdc::DocumentCommonLink::create(pool, credentials, mediator);
        link = made;
        return {made, error};
    }
    std::shared_ptr<zkc::BaseError<>> surrenderSession(std::shared_ptr<qd::DocumentCollaborationLink> given) override
    {
        return std::static_pointer_cast<qdc::DocumentCommonLink>(given)->surrenderSession();
    }
    std::shared_ptr<qdc::ClientSessionPool> pool;
    std::shared_ptr<qdc::DocumentCommonLink> link;
};

// The other user's history: the text as one commit, then `count` seeded
// edits over it (a few letters typed or removed), each made firm in turn.
struct History {
    std::vector<qdc::Commit> commits;
    std::vector<zkc::String> texts; // the text after each commit
};

qdc::Commit firmCommit(int64_t index, const zkc::String &replaced, const zkc::String &inserted, uint64_t revision,
                       const qdc::CommitNumber &parent, const zkc::String &after)
{
    qdc::Commit commit = qdc::Commit::replacing(index, replaced, inserted);
    commit.provisionalRevision = qdc::CommitNumber(revision, after.hash(), 5, true);
    commit.firmParentRevision = parent;
    commit.firmRevision = qdc::CommitNumber(revision, after.hash(), 900 + (uint32_t)revision, false);
    return commit;
}

History makeHistory(int count)
{
    History history;
    zkc::String text;
    for (int line = 0; line < 5; ++line) {
        for (int word = 0; word < 250; ++word) {
            text = text + zkc::String("\u0441\u043b\u043e\u0432\u043e ");
        }
        text = text + zkc::String("\n");
    }
    qdc::CommitNumber parent = qdc::CommitNumber::initial();
    history.commits.push_back(firmCommit(0, zkc::String(), text, 2, parent, text));
    history.texts.push_back(text);
    std::mt19937 random(17);
    static const char32_t letters[] = {U'\u0430', U'\u0431', U'\u0432', U'\u0433', U' '};
    for (int i = 0; i < count; ++i) {
        const qdc::Commit &last = history.commits.back();
        const int64_t length = (int64_t)text.length();
        const int64_t index = std::uniform_int_distribution<int64_t>(0, length - 3)(random);
        const int64_t removed = random() % 3 == 0 ? 1 + (int64_t)(random() % 2) : 0;
        zkc::String inserted;
        for (int n = 1 + (int)(random() % 3); n > 0; --n) {
            inserted.appendCodepoint(letters[random() % 5]);
        }
        const zkc::String replaced = text.substringWithRange(zkc::Range(index, (uint64_t)removed));
        text.replaceCodepointsInRange((unsigned long long)index, (unsigned long long)removed, inserted);
        history.commits.push_back(
            firmCommit(index, replaced, inserted, last.firmRevision.revisionNumber + 1, last.firmRevision, text));
        history.texts.push_back(text);
    }
    return history;
}

void spinFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool spinUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

struct Figures {
    double longest = 0;
    double work = 0;
    double total = 0;
};

void print(const char *road, const char *side, const Figures &f)
{
    std::printf("%-10s %-15s %14.1f %16.1f %10.1f\n", road, side, f.longest, f.work, f.total);
    std::fflush(stdout);
}

// Runs `deliver` (which hands the commits over and says when all are shown)
// under the probe: the longest gap until they are shown and a moment after.
Figures probe(const std::function<void()> &deliver, const std::function<bool()> &shown)
{
    LoopProbe probe;
    spinFor(50);
    probe.start();
    QElapsedTimer clock;
    clock.start();
    deliver();
    spinUntil(shown, 60000);
    Figures f;
    f.total = (double)clock.nsecsElapsed() / 1e6;
    spinFor(100);
    probe.stop();
    f.longest = probe.longest;
    f.work = probe.longestWork;
    return f;
}

} // namespace remote_commits_bench

int main(int argc, char **argv)
{
    using remote_commits_bench::Figures;
    using remote_commits_bench::History;
    using remote_commits_bench::print;
    using remote_commits_bench::probe;
    using remote_commits_bench::Resolver;
    using remote_commits_bench::spinFor;
    using remote_commits_bench::spinUntil;
    pf::Application app(argc, argv);
    qd::installEditorThemeFactory();
    const bool smoke = zkbench::smokeRun();
    const int count = smoke ? 20 : argc > 1 ? std::max(1, atoi(argv[1])) : 700;
    const History history = remote_commits_bench::makeHistory(2 * count);
    const zkc::String &start = history.texts.front();
    const zkc::String &afterCatchUp = history.texts[(size_t)count];
    const zkc::String &afterStream = history.texts.back();
    QStringList faults;

    // ----- the editor over the live document
    QTemporaryDir storage;
    auto store = std::make_shared<qdc::DocumentStore>();
    if (store->init(zkc::String(storage.path().toUtf8().constData()), 1)) {
        std::fprintf(stderr, "the document store could not be made in %s\n", qPrintable(storage.path()));
        return 1;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto pool = qdc::ClientSessionPool::create(store, error);
    auto connectivity = zkc::ConnectivityProxy::create(error);
    connectivity->setConnectivity(0);
    pool->setDefaultConnectivityProvider(connectivity);
    pool->setConnectorProviderFactory([] { return std::shared_ptr<qdc::ConnectorProvider>(); });
    auto resolver = std::make_shared<Resolver>(pool);

    auto editor = std::make_unique<qd::EditorView>();
    auto display = qd::EditorDisplayAdaptor::create(editor.get());
    auto manager = std::make_shared<qd::AutocompleteManager>();
    manager->initialise({}, qd::AutocompleteItemContainer::make());
    auto controller = qd::EditorController::create(display, manager);
    auto document = qd::DocumentCommon::create(
        std::make_shared<MemoryBackend>(zkc::String("/cloud/projects/p/shared.tex")), resolver, false);
    document->readFromData(std::make_shared<zkc::Data>("", 0));
    controller->setCurrentDocument(document);
    document->updateProjectFromDocumentURL();
    editor->resize(1000, 760);
    editor->show();
    qdc::ClientSessionImpl *session = nullptr;
    spinUntil(
        [&] {
            auto link = resolver->link ? resolver->link->controller() : nullptr;
            session = link && link->currentSession() ? link->currentSession()->implementation().get() : nullptr;
            return session != nullptr;
        },
        10000);
    if (!session) {
        std::fprintf(stderr, "the document got no collaboration session\n");
        return 1;
    }
    auto editorHolds = [&](const zkc::String &text) {
        return document->documentModel()->text() == text &&
               editor->textView()->storage().string() == zkc::qStringFromString(text);
    };
    // The text arrives as the other user's first commit.
    session->receiveCommitsFromServer({history.commits.front()});
    if (!spinUntil([&] { return editorHolds(start); }, 20000)) {
        faults << QStringLiteral("the editor did not show the starting text");
    }
    spinFor(300);

    if (!smoke) {
        std::printf("%-10s %-15s %14s %16s %10s\n", "road", "editor", "longest gap ms", "its main-thread ms",
                    "shown ms");
    }
    const std::vector<qdc::Commit> catchUp(history.commits.begin() + 1, history.commits.begin() + 1 + count);
    const Figures ourCatchUp =
        probe([&] { zkc::Queue::mainQueue()->async([&] { session->receiveCommitsFromServer(catchUp); }); },
              [&] { return editorHolds(afterCatchUp); });
    if (!editorHolds(afterCatchUp)) {
        faults << QStringLiteral("after the catch-up the editor does not hold the other user's text");
    }
    // One commit every 10 ms, each posted once the one before it has gone
    // (timers due together need not keep their order).
    std::function<void(int)> streamFrom = [&](int i) {
        if (i >= count) {
            return;
        }
        zkc::Queue::mainQueue()->asyncAfter(
            [&, i] {
                session->receiveCommitsFromServer({history.commits[(size_t)(1 + count + i)]});
                streamFrom(i + 1);
            },
            0.01);
    };
    const Figures ourStream = probe([&] { streamFrom(0); }, [&] { return editorHolds(afterStream); });
    if (!editorHolds(afterStream)) {
        faults << QStringLiteral("after the stream the editor does not hold the other user's text");
    }
    controller->setCurrentDocument(nullptr);
    document->prepareToClose();
    editor.reset();

    // ----- the peer
    auto plain = std::make_unique<QPlainTextEdit>();
    plain->setPlainText(zkc::qStringFromString(start));
    plain->resize(1000, 760);
    plain->show();
    spinFor(300);
    auto applyToPeer = [&](const qdc::Commit &commit) {
        QTextCursor cursor(plain->document());
        cursor.setPosition((int)commit.replacementIndex);
        cursor.setPosition((int)(commit.replacementIndex + (int64_t)commit.replacedString.length()),
                           QTextCursor::KeepAnchor);
        cursor.insertText(zkc::qStringFromString(commit.replacementString));
    };
    auto peerHolds = [&](const zkc::String &text) { return plain->toPlainText() == zkc::qStringFromString(text); };
    const Figures peerCatchUp = probe(
        [&] {
            QTimer::singleShot(0, plain.get(), [&] {
                QTextCursor block(plain->document());
                block.beginEditBlock();
                for (const qdc::Commit &commit : catchUp) {
                    applyToPeer(commit);
                }
                block.endEditBlock();
            });
        },
        [&] { return peerHolds(afterCatchUp); });
    std::function<void(int)> peerStreamFrom = [&](int i) {
        if (i >= count) {
            return;
        }
        QTimer::singleShot(10, Qt::PreciseTimer, plain.get(), [&, i] {
            applyToPeer(history.commits[(size_t)(1 + count + i)]);
            peerStreamFrom(i + 1);
        });
    };
    const Figures peerStream = probe([&] { peerStreamFrom(0); }, [&] { return peerHolds(afterStream); });
    if (!peerHolds(afterStream)) {
        faults << QStringLiteral("QPlainTextEdit does not hold the other user's text");
    }
    if (smoke) {
        for (const QString &fault : faults) {
            std::fprintf(stderr, "%s\n", qPrintable(fault));
        }
        if (faults.isEmpty()) {
            std::printf("smoke: the editor and QPlainTextEdit each took %d commits at once and %d one at a time and "
                        "hold the other user's text\n",
                        count, count);
        }
        return faults.isEmpty() ? 0 : 1;
    }
    print("catch-up", "editor", ourCatchUp);
    print("catch-up", "QPlainTextEdit", peerCatchUp);
    print("stream", "editor", ourStream);
    print("stream", "QPlainTextEdit", peerStream);
    std::printf("longest gap: catch-up %.2fx the peer's, stream %.2fx\n", ourCatchUp.longest / peerCatchUp.longest,
                ourStream.longest / peerStream.longest);
    for (const QString &fault : faults) {
        std::printf("FAULT: %s\n", qPrintable(fault));
    }
    return faults.isEmpty() ? 0 : 1;
}
