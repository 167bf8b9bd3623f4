#include "tests/app/document/DocumentTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace qd;
using namespace qd::testing;

namespace {

class FakeLink : public DocumentCollaborationLink {
public:
    int commitLocalEdit(const zkc::String &replaced, int64_t index, const zkc::String &replacement, uint32_t) override
    {
        commits.push_back(replaced.stdString() + "@" + std::to_string(index) + ">" + replacement.stdString());
        return answer;
    }
    void panicSession(const zkc::String &text) override { panics.push_back(text.stdString()); }
    void setDocumentMerger(std::shared_ptr<DocumentLinkMerger>) override { ++mergers; }
    void notifyQueuedCommits() override { ++notifies; }
    std::vector<std::string> commits, panics;
    int answer = 1, mergers = 0, notifies = 0;
};

class FakeResolver : public DocumentCollaborationResolver {
public:
    bool isSignedIn() override { return signedIn; }
    zkc::String cloudProjectsFolder() override { return folder; }
    DocumentCloudLookup searchPath(const zkc::String &path) override
    {
        DocumentCloudLookup answer;
        if (!path.hasPrefix(folder + zkc::String("/"))) {
            return answer;
        }
        answer.hasProject = true;
        answer.projectId = 7;
        answer.projectPubId = zkc::String("pub-7");
        answer.hasFile = withFile;
        answer.fileId = fileId;
        answer.fileName = path.lastPathComponent();
        answer.accessKey = zkc::String("k");
        return answer;
    }
    std::pair<std::shared_ptr<DocumentCollaborationLink>, std::shared_ptr<zkc::BaseError<>>>
    createDocumentSyncController(int64_t, const zkc::String &, std::shared_ptr<DocumentLinkMediator> given) override
    {
        ++creations;
        mediator = given;
        if (failCreation) {
            return {nullptr, zkc::makeError(zkc::String("no session"))};
        }
        link = std::make_shared<FakeLink>();
        return {link, nullptr};
    }
    std::shared_ptr<zkc::BaseError<>> surrenderSession(std::shared_ptr<DocumentCollaborationLink>) override
    {
        ++surrenders;
        return failSurrender ? zkc::makeError(zkc::String("server gone")) : nullptr;
    }

    zkc::String folder;
    bool signedIn = true, withFile = true, failCreation = false, failSurrender = false;
    int64_t fileId = 3;
    int creations = 0, surrenders = 0;
    std::shared_ptr<DocumentLinkMediator> mediator;
    std::shared_ptr<FakeLink> link;
};

class DocumentCollaborationTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        resolver->folder = zkc::String(scratch.path().c_str());
        std::filesystem::create_directories(scratch.path() + "/p");
        std::ofstream(scratch.path() + "/p/doc.tex") << "hello";
    }
    std::shared_ptr<DocumentCommon> open(const std::string &path)
    {
        backend = std::make_shared<FakeBackend>(zkc::String(path.c_str()));
        auto document = DocumentCommon::create(backend, resolver, false);
        document->readFromData(bytesOf("hello"));
        document->updateProjectFromDocumentURL();
        return document;
    }
    ScratchFolder scratch;
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::shared_ptr<FakeBackend> backend;
};

} // namespace

