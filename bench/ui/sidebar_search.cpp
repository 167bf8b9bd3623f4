// The sidebar's two searches against their peers, in one run.
//
// Tag search: a query typed into the tag search over 3,000 entries (the
// database built for the query, matched, and the rows shown in the table),
// against python3 doing the same matching over the same entries (keys made
// once, as the database makes them once per entry). Goal: within half
// python's time.
//
// Text search: a word searched across a 50 MB tree of 100 documents already
// open (the project's documents are in memory when a user searches), from
// the search's start until its outcome is shown in the table, against
// grep -rn over the same tree on disk. Goal: within twice grep's time.
//
//     bench_ui_sidebar_search [folder]   (a scratch folder; made and removed)
//
// A smoke run (ZK_BENCH_SMOKE=1) takes 300 entries and 3 small documents, runs
// each side once and checks that the table shows as many rows as python
// found tags and as many results as grep printed lines.

#include "bench/Median.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "app/document/DocumentCommon.h"
#include "bench/app/MemoryDocumentBackend.h"
#include "app/search/GlobalSearchController.h"
#include "app/search/GlobalSearchResults.h"
#include "app/search/TagSearch.h"
#include "core/base/Data.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Application.h"
#include "ui/sidebar/QDOSXProjectTagSearchView.h"
#include "ui/sidebar/QDOSXProjectTextSearchView.h"

#include "bench/Smoke.h"

