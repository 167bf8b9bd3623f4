#include "ui/preferences/QDOSXPreferencesEditorLookNFeelTab.h"

#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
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
#include "ui/preferences/PreferencesEditorSupport.h"
#include "ui/preferences/platform/PreferencesPlatform.h"

using preferenceseditor::text;

namespace {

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
    _fontPanelButton = button(preferencesText("chooseACustomFont", "Choose a custom font") + QStringLiteral("..."),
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
    QStringList fonts{QStringLiteral("Lucida Grande"),
                      QStringLiteral("Arial"),
                      QStringLiteral("Helvetica"),
                      QStringLiteral("Gill Sans"),
                      QStringLiteral("Source Sans Pro"),
                      QStringLiteral("-"),
                      QStringLiteral("Garamond"),
                      QStringLiteral("Georgia"),
                      QStringLiteral("Times"),
                      QStringLiteral("Times New Roman"),
                      QStringLiteral("-"),
                      QStringLiteral("Courier"),
                      QStringLiteral("Courier New"),
                      QStringLiteral("Menlo"),
                      QStringLiteral("Monaco"),
                      QStringLiteral("Andale Mono"),
                      QStringLiteral("Consolas"),
                      QStringLiteral("Source Code Pro")};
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
    return {QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"),
            QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
            QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
            QStringLiteral("28"), QStringLiteral("30"), QStringLiteral("32")};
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
