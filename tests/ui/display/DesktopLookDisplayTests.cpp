// The main windows as a user of a small screen sees them, on a real
// (virtual) display: the project window at 1024x700 (or the screen, when it
// is smaller), the organiser and the preferences window, in the light
// palette, at QT_SCALE_FACTOR=1.5 and in a dark palette. Pictures of each go
// to build/ui-screenshots ("desktop-<look>-<window>.png"); every button that
// shows an icon has a real one (not null, with ink), every one-line label
// shows its whole text in the desktop's font, and the windows fit the screen.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QAction>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <iostream>
#include <optional>

#include "app/editor/EditorTheme.h"
#include "ui/projectwindow/EditorPane.h"
#include "ui/organiser/QDOSXOrganiserManager.h"
#include "ui/platform/Application.h"
#include "ui/preferences/QDOSXPreferences.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/projectwindow/platform/DisplayableView.h"
#include "ui/support/DisplaySupport.h"
#include "ui/typeset/QDOSXTypesetBarTypesetKindView.h"
#include "ui/support/ProjectWindowFixture.h"
#include "ui/support/Screenshots.h"
#include "ui/viewer/ProjectViewerSupport.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXTabViewTab.h"
#include "ui/widgets/QDOSXClickableView.h"

namespace {

const bool kDesktopLookFolders = uitest::isolateApplicationFolders();

// Opaque pixels of an icon's picture.
int opaquePixels(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return ink;
}

QString describe(const QWidget *widget)
{
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        name = widget->objectName();
    }
    if (name.isEmpty()) {
        if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            name = button->text();
        }
    }
    return QLatin1String(widget->metaObject()->className()) + QStringLiteral(" '") + name + QLatin1Char('\'');
}

bool shown(const QWidget *widget)
{
    return widget->isVisible() && widget->width() > 2 && widget->height() > 2;
}

// Buttons that show an icon without a text, and the kit's icon buttons
// (the sidebar's panes): each has a picture with ink.
QStringList buttonsWithoutIcons(QWidget *window)
{
    QStringList faults;
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (!shown(button) || button->arrowType() != Qt::NoArrow || button->property("keepsOwnStyle").toBool()) {
            continue;
        }
        // The symbol palette's button is being redrawn elsewhere.
        if (QLatin1String(button->metaObject()->className()) == QLatin1String("qd::SymbolPaletteButton")) {
            continue;
        }
        const bool iconShown = button->toolButtonStyle() != Qt::ToolButtonTextOnly || button->text().isEmpty();
        if (!iconShown) {
            continue;
        }
        const QIcon icon = button->icon();
        if (icon.isNull()) {
            // A button with only a text, say "Edit..." or the viewer's zoom
            // level, draws that (a tool button without an icon shows its
            // text whatever its style).
            if (button->text().isEmpty()) {
                faults << describe(button) + QStringLiteral(": no icon");
            }
            continue;
        }
        if (opaquePixels(icon.pixmap(button->iconSize()).toImage()) < 10) {
            faults << describe(button) + QStringLiteral(": an empty icon");
        }
    }
    for (QDOSXTabViewTab *tab : window->findChildren<QDOSXTabViewTab *>()) {
        QDOSXImageView *icon = tab->iconView();
        if (!icon || !shown(icon)) {
            continue;
        }
        if (!icon->image() || opaquePixels(pf::qImageFromPlatformImage(icon->image())) < 10) {
            faults << describe(tab) + QStringLiteral(": no picture on its pane button");
        }
    }
    return faults;
}

// Whether the widget lies in a project window's typeset bar.
bool withinTypesetBar(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (QLatin1String(w->metaObject()->className()) == QLatin1String("QDOSXTypesetBar")) {
            return true;
        }
    }
    return false;
}

