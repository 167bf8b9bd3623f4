// Finding in the open file against QPlainTextEdit in one run (run it on a
// display, e.g. under tests/tools/with-display.sh), over a 5 MB file made of
// expl3-code.tex: "find next" of a word 200 times from the top (each hit
// selected and scrolled to, as the find bar does), and "replace all" of the
// word, in the editor's find bar and with QPlainTextEdit's find() (a loop of
// find and insertText inside one edit block, so one undo takes it back).
// Each side holds its whole text before the clock starts (the peer's
// setPlainText is not timed, nor is the editor's filling of its view); each
// step runs three times, undone in between, and the best run counts, so
// that a busy machine weighs on both sides alike.
//   bench_ui_editor_find [path of expl3-code.tex]
// A smoke run (ZK_BENCH_SMOKE=1) works on expl3-code.tex alone and checks
// that both sides find the same hits and replace the same number.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/document/DocumentCommon.h"
#include "app/editor/AutocompleteItemContainer.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/editor/EditorTheme.h"
#include "core/base/Data.h"
#include "ui/editor/EditorDisplayAdaptor.h"
#include "ui/editor/EditorView.h"
#include "ui/editor/FindBar.h"

#include "../Smoke.h"
#include "../app/MemoryDocumentBackend.h"

namespace {

double milliseconds(QElapsedTimer &timer)
{
    return (double)timer.nsecsElapsed() / 1e6;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qd::installEditorThemeFactory();
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        QProcess which;
        which.start(QStringLiteral("kpsewhich"), {QStringLiteral("expl3-code.tex")});
        which.waitForFinished();
        path = QString::fromUtf8(which.readAllStandardOutput()).trimmed();
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "expl3-code.tex not found (texlive-latex-base): %s\n", qPrintable(path));
        return 77;
    }
    const bool smoke = zkbench::smokeRun();
    const QByteArray expl3 = file.readAll();
    QByteArray bytes = expl3;
    while (!smoke && bytes.size() < 5 * 1000 * 1000) {
        bytes += expl3;
    }
    const QString text = QString::fromUtf8(bytes);
    const QString word = QStringLiteral("token");
    const QString with = QStringLiteral("TOKEN");
    const int presses = smoke ? 20 : 200;

    // ----- the peer
    QPlainTextEdit plain;
    plain.setPlainText(text);
    plain.resize(1000, 760);
    plain.show();
    settle();
    QTextCursor start = plain.textCursor();
    start.setPosition(0);
    plain.setTextCursor(start);
    const int rounds = smoke ? 1 : 3;
    QElapsedTimer timer;
    double peerNext = 1e300, peerAll = 1e300;
    int peerFound = 0, peerLast = 0, peerReplaced = 0;
    for (int round = 0; round < rounds; ++round) {
        QTextCursor top = plain.textCursor();
        top.setPosition(0);
        plain.setTextCursor(top);
        settle();
        timer.restart();
        peerFound = 0;
        for (int i = 0; i < presses; ++i) {
            peerFound += plain.find(word) ? 1 : 0;
        }
        settle();
        peerNext = std::min(peerNext, milliseconds(timer));
        peerLast = plain.textCursor().selectionStart();
    }
    QString peerText;
    for (int round = 0; round < rounds; ++round) {
        timer.restart();
        peerReplaced = 0;
        {
            QTextCursor cursor(plain.document());
            cursor.beginEditBlock();
            QTextCursor hit = plain.document()->find(word, 0);
            while (!hit.isNull()) {
                hit.insertText(with);
                ++peerReplaced;
                hit = plain.document()->find(word, hit);
            }
            cursor.endEditBlock();
        }
        settle();
        peerAll = std::min(peerAll, milliseconds(timer));
        peerText = plain.toPlainText();
        if (round + 1 < rounds) {
            plain.document()->undo();
            settle();
        }
    }
    plain.hide();

    // ----- the editor with its find bar
    qd::EditorView editor;
    auto display = qd::EditorDisplayAdaptor::create(&editor);
    auto manager = std::make_shared<qd::AutocompleteManager>();
    manager->initialise({}, qd::AutocompleteItemContainer::make());
    auto controller = qd::EditorController::create(display, manager);
    auto document =
        qd::DocumentCommon::create(std::make_shared<MemoryBackend>(zkc::String("/bench/main.tex")), nullptr, false);
    document->readFromData(
        std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(bytes.constData()), (size_t)bytes.size()));
    controller->setCurrentDocument(document);
    editor.resize(1000, 760);
    editor.show();
    settle();
    // The whole text in the view before the clock starts, as the peer has it.
    for (int i = 0; i < 100000 && !editor.textView()->filled(); ++i) {
        QCoreApplication::processEvents();
    }
    qd::FindBar *bar = editor.findBar();
    bar->showFind(false);
    bar->setOptions({false, false, false}); // as find() without flags: any case
    bar->setFindText(word);
    double oursNext = 1e300, oursAll = 1e300;
    int oursFound = 0, oursLast = 0;
    size_t oursReplaced = 0;
    for (int round = 0; round < rounds; ++round) {
        editor.textView()->setSelectedRange({0, 0});
        settle();
        timer.restart();
        oursFound = 0;
        for (int i = 0; i < presses; ++i) {
            oursFound += bar->findNext(true) ? 1 : 0;
        }
        settle();
        oursNext = std::min(oursNext, milliseconds(timer));
        oursLast = (int)editor.textView()->selectedRange().location;
    }
    bar->setReplaceText(with);
    bool undoneWhole = true;
    for (int round = 0; round < rounds; ++round) {
        timer.restart();
        oursReplaced = bar->replaceAll();
        settle();
        oursAll = std::min(oursAll, milliseconds(timer));
        if (round + 1 < rounds) {
            // One undo takes every replacement back.
            editor.textView()->undo();
            settle();
            undoneWhole = undoneWhole && editor.displayedText() == text;
        }
    }
    const bool sameText = undoneWhole && editor.displayedText() == peerText;

    std::printf("%-22s %12s %12s %8s\n", "step", "QPlainTextEdit", "editor", "ratio");
    std::printf("%-22s %9.1f ms %9.1f ms %7.2fx\n", qPrintable(QStringLiteral("find next x%1").arg(presses)), peerNext,
                oursNext, oursNext / peerNext);
    std::printf("%-22s %9.1f ms %9.1f ms %7.2fx\n", qPrintable(QStringLiteral("replace all (%1)").arg(peerReplaced)),
                peerAll, oursAll, oursAll / peerAll);
    std::printf("hits: %d and %d found, last at %d and %d; %d and %zu replaced; same text after: %s\n", peerFound,
                oursFound, peerLast, oursLast, peerReplaced, oursReplaced, sameText ? "yes" : "no");
    controller->setCurrentDocument(nullptr);
    if (peerFound != oursFound || peerLast != oursLast || (size_t)peerReplaced != oursReplaced || !sameText) {
        std::fprintf(stderr, "the editor's find bar and QPlainTextEdit disagree\n");
        return 1;
    }
    if (smoke) {
        std::printf("smoke: the find bar and QPlainTextEdit found and replaced the same %d hits\n", peerReplaced);
    }
    return 0;
}
