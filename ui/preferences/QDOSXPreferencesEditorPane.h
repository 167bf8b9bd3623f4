#pragma once

// The Editor pane: two tabs, Editing Aids (line numbers, completion,
// indentation, \end after \begin, indent size, wrapping, hanging indent, the
// snippets' hot key) and Editor Look & Feel (theme, font, size, with a
// preview of a LaTeX sample in the chosen theme and a font panel for any
// installed font).

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetPane.h"
#include "ui/preferences/QDOSXPreferencesEditingAidsTab.h"
#include "ui/preferences/QDOSXPreferencesEditorLookNFeelTab.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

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
