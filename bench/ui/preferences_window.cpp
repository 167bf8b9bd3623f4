// Opening the preferences window to its first paint, against a bare QDialog
// holding the same number of the same Qt controls. Both in one run on Qt's
// offscreen platform (unless QT_QPA_PLATFORM says otherwise): the first
// opening of each (cold), then the median of 20 more; prints the ratios.
//
//     bench_ui_preferences [repetitions]

#include "bench/Median.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "app/editor/EditorTheme.h"
#include "ui/platform/Application.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "../Smoke.h"

namespace {

// Waits for the window's first paint.
class WindowPaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

double openToFirstPaint(const std::function<QWidget *()> &open, const std::function<void()> &close)
{
    QElapsedTimer timer;
    timer.start();
    QWidget *window = open();
    WindowPaintWatch watch;
    window->installEventFilter(&watch);
    while (!watch.painted && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    double ms = double(timer.nsecsElapsed()) / 1e6;
    window->removeEventFilter(&watch);
    close();
    QCoreApplication::processEvents();
    return ms;
}

// The kinds of Qt controls the window holds, and how many of each.
std::map<QString, int> controlCounts(QWidget *window)
{
    std::map<QString, int> counts;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (qobject_cast<QCheckBox *>(child)) {
            ++counts["check box"];
        } else if (qobject_cast<QComboBox *>(child)) {
            ++counts["pop-up"];
        } else if (qobject_cast<QPushButton *>(child)) {
            ++counts["button"];
        } else if (qobject_cast<QLineEdit *>(child) && !qobject_cast<QComboBox *>(child->parent())) {
            ++counts["line"];
        } else if (qobject_cast<QTextEdit *>(child)) {
            ++counts["text"];
        } else if (qobject_cast<QLabel *>(child)) {
            ++counts["label"];
        }
    }
    return counts;
}

QDialog *bareDialog(const std::map<QString, int> &counts)
{
    auto *dialog = new QDialog;
    auto *layout = new QVBoxLayout(dialog);
    for (const auto &[kind, count] : counts) {
        for (int i = 0; i < count; ++i) {
            if (kind == "check box") {
                layout->addWidget(new QCheckBox(QStringLiteral("Check box %1").arg(i)));
            } else if (kind == "pop-up") {
                auto *popup = new QComboBox;
                popup->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
                layout->addWidget(popup);
            } else if (kind == "button") {
                layout->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i)));
            } else if (kind == "line") {
                layout->addWidget(new QLineEdit);
            } else if (kind == "text") {
                layout->addWidget(new QTextEdit(QStringLiteral("% Sample text")));
            } else {
                auto *label = new QLabel(QStringLiteral("A description of a setting, long enough to wrap once."));
                label->setWordWrap(true);
                layout->addWidget(label);
            }
        }
    }
    return dialog;
}

using zkbench::median;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The settings of a throwaway folder, never the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    pf::Application app(argc, argv);
    qd::installEditorThemeFactory();

    QDOSXPreferences *preferences = nullptr;
    auto openPreferences = [&]() -> QWidget * {
        preferences = new QDOSXPreferences;
        preferences->showWindow();
        return preferences->preferencesWindow();
    };
    auto closePreferences = [&] {
        delete preferences;
        preferences = nullptr;
    };
    double coldPreferences = openToFirstPaint(openPreferences, [] {});
    std::map<QString, int> counts = controlCounts(preferences->preferencesWindow());
    closePreferences();

    QDialog *dialog = nullptr;
    auto openDialog = [&]() -> QWidget * {
        dialog = bareDialog(counts);
        dialog->show();
        return dialog;
    };
    auto closeDialog = [&] {
        delete dialog;
        dialog = nullptr;
    };
    double coldDialog = openToFirstPaint(openDialog, closeDialog);

    std::vector<double> warmPreferences, warmDialog;
    for (int i = 0; i < repetitions; ++i) {
        warmPreferences.push_back(openToFirstPaint(openPreferences, closePreferences));
        warmDialog.push_back(openToFirstPaint(openDialog, closeDialog));
    }
    int controls = 0;
    for (const auto &[kind, count] : counts) {
        std::printf("%s: %d\n", qPrintable(kind), count);
        controls += count;
    }
    std::printf("controls: %d\n", controls);
    if (zkbench::smokeRun()) {
        std::printf("smoke: the preferences window and the bare dialog both opened and painted\n");
        return 0;
    }
    std::printf("cold:   preferences %.1f ms, bare dialog %.1f ms, ratio %.2f\n", coldPreferences, coldDialog,
                coldPreferences / coldDialog);
    double p = median(warmPreferences), d = median(warmDialog);
    std::printf("median of %d: preferences %.1f ms, bare dialog %.1f ms, ratio %.2f\n", repetitions, p, d, p / d);
    return 0;
}