// One-line labels whose text is wider than they are.
QStringList labelsCutShort(QWidget *window)
{
    QStringList faults;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!shown(label) || label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text()) ||
            label->text().contains(QLatin1Char('\n'))) {
            continue;
        }
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width() + 1) {
            faults << describe(label) + QStringLiteral(" \"%1\": %2 pixels wide, needs %3")
                                            .arg(label->text())
                                            .arg(label->contentsRect().width())
                                            .arg(needed);
        }
    }
    for (QDOSXLabel *label : window->findChildren<QDOSXLabel *>()) {
        if (!shown(label) || label->text().isEmpty() || label->multiline()) {
            continue;
        }
        // A label that may end in "..." shows at least its text's start.
        if (label->truncateWithEllipsis()) {
            const pf::TextFrame *frame = label->textFrame();
            if (!frame || frame->fittedLength() == 0 || frame->lineCount() == 0) {
                faults << describe(label) + QStringLiteral(" \"%1\": shows nothing of its text in %2 x %3")
                                                .arg(label->text())
                                                .arg(label->width())
                                                .arg(label->height());
            } else if (label->textFramesetter().text != label->text() && withinTypesetBar(label)) {
                // The typeset bar gives each of its texts the width it needs.
                faults << describe(label) + QStringLiteral(" \"%1\": cut to \"%2\"")
                                                .arg(label->text(), label->textFramesetter().text);
            }
            continue;
        }
        const pf::TextFrame *frame = label->textFrame();
        if (frame && !frame->fitsWhole()) {
            faults << describe(label) + QStringLiteral(" \"%1\": cut to %2 of %3 characters")
                                            .arg(label->text())
                                            .arg(frame->fittedLength())
                                            .arg(frame->length());
        }
    }
    return faults;
}

// pdflatex's PDF of a source beside it; false when pdflatex is missing.
bool pdflatex(const QString &source)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty()) {
        return false;
    }
    QProcess latex;
    latex.setWorkingDirectory(QFileInfo(source).absolutePath());
    latex.start(QStringLiteral("pdflatex"), {QStringLiteral("-interaction=nonstopmode"), QFileInfo(source).fileName()});
    latex.waitForFinished(180000);
    const QString pdf = QFileInfo(source).absolutePath() + QLatin1Char('/') + QFileInfo(source).completeBaseName() +
                        QStringLiteral(".pdf");
    EXPECT_TRUE(QFile::exists(pdf)) << latex.readAllStandardOutput().toStdString();
    return true;
}

// Where the paper lies along one row of a picture of the viewer: the first
// and last column of the paper's colour (the commonest colour of the row's
// middle third, the paper of a page centred in the view).
std::pair<int, int> paperSpan(const QImage &picture, int row)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x) {
        ++counts[image.pixel(x, row)];
    }
    QRgb paper = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            paper = it.key();
        }
    }
    auto isPaper = [&](int x) {
        const QRgb p = image.pixel(x, row);
        return std::abs(qRed(p) - qRed(paper)) < 12 && std::abs(qGreen(p) - qGreen(paper)) < 12 &&
               std::abs(qBlue(p) - qBlue(paper)) < 12;
    };
    int first = 0, last = image.width() - 1;
    while (first < image.width() && !isPaper(first)) {
        ++first;
    }
    while (last >= 0 && !isPaper(last)) {
        --last;
    }
    return {first, last};
}

class DesktopLook : public uitest::ProjectWindowFixture {
protected:
    QString look() const
    {
        const QString look = qEnvironmentVariable("ZK_DESKTOP_LOOK");
        return look.isEmpty() ? QStringLiteral("light") : look;
    }

