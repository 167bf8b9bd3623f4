#include "tests/app/document/DocumentTestSupport.h"

#include "app/core/AppController.h"
#include "app/core/AppState.h"
#include "app/document/DocumentModelKinds.h"
#include "app/document/WriteStamp.h"
#include "app/document/DocumentModelLocation.h"
#include "app/document/UneditableDocumentCommonBackend.h"
#include "app/filesystem/FileSystemManager.h"
#include "app/filesystem/LocalFileSystem.h"
#include "app/document/platform/FileDocumentBackend.h"
#include "core/text/Encoding.h"

#include <filesystem>
#include <chrono>
#include <set>
#include <fstream>
#include <thread>
#include <typeinfo>

using namespace qd;
using namespace qd::testing;

namespace {

class DocumentCommonTest : public DocumentFixture {};

std::shared_ptr<DocumentCommon> openWith(std::shared_ptr<FakeBackend> backend, const std::string &text,
                                         bool uneditable = false)
{
    auto document = DocumentCommon::create(backend, nullptr, uneditable);
    EXPECT_EQ(document->readFromData(bytesOf(text)), nullptr);
    return document;
}

std::string kindOf(const std::shared_ptr<DocumentCommon> &document)
{
    auto &model = *document->documentModel();
    return typeid(model).name();
}

std::string kindForExtension(const char *extension)
{
    auto model = documentModelForExtension(zkc::String(extension));
    if (!model) {
        return typeid(DocumentModelPlainText).name();
    }
    auto &made = *model;
    return typeid(made).name();
}

std::shared_ptr<FileSystemItem> localItem(const std::string &path)
{
    auto item = FileSystemManager::shared()->localFileSystem()->itemForPath(zkc::String(path.c_str())).first;
    EXPECT_NE(item, nullptr);
    return item ? item : std::make_shared<FileSystemItem>();
}

} // namespace

TEST_F(DocumentCommonTest, ModelKindFollowsThePathOrTheTemplateAndChangesOnlyWithTheClass)
{
    struct Case {
        const char *path;
        const char *templateExtension;
        std::string expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"/p/notes.TXT", "", kindForExtension("txt")},
        {"/p/data.xyz", "", typeid(DocumentModelPlainText).name()},
        {"", "", typeid(DocumentModelLatex).name()},
        {"", "md", kindForExtension("md")},
        {"", ".md", kindForExtension("md")},
        {"/p/refs.bib", "", kindForExtension("bib")},
        {"/p/a.Rnw", "", kindForExtension("rnw")},
    };
    // clang-format on
    for (const auto &c : cases) {
        auto backend = std::make_shared<FakeBackend>(zkc::String(c.path));
        auto document = DocumentCommon::create(backend, nullptr, false);
        if (*c.templateExtension) {
            document->setTemplateExtension(zkc::String(c.templateExtension));
        }
        EXPECT_EQ(kindOf(document), c.expected) << c.path << " " << c.templateExtension;
    }
    EXPECT_NE(kindForExtension("md"), std::string(typeid(DocumentModelPlainText).name()));

    // a.tex -> b.tex keeps the model; a.tex -> a.md makes a Markdown model
    // with the same text, the locations and the saved edit state.
    auto backend = std::make_shared<FakeBackend>(zkc::String("/p/a.tex"));
    auto document = openWith(backend, "Hello \\emph{world}");
    auto editor = std::make_shared<FakeEditor>(document);
    document->setEditorController(editor);
    auto first = document->documentModel();
    auto location = DocumentModelLocation::create(first, zkc::Range(6, 5));
    document->setPath(zkc::String("/p/b.tex"));
    EXPECT_EQ(document->documentModel(), first);
    EXPECT_EQ(editor->modelReplacements, 0);
    document->setPath(zkc::String("/p/a.md"));
    auto second = document->documentModel();
    EXPECT_NE(second, first);
    EXPECT_EQ(kindOf(document), kindForExtension("md"));
    EXPECT_EQ(second->text().stdString(), "Hello \\emph{world}");
    EXPECT_EQ(second->documentCommon(), document);
    EXPECT_EQ(first->documentCommon(), nullptr);
    EXPECT_TRUE(second->isContentsLoaded());
    EXPECT_EQ(location->documentModel(), second);
    EXPECT_EQ(editor->modelReplacements, 1);

    // A forced-uneditable document keeps its model whatever its path.
    auto image = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String("/p/fig.png")), nullptr, true);
    auto uneditable = image->documentModel();
    EXPECT_NE(dynamic_cast<DocumentModelUneditable *>(uneditable.get()), nullptr);
    image->setPath(zkc::String("/p/fig.tex"));
    EXPECT_EQ(image->documentModel(), uneditable);
    EXPECT_FALSE(image->isViewable());
    EXPECT_TRUE(document->isViewable());
}

