// zkcollab: one user editing one collaborative document, the way an open
// document does it (sync controller, a text mediator and a merger), driven
// from the command line for tests.
//
//   zkcollab --host HOST --port PORT --pin CERTIFICATE.pem --root FOLDER
//            --document ID --client ID [--seed N] [--edits N]
//            [--mark FIRST] [--ledger FILE] [--merge both|ours]
//            [--merge-delay SECONDS] [--send-every SECONDS]
//            [--start TEXT] [--spare-tail N] [--pause SECONDS]
//
// It connects to HOST:PORT pinned to the certificate, keeps the document's
// commits under FOLDER, makes N seeded random edits (then prints
// "zkcollab edited") and goes on syncing. Diverged texts are merged by
// keeping each side's changes since the text both last agreed on (each
// inserted character once, each deletion kept), or with --merge ours by keeping this
// user's text; --merge-delay answers a merge that many seconds late, as a
// user at the merge sheet would, typing on meanwhile. --start TEXT makes the
// first edit insert TEXT at the start of the document, where the later
// edits leave it as typed; --spare-tail N keeps
// the random edits off the document's last N code points; --pause sets the
// seconds between edits (otherwise up to 19 ms at random). With --mark every
// inserted character is a code point of its own, counting up from FIRST,
// so that its fate can be followed; --ledger appends each edit the session
// accepted to FILE, as "+" or "-" and the decimal code points inserted or
// removed, one edit a line, and each merge answered, as "k" and the code
// points the answer keeps and "x" and those of either text it leaves out. Commands on standard input, one per line:
//   report   prints "zkcollab report AT_REST HASH LENGTH MERGES TYPED JOINED":
//            the merges shown, the edits typed while one was, and the
//            conflicts joined without a merge (changes made apart)
//   text     prints "zkcollab text " and the text's UTF-8 bytes in hexadecimal
//   quit     writes what was typed to the storage and sends it, waiting
//            up to 3 s for the server to take it (then prints "zkcollab sent",
//            or "zkcollab kept" when it stays in the storage for the next
//            run), gives the session back and ends
// Lines of its own begin with "zkcollab "; anything else is the log.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "collab/diff/ThreeWayMerge.h"
#include "collab/net/platform/SecureTransportConnector.h"
#include "collab/queue/CommitQueue.h"
#include "collab/session/ClientSessionPool.h"
#include "collab/storage/DocumentStorage.h"
#include "collab/sync/DocumentSyncController.h"
#include "core/base/Data.h"
#include "core/base/File.h"
#include "core/net/Connectivity.h"
#include "core/queue/MainLoop.h"
#include "core/queue/Queue.h"

using namespace qdc;

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string pin;
    std::string root;
    int64_t document = 0;
    uint32_t client = 0;
    uint32_t seed = 1;
    int edits = 0;
    char32_t mark = 0;
    std::string ledger;
    bool mergeOurs = false;
    double mergeDelay = 0;
    // Seconds between sends of the queued commits; 0: only when other users
    // are connected (each edit) and at quit.
    double sendEvery = 0.2;
    std::string start;
    int64_t spareTail = 0;
    double pause = -1;
};

// Seconds that quitting waits for the server to acknowledge the last edits.
constexpr double kQuitSendLimit = 3.0;

// Connects to one address whatever host the session asks for.
class FixedProvider : public ConnectorProvider {
public:
    FixedProvider(std::string host, int port, zkc::String pem) : host(std::move(host)), port(port), pem(std::move(pem))
    {}
    std::shared_ptr<Connector> getConnector(const zkc::String &, int) override
    {
        auto [socket, error] = establishConnection(zkc::String(host.c_str()), port, 5);
        if (error)
            return nullptr;
        return std::make_shared<SecureTransportConnector>(socket, kSSLClientSide, pem);
    }

private:
    std::string host;
    int port;
    zkc::String pem;
};

// Answers every merge, at once or after a delay: with both sides' changes
// joined on the merge's base, or with this user's text.
class ScriptedMerger : public DocumentMerger {
public:
    ScriptedMerger(bool ours, double delay) : ours(ours), delay(delay) {}
    void presentMerge(std::shared_ptr<Merge> merge) override
    {
        const bool keepOurs = ours;
        ++presented;
        ++shown;
        zkc::Queue::mainQueue()->asyncAfter(
            [this, merge, keepOurs] {
                --shown;
                zkc::String merged = merge->oursText;
                if (!keepOurs)
                    merged = ThreeWayMerge::merge(merge->baseText, merge->oursText, merge->theirsText);
                if (answered)
                    answered(*merge, merged);
                merge->completion(true, merged);
            },
            delay);
    }