    QString writeProject()
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("small")));
        const QString path = _dir.filePath(QStringLiteral("small/main.tex"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\\documentclass{article}\n\\begin{document}\n\\section{Introduction}\\label{sec:intro}\n"
                   "A small screen shows this project.\n\\subsection{Structure}\nSee \\ref{sec:intro}.\n"
                   "\\begin{table}\\caption{Bibliography}\\end{table}\n% TODO: read again\n\\end{document}\n");
        file.close();
        return path;
    }

    // The PDF pane of the window, showing the project's PDF: its first page
    // is drawn without being asked twice, and the whole width of the page is
    // in view, the viewer's grey beside the paper on the left and on the
    // right (not the page at 100 % scrolled to one of its edges).
    static void expectFirstPageWhole(QDOSXProjectWindowController *controller, const QString &look)
    {
        qd::DocumentViewer *viewer = projectviewer::paneViewer(controller);
        ASSERT_NE(viewer, nullptr);
        QElapsedTimer shown;
        shown.start();
        ASSERT_TRUE(uitest::spinUntil(
            [&] { return viewer->toolbar()->pageText().startsWith(QStringLiteral("Page 1 of")); }, 30000))
            << viewer->toolbar()->pageText().toStdString();
        std::shared_ptr<qd::GPUViewer> gpu = viewer->coreViewer();
        qd::DisplayableView *view = viewer->displayView();
        // Drawn whole with its pictures, on the window's own repaints.
        EXPECT_TRUE(uitest::spinUntil([&] { return gpu->framesDrawn() > 0 && gpu->lastFrameComplete(); }, 30000));
        std::cout << "[ " << look.toStdString() << " ] first page drawn " << shown.elapsed()
                  << " ms after the window was shown; magnification " << gpu->magnification() << "\n";
        const zkc::Size visible = view->viewportPixels();
        EXPECT_LE(gpu->magnification(), 1.0);
        EXPECT_LE(gpu->documentSize().width * gpu->magnification(), visible.width + 1);
        EXPECT_TRUE(gpu->keepsWidthInView());

        const QImage picture = view->viewport()->grab().toImage();
        EXPECT_FALSE(uitest::saveScreenshot(view->viewport(), QStringLiteral("desktop-%1-viewer").arg(look)).isEmpty());
        ASSERT_FALSE(picture.isNull());
        // A row through the first page's upper half.
        const zkc::Rect &page = gpu->pageFrames().at(0);
        const auto at = view->boundsAndMagnification();
        const double ratio = double(picture.width()) / visible.width;
        const int row = int((page.origin.y + page.size.height * 0.3 - at.origin.y) * at.magnification * ratio);
        ASSERT_GT(row, 0);
        ASSERT_LT(row, picture.height());
        const auto [first, last] = paperSpan(picture, row);
        EXPECT_GT(first, 0) << "the page's left edge is out of view";
        EXPECT_LT(last, picture.width() - 1) << "the page's right edge is out of view";
        EXPECT_GT(last - first, picture.width() / 2) << first << " to " << last << " of " << picture.width();
    }

    // The texts of the viewer's bar (the page and the zoom level) stand out
    // from the bar by the WCAG ratio for text, read from a picture of the
    // bar by tests/ui/scripts/text_contrast.py.
    static void expectViewerBarLegible(QDOSXProjectWindowController *controller, const QString &look)
    {
        qd::DocumentViewer *viewer = projectviewer::paneViewer(controller);
        ASSERT_NE(viewer, nullptr);
        // The PDF alone in the window: the bar is wide enough for its texts.
        QDOSXProjectWindow *window = controller->qdWindow();
        const int32_t layout = window->currentMainViewLayout();
        window->setCurrentMainViewLayout(2);
        struct Back {
            QDOSXProjectWindow *window;
            int32_t layout;
            ~Back() { window->setCurrentMainViewLayout(layout); }
        } back{window, layout};
        EXPECT_TRUE(uitest::spinUntil([&] { return viewer->toolbar()->pageButton()->isVisible(); }, 5000));
        uitest::processEvents();
        QWidget *bar = viewer->toolbar();
        const QString path = uitest::saveScreenshot(bar, QStringLiteral("desktop-%1-viewer-bar").arg(look));
        ASSERT_FALSE(path.isEmpty());
        QJsonArray regions;
        for (QWidget *text : {static_cast<QWidget *>(viewer->toolbar()->pageButton()),
                              static_cast<QWidget *>(viewer->toolbar()->zoomButton())}) {
            if (!text->isVisible()) {
                continue;
            }
            // Inside the button's edge; y counts up from the bar's bottom.
            const QRect r(text->mapTo(bar, QPoint(0, 0)), text->size());
            regions.append(QJsonObject{
                {"name", text->accessibleName()},
                {"frame", QJsonArray{r.x() + 2, bar->height() - r.bottom() - 1 + 2, r.width() - 4, r.height() - 4}}});
        }
        ASSERT_FALSE(regions.isEmpty()) << "neither text of the bar is shown";
        QFile description(path + QStringLiteral(".json"));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(QJsonDocument(QJsonObject{{"height", bar->height()}, {"regions", regions}}).toJson());
        description.close();
        auto output = uitest::runOracle(uitest::systemPython(),
                                        {uitest::script("text_contrast.py"), path, path + QStringLiteral(".json")});
        ZK_ORACLE_OR_SKIP(output, "python3 with PIL");
        EXPECT_TRUE(output->contains(" 0 faults")) << output->toStdString();
    }

    // The window at 1024x700, or the screen's free area when it is smaller.
    static void fitToSmallScreen(QWidget *window)
    {
        const QRect free = window->screen()->availableGeometry();
        window->resize(std::min(1024, free.width()), std::min(700, free.height()));
        window->move(free.topLeft());
    }
};