TEST_F(DocumentCommonTest, NumbersSelectionsAndControllers)
{
    auto a = DocumentCommon::create(std::make_shared<FakeBackend>(), nullptr, false);
    auto b = DocumentCommon::create(std::make_shared<FakeBackend>(), nullptr, false);
    EXPECT_EQ(b->documentNumber(), a->documentNumber() + 1);

    auto document = openWith(std::make_shared<FakeBackend>(zkc::String("/p/s.tex")), "abcde");
    EXPECT_EQ(document->savedSelectedRange(), zkc::Range(-1, 0));
    struct Case {
        zkc::Range stored, expected;
    };
    for (const Case &c : {Case{{0, 5}, {0, 0}}, Case{{3, 2}, {3, 2}}, Case{{3, 3}, {0, 0}}}) {
        document->setSavedSelectedRange(c.stored);
        EXPECT_EQ(document->savedSelectedRange(), c.expected) << c.stored.location << "," << c.stored.length;
    }

    auto one = std::make_shared<FakeController>();
    auto two = std::make_shared<FakeController>();
    uint32_t generation = document->documentModel()->parseGeneration();
    document->addWorkspaceController(one);
    document->addWorkspaceController(two);
    EXPECT_EQ(one->links, 1);
    EXPECT_EQ(document->documentModel()->parseGeneration(), generation + 2);
    document->removeWorkspaceController(one);
    document->removeWorkspaceController(one); // not listed: still unlinked
    EXPECT_EQ(one->unlinks, 2);
    ASSERT_EQ(document->workspaceControllers().size(), 1u);
    EXPECT_EQ(document->workspaceControllers()[0], two);

    // A direct model edit tells each project the file, the include kind
    // (9 for no subfile) and the line, a CR LF counting once.
    document->replaceTextInModel(zkc::Range(0, 5), zkc::String("a\r\nb\nc"));
    document->replaceTextInModel(zkc::Range(5, 0), zkc::String("x"));
    EXPECT_EQ(document->documentModel()->text().stdString(), "a\r\nb\nxc");
    EXPECT_EQ(two->catchups, (std::vector<std::string>{"s.tex:9:0", "s.tex:9:2"}));
}