    // Told each answer before it is given.
    std::function<void(const Merge &, const zkc::String &)> answered;
    // Touched on the main queue only.
    int presented = 0;
    int shown = 0;

private:
    bool ours;
    double delay;
};

void say(const std::string &line)
{
    std::printf("zkcollab %s\n", line.c_str());
    std::fflush(stdout);
}

struct Editor {
    Options options;
    zkc::String text;
    std::shared_ptr<DocumentSyncController> controller;
    std::mt19937 random;
    int made = 0;
    char32_t nextMark = 0;
    std::FILE *ledger = nullptr;
    std::shared_ptr<ScriptedMerger> merger;
    int typedDuringMerge = 0;

    ClientSessionImpl *session()
    {
        auto *facade = controller ? controller->currentSession() : nullptr;
        return facade ? facade->implementation().get() : nullptr;
    }

    bool atRest()
    {
        auto *s = session();
        if (!s || !s->handshakeDone || s->resyncState != 0)
            return false;
        return s->pendingQueue->size() == 0 && s->localQueue->size() == 0 && s->firmDocumentText() == text;
    }

    void editOnce()
    {
        // The part of the text the edits may touch.
        const int64_t length = std::max<int64_t>(0, static_cast<int64_t>(text.length()) - options.spareTail);
        // The start text stays as it was typed, first in the text: an edit
        // before it or inside it could make its first characters those the
        // text began with, and the change at the start would then no longer
        // be one.
        const int64_t spared =
            made == 0 ? 0
                      : std::min<int64_t>(length, static_cast<int64_t>(zkc::String(options.start.c_str()).length()));
        int64_t index = std::uniform_int_distribution<int64_t>(spared, length)(random);
        int64_t removed = random() % 3 == 0
                              ? std::uniform_int_distribution<int64_t>(0, std::min<int64_t>(4, length - index))(random)
                              : 0;
        static const char32_t alphabet[] = {U'a', U'b', U'c', U' ', U'\n', U'\u00e9', U'\U0001F600'};
        zkc::String inserted;
        for (int n = static_cast<int>(random() % 4); n > 0; --n)
            inserted.appendCodepoint(options.mark ? nextMark++ : alphabet[random() % 7]);
        if (made == 0 && !options.start.empty()) {
            index = 0;
            removed = 0;
            inserted = zkc::String(options.start.c_str());
        }
        zkc::String replaced = text.substringWithRange(zkc::Range(index, static_cast<uint64_t>(removed)));
        text.replaceCodepointsInRange(static_cast<unsigned long long>(index), static_cast<unsigned long long>(removed),
                                      inserted);
        if (controller->commitLocalEdit(replaced, index, inserted, text.hash()) != 1) {
            std::fprintf(stderr, "zkcollab: an edit was refused; the text is kept aside\n");
            controller->panicSession(text);
            return;
        }
        record('-', replaced);
        record('+', inserted);
        if (merger && merger->shown > 0)
            ++typedDuringMerge;
    }

    // A merge's answer: "k" and the code points it keeps, "x" and those of
    // either text it leaves out.
    void recordMerge(const zkc::String &ours, const zkc::String &theirs, const zkc::String &merged)
    {
        std::set<char32_t> kept;
        for (unsigned long long i = 0; i < merged.length(); ++i)
            kept.insert(merged.codepointAtIndex(i));
        zkc::String left;
        for (const zkc::String *text : {&ours, &theirs})
            for (unsigned long long i = 0; i < text->length(); ++i)
                if (!kept.count(text->codepointAtIndex(i)))
                    left.appendCodepoint(text->codepointAtIndex(i));
        record('k', merged);
        record('x', left);
    }