TEST_F(DesktopLook, MainWindowsShowRealIconsAndWholeLabelsAndFitTheScreen)
{
    ZK_NEED_DISPLAY();
    // The desktop's own interface font, as a desktop's settings (qt6ct, a
    // theme's platform plug-in) give it to every application: "family,points".
    const QStringList desktopFont = qEnvironmentVariable("ZK_DESKTOP_FONT").split(QLatin1Char(','));
    std::optional<QFont> keptFont;
    if (desktopFont.size() == 2) {
        keptFont = QApplication::font();
        QFont font(desktopFont[0]);
        font.setPointSizeF(desktopFont[1].toDouble());
        QApplication::setFont(font);
        uitest::processEvents();
        ASSERT_EQ(QFontInfo(QApplication::font()).family(), desktopFont[0]) << "the font is not installed";
    }
    struct FontBack {
        std::optional<QFont> &kept;
        ~FontBack()
        {
            if (kept) {
                QApplication::setFont(*kept);
            }
        }
    } fontBack{keptFont};
    std::optional<uitest::ScopedPalette> palette;
    if (look() == QLatin1String("dark")) {
        palette.emplace(uitest::darkPalette());
        uitest::processEvents();
    }
    const QString root = writeProject();
    const bool withPdf = pdflatex(root);
    if (!withPdf && uitest::inCI()) {
        ADD_FAILURE() << "pdflatex is missing";
    }
    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    fitToSmallScreen(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    if (withPdf) {
        expectFirstPageWhole(controller, look());
        expectViewerBarLegible(controller, look());
    }
    uitest::spinUntil([] { return false; }, 500);
    // The typeset kind fades between kinds: pictured once it has faded in.
    uitest::spinUntil(
        [&] {
            for (auto *kind : window->findChildren<QDOSXTypesetBarTypesetKindView *>()) {
                if (kind->fadingOut() || kind->labelOpacity() < 0.999) {
                    return false;
                }
            }
            return true;
        },
        5000);
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().height(), screen.height() + 1);
    EXPECT_LE(window->frameGeometry().width(), screen.width() + 1);
    QStringList icons = buttonsWithoutIcons(window);
    QStringList labels = labelsCutShort(window);
    EXPECT_FALSE(uitest::saveScreenshot(window, QStringLiteral("desktop-%1-project").arg(look())).isEmpty());

    QWidget *organiser = QDOSXOrganiserManager::shared()->showOrganiser();
    ASSERT_NE(organiser, nullptr);
    organiser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(organiser));
    uitest::spinUntil([] { return false; }, 300);
    EXPECT_LE(organiser->frameGeometry().height(), screen.height() + 1);
    icons << buttonsWithoutIcons(organiser);
    labels << labelsCutShort(organiser);
    EXPECT_FALSE(uitest::saveScreenshot(organiser, QStringLiteral("desktop-%1-organiser").arg(look())).isEmpty());
    QDOSXOrganiserManager::shared()->closeOrganiser();

    // Every pane of the preferences, and every tab of a pane, measured and
    // pictured in turn: a pane's window stays on the screen.
    // The editor's themes, as the application installs them, for the
    // editor pane's preview.
    qd::installEditorThemeFactory();
    QDOSXPreferences preferences;
    preferences.multipaneView()->selectPaneInToolbar(preferences.getMainPane());
    preferences.showWindow();
    QWidget *prefs = preferences.preferencesWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs));
    const QStringList panes = preferences.paneIdentifiers();
    ASSERT_FALSE(panes.isEmpty());
    for (int i = 0; i < panes.size(); ++i) {
        if (i > 0) {
            preferences.multipaneView()->showNextPane();
        }
        uitest::spinUntil([] { return false; }, 300);
        QDOSXMultipaneViewPane *pane = preferences.multipaneView()->currentPane();
        ASSERT_NE(pane, nullptr);
        SCOPED_TRACE(panes[i].toStdString());
        QList<QTabWidget *> tabWidgets = pane->findChildren<QTabWidget *>();
        const int tabs = tabWidgets.isEmpty() ? 1 : tabWidgets.first()->count();
        for (int tab = 0; tab < tabs; ++tab) {
            if (!tabWidgets.isEmpty()) {
                tabWidgets.first()->setCurrentIndex(tab);
                uitest::spinUntil([] { return false; }, 200);
            }
            EXPECT_LE(prefs->frameGeometry().height(), screen.height() + 1);
            EXPECT_LE(prefs->frameGeometry().width(), screen.width() + 1);
            icons << buttonsWithoutIcons(prefs);
            labels << labelsCutShort(prefs);
            EXPECT_FALSE(uitest::saveScreenshot(
                             prefs, QStringLiteral("desktop-%1-preferences-%2%3")
                                        .arg(look(), panes[i], tab ? QStringLiteral("-%1").arg(tab) : QString()))
                             .isEmpty());
        }
        if (!tabWidgets.isEmpty()) {
            tabWidgets.first()->setCurrentIndex(0);
        }
    }
    prefs->close();

    EXPECT_TRUE(icons.isEmpty()) << icons.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(labels.isEmpty()) << labels.join(QLatin1Char('\n')).toStdString();
}