TEST_F(DocumentCommonTest, MovingAFileNeverReplacesWhatIsAlreadyAtTheNewPath)
{
    ScratchFolder scratch;
    std::string folder = scratch.path();
    writeFile(folder + "/old.tex", "old text");
    writeFile(folder + "/saved.tex", "just saved");
    auto backend = std::make_shared<FakeBackend>(zkc::String((folder + "/old.tex").c_str()));
    auto document = openWith(backend, "old text");
    auto controller = std::make_shared<FakeController>();
    controller->root = document;
    controller->space->root = std::make_shared<FileSystemItem>(backend->path, zkc::String("local"));
    document->addWorkspaceController(controller);
    int pathChanges = 0;
    auto token = document->pathChangeObservable()->addObserverBlock([&] { ++pathChanges; });

    // Save-as: the platform wrote the new file first; the old one stays.
    LogCapture log;
    document->setPath(zkc::String((folder + "/saved.tex").c_str()));
    EXPECT_EQ(fileBytes(folder + "/saved.tex"), "just saved");
    EXPECT_EQ(fileBytes(folder + "/old.tex"), "old text");
    bool logged = false;
    for (const auto &message : log.messages()) {
        logged = logged || message.find("both are kept") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(backend->path.stdString(), folder + "/saved.tex");
    EXPECT_EQ(controller->space->root->path, localItem(folder + "/saved.tex")->path);
    EXPECT_EQ(controller->space->root->fileSystem.stdString(), "local");

    // A rename into a new folder moves the file.
    document->setPath(zkc::String((folder + "/sub/dir/../moved.tex").c_str()));
    EXPECT_EQ(backend->path.stdString(), folder + "/sub/moved.tex");
    EXPECT_EQ(fileBytes(folder + "/sub/moved.tex"), "just saved");
    EXPECT_FALSE(std::filesystem::exists(folder + "/saved.tex"));

    // The same path again: no move, but the backend, the projects and the
    // observers still hear of it.
    size_t moves = backend->moves.size();
    int changes = controller->space->changes;
    document->setPath(backend->path);
    EXPECT_EQ(backend->moves.size(), moves + 1);
    EXPECT_EQ(controller->space->changes, changes + 1);
    EXPECT_EQ(pathChanges, 3);
    EXPECT_EQ(fileBytes(folder + "/sub/moved.tex"), "just saved");
}

TEST_F(DocumentCommonTest, ReadingFirstLoadsThenReloadsAsOneReplacementAndBadBytesChangeNothing)
{
    Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    auto backend = std::make_shared<FakeBackend>(zkc::String("/p/r.tex"));
    auto document = DocumentCommon::create(backend, nullptr, false);
    auto controller = std::make_shared<FakeController>();
    document->addWorkspaceController(controller);
    // Decomposed e + combining acute is stored composed.
    ASSERT_EQ(document->readFromData(bytesOf("caf\x65\xcc\x81")), nullptr);
    EXPECT_TRUE(document->isContentsLoaded());
    EXPECT_EQ(document->documentModel()->text().stdString(), "caf\xc3\xa9");
    EXPECT_EQ(document->savedEditCount(), document->documentModel()->editCount());

    // Reload without an editor: set directly, the projects are told.
    ASSERT_EQ(document->readFromData(bytesOf("second")), nullptr);
    EXPECT_EQ(document->documentModel()->text().stdString(), "second");
    EXPECT_EQ(controller->textReplacements, 1);

    // Reload with an editor: one replacement of the whole text.
    auto editor = std::make_shared<FakeEditor>(document);
    document->setEditorController(editor);
    ASSERT_EQ(document->readFromData(bytesOf("third")), nullptr);
    ASSERT_EQ(editor->replacements.size(), 1u);
    EXPECT_EQ(editor->replacements[0].first, zkc::Range(0, 6));
    EXPECT_EQ(document->documentModel()->text().stdString(), "third");
    EXPECT_EQ(controller->textReplacements, 1);

    // Bytes that are not UTF-8: the text stays, the failure is observable.
    int failures = 0;
    auto token = document->encodingFailedObservable()->observable()->addObserverBlock([&] { ++failures; });
    uint64_t edits = document->documentModel()->editCount();
    auto error = document->readFromData(bytesOf("bad \xff\xfe bytes"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message.stdString(), "Unable to read the contents of the file with the given encoding.");
    EXPECT_EQ(document->documentModel()->text().stdString(), "third");
    EXPECT_EQ(document->documentModel()->editCount(), edits);
    EXPECT_TRUE(document->encodingFailedObservable()->get());
    EXPECT_EQ(failures, 1);
}

TEST_F(DocumentCommonTest, ExternalChangesRevertSilentlyOrRaiseOneAlert)
{
    Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    ScratchFolder scratch;
    std::string path = scratch.path() + "/ext.tex";
    writeFile(path, "on disk");
    auto [code, document] = FileDocumentBackend::openDocument(zkc::String(path.c_str()));
    ASSERT_EQ(code, 0);
    int notices = 0;
    auto token = document->externalChangesObservable()->addObserverBlock([&] { ++notices; });
    auto backend = document->backend();

    // Same bytes, newer time: the time is taken, nothing else happens.
    backend->setUnixFileModificationDate(backend->unixFileModificationDate() - 10);
    EXPECT_EQ(document->compareWithDisk(), 0);
    EXPECT_EQ(backend->unixFileModificationDate(), *zkc::writeStampOfPath(zkc::String(path.c_str())));

    // Changed, no local edits: silent revert.
    writeFile(path, "changed outside");
    backend->setUnixFileModificationDate(0);
    document->possibleExternalChangesNotificationReceived();
    drain();
    EXPECT_EQ(document->documentModel()->text().stdString(), "changed outside");
    EXPECT_TRUE(alerts.empty());
    EXPECT_GE(notices, 1);

    // Changed with local edits: one alert; a second notice while it shows
    // raises none; "Version in editor" writes the editor's text.
    document->userEditInRange(zkc::Range(0, 0), zkc::String("mine "));
    writeFile(path, "theirs");
    backend->setUnixFileModificationDate(0);
    answerWith = "";
    document->possibleExternalChangesNotificationReceived();
    EXPECT_TRUE(document->isExternalChangeAlertShowing());
    document->possibleExternalChangesNotificationReceived();
    drain();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("File changed outside of Marqel | The copy of ext.tex on disk does not match"),
              std::string::npos)
        << alerts[0];
    EXPECT_NE(alerts[0].find("[Version in editor]"), std::string::npos);
    EXPECT_NE(alerts[0].find("[Version on disc]"), std::string::npos);

    // The alert closed without an answer: later changes are handled again.
    EXPECT_FALSE(document->isExternalChangeAlertShowing());
    EXPECT_EQ(document->documentModel()->text().stdString(), "mine changed outside");

    // Answered "Version on disc": the disk's text comes back.
    alerts.clear();
    answerWith = "Version on disc";
    writeFile(path, "disk wins");
    backend->setUnixFileModificationDate(0);
    document->possibleExternalChangesNotificationReceived();
    drain();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(document->isExternalChangeAlertShowing());
    EXPECT_EQ(document->documentModel()->text().stdString(), "disk wins");

    // A file deleted or made a folder under the document: nothing lost.
    std::string text = document->documentModel()->text().stdString();
    std::filesystem::remove(path);
    backend->revertDocumentToDisk();
    std::filesystem::create_directory(path);
    backend->revertDocumentToDisk();
    EXPECT_EQ(document->compareWithDisk(), 0);
    EXPECT_EQ(document->documentModel()->text().stdString(), text);
}

TEST_F(DocumentCommonTest, TranslationsNeverOverwriteAUsersFile)
{
    ScratchFolder scratch;
    std::string folder = scratch.path();
    auto workspace = std::make_shared<FakeDocumentWorkspace>();
    workspace->root =
        std::make_shared<FileSystemItem>(zkc::String((folder + "/notes.md").c_str()), zkc::String("local"));
    workspace->temporary = zkc::String((folder + "/tmp").c_str());

    struct PathCase {
        const char *path;
        int64_t behaviour;
        std::string expected;
    };
    for (const auto &c : std::vector<PathCase>{{"/p/notes.md", 1, "/p/notes.tex"},
                                               {"/p/NOTES.MD", 1, "/p/NOTES.tex"},
                                               {"/p/analysis.Rnw", 1, "/p/analysis.tex"},
                                               {"/p/readme.txt", 1, "/p/readme.tex"},
                                               {"/p/paper.tex", 1, "/p/paper.tex"},
                                               {"/p/refs.bib", 1, "/p/refs.bib"},
                                               {"/p/Makefile", 1, "/p/Makefile"},
                                               {"", 2, "root.tex"},
                                               {"", 1, folder + "/tmp/root.tex"}}) {
        auto document = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String(c.path)), nullptr, false);
        EXPECT_EQ(document->typesettablePath(workspace, c.behaviour).stdString(), c.expected) << c.path;
    }

    const std::string header = "% Autogenerated translation of notes.md by Marqel\n% To stop this file being "
                               "overwritten during the typeset process, please move or remove this header\n\n";
    auto markdown = openWith(std::make_shared<FakeBackend>(zkc::String((folder + "/notes.md").c_str())), "# Title\n");
    std::string target = folder + "/notes.tex";
    // Missing, zero-byte and marker-headed targets are written.
    for (const char *before : {"<missing>", "", "% Autogenerated translation of something older"}) {
        if (std::string(before) != "<missing>") {
            writeFile(target, before);
        }
        EXPECT_TRUE(markdown->writeTypesettableTranslation(workspace, 1)) << before;
        std::string written = fileBytes(target);
        EXPECT_EQ(written.substr(0, header.size()), header);
        EXPECT_NE(written.find("Title"), std::string::npos);
    }
    // A user's file, in UTF-8 or in Latin-1, stays byte for byte; the
    // typeset is refused with the alert naming both files.
    for (const std::string &owned : {std::string("\\documentclass{article}"), std::string("caf\xe9 notes\n")}) {
        writeFile(target, owned);
        alerts.clear();
        EXPECT_FALSE(markdown->writeTypesettableTranslation(workspace, 1));
        EXPECT_EQ(fileBytes(target), owned);
        drain();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find("Marqel | Can't typeset notes.md. The autogenerated notes.tex already exists, and "
                                 "cannot be overwritten."),
                  std::string::npos)
            << alerts[0];
    }
    // A translation that cannot be written refuses the typeset.
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
    alerts.clear();
    EXPECT_FALSE(markdown->writeTypesettableTranslation(workspace, 1));
    drain();
    EXPECT_EQ(alerts.size(), 1u);
    // A LaTeX document writes nothing and goes on.
    auto latex = openWith(std::make_shared<FakeBackend>(zkc::String((folder + "/paper.tex").c_str())), "x");
    EXPECT_TRUE(latex->writeTypesettableTranslation(workspace, 1));
    EXPECT_FALSE(std::filesystem::exists(folder + "/paper.tex"));
}

