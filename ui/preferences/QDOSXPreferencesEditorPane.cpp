#include "ui/preferences/QDOSXPreferencesEditorPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Settings.h"
#include "app/editor/AutocompleteAppearance.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/ImageCache.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/editor/EditorThemeAttributes.h"
#include "ui/platform/Graphics.h"
#include "ui/preferences/platform/PreferencesPlatform.h"

namespace {

QString text(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

// The index of the value in the list; -1 when it is not there.
int indexOf(const std::vector<int64_t> &values, int64_t value)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value) {
            return int(i);
        }
    }
    return -1;
}

// A pop-up over a list of setting values: the user's choice calls the
// setter with the choice's value.
QComboBox *valuePopup(const std::vector<int64_t> &values, const std::function<QString(int64_t)> &name,
                      const QString &title, void (qd::Settings::*setter)(int64_t))
{
    QStringList names;
    for (int64_t value : values) {
        names.append(name(value));
    }
    return QDOSXPreferenceControls::popup(names, title, [values, setter](int choice) {
        if (choice >= 0 && choice < int(values.size())) {
            (qd::Settings::shared().*setter)(values[size_t(choice)]);
        }
    });
}

// A row of the Look & Feel tab: a bold label of 220 points, then the content.
QWidget *lookRow(const QString &label, QWidget *content)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 2, 10, 2);
    QLabel *title = QDOSXPreferenceControls::boldLabel(label, content);
    title->setFixedWidth(220);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(title, 0, Qt::AlignTop);
    content->setFixedWidth(300);
    layout->addWidget(content, 0, Qt::AlignTop);
    layout->addStretch(1);
    return row;
}

} // namespace

// ----- Editing Aids

QDOSXPreferencesEditingAidsTab::QDOSXPreferencesEditingAidsTab(long tag)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    _lineNumbers = checkbox(preferencesText("showLineNumbersInEditor", "Show line numbers in the editor"),
                            [](bool on) { qd::Settings::shared().setShowLineNumbersInEditor(on); });
    _autoComplete = checkbox(preferencesText("autoCompletion", "Auto-complete commands"),
                             [](bool on) { qd::Settings::shared().setAutoComplete(on); });
    _autoIndent = checkbox(preferencesText("autoIndent", "Auto Indent"),
                           [](bool on) { qd::Settings::shared().setAutoIndent(on); });
    _autoMatch = checkbox(preferencesText("autoMatchBeginWithEnd", "Automatch \\begin with \\end"),
                          [](bool on) { qd::Settings::shared().setAutoMatchBeginWithEnd(on); });
    QString indentTitle = preferencesText("editorIndentSize", "Editor tab indent size");
    QString wrapTitle = preferencesText("editorWrapMode", "Line wrapping in the editor");
    QString hangingTitle = preferencesText("hangingIndentSize", "Hanging indent size");
    QString hotkeyTitle = preferencesText("snippetsBaseHotkey", "Snippets Base hotkey");
    _indentSize = valuePopup(
        indentSizes(), [](int64_t v) { return text(qd::editorIndentSizeDisplayName(v)); }, indentTitle,
        &qd::Settings::setEditorIndentSize);
    _wrapMode = valuePopup(
        wrapModes(), [](int64_t v) { return text(qd::editorWrapModeName(v)); }, wrapTitle,
        &qd::Settings::setEditorWrapMode);
    _hangingIndent = valuePopup(
        hangingIndentSizes(), [](int64_t v) { return text(qd::hangingIndentSizeName(v)); }, hangingTitle,
        &qd::Settings::setHangingIndentSize);
    _snippetsHotkey = valuePopup(
        snippetsHotkeys(),
        [](int64_t v) {
            // The letters of the snippets' keys come with Alt, or Alt and Shift.
            return v == 0 ? preferencesText("none", "None") : text(qd::snippetsBaseHotkeyDisplayName(v));
        },
        hotkeyTitle, &qd::Settings::setOsxSnippetsBaseHotkey);

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(4);
    layout->addWidget(itemRow(_lineNumbers, QString(),
                              preferencesText("showLineNumbersInEditorDetail",
                                              "Selecting this will result displaying line numbers in the editor.")));
    layout->addWidget(itemRow(_autoComplete, QString(),
                              preferencesText("autoCompletionDetail",
                                              "Marqel can automatically complete LaTeX commands as you type your "
                                              "documents.")));
    layout->addWidget(itemRow(_autoIndent, QString(),
                              preferencesText("autoIndentDetail",
                                              "Automatically indent each line based on the line before")));
    layout->addWidget(itemRow(_autoMatch, QString(),
                              preferencesText("autoMatchBeginWithEndDetail",
                                              "Automatically insert an \\end{...} command after each \\begin{...}")));
    layout->addWidget(itemRow(_indentSize, indentTitle,
                              preferencesText("editorIndentSizeDetail",
                                              "Number of spaces to indent by. This is used for inserting tabs and "
                                              "auto-indentations.")));
    layout->addWidget(itemRow(_wrapMode, wrapTitle,
                              preferencesText("editorWrapModeDetail",
                                              "The type of wrapping to be applied to lines in the editor that are too "
                                              "long to fit in the current window width.")));
    layout->addWidget(itemRow(
        _hangingIndent, hangingTitle,
        preferencesText("hangingIndentSizeDetail",
                        "A hanging indent is a small blank space that's added to all but the first line when the text "
                        "is too long to fit inside the line. This setting determines the width of the space used for "
                        "hanging indent. It is valid when the line wrapping mode is chosen to be a soft wrap with "
                        "hanging indent.")));
    layout->addWidget(itemRow(_snippetsHotkey, hotkeyTitle,
                              preferencesText("snippetsBaseHotkeyDetail",
                                              "Snippets are small TeX/LaTeX code pieces that may be inserted using "
                                              "the Snippets menu or a hotkey such as Alt or Alt+Shift associated "
                                              "with the snippet.")));
    layout->addStretch(1);
    finishSetup();
}

