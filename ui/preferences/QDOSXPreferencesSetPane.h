#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSet.h"

// A pane of the toolbar.
class QDOSXPreferencesSetPane : public QDOSXPreferencesSet {
    Q_OBJECT
public:
    using QDOSXPreferencesSet::QDOSXPreferencesSet;
    QString title() const override { return QStringLiteral("Prefs Pane"); }
    virtual QDOSXPreferencesPaneView *pane() const = 0;

protected:
    // Configures the pane view, then observes the settings.
    void finishSetup();
};