TEST_F(DocumentCommonTest, TheBadSaveStateAndTheEmergencyBackupCoverEveryOpenDocument)
{
    ScratchFolder scratch;
    auto a = openWith(std::make_shared<FakeBackend>(zkc::String("/p/a/chapter.tex")), "first chapter");
    auto b = openWith(std::make_shared<FakeBackend>(zkc::String("/p/b/chapter.tex")), "second chapter");
    auto image = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String("/p/fig.png")), nullptr, true);
    auto [folder, error] = DocumentCommonRegistry::shared().writeEmergencyBackup(zkc::String(scratch.path().c_str()));
    ASSERT_EQ(error, nullptr);
    EXPECT_NE(folder.lastPathComponent().stdString().find("Emergency-Backup_"), std::string::npos);
    // Documents of the same name are all kept (other tests' documents may
    // be open too).
    std::set<std::string> chapters;
    for (const auto &entry : std::filesystem::directory_iterator(folder.stdString())) {
        if (entry.path().filename().string().rfind("chapter", 0) == 0) {
            chapters.insert(fileBytes(entry.path().string()));
        }
    }
    EXPECT_TRUE(chapters.count("first chapter"));
    EXPECT_TRUE(chapters.count("second chapter"));
    EXPECT_FALSE(std::filesystem::exists(folder.stdString() + "/fig.png"));

    int changes = 0;
    auto observable = DocumentCommonRegistry::shared().badSaveStateObservable();
    auto token = observable->observable()->addObserverBlock([&] { ++changes; });
    DocumentCommonRegistry::shared().setBadSaveState(true);
    DocumentCommonRegistry::shared().setBadSaveState(true);
    DocumentCommonRegistry::shared().setBadSaveState(false);
    EXPECT_EQ(changes, 2);
}

