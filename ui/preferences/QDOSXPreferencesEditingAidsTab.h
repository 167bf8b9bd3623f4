#pragma once

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

class QCheckBox;
class QComboBox;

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
