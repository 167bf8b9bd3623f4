#pragma once

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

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