TEST_F(DocumentCollaborationTest, TheLinkIsMadeOnceForAFileOfACloudProject)
{
    // Outside the projects folder, or signed out: no project, no link.
    auto local = open("/elsewhere/doc.tex");
    EXPECT_FALSE(local->hasDocumentSyncController());
    resolver->signedIn = false;
    auto signedOut = open(scratch.path() + "/p/doc.tex");
    EXPECT_FALSE(signedOut->hasDocumentSyncController());
    resolver->signedIn = true;

    // A project without the file: logged, the document stays local.
    resolver->withFile = false;
    LogCapture log;
    auto orphan = open(scratch.path() + "/p/doc.tex");
    EXPECT_FALSE(orphan->hasDocumentSyncController());
    bool logged = false;
    for (const auto &m : log.messages()) {
        logged =
            logged || m.find("No project found for a path in Vazovod projects directory: pub-7") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    resolver->withFile = true;

    auto document = open(scratch.path() + "/p/doc.tex");
    ASSERT_TRUE(document->hasDocumentSyncController());
    EXPECT_EQ(resolver->creations, 1);
    EXPECT_EQ(resolver->link->notifies, 1);
    // The same project and file again: nothing happens.
    document->updateProjectFromDocumentURL();
    EXPECT_EQ(resolver->creations, 1);
    EXPECT_EQ(resolver->link->notifies, 1);
    // An editor hands over its merger.
    auto editor = std::make_shared<FakeEditor>(document);
    document->setEditorController(editor);
    EXPECT_EQ(resolver->link->mergers, 1);

    // The user's edits go through the link; a refused one hands the text over.
    document->userEditInRange(zkc::Range(0, 1), zkc::String("J"));
    EXPECT_EQ(resolver->link->commits, (std::vector<std::string>{"h@0>J"}));
    resolver->link->answer = 2;
    document->userEditInRange(zkc::Range(5, 0), zkc::String("!"));
    EXPECT_EQ(resolver->link->panics, (std::vector<std::string>{"Jello!"}));

    // A link that cannot be made: logged, an alert, the file stays local.
    resolver->failCreation = true;
    auto failed = open(scratch.path() + "/p/doc.tex");
    EXPECT_FALSE(failed->hasDocumentSyncController());
    EXPECT_FALSE(failed->hasCloudProject());
    drain();
    EXPECT_EQ(alerts.size(), 1u);

    // Closing gives the session up; a failure is only logged.
    resolver->failSurrender = true;
    document->prepareToClose();
    EXPECT_FALSE(document->hasDocumentSyncController());
    EXPECT_EQ(resolver->surrenders, 1);
    document->updateProjectFromDocumentURL();
    EXPECT_FALSE(document->hasCloudProject());
}

TEST_F(DocumentCollaborationTest, TheMediatorAppliesRemoteEditsMessagesLeavingAndMoves)
{
    auto document = open(scratch.path() + "/p/doc.tex");
    ASSERT_NE(resolver->mediator, nullptr);
    auto mediator = resolver->mediator;
    auto first = std::make_shared<FakeController>();
    auto second = std::make_shared<FakeController>();
    auto root = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String("/r/root.tex")), nullptr, false);
    root->readFromData(bytesOf("root"));
    for (auto &c : {first, second}) {
        c->root = root;
        c->current = document;
        document->addWorkspaceController(c);
    }

    // Without an editor: the model changes, each project catches up.
    mediator->replaceTextInRange(zkc::Range(5, 0), zkc::String("\nworld"));
    EXPECT_EQ(document->documentModel()->text().stdString(), "hello\nworld");
    EXPECT_EQ(first->catchups, (std::vector<std::string>{"doc.tex:9:0"}));
    drain();
    EXPECT_EQ(first->liveTypesets, 1);
    EXPECT_EQ(second->liveTypesets, 1);

    // With an editor: one programmatic edit through it.
    auto editor = std::make_shared<FakeEditor>(document);
    document->setEditorController(editor);
    mediator->replaceAllText(zkc::String("remote"));
    ASSERT_EQ(editor->replacements.size(), 1u);
    EXPECT_EQ(editor->replacements[0].first, zkc::Range(0, 11));
    EXPECT_TRUE(editor->replacements[0].second);
    EXPECT_FALSE(document->isPerformingProgrammaticEdit());
    mediator->performEdits([&] { mediator->replaceTextInRange(zkc::Range(0, 0), zkc::String("a ")); });
    EXPECT_EQ(editor->groups, 1);
    EXPECT_EQ(document->documentModel()->text().stdString(), "a remote");

    // Messages become alerts, from any thread.
    std::thread([&] { mediator->presentMessage(3, zkc::String("Server says hi")); }).join();
    drain();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].substr(0, 45), "Marqel Vazovod Alert (Code 3) | Server says h");

    // Remote moves stay inside the cloud projects folder.
    std::string inside = scratch.path() + "/p/doc.tex";
    for (const std::string &outside : {std::string("/tmp/stolen.tex"), scratch.path() + "/../escape.tex"}) {
        EXPECT_NE(mediator->fileMoved(zkc::String(inside.c_str()), zkc::String(outside.c_str())), nullptr);
        EXPECT_NE(mediator->fileMoved(zkc::String(outside.c_str()), zkc::String(inside.c_str())), nullptr);
    }
    drain();
    EXPECT_TRUE(std::filesystem::exists(inside));
    EXPECT_EQ(backend->path.stdString(), inside);
    std::string renamed = scratch.path() + "/p/renamed.tex";
    EXPECT_EQ(mediator->fileMoved(zkc::String(inside.c_str()), zkc::String(renamed.c_str())), nullptr);
    drain();
    EXPECT_TRUE(std::filesystem::exists(renamed));
    EXPECT_EQ(backend->path.stdString(), renamed);

    // Leaving: both windows go to their root's start, the link ends once.
    std::thread([&] { EXPECT_EQ(mediator->leaveDocument(), nullptr); }).join();
    drain();
    ASSERT_EQ(first->jumps.size(), 1u);
    ASSERT_EQ(second->jumps.size(), 1u);
    EXPECT_EQ(first->jumps[0]->documentModel(), root->documentModel());
    EXPECT_EQ(resolver->surrenders, 1);
    EXPECT_FALSE(document->hasDocumentSyncController());
}