TEST_F(DocumentCommonTest, AnUntitledRootDocumentSavedGivesItsProjectARootItem)
{
    ScratchFolder scratch;
    auto backend = std::make_shared<FakeBackend>();
    auto document = DocumentCommon::create(backend, nullptr, false);
    EXPECT_FALSE(document->isContentsLoaded());
    auto controller = std::make_shared<FakeController>();
    controller->root = document;
    document->addWorkspaceController(controller);
    ASSERT_TRUE(controller->space->lacksRootItem());
    std::string saved = scratch.path() + "/untitled.tex";
    writeFile(saved, "");
    document->setPath(zkc::String(saved.c_str()));
    EXPECT_TRUE(document->isContentsLoaded());
    ASSERT_FALSE(controller->space->lacksRootItem());
    EXPECT_EQ(controller->space->root->path, localItem(saved)->path);
    EXPECT_EQ(controller->space->root->fileSystem.stdString(), "local");
}

TEST_F(DocumentCommonTest, TheReadOnlyBackendNeverWritesAndAnswersLater)
{
    ScratchFolder scratch;
    std::string path = scratch.path() + "/figure.pdf";
    writeFile(path, "%PDF-1.4 bytes");
    auto backend = std::make_shared<UneditableDocumentCommonBackend>();
    backend->safeInit(zkc::String(path.c_str()));
    EXPECT_EQ(backend->unixFileModificationDate(), *zkc::writeStampOfPath(zkc::String(path.c_str())));
    EXPECT_EQ(backend->documentDirtyStateObservable(), nullptr);
    auto document = DocumentCommon::create(backend, nullptr, true);
    EXPECT_NE(document->dirtyStateObservable(), nullptr);

    int closed = 0, saved = 0;
    backend->closeDocumentCompletion([&](bool ok) { closed += ok ? 1 : 100; });
    backend->saveUnsavedChangesCompletion([&] { ++saved; });
    backend->closeDocumentCompletion(nullptr);
    EXPECT_EQ(closed + saved, 0); // never inside the call
    drain();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(saved, 1);
    backend->forceDiskWrite();
    backend->revertDocumentToDisk();
    EXPECT_EQ(fileBytes(path), "%PDF-1.4 bytes");
    backend->basePathMovedTo(zkc::String("/q/elsewhere.pdf"));
    EXPECT_EQ(backend->filePath().stdString(), "/q/elsewhere.pdf");

    // A change after the document has gone does nothing.
    auto watched = std::make_shared<UneditableDocumentCommonBackend>();
    watched->safeInit(zkc::String(path.c_str()));
    {
        auto gone = DocumentCommon::create(watched, nullptr, true);
    }
    writeFile(path, "%PDF-1.5 changed");
    for (int i = 0; i < 20; ++i) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fileBytes(path), "%PDF-1.5 changed");
}

