#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"
#include "ui/preferences/QDOSXPreferencesSet.h"

// In the sandbox: why external typesetters cannot run here.
class QDOSXPreferencesExternalTypesetterPlaceholderTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    explicit QDOSXPreferencesExternalTypesetterPlaceholderTab(long tag);
    QDOSXPreferencesPaneView *view() const override { return _container; }
    QString title() const override { return QDOSXPreferencesExternalTypesetterTab::externalTypesetterTabTitle(); }

private:
    QDOSXPreferencesPaneView *_container;
};