namespace {

const char *kWords[] = {"section",      "theorem", "lemma",  "figure", "table",    "proof",  "alpha", "beta",
                        "introduction", "results", "method", "data",   "analysis", "kernel", "graph", "index"};

using zkbench::median;

// ---------------------------------------------------------------- tag search

class Provider : public qd::TagSearchDatabaseProvider {
public:
    std::vector<std::shared_ptr<qd::TagSearchResult>> tags;
    std::shared_ptr<qd::TagSearchDatabase> tagSearchDatabase() override
    {
        return qd::TagSearchDatabase::make(tags, nullptr);
    }
};

// ---------------------------------------------------------------- text search

class Documents : public qd::GlobalSearchControllerDelegate {
public:
    std::vector<std::shared_ptr<qd::DocumentCommon>> documents;
    std::vector<std::shared_ptr<qd::DocumentCommon>> documentsToSearch() override { return documents; }
    void globalSearchDidFinish() override {}
    void implementReplace(const std::shared_ptr<qd::GlobalSearchResult> &, const zkc::String &,
                          std::function<void(bool)> completion) override
    {
        completion(false);
    }
};

class TableDisplay : public qd::IGlobalSearchDisplay {
public:
    QDOSXProjectTextSearchView *view = nullptr;
    bool done = false;
    void updateSearchResults(const std::shared_ptr<qd::GlobalSearchOutcome> &outcome) override
    {
        if (view) {
            view->takeGlobalSearchResultOutcome(outcome);
        }
    }
    void clearSearchResults() override
    {
        if (view) {
            view->setGlobalSearchResultOutcome(nullptr);
        }
    }
    void searchCompleted() override
    {
        if (view) {
            view->flushPendingOutcome();
        }
        done = true;
    }
};

double timeProcess(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(600000);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (out) {
        *out = process.readAllStandardOutput();
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pf::Application app(argc, argv);
    QTemporaryDir scratch;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    QDir().mkpath(folder);
    std::mt19937 random(11);
    const bool smoke = zkbench::smokeRun();
    const int entryCount = smoke ? 300 : 3000;
    const int fileCount = smoke ? 3 : 100;
    const int fileBytes = smoke ? 16 * 1024 : 512 * 1024;
    const int repeats = smoke ? 1 : 7;
    auto word = [&] { return QString::fromLatin1(kWords[random() % (sizeof kWords / sizeof *kWords)]); };

    // ----- tag search: 3,000 entries, a query of three letters
    auto provider = std::make_shared<Provider>();
    QFile entries(QDir(folder).filePath(QStringLiteral("entries.txt")));
    entries.open(QIODevice::WriteOnly);
    for (int i = 0; i < entryCount; ++i) {
        const QString title = QStringLiteral("%1 %2 of the %3 %4").arg(word(), word(), word()).arg(i);
        provider->tags.push_back(qd::TagSearchResult::make(nullptr, zkc::stringFromQString(title),
                                                           static_cast<qd::ETagSearchResultType>(1 + i % 5)));
        entries.write(title.toUtf8() + '\n');
    }
    entries.close();
    const QString query = QStringLiteral("thm");
    const int rounds = smoke ? 1 : 50;
    auto *tagView = new QDOSXProjectTagSearchView(pf::Rect(0, 0, 260, 600), provider, {});
    tagView->resize(260, 600);
    tagView->show();
    // The matching alone, as python does it.
    std::vector<double> matching;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        size_t hits = 0;
        for (int i = 0; i < rounds; ++i) {
            hits += provider->tagSearchDatabase()->matchingTags(zkc::stringFromQString(query)).size();
        }
        matching.push_back(timer.nsecsElapsed() / 1e6 / rounds);
    }
    std::vector<double> kit;
    size_t shown = 0;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i) {
            tagView->searchField()->setText(query);
            tagView->fetchMatchingTags();
            tagView->table()->underlyingOutlineView()->viewport()->repaint();
        }
        kit.push_back(timer.nsecsElapsed() / 1e6 / rounds);
        shown = tagView->table()->rootRow()->childRows().size();
    }
    const QString peer = QStringLiteral("import sys, time, unicodedata\n"
                                        "def key(t):\n"
                                        "    t = unicodedata.normalize('NFC', t.lower())\n"
                                        "    return ''.join(c for c in t if c.isalnum())\n"
                                        "def match(k, q):\n"
                                        "    if not k: return False\n"
                                        "    p = 0\n"
                                        "    for c in q:\n"
                                        "        p = k.find(c, p)\n"
                                        "        if p < 0: return False\n"
                                        "    return True\n"
                                        "keys = [key(l.rstrip('\\n')) for l in open(sys.argv[1], encoding='utf-8')]\n"
                                        "times = []\n"
                                        "for r in range(%2):\n"
                                        "    t = time.perf_counter()\n"
                                        "    for i in range(%1):\n"
                                        "        q = key(sys.argv[2])\n"
                                        "        hits = [k for k in keys if match(k, q)]\n"
                                        "    times.append((time.perf_counter() - t) * 1000 / %1)\n"
                                        "times.sort()\n"
                                        "print(times[len(times) // 2], len(hits))\n")
                             .arg(rounds)
                             .arg(repeats);
    QByteArray peerOut;
    timeProcess(QStringLiteral("python3"), {QStringLiteral("-c"), peer, entries.fileName(), query}, &peerOut);
    const QList<QByteArray> peerFields = peerOut.trimmed().split(' ');
    const double python = peerFields.value(0).toDouble();
    bool pythonAnswered = false;
    const int pythonHits = peerFields.value(1).toInt(&pythonAnswered);
    if (!pythonAnswered) {
        std::fprintf(stderr, "python3 printed no count of hits: %s\n", peerOut.constData());
        return 2;
    }
    if (!smoke) {
        std::printf("tag query over 3,000 entries, matching alone: kit %.3f ms, python3 %.3f ms, ratio %.2f\n",
                    median(matching), python, python > 0 ? median(matching) / python : 0.0);
        std::printf("tag query over 3,000 entries, rows shown: kit %.3f ms (%zu rows shown), python3 %.3f ms (%d "
                    "hits), ratio %.2f"
                    " (goal <= 0.5)\n",
                    median(kit), shown, python, pythonHits, python > 0 ? median(kit) / python : 0.0);
    }

    // ----- text search: 100 files of 0.5 MB, a rare word
    const QString tree = QDir(folder).filePath(QStringLiteral("tree"));
    QDir().mkpath(tree);
    auto documents = std::make_shared<Documents>();
    qint64 total = 0;
    for (int f = 0; f < fileCount; ++f) {
        QByteArray text;
        text.reserve(530000);
        int line = 0;
        while (text.size() < fileBytes) {
            QString sentence;
            for (int w = 0; w < 10; ++w) {
                sentence += word() + QLatin1Char(' ');
            }
            // A rare word: about 300 lines in the whole tree.
            if ((f * 7919 + line) % (smoke ? 50 : 2000) == 0) {
                sentence += QStringLiteral("zeppelin ");
            }
            text += sentence.toUtf8() + '\n';
            ++line;
        }
        const QString path = QDir(tree).filePath(QStringLiteral("part%1.tex").arg(f));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        total += text.size();
        auto document =
            qd::DocumentCommon::create(std::make_shared<MemoryBackend>(zkc::stringFromQString(path)), nullptr, false);
        document->readFromData(std::make_shared<zkc::Data>(reinterpret_cast<const uint8_t *>(text.constData()),
                                                           static_cast<size_t>(text.size())));
        documents->documents.push_back(document);
    }
    auto display = std::make_shared<TableDisplay>();
    auto *textView = new QDOSXProjectTextSearchView(pf::Rect(0, 0, 260, 600), {});
    textView->resize(260, 600);
    textView->show();
    display->view = textView;
    auto controller = std::make_shared<qd::GlobalSearchController>(documents, display);
    // The search alone, its outcomes shown nowhere.
    std::vector<double> bare;
    for (int r = 0; r < (smoke ? 1 : 3); ++r) {
        display->view = nullptr;
        display->done = false;
        QElapsedTimer timer;
        timer.start();
        controller->startSearch(qd::GlobalSearchInput{zkc::String("zeppelin"), false});
        while (!display->done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        bare.push_back(timer.nsecsElapsed() / 1e6);
    }
    display->view = textView;
    std::vector<double> searches;
    int64_t results = 0;
    for (int r = 0; r < (smoke ? 1 : 5); ++r) {
        display->done = false;
        textView->setGlobalSearchResultOutcome(nullptr);
        QElapsedTimer timer;
        timer.start();
        controller->startSearch(qd::GlobalSearchInput{zkc::String("zeppelin"), false});
        while (!display->done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QCoreApplication::processEvents();
        textView->table()->underlyingOutlineView()->viewport()->repaint();
        searches.push_back(timer.nsecsElapsed() / 1e6);
        results = textView->outcome() ? textView->outcome()->resultCount() : 0;
    }
    std::vector<double> greps;
    QByteArray grepOut;
    for (int r = 0; r < (smoke ? 1 : 5); ++r) {
        greps.push_back(
            timeProcess(QStringLiteral("grep"), {QStringLiteral("-rn"), QStringLiteral("zeppelin"), tree}, &grepOut));
    }
    if (smoke) {
        const long long grepLines = grepOut.count('\n');
        QStringList faults;
        if ((long long)shown != pythonHits || shown == 0) {
            faults << QStringLiteral("the tag search shows %1 rows where python3 found %2 tags")
                          .arg(shown)
                          .arg(pythonHits);
        }
        if (results != grepLines || results == 0) {
            faults << QStringLiteral("the text search shows %1 results where grep -rn printed %2 lines")
                          .arg(results)
                          .arg(grepLines);
        }
        delete tagView;
        delete textView;
        if (!faults.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(faults.join(QLatin1Char('\n'))));
            return 1;
        }
        std::printf("smoke: the tag search and python3 agree on %d tags of %d entries; the text search and grep -rn on "
                    "%lld lines of %d documents\n",
                    pythonHits, entryCount, grepLines, fileCount);
        return 0;
    }
    std::printf("text search alone (outcomes shown nowhere): %.1f ms\n", median(bare));
    std::printf("text search of %.1f MB in 100 files: kit %.1f ms (%lld results in the table), grep -rn %.1f ms "
                "(%lld lines), ratio %.2f (goal <= 2)\n",
                total / 1e6, median(searches), static_cast<long long>(results), median(greps),
                static_cast<long long>(grepOut.count('\n')), median(searches) / median(greps));
    delete tagView;
    delete textView;
    return 0;
}
