#pragma once

// The Document Viewer pane: single-click sync from the PDF to the editor,
// and how the viewer grades a PDF's images in a dark appearance. When the
// user (never a refresh) chooses another grading, the open projects may
// take it too.

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSetPane.h"

class QCheckBox;
class QComboBox;

class QDOSXPreferencesPDFViewerPane : public QDOSXPreferencesSetPane {
    Q_OBJECT
public:
    explicit QDOSXPreferencesPDFViewerPane(long tag);
    QDOSXPreferencesPaneView *pane() const override { return _view; }
    QString title() const override { return QStringLiteral("Document Viewer"); }
    QIcon paneIcon() const override;
    void updateFromSettings() override;

    QCheckBox *singleClickCheckbox() const { return _singleClick; }
    QComboBox *gradingPopup() const { return _grading; }

    // The names of the grading types 0, 1 and 2.
    static QStringList gradingTypeNames();
    // With projects open, asks whether they take the grading type too.
    static void promptAndUpdateGradingInOpenProjects(int64_t type);

private:
    void gradingChosen(int choice);

    QDOSXPreferencesPaneView *_view;
    QCheckBox *_singleClick;
    QComboBox *_grading;
};