QString QDOSXPreferencesEditingAidsTab::title() const
{
    return preferencesText("editingAids", "Editing Aids");
}

void QDOSXPreferencesEditingAidsTab::updateFromSettings()
{
    using QDOSXPreferenceControls::selectChoice;
    auto &settings = qd::Settings::shared();
    _lineNumbers->setChecked(settings.showLineNumbersInEditor());
    _autoComplete->setChecked(settings.autoComplete());
    _autoIndent->setChecked(settings.autoIndent());
    _autoMatch->setChecked(settings.autoMatchBeginWithEnd());
    // A value that no choice offers leaves its pop-up as it was.
    selectChoice(_indentSize, indexOf(indentSizes(), settings.editorIndentSize()));
    int64_t wrap = settings.editorWrapMode();
    selectChoice(_wrapMode, indexOf(wrapModes(), wrap));
    selectChoice(_hangingIndent, indexOf(hangingIndentSizes(), settings.hangingIndentSize()));
    _hangingIndent->setEnabled(wrap == 2);
    selectChoice(_snippetsHotkey, indexOf(snippetsHotkeys(), settings.osxSnippetsBaseHotkey()));
}

// ----- Look & Feel

QDOSXPreferencesEditorLookNFeelTab::QDOSXPreferencesEditorLookNFeelTab(long tag)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    QStringList themeNames;
    for (int64_t kind = 0; kind <= 7; ++kind) {
        themeNames.append(text(qd::editorThemeName(kind)));
    }
    _themes = popup(themeNames, preferencesText("editorTheme", "Editor Theme"),
                    [](int choice) { qd::Settings::shared().setEditorThemeType(choice); });
    _summary = new QLabel(QStringLiteral("-"));
    QFont bold = _summary->font();
    bold.setBold(true);
    _summary->setFont(bold);
    _summary->setAccessibleName(QStringLiteral("Current Font Summary"));
    // The summary may name a missing font too: it takes a second line.
    _summary->setWordWrap(true);
    _summary->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    _summary->setFocusPolicy(Qt::StrongFocus);
    _fontNames = popup({}, preferencesText("fontName", "Font name"), [this](int choice) {
        QString name = _fontNames->itemText(choice);
        if (name.isEmpty() || _fontNames->itemData(choice).toString() == QLatin1String("current")) {
            return; // the stored name listed at the end: nothing to do
        }
        auto &settings = qd::Settings::shared();
        if (text(settings.fontName()) != name) {
            settings.setFontName(zkc::stringFromQString(name));
        }
    });
    _fontSizes = popup({}, preferencesText("fontSize", "Font size"), [this](int choice) {
        if (_fontSizes->itemData(choice).toString() == QLatin1String("current")) {
            return;
        }
        bool ok = false;
        int size = _fontSizes->itemText(choice).toInt(&ok);
        auto &settings = qd::Settings::shared();
        if (ok && settings.fontPointSize() != size) {
            settings.setFontPointSize(size);
        }
    });
    _fontPanelButton =
        button(preferencesText("chooseACustomFont", "Choose a custom font") + QStringLiteral("..."),
               [this] { fontPanelButtonPressed(); });
    _preview = new QTextEdit;
    _preview->setObjectName(QStringLiteral("Theme Preview"));
    _preview->setAccessibleName(preferencesText("preview", "Preview"));
    _preview->setLineWrapMode(QTextEdit::NoWrap);
    _preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _preview->setTabChangesFocus(true);
    // The preview takes the height the rows leave, whatever its text.
    _preview->setMinimumHeight(80);
    _preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);

    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(4);
    layout->addWidget(heading(preferencesText("theme", "Theme")));
    layout->addWidget(lookRow(preferencesText("selectATheme", "Select a theme"), _themes));
    layout->addWidget(heading(preferencesText("font", "Font")));
    layout->addWidget(lookRow(preferencesText("currentFont", "Current font"), _summary));
    auto *newFont = new QWidget;
    auto *newFontLayout = new QVBoxLayout(newFont);
    newFontLayout->setContentsMargins(0, 0, 0, 0);
    newFontLayout->setSpacing(2);
    newFontLayout->addWidget(_fontNames);
    newFontLayout->addWidget(_fontSizes);
    newFontLayout->addWidget(_fontPanelButton);
    newFont->setFocusProxy(_fontNames);
    layout->addWidget(lookRow(preferencesText("selectANewFont", "Select a new font"), newFont));
    layout->addWidget(heading(preferencesText("preview", "Preview")));
    auto *previewBox = new QWidget;
    auto *previewLayout = new QVBoxLayout(previewBox);
    previewLayout->setContentsMargins(10, 0, 10, 0);
    previewLayout->addWidget(_preview);
    layout->addWidget(previewBox, 1);
    _view->setMinimumHeight(550);
    finishSetup();
}

