#pragma once

// The Sidebar pane: the extensions of included documents the project
// outline leaves out, and how the outline of a new project starts.

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetPane.h"

class QCheckBox;
class QDOSXExtensionTokenField;

class QDOSXPreferencesSidebarPane : public QDOSXPreferencesSetPane {
    Q_OBJECT
public:
    explicit QDOSXPreferencesSidebarPane(long tag);
    QDOSXPreferencesPaneView *pane() const override { return _view; }
    QString title() const override { return QStringLiteral("Sidebar"); }
    QIcon paneIcon() const override;
    void updateFromSettings() override;

    QDOSXExtensionTokenField *ignoredExtensionsField() const { return _tokens; }
    QCheckBox *hideOutlineCheckbox() const { return _hideOutline; }
    QCheckBox *subsectionsCheckbox() const { return _subsections; }
    QCheckBox *subsubsectionsCheckbox() const { return _subsubsections; }
    QCheckBox *paragraphsCheckbox() const { return _paragraphs; }

private:
    QDOSXPreferencesPaneView *_view;
    QDOSXExtensionTokenField *_tokens;
    QCheckBox *_hideOutline;
    QCheckBox *_subsections;
    QCheckBox *_subsubsections;
    QCheckBox *_paragraphs;
};
