// A file that does not decode in the settings' encoding: the chooser of
// another encoding (what it offers, what it selects, its preview against
// python3's reading) and the road through the document controller: chosen,
// the file opens in a window showing python3's text; cancelled, nothing
// opens and nothing changes.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "core/base/Data.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/Encoding.h"
#include "ui/shell/QDOSXEncodingChooser.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/ShellSupport.h"
#include "support/MissingOracle.h"

namespace {

const bool kShellEncodingTestFolders = uitest::isolateApplicationFolders();

uint32_t cf(int encoding)
{
    return zkc::cfStringEncodingForEncoding(encoding);
}

// python3 writes the text in the codec and answers with its own reading of
// the bytes (as latin-1 for Shift-JIS too: what Marqel can offer).
QString pythonWrites(const QString &path, const QString &text, const QString &codec, const QString &readAs)
{
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) {
        return QString();
    }
    QProcess process;
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import json,sys\n"
                                          "open(sys.argv[1],'wb').write(sys.argv[2].encode(sys.argv[3]))\n"
                                          "b=open(sys.argv[1],'rb').read()\n"
                                          "print(json.dumps({'text': b.decode(sys.argv[4])}))\n"),
                           path, text, codec, readAs});
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        return QString();
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("text")).toString();
}

std::shared_ptr<zkc::Data> bytesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    return std::make_shared<zkc::Data>(bytes.constData(), static_cast<size_t>(bytes.size()));
}

const QString kLatin1Text = QStringLiteral("\\documentclass{article}\n\\usepackage[latin1]{inputenc}\n"
                                           "\\begin{document}\nCaf\u00e9 cr\u00e8me, Gr\u00f6\u00dfe \u00bd\n"
                                           "\\end{document}\n");

TEST(ShellEncodingChooser, ReadsTheInputencOptionsItKnows)
{
    struct Case {
        const char *option;
        std::optional<int> encoding;
    };
    // clang-format off
    const Case cases[] = {
        {"latin1", zkc::kEncodingISOLatin1}, {" Latin9 ", zkc::kEncodingISOLatin9},
        {"ansinew", zkc::kEncodingWindows1252}, {"cp1250", zkc::kEncodingWindows1250},
        {"applemac", zkc::kEncodingMacRoman},   {"utf8", zkc::kEncodingUTF8},
        {"cp858", std::nullopt},                {"", std::nullopt},
        {"sjis", std::nullopt},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        auto found = QDOSXEncodingChooser::encodingForInputencOption(QString::fromLatin1(c.option));
        ASSERT_EQ(found.has_value(), c.encoding.has_value());
        if (found) {
            EXPECT_EQ(*found, cf(*c.encoding));
        }
    }
}

class ShellEncoding : public uitest::ProjectWindowFixture {
protected:
    void SetUp() override
    {
        uitest::ProjectWindowFixture::SetUp();
        qd::Settings::shared().setExtendedEncoding(cf(zkc::kEncodingUTF8));
        // Documents other tests left open would be converted too: none here.
        std::vector<QDOSXDocument *> left = QDOSXDocumentController::shared()->documents();
        int closing = static_cast<int>(left.size());
        for (QDOSXDocument *document : left) {
            document->closeDocumentCompletion([&closing](bool) { --closing; });
        }
        uitest::spinUntil([&] { return closing <= 0 && QDOSXDocumentController::shared()->documents().empty(); });
    }
    void TearDown() override
    {
        uitest::ProjectWindowFixture::TearDown();
        qd::Settings::shared().setExtendedEncoding(cf(zkc::kEncodingUTF8));
    }
};

TEST_F(ShellEncoding, TheChooserOffersWhatReadsTheFileAndPreviewsIt)
{
    QString path = _dir.filePath(QStringLiteral("latin.tex"));
    QString python = pythonWrites(path, kLatin1Text, QStringLiteral("latin-1"), QStringLiteral("latin-1"));
    if (python.isEmpty()) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    QDOSXEncodingChooser chooser(path, bytesOf(path), cf(zkc::kEncodingUTF8), 0);
    std::vector<uint32_t> offered = chooser.offeredEncodings();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), cf(zkc::kEncodingUTF8)), 0) << "the failed one again";
    // UTF-16 needs an even count of bytes; this file's count is odd or its
    // pairs are not text: either way the list holds only readers.
    for (uint32_t encoding : offered) {
        auto [text, ok] = zkc::String::stringFromDataInCFStringEncoding(bytesOf(path), encoding);
        EXPECT_TRUE(ok) << encoding;
    }
    ASSERT_TRUE(chooser.chosenEncoding().has_value());
    EXPECT_EQ(*chooser.chosenEncoding(), cf(zkc::kEncodingISOLatin1)) << "the inputenc option's encoding first";
    EXPECT_EQ(chooser.previewText(), python);
    EXPECT_TRUE(chooser.openButton()->isEnabled());

    // The filter narrows the list; the selection follows it.
    chooser.filterField()->setText(QStringLiteral("windows latin 2"));
    ASSERT_TRUE(chooser.chosenEncoding().has_value());
    EXPECT_EQ(*chooser.chosenEncoding(), cf(zkc::kEncodingWindows1250));
    EXPECT_NE(chooser.previewText(), python) << "the preview follows the selection";
    chooser.filterField()->setText(QStringLiteral("no such encoding"));
    EXPECT_FALSE(chooser.chosenEncoding().has_value());
    EXPECT_FALSE(chooser.openButton()->isEnabled());
    EXPECT_TRUE(chooser.previewText().isEmpty());
}