TEST_F(DocumentCommonTest, AFailedSaveEntersTheBadSaveStateWithAnEmergencyBackup)
{
    Settings::shared().setExtendedEncoding(zkc::cfStringEncodingForEncoding(zkc::kEncodingUTF8));
    ScratchFolder scratch;
    std::string folder = scratch.path() + "/project";
    std::filesystem::create_directory(folder);
    writeFile(folder + "/essay.tex", "draft");
    auto controller = AppController::createWithState(
        AppState::createWithPath(zkc::String((scratch.path() + "/appstate.json").c_str())));
    controller->observeBadSaveState();
    auto [code, document] = FileDocumentBackend::openDocument(zkc::String((folder + "/essay.tex").c_str()));
    ASSERT_EQ(code, 0);
    document->userEditInRange(zkc::Range(5, 0), zkc::String(" with unsaved words"));
    // The folder goes: the save fails, nothing is lost.
    std::filesystem::remove_all(folder);
    document->saveUnsavedChanges(nullptr);
    drain();
    EXPECT_TRUE(controller->isInBadSaveState());
    // One alert per controller that follows the state (the process's own
    // controller may follow it too).
    ASSERT_GE(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("Documents Cannot Be Saved"), std::string::npos);
    size_t quote = alerts[0].find("Emergency-Backup_");
    ASSERT_NE(quote, std::string::npos) << alerts[0];
    std::string backup = alerts[0].substr(alerts[0].rfind('"', quote) + 1);
    backup = backup.substr(0, backup.find('"'));
    EXPECT_EQ(fileBytes(backup + "/essay.tex"), "draft with unsaved words");
    EXPECT_GT(document->documentModel()->editCount(), document->savedEditCount());
    // The next save that works leaves the state.
    std::filesystem::create_directory(folder);
    document->saveUnsavedChanges(nullptr);
    drain();
    EXPECT_FALSE(controller->isInBadSaveState());
    EXPECT_EQ(fileBytes(folder + "/essay.tex"), "draft with unsaved words");
    std::filesystem::remove_all(backup);
}