// Pixels that differ clearly between two pictures of the same widget.
int changedPixels(const QImage &before, const QImage &after)
{
    const QImage a = before.convertToFormat(QImage::Format_RGB32), b = after.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) {
        return 0;
    }
    int changed = 0;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))}) > 60
                           ? 1
                           : 0;
        }
    }
    return changed;
}

// A button reached with Tab shows that it has the keyboard: the tool bar's
// buttons, the sidebar's pane buttons (the pane on show among them, drawn in
// the highlight colour already) and the PDF bar's page text look clearly
// different while they hold the focus, along their edges at least.
TEST_F(DesktopLook, ButtonsReachedByTheKeyboardShowTheFocus)
{
    ZK_NEED_DISPLAY();
    // With its PDF, so that the PDF bar's texts are enabled.
    const QString root = writeProject();
    const bool withPdf = pdflatex(root);
    if (!withPdf && uitest::inCI()) {
        ADD_FAILURE() << "pdflatex is missing";
    }
    QDOSXProjectWindowController *controller = openInWindow(root);
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    fitToSmallScreen(window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    uitest::spinUntil([] { return false; }, 300);
    std::vector<QWidget *> buttons;
    for (QToolButton *button : window->projectToolbar()->findChildren<QToolButton *>()) {
        if (shown(button) && (button->focusPolicy() & Qt::TabFocus) && buttons.size() < 3) {
            buttons.push_back(button);
        }
    }
    const std::size_t toolbarButtons = buttons.size();
    for (QDOSXTabViewTab *tab : window->findChildren<QDOSXTabViewTab *>()) {
        QWidget *button = tab->headerThumbnail();
        if (button && shown(button) && buttons.size() < toolbarButtons + 3) {
            buttons.push_back(button);
        }
    }
    ASSERT_GE(toolbarButtons, 1u);
    ASSERT_GT(buttons.size(), toolbarButtons) << "no pane button shown";
    // The PDF bar's page text, a clickable view rather than a tool button,
    // reached by Tab along the bar from its zoom-in button (F6 brings the
    // keyboard to the PDF's pane; on the first page Tab passes the disabled
    // first and previous page buttons).
    std::map<QWidget *, std::function<QWidget *()>> startFrom;
    if (qd::DocumentViewer *viewer = projectviewer::paneViewer(controller)) {
        QWidget *page = viewer->toolbar()->pageButton();
        QWidget *previous = nullptr;
        for (QToolButton *button : viewer->toolbar()->findChildren<QToolButton *>()) {
            if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String("zoomIn")) {
                previous = button;
            }
        }
        if (withPdf && previous &&
            uitest::spinUntil(
                [&] { return viewer->toolbar()->pageText().startsWith(QStringLiteral("Page ")) && shown(previous); },
                30000)) {
            // Tab starts from the nearest widget before the page text in the
            // focus chain that Tab can stop on, looked up when the page text's
            // turn comes (which of the page buttons are enabled depends on
            // the page shown, and a live run may change it meanwhile).
            buttons.push_back(page);
            startFrom[page] = [page, previous]() -> QWidget * {
                QWidget *start = page->previousInFocusChain();
                while (start && start != page &&
                       !((start->focusPolicy() & Qt::TabFocus) && start->isEnabled() && start->isVisible())) {
                    start = start->previousInFocusChain();
                }
                return start && start != page ? start : previous;
            };
        }
    }
    int index = 0;
    for (QWidget *button : buttons) {
        SCOPED_TRACE(describe(button).toStdString());
        // From the editor, Tab by Tab to the button, as a keyboard user goes.
        controller->editorPane()->focus();
        uitest::processEvents();
        const bool fromEditor = !startFrom.count(button);
        if (!fromEditor) {
            // The bar hides its page text first when it runs short of room
            // (the live typeset's pause button may have come meanwhile): the
            // window is widened until the bar holds it again.
            if (!shown(button)) {
                window->resize(window->width() + 400, window->height());
            }
            ASSERT_TRUE(uitest::spinUntil([&] { return shown(button); }, 10000)) << "the bar does not show it";
            QWidget *start = nullptr;
            const bool placed = uitest::spinUntil(
                [&] {
                    start = startFrom[button]();
                    start->setFocus(Qt::TabFocusReason);
                    uitest::processEvents();
                    return start->hasFocus();
                },
                10000);
            // (Tab in the editor would type a tab into the text.)
            ASSERT_TRUE(placed) << "the keyboard could not be put on " << describe(start).toStdString();
        }
        ASSERT_FALSE(button->hasFocus());
        const QImage before = button->grab().toImage();
        for (int step = 0; step < 80 && !button->hasFocus(); ++step) {
            QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            // The editor takes Tab as text: Ctrl+Tab leaves it.
            QTest::keyClick(from, Qt::Key_Tab, step == 0 && fromEditor ? Qt::ControlModifier : Qt::NoModifier);
        }
        ASSERT_TRUE(button->hasFocus()) << "not reached by Tab; the focus is on "
                                        << (QApplication::focusWidget()
                                                ? describe(QApplication::focusWidget()).toStdString()
                                                : std::string("nothing"));
        uitest::processEvents();
        const QImage after = button->grab().toImage();
        uitest::saveScreenshot(button, QStringLiteral("desktop-%1-focus-%2").arg(look()).arg(index++));
        const int changed = changedPixels(before, after);
        EXPECT_GT(changed, button->width() + button->height()) << "no focus frame: " << changed << " pixels changed";
    }
}