QString QDOSXPreferencesEditorLookNFeelTab::title() const
{
    return preferencesText("editorLookNFeel", "Editor Look & Feel");
}

QStringList QDOSXPreferencesEditorLookNFeelTab::editorFonts()
{
    QStringList fonts{QStringLiteral("Lucida Grande"),   QStringLiteral("Arial"),          QStringLiteral("Helvetica"),
                      QStringLiteral("Gill Sans"),       QStringLiteral("Source Sans Pro"), QStringLiteral("-"),
                      QStringLiteral("Garamond"),        QStringLiteral("Georgia"),        QStringLiteral("Times"),
                      QStringLiteral("Times New Roman"), QStringLiteral("-"),              QStringLiteral("Courier"),
                      QStringLiteral("Courier New"),     QStringLiteral("Menlo"),          QStringLiteral("Monaco"),
                      QStringLiteral("Andale Mono"),     QStringLiteral("Consolas"),       QStringLiteral("Source Code Pro")};
    QStringList dyslexic = QDOSXPreferencesPlatform::dyslexicFontFamilies();
    if (!dyslexic.contains(QStringLiteral("OpenDyslexic"))) {
        dyslexic.append(QStringLiteral("OpenDyslexic"));
    }
    fonts.append(QStringLiteral("-"));
    fonts.append(dyslexic);
    return fonts;
}

QStringList QDOSXPreferencesEditorLookNFeelTab::editorFontSizes()
{
    return {QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
            QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"),
            QStringLiteral("24"), QStringLiteral("26"), QStringLiteral("28"), QStringLiteral("30"), QStringLiteral("32")};
}

void QDOSXPreferencesEditorLookNFeelTab::updateFromSettings()
{
    auto &settings = qd::Settings::shared();
    auto theme = settings.editorTheme();
    int64_t type = settings.editorThemeType();
    if (type >= 0 && type <= 7) {
        QDOSXPreferenceControls::selectChoice(_themes, int(type));
    }
    if (theme) {
        pf::AttributedString sample = qd::themePreviewAttributedString(theme);
        QPalette palette = _preview->palette();
        if (auto scheme = theme->colourScheme()) {
            QColor background = pf::qColorFromColour(scheme->backgroundColour());
            palette.setColor(QPalette::Base, background);
            palette.setColor(QPalette::Window, background);
            if (auto textColour = scheme->textColour()) {
                palette.setColor(QPalette::Text, pf::qColorFromColour(textColour));
            }
        }
        _preview->setPalette(palette);
        _preview->viewport()->setAutoFillBackground(true);
        _preview->document()->setDefaultFont(sample.font);
        _preview->setPlainText(sample.text);
        QTextCursor cursor(_preview->document());
        for (const QTextLayout::FormatRange &range : sample.formats) {
            cursor.setPosition(range.start);
            cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(range.format);
        }
    }
    updateFontSizePopup();
    updateTypefacePopup();
    // The font the editor really shows: the desktop's fixed-pitch font takes
    // the place of one that is not installed.
    auto editorFont = settings.editorFont();
    QString shown = text(settings.fontName());
    QString missing;
    if (editorFont && editorFont->isFixedPitchSystemFont() && shown != QLatin1String(qd::kFixedPitchFontName)) {
        missing = shown;
        shown = QFontInfo(pf::qFontFromFont(editorFont)).family();
    }
    QString summary = QStringLiteral("%1 (%2 pt)").arg(shown).arg(qlonglong(settings.fontPointSize()));
    if (!missing.isEmpty()) {
        summary += QStringLiteral(": %1 is not installed").arg(missing);
    }
    _summary->setText(summary);
}

