#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesSetTab.h"

class QComboBox;

// In the sandbox: the cloud typesetter and whether the application may
// switch a document to it on its own ("cloud_typeset_server_usage_policy").
class QDOSXPreferencesTypesettingCloudTab : public QDOSXPreferencesSetTab {
    Q_OBJECT
public:
    explicit QDOSXPreferencesTypesettingCloudTab(long tag);
    QDOSXPreferencesPaneView *view() const override { return _view; }
    QString title() const override { return QStringLiteral("Cloud Typesetter"); }
    void updateFromSettings() override;
    QComboBox *cloudTypesetPolicyButton() const { return _policy; }

private:
    QDOSXPreferencesPaneView *_view;
    QComboBox *_policy;
};