    // One accepted edit's code points, written through at once so that a
    // kill right after leaves the line whole or absent.
    void record(char sign, const zkc::String &points)
    {
        if (!ledger || points.length() == 0)
            return;
        std::string line(1, sign);
        for (unsigned long long i = 0; i < points.length(); ++i)
            line += " " + std::to_string(static_cast<uint32_t>(points.codepointAtIndex(i)));
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), ledger);
        std::fflush(ledger);
    }

    void scheduleEdits()
    {
        if (made >= options.edits) {
            say("edited");
            return;
        }
        auto *s = session();
        if (s && s->handshakeDone) {
            editOnce();
            ++made;
        }
        double pause = options.pause >= 0 ? options.pause : (random() % 20) / 1000.0;
        zkc::Queue::mainQueue()->asyncAfter([this] { scheduleEdits(); }, pause);
    }

    // Sends what is queued now and then, as documents do when saved.
    void keepSending()
    {
        if (options.sendEvery <= 0)
            return;
        if (controller)
            controller->sendQueuedCommits();
        zkc::Queue::mainQueue()->asyncAfter([this] { keepSending(); }, options.sendEvery);
    }
};

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--host")
            options.host = value;
        else if (name == "--port")
            options.port = std::atoi(value.c_str());
        else if (name == "--pin")
            options.pin = value;
        else if (name == "--root")
            options.root = value;
        else if (name == "--document")
            options.document = std::atoll(value.c_str());
        else if (name == "--client")
            options.client = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "--seed")
            options.seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "--edits")
            options.edits = std::atoi(value.c_str());
        else if (name == "--mark")
            options.mark = static_cast<char32_t>(std::strtoul(value.c_str(), nullptr, 0));
        else if (name == "--ledger")
            options.ledger = value;
        else if (name == "--merge" && (value == "both" || value == "ours"))
            options.mergeOurs = value == "ours";
        else if (name == "--merge-delay")
            options.mergeDelay = std::atof(value.c_str());
        else if (name == "--send-every")
            options.sendEvery = std::atof(value.c_str());
        else if (name == "--start")
            options.start = value;
        else if (name == "--spare-tail")
            options.spareTail = std::max<int64_t>(0, std::atoll(value.c_str()));
        else if (name == "--pause")
            options.pause = std::atof(value.c_str());
        else
            return false;
    }
    return options.port > 0 && !options.pin.empty() && !options.root.empty() && options.document > 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: zkcollab --port PORT --pin CERTIFICATE.pem --root FOLDER --document ID\n"
                       "                --client ID [--host HOST] [--seed N] [--edits N]\n\n"
                       "One user editing one collaborative document, driven from standard input.\n\n"
                       "  --host HOST               the collaboration server (default: localhost)\n"
                       "  --port PORT               its port\n"
                       "  --pin CERTIFICATE.pem     the only certificate the connection trusts\n"
                       "  --root FOLDER             where the document's commits are kept\n"
                       "  --document ID             the document\n"
                       "  --client ID               this client's number\n"
                       "  --seed N                  the seed of the random edits\n"
                       "  --edits N                 how many random edits to make\n"
                       "  --mark FIRST              insert unique code points counting up from FIRST\n"
                       "  --ledger FILE             append every accepted edit's code points to FILE\n"
                       "  --merge both|ours         answer merges with both texts (default) or ours\n"
                       "  --merge-delay SECONDS     answer merges that late\n"
                       "  --send-every SECONDS      send the queued edits that often (default 0.2; 0: only\n"
                       "                            while others are connected, and at quit)\n"
                       "  --start TEXT              make the first edit insert TEXT at the start (later edits\n"
                       "                            leave it be)\n"
                       "  --spare-tail N            keep the random edits off the last N code points\n"
                       "  --pause SECONDS           wait that long between edits (default: up to 19 ms)\n"
                       "  --help                    print this help\n\n"
                       "Commands on standard input, one per line: report, text, quit.\n",
                       stdout);
            return 0;
        }
    }
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: zkcollab --port PORT --pin CERTIFICATE.pem --root FOLDER --document ID "
                             "--client ID [--host HOST] [--seed N] [--edits N]\n");
        return 2;
    }
    auto pinData = zkc::readDataFromPath(zkc::String(options.pin.c_str()));
    if (!pinData) {
        std::fprintf(stderr, "zkcollab: cannot read %s\n", options.pin.c_str());
        return 1;
    }
    zkc::String pem(std::string(reinterpret_cast<const char *>(pinData->bytes()), pinData->length()).c_str());

    auto store = std::make_shared<DocumentStore>();
    if (auto error = store->init(zkc::String(options.root.c_str()), 1)) {
        std::fprintf(stderr, "zkcollab: %s\n", error->message.stdString().c_str());
        return 1;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    auto pool = ClientSessionPool::create(store, error);
    auto connectivity = zkc::ConnectivityProxy::create(error);
    connectivity->setConnectivity(zkc::kWiFi);
    pool->setDefaultConnectivityProvider(connectivity);
    auto provider = std::make_shared<FixedProvider>(options.host, options.port, pem);
    pool->setConnectorProviderFactory([provider] { return provider; });

    Editor editor;
    editor.options = options;
    editor.random.seed(options.seed);
    editor.nextMark = options.mark;
    if (!options.ledger.empty() && !(editor.ledger = std::fopen(options.ledger.c_str(), "a"))) {
        std::fprintf(stderr, "zkcollab: cannot write %s\n", options.ledger.c_str());
        return 1;
    }
    auto mediator = std::make_shared<DocumentSyncController::Mediator>();
    mediator->runBlock = [](const std::function<void()> &block) { block(); };
    mediator->replaceText = [&editor](zkc::Range range, zkc::String replacement) {
        if (range.location < 0 ||
            range.location + static_cast<long long>(range.length) > static_cast<long long>(editor.text.length())) {
            std::fprintf(stderr, "zkcollab: a remote edit falls outside the text (%lld+%llu of %llu)\n", range.location,
                         range.length, editor.text.length());
            return;
        }
        editor.text.replaceCodepointsInRange(static_cast<unsigned long long>(range.location), range.length,
                                             replacement);
    };
    mediator->updateDocumentText = [&editor](zkc::String whole) { editor.text = whole; };

    int status = 0;
    zkc::Queue::mainQueue()->async([&] {
        editor.controller = std::make_shared<DocumentSyncController>();
        auto credentials = std::make_shared<ClientSessionCredentials>(options.port, options.client, options.document,
                                                                      zkc::String("k"));
        if (auto failure = editor.controller->init(pool, credentials, mediator)) {
            std::fprintf(stderr, "zkcollab: %s\n", failure->message.stdString().c_str());
            status = 1;
            zkc::MainLoop::shared().stop();
            return;
        }
        editor.merger = std::make_shared<ScriptedMerger>(options.mergeOurs, options.mergeDelay);
        editor.merger->answered = [&editor](const DocumentMerger::Merge &merge, const zkc::String &merged) {
            editor.recordMerge(merge.oursText, merge.theirsText, merged);
        };
        editor.controller->setDocumentMerger(editor.merger);
        editor.controller->notifyQueuedCommits();
        editor.scheduleEdits();
        editor.keepSending();
    });

    std::thread([&editor] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "report") {
                zkc::Queue::mainQueue()->async([&editor] {
                    say(std::string("report ") + (editor.atRest() ? "1 " : "0 ") + std::to_string(editor.text.hash()) +
                        " " + std::to_string(editor.text.length()) + " " +
                        std::to_string(editor.merger ? editor.merger->presented : 0) + " " +
                        std::to_string(editor.typedDuringMerge) + " " +
                        std::to_string(editor.controller ? editor.controller->conflictsJoined() : 0));
                });
            } else if (line == "text") {
                zkc::Queue::mainQueue()->async([&editor] {
                    std::string bytes = editor.text.stdString();
                    std::string hex;
                    static const char digits[] = "0123456789abcdef";
                    for (unsigned char c : bytes) {
                        hex.push_back(digits[c >> 4]);
                        hex.push_back(digits[c & 15]);
                    }
                    say("text " + hex);
                });
            } else if (line == "quit") {
                break;
            }
        }
        zkc::Queue::mainQueue()->async([&editor] {
            auto end = [&editor] {
                if (editor.controller)
                    editor.controller->surrenderSession();
                editor.controller.reset();
                zkc::MainLoop::shared().stop();
            };
            // What was typed is written to the storage and sent first, as
            // the application does when it quits.
            auto *facade = editor.controller ? editor.controller->currentSession() : nullptr;
            if (!facade) {
                end();
                return;
            }
            facade->finishSending(kQuitSendLimit, [end](bool acknowledged) {
                say(acknowledged ? "sent" : "kept");
                end();
            });
        });
    }).detach();

    zkc::MainLoop::shared().run();
    // Leaving at once skips the storage queue's finish at exit: the commits
    // it still holds reach the disk first.
    qdc::DocumentStorage::waitForBackgroundWork();
    std::fflush(stdout);
    // Threads of the dropped connection may still be ending: leave at once.
    std::_Exit(status);
}
