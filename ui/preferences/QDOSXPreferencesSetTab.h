#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/preferences/QDOSXPreferencesPaneView.h"
#include "ui/preferences/QDOSXPreferencesSet.h"

// A tab inside a pane.
class QDOSXPreferencesSetTab : public QDOSXPreferencesSet {
    Q_OBJECT
public:
    using QDOSXPreferencesSet::QDOSXPreferencesSet;
    virtual QDOSXPreferencesPaneView *view() const = 0;

protected:
    void finishSetup() { observeSettings(); }
};
