// An open document joined to its live collaboration through its link: the
// document's own edits go through the link, the other user's arrive as
// programmatic edits, and both converge with the python server's text.

#include "CollabServerSupport.h"

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "collab/sync/DocumentCommonLink.h"

using namespace qdc;
using namespace collabserver;

namespace {

class MemoryBackend : public qd::DocumentCommonBackend {
public:
    explicit MemoryBackend(zkc::String path) : path(std::move(path)) {}
    void forceDiskWrite() override {}
    void setDocumentCommon(std::weak_ptr<qd::DocumentCommon>) override {}
    zkc::String filePath() override { return path; }
    void basePathMovedTo(const zkc::String &p) override { path = p; }
    void saveUnsavedChangesCompletion(std::function<void()> c) override
    {
        if (c)
            c();
    }
    void closeDocumentCompletion(std::function<void(bool)> c) override
    {
        if (c)
            c(true);
    }
    void revertDocumentToDisk() override {}
    int64_t unixFileModificationDate() override { return 0; }
    void setUnixFileModificationDate(int64_t) override {}
    std::shared_ptr<zkc::ObservableValue<bool>> documentDirtyStateObservable() override { return nullptr; }
    zkc::String path;
};

class KeepEverything : public LinkedDocumentMerger {
public:
    void presentMerge(std::shared_ptr<Merge> merge) override
    {
        zkc::Queue::mainQueue()->async([merge] {
            zkc::String merged;
            DocumentSyncController::diffTexts(
                merge->theirsText, merge->oursText,
                [&](EClientSessionDiffResult, zkc::String piece) { merged = merged + piece; });
            merge->completion(true, merged);
        });
    }
};

// The editor of the document: its replacements go into the model and are
// counted by kind (remote ones come in as programmatic edits).
class Editor : public qd::DocumentEditor {
public:
    void replaceTextInRange(zkc::Range range, const zkc::String &text) override
    {
        auto held = document.lock();
        if (!held)
            return;
        (held->isPerformingProgrammaticEdit() ? programmatic : user)++;
        held->documentModel()->replaceCharactersInRange(range, text);
    }
    void performGroupedEdit(const std::function<void()> &edits) override { edits(); }
    void documentModelReplaced() override {}
    std::shared_ptr<qd::DocumentLinkMerger> connectDocumentMerger() override { return merger; }
    std::weak_ptr<qd::DocumentCommon> document;
    std::shared_ptr<KeepEverything> merger = std::make_shared<KeepEverything>();
    int programmatic = 0, user = 0;
};

class Resolver : public qd::DocumentCollaborationResolver {
public:
    Resolver(std::string folder, std::shared_ptr<ClientSessionPool> pool, int64_t documentId)
        : folder(std::move(folder)), pool(std::move(pool)), documentId(documentId)
    {}
    bool isSignedIn() override { return true; }
    zkc::String cloudProjectsFolder() override { return zkc::String(folder.c_str()); }
    qd::DocumentCloudLookup searchPath(const zkc::String &path) override
    {
        qd::DocumentCloudLookup answer;
        if (path.stdString().rfind(folder + "/", 0) != 0)
            return answer;
        answer.hasProject = answer.hasFile = true;
        answer.projectId = 1;
        answer.fileId = documentId;
        answer.fileName = path.lastPathComponent();
        answer.accessKey = zkc::String("key");
        return answer;
    }
    std::pair<std::shared_ptr<qd::DocumentCollaborationLink>, std::shared_ptr<zkc::BaseError<>>>
    createDocumentSyncController(int64_t fileId, const zkc::String &key,
                                 std::shared_ptr<qd::DocumentLinkMediator> mediator) override
    {
        auto credentials = std::make_shared<ClientSessionCredentials>(3000, 77, fileId, key);
        auto [made, error] = DocumentCommonLink::create(pool, credentials, mediator);
        link = made;
        return {made, error};
    }
    std::shared_ptr<zkc::BaseError<>> surrenderSession(std::shared_ptr<qd::DocumentCollaborationLink> given) override
    {
        ++surrenders;
        return std::static_pointer_cast<DocumentCommonLink>(given)->surrenderSession();
    }
    std::string folder;
    std::shared_ptr<ClientSessionPool> pool;
    int64_t documentId;
    std::shared_ptr<DocumentCommonLink> link;
    int surrenders = 0;
};

} // namespace