// What assistive technology is told holds the keyboard: every accessible
// object of the window (and its descendants, hidden ones included) that
// says it is focused.
QStringList focusedObjects(QAccessibleInterface *element, int depth = 0)
{
    QStringList found;
    if (!element || depth > 60) {
        return found;
    }
    if (element->state().focused) {
        QObject *object = element->object();
        found << QStringLiteral("%1 '%2'").arg(QLatin1String(object ? object->metaObject()->className() : "(element)"),
                                               element->text(QAccessible::Name));
    }
    for (int i = 0; i < element->childCount(); ++i) {
        found << focusedObjects(element->child(i), depth + 1);
    }
    return found;
}

// One object at a time says it holds the focus: the editor's text as the
// window opens, a tool bar button reached by Tab, the viewer once clicked.
TEST_F(DesktopLook, OneObjectAtATimeSaysItHoldsTheFocus)
{
    ZK_NEED_DISPLAY();
    QDOSXProjectWindowController *controller = openInWindow(writeProject());
    ASSERT_NE(controller, nullptr);
    QDOSXProjectWindow *window = controller->qdWindow();
    fitToSmallScreen(window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    uitest::spinUntil([] { return false; }, 300);
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(root, nullptr);
    controller->editorPane()->focus();
    uitest::processEvents();
    QStringList focused = focusedObjects(root);
    EXPECT_EQ(focused.size(), 1) << focused.join(QStringLiteral(", ")).toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    uitest::processEvents();
    focused = focusedObjects(root);
    EXPECT_EQ(focused.size(), 1) << focused.join(QStringLiteral(", ")).toStdString();
}

// How the parent test runs the main test again elsewhere.
struct Look {
    const char *name, *scale, *screen, *font;
};

// The main test in a child process with the look's scale, screen and font.
void runInChild(const Look &look)
{
    SCOPED_TRACE(look.name);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(look.scale));
    env.insert(QStringLiteral("ZK_DESKTOP_LOOK"), QLatin1String(look.name));
    if (*look.font) {
        env.insert(QStringLiteral("ZK_DESKTOP_FONT"), QLatin1String(look.font));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString filter =
        QStringLiteral("--gtest_filter=DesktopLook.MainWindowsShowRealIconsAndWholeLabelsAndFitTheScreen");
    if (*look.screen) {
        // A virtual display of its own, of that size.
        env.insert(QStringLiteral("ZK_DISPLAY_SCREEN"), QLatin1String(look.screen));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(ZK_SOURCE_DIR "/tests/tools/with-display.sh"),
                    {QCoreApplication::applicationFilePath(), filter});
    } else {
        child.start(QCoreApplication::applicationFilePath(), {filter});
    }
    ASSERT_TRUE(uitest::waitForChild(child, 180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The same test again in child processes: at one and a quarter and one and a
// half times the scale, with a dark palette, and on a screen of 1024x700 of
// its own (where the window is that small from its first show).
TEST(DesktopLookElsewhere, AtOneAndAHalfInADarkPaletteAndOnASmallScreen)
{
    ZK_NEED_DISPLAY();
    if (!qEnvironmentVariableIsEmpty("ZK_DESKTOP_LOOK")) {
        GTEST_SKIP() << "run from the parent test";
    }
    for (const Look &look : {Look{"scaled", "1.5", "", ""}, Look{"scaled125", "1.25", "", ""},
                             Look{"dark", "1", "", ""}, Look{"small", "1", "1024x700x24", ""}}) {
        runInChild(look);
    }
}

// And in a larger desktop font (a wider face and a larger size than Qt's own
// default, as a desktop's settings hand it to Qt applications), alone and at
// one and a quarter times the scale on the small screen.
TEST(DesktopLookElsewhere, InTheDesktopsLargerFontAloneAndScaledOnASmallScreen)
{
    ZK_NEED_DISPLAY();
    if (!qEnvironmentVariableIsEmpty("ZK_DESKTOP_LOOK")) {
        GTEST_SKIP() << "run from the parent test";
    }
    for (const Look &look :
         {Look{"font", "1", "", "DejaVu Sans,11"}, Look{"font125", "1.25", "1024x700x24", "DejaVu Sans,11"}}) {
        runInChild(look);
    }
}

} // namespace
