#pragma once

// The Editor pane: two tabs, Editing Aids (line numbers, completion,
// indentation, \end after \begin, indent size, wrapping, hanging indent, the
// snippets' hot key) and Editor Look & Feel (theme, font, size, with a
// preview of a LaTeX sample in the chosen theme and a font panel for any
// installed font).

#include "ui/preferences/QDOSXPreferencesSet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

class QDOSXPreferencesEditingAidsTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    explicit QDOSXPreferencesEditingAidsTab(long tag);
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override;
    void updateFromSettings() override;

    // The setting values of the pop-ups' choices, in menu order.
    static std::vector<int64_t> indentSizes() { return {0, 1, 2, 4}; }
    static std::vector<int64_t> wrapModes() { return {1, 2, 3}; }
    static std::vector<int64_t> hangingIndentSizes() { return {2, 1, 0}; }
    static std::vector<int64_t> snippetsHotkeys() { return {0, 1, 2}; }

    QCheckBox *showLineNumbersCheckbox() const { return _lineNumbers; }
    QCheckBox *autoCompleteCheckbox() const { return _autoComplete; }
    QCheckBox *autoIndentCheckbox() const { return _autoIndent; }
    QCheckBox *autoMatchCheckbox() const { return _autoMatch; }
    QComboBox *indentSizePopup() const { return _indentSize; }
    QComboBox *wrapModePopup() const { return _wrapMode; }
    QComboBox *hangingIndentPopup() const { return _hangingIndent; }
    QComboBox *snippetsHotkeyPopup() const { return _snippetsHotkey; }

private:
    QDOSXPreferencesPaneView *_view;
    QCheckBox *_lineNumbers;
    QCheckBox *_autoComplete;
    QCheckBox *_autoIndent;
    QCheckBox *_autoMatch;
    QComboBox *_indentSize;
    QComboBox *_wrapMode;
    QComboBox *_hangingIndent;
    QComboBox *_snippetsHotkey;
};

class QDOSXPreferencesEditorLookNFeelTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    explicit QDOSXPreferencesEditorLookNFeelTab(long tag);
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override;
    void updateFromSettings() override;

    // The offered font names ("-" a separator), ending with the dyslexia-
    // friendly fonts; and the offered sizes.
    static QStringList editorFonts();
    static QStringList editorFontSizes();

    // A font chosen in the font panel: its family and its size cut to whole
    // points.
    void fontSelectedInFontPanel(const QFont &font);
    void fontPanelButtonPressed();
    void closeFontPanelIfShowing();

    QComboBox *themePopup() const { return _themes; }
    QComboBox *fontNamePopup() const { return _fontNames; }
    QComboBox *fontSizePopup() const { return _fontSizes; }
    QLabel *currentFontSummary() const { return _summary; }
    QTextEdit *themePreview() const { return _preview; }
    QPushButton *fontPanelButton() const { return _fontPanelButton; }

private:
    void updateTypefacePopup();
    void updateFontSizePopup();

    QDOSXPreferencesPaneView *_view;
    QComboBox *_themes;
    QLabel *_summary;
    QComboBox *_fontNames;
    QComboBox *_fontSizes;
    QPushButton *_fontPanelButton;
    QTextEdit *_preview;
};

class QDOSXPreferencesEditorPane : public QDOSXPreferencesSetPane {
    Q_OBJECT
public:
    explicit QDOSXPreferencesEditorPane(long tag);
    ~QDOSXPreferencesEditorPane() override;
    QDOSXPreferencesPaneView *pane() const override { return _pane; }
    QString title() const override;
    QIcon paneIcon() const override;
    void closeFontPanelIfShowing();

    QTabWidget *tabView() const { return _tabView; }
    QDOSXPreferencesEditingAidsTab *editingAidsTab() const { return _aids; }
    QDOSXPreferencesEditorLookNFeelTab *lookNFeelTab() const { return _lookNFeel; }

private:
    QDOSXPreferencesPaneView *_pane;
    QTabWidget *_tabView = nullptr;
    QDOSXPreferencesEditingAidsTab *_aids = nullptr;
    QDOSXPreferencesEditorLookNFeelTab *_lookNFeel = nullptr;
};