TEST(DocumentLinkServerTest, ADocumentsOwnAndRemoteEditsConvergeThroughItsLink)
{
    if (zktest::commandOutput("command -v openssl").empty() || zktest::commandOutput("command -v python3").empty())
        ZK_MISSING_ORACLE() << "openssl and python3 are needed";
    Certificate certificate;
    ASSERT_TRUE(certificate.made());
    std::string history = temporaryFolder("qdc-history");
    std::string rootA = temporaryFolder("qdc-client"), rootB = temporaryFolder("qdc-client");
    {
        zktest::ScriptServer server("tests/servers/collab_server.py",
                                    std::vector<std::string>{certificate.certificate, certificate.key, history});
        ASSERT_TRUE(server.running());
        MainLoopThread loop;
        const int64_t documentId = 41;
        // The document's side: its pool and connection reach the test server.
        Client transport(rootA, server.port, certificate.pem(), documentId, 77);
        auto resolver = std::make_shared<Resolver>("/cloud/projects", transport.pool, documentId);
        auto editor = std::make_shared<Editor>();
        std::shared_ptr<qd::DocumentCommon> document = loop.run([&] {
            auto made = qd::DocumentCommon::create(
                std::make_shared<MemoryBackend>(zkc::String("/cloud/projects/p/shared.tex")), resolver, false);
            made->readFromData(std::make_shared<zkc::Data>("", 0));
            editor->document = made;
            made->setEditorController(editor);
            made->updateProjectFromDocumentURL();
            return made;
        });
        ASSERT_TRUE(loop.run([&] { return document->hasDocumentSyncController(); }));
        Client other(rootB, server.port, certificate.pem(), documentId, 78);
        ASSERT_EQ(other.open(loop), nullptr);

        auto sessionOf = [&]() -> ClientSessionImpl * {
            auto controller = resolver->link ? resolver->link->controller() : nullptr;
            return controller && controller->currentSession() ? controller->currentSession()->implementation().get()
                                                              : nullptr;
        };
        ASSERT_TRUE(eventually(loop, [&] {
            auto *s = sessionOf();
            return s && s->handshakeDone && other.session() && other.session()->handshakeDone;
        }));

        std::mt19937 random(7);
        static const char32_t alphabet[] = {U'a', U'\u00e9', U'\n', U'\U0001F600', U'\\'};
        for (int round = 0; round < 60; ++round) {
            loop.run([&] {
                auto model = document->documentModel();
                int64_t length = (int64_t)model->length();
                int64_t index = (int64_t)(random() % (uint64_t)(length + 1));
                int64_t removed = random() % 3 == 0 ? std::min<int64_t>(length - index, random() % 3) : 0;
                zkc::String inserted;
                for (int n = (int)(random() % 3); n > 0; --n)
                    inserted.appendCodepoint(alphabet[random() % 5]);
                document->userEditInRange(zkc::Range(index, (uint64_t)removed), inserted);
                other.randomEdit(random);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 10));
        }
        auto converged = [&] {
            std::string text = serverText(server, documentId);
            return loop.run([&] {
                auto *s = sessionOf();
                resolver->link->controller()->sendQueuedCommits();
                other.controller->sendQueuedCommits();
                if (!s || s->isAwaitingMerge() || s->resyncState != 0 || s->pendingQueue->size() != 0 ||
                    s->localQueue->size() != 0)
                    return false;
                std::string mine = document->documentModel()->text().stdString();
                return mine == text && other.atRest() && other.text.stdString() == text;
            });
        };
        bool done = false;
        for (int i = 0; i < 600 && !done; ++i) {
            done = converged();
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(done);
        EXPECT_GT(loop.run([&] { return document->documentModel()->length(); }), 0u);
        // The other user's edits came in as programmatic edits of the editor.
        EXPECT_GT(editor->programmatic, 0);
        EXPECT_EQ(editor->user, 0);

        // Closing gives the session up once.
        loop.run([&] { document->prepareToClose(); });
        EXPECT_EQ(resolver->surrenders, 1);
        EXPECT_FALSE(loop.run([&] { return document->hasDocumentSyncController(); }));
        other.close(loop);
        loop.run([&] {
            document.reset();
            resolver->link.reset();
        });
    }
    std::filesystem::remove_all(history);
    std::filesystem::remove_all(rootA);
    std::filesystem::remove_all(rootB);
}