TEST_F(ShellEncoding, AChosenEncodingOpensTheFileAsPythonReadsIt)
{
    QString path = _dir.filePath(QStringLiteral("these.tex"));
    QString python = pythonWrites(path, kLatin1Text, QStringLiteral("latin-1"), QStringLiteral("latin-1"));
    if (python.isEmpty()) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    QByteArray before = bytesOf(path) ? QByteArray(reinterpret_cast<const char *>(bytesOf(path)->bytes()),
                                                   static_cast<int>(bytesOf(path)->length()))
                                      : QByteArray();
    std::shared_ptr<qd::WorkspaceController> opened;
    bool answered = false;
    QString failure;
    auto *controller = QDOSXDocumentController::shared();
    controller->openPath(path, [&](std::shared_ptr<qd::WorkspaceController> c, QString e) {
        opened = c;
        failure = e;
        answered = true;
    });
    ASSERT_TRUE(uitest::spinUntil([&] { return controller->encodingChooser() != nullptr; }))
        << "no question about the encoding";
    EXPECT_FALSE(answered);
    controller->encodingChooser()->accept();
    ASSERT_TRUE(uitest::spinUntil([&] { return answered; }));
    ASSERT_NE(opened, nullptr) << failure.toStdString();
    QDOSXDocument *document = nullptr;
    ASSERT_TRUE(uitest::spinUntil([&] { return (document = controller->documentForPath(path)) != nullptr; }));
    EXPECT_EQ(zkc::qStringFromString(document->documentCommon()->documentModel()->text()), python);
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), cf(zkc::kEncodingISOLatin1));
    auto *window = QDOSXProjectWindowController::forWorkspaceController(opened);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(uitest::spinUntil([&] { return window->qdWindow()->isVisible(); }));
    // The bytes stay; a copy of them lies beside the file.
    QString backup = _dir.filePath(QStringLiteral("these-encoding-backup.tex"));
    EXPECT_TRUE(uitest::spinUntil([&] { return QFileInfo::exists(backup); }));
    QFile copy(backup);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), before);
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);
}

TEST_F(ShellEncoding, ACancelledQuestionOpensNothingAndChangesNothing)
{
    QString path = _dir.filePath(QStringLiteral("ronbun.tex"));
    QString text = QStringLiteral("\\documentclass{article}\n\\begin{document}\n\u65e5\u672c\u8a9e\n\\end{document}\n");
    QString asLatin1 = pythonWrites(path, text, QStringLiteral("shift_jis"), QStringLiteral("latin-1"));
    if (asLatin1.isEmpty()) {
        ZK_MISSING_ORACLE() << "python3 is not installed";
    }
    bool answered = false;
    std::shared_ptr<qd::WorkspaceController> opened;
    QString error;
    auto *controller = QDOSXDocumentController::shared();
    controller->openPath(path, [&](std::shared_ptr<qd::WorkspaceController> c, QString e) {
        opened = c;
        error = e;
        answered = true;
    });
    ASSERT_TRUE(uitest::spinUntil([&] { return controller->encodingChooser() != nullptr; }));
    // None of the offered encodings is Japanese.
    for (int row = 0; row < controller->encodingChooser()->encodingList()->count(); ++row) {
        EXPECT_FALSE(
            controller->encodingChooser()->encodingList()->item(row)->text().contains(QStringLiteral("Japan")));
    }
    controller->encodingChooser()->reject();
    ASSERT_TRUE(uitest::spinUntil([&] { return answered; }));
    EXPECT_EQ(opened, nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(controller->documentForPath(path), nullptr);
    EXPECT_EQ(qd::Settings::shared().extendedEncoding(), cf(zkc::kEncodingUTF8));
    EXPECT_TRUE(qd::AppController::shared()->openWorkspaceControllers().empty() ||
                uitest::spinUntil([] { return qd::AppController::shared()->openWorkspaceControllers().empty(); }));
}

} // namespace