void QDOSXPreferencesEditorLookNFeelTab::updateTypefacePopup()
{
    const QSignalBlocker blocker(_fontNames);
    QString current = text(qd::Settings::shared().fontName());
    _fontNames->clear();
    int selected = -1;
    for (const QString &name : editorFonts()) {
        if (name == QLatin1String("-")) {
            _fontNames->insertSeparator(_fontNames->count());
            continue;
        }
        _fontNames->addItem(name);
        if (selected < 0 && name == current) {
            selected = _fontNames->count() - 1;
        }
    }
    if (selected < 0 && !current.isEmpty()) {
        _fontNames->insertSeparator(_fontNames->count());
        _fontNames->addItem(current, QStringLiteral("current"));
        selected = _fontNames->count() - 1;
    }
    if (selected >= 0) {
        _fontNames->setCurrentIndex(selected);
    }
}

void QDOSXPreferencesEditorLookNFeelTab::updateFontSizePopup()
{
    const QSignalBlocker blocker(_fontSizes);
    QString current = QString::number(qd::Settings::shared().fontPointSize());
    _fontSizes->clear();
    int selected = -1;
    for (const QString &size : editorFontSizes()) {
        _fontSizes->addItem(size);
        if (size == current) {
            selected = _fontSizes->count() - 1;
        }
    }
    if (selected < 0) {
        _fontSizes->insertSeparator(_fontSizes->count());
        _fontSizes->addItem(current, QStringLiteral("current"));
        selected = _fontSizes->count() - 1;
    }
    _fontSizes->setCurrentIndex(selected);
}

void QDOSXPreferencesEditorLookNFeelTab::fontPanelButtonPressed()
{
    auto &settings = qd::Settings::shared();
    QFont font(text(settings.fontName()));
    font.setPointSizeF(double(settings.fontPointSize()));
    QPointer<QDOSXPreferencesEditorLookNFeelTab> weak(this);
    QFontDialog *panel = QDOSXPreferencesPlatform::fontPanel(_view->window(), font, [weak](const QFont &picked) {
        if (weak) {
            weak->fontSelectedInFontPanel(picked);
        }
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void QDOSXPreferencesEditorLookNFeelTab::fontSelectedInFontPanel(const QFont &font)
{
    QString family = font.family();
    if (family.isEmpty()) {
        zkc::error("[QDOSXPreferencesEditorLookNFeelTab fontSelectedInFontPanel:]: current font is nil");
        return;
    }
    double points = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pointSize());
    auto &settings = qd::Settings::shared();
    settings.setFontName(zkc::stringFromQString(family));
    if (points > 0) {
        settings.setFontPointSize(int64_t(std::trunc(points)));
    }
}

void QDOSXPreferencesEditorLookNFeelTab::closeFontPanelIfShowing()
{
    if (QFontDialog *panel = QDOSXPreferencesPlatform::existingFontPanel(); panel && panel->isVisible()) {
        panel->hide();
    }
}

// ----- the pane

QDOSXPreferencesEditorPane::QDOSXPreferencesEditorPane(long tag)
    : QDOSXPreferencesSetPane(tag), _pane(new QDOSXPreferencesPaneView)
{
    finishSetup();
    _aids = new QDOSXPreferencesEditingAidsTab(1);
    _lookNFeel = new QDOSXPreferencesEditorLookNFeelTab(2);
    _aids->setParent(this);
    _lookNFeel->setParent(this);
    _tabView = hostTabsInPane(_pane, {_aids, _lookNFeel});
}

QDOSXPreferencesEditorPane::~QDOSXPreferencesEditorPane() = default;

QString QDOSXPreferencesEditorPane::title() const
{
    return preferencesText("editor", "Editor");
}

QIcon QDOSXPreferencesEditorPane::paneIcon() const
{
    return preferencesPaneIcon("accessories-text-editor", qd::ImageCache::shared()->settingsEditorPane());
}

void QDOSXPreferencesEditorPane::closeFontPanelIfShowing()
{
    if (_lookNFeel) {
        _lookNFeel->closeFontPanelIfShowing();
    }
}
