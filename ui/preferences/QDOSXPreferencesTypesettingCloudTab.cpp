#include "ui/preferences/QDOSXPreferencesTypesettingCloudTab.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/core/Alerts.h"
#include "app/core/Settings.h"
#include "app/core/UserDefaults.h"
#include "app/resources/ImageCache.h"
#include "app/typeset/TexliveDistribution.h"
#include "app/typeset/TexliveOperations.h"
#include "core/base/Log.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"

QDOSXPreferencesTypesettingCloudTab::QDOSXPreferencesTypesettingCloudTab(long tag)
    : QDOSXPreferencesSetTab(tag), _view(new QDOSXPreferencesPaneView)
{
    using namespace QDOSXPreferenceControls;
    _policy = popup(typesettingPolicyChoices(), QStringLiteral("Cloud Typeset Policy"), [](int choice) {
        if (choice >= 0 && choice <= 2) {
            qd::Settings::shared().setCloudTypesetServerUsagePolicy(choice);
        }
    });
    auto *layout = new QVBoxLayout(_view);
    layout->setContentsMargins(0, 20, 0, 10);
    layout->setSpacing(12);
    for (const QString &message :
         {QStringLiteral("MarqelTeX is our internal live typesetter and will be sufficient for a great majority of TeX "
                         "and LaTeX users. Due to the vast nature of TeX, it is not possible to support certain tools "
                         "and packages used in some documents. For such cases, we provide a free cloud typesetter."),
          QStringLiteral("Cloud typesetter may be chosen per document by clicking the settings' cog in the typeset "
                         "bar above the editor, and choosing the Cloud option."),
          QStringLiteral("This section allows you to customise app-wide settings specific for typesetting your "
                         "documents in the cloud.")}) {
        auto *label = new QLabel(message);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(50, 0, 50, 0);
        layout->addWidget(label);
    }
    layout->addWidget(itemRow(_policy, QStringLiteral("Cloud Typeset Policy"),
                              QStringLiteral("This setting allows you to control if Marqel should automatically "
                                             "switch to using the Cloud Typesetter when certain packages are used in "
                                             "your document that are not typeset by MarqelTeX, our local "
                                             "typesetter. ")));
    layout->addStretch(1);
    finishSetup();
}

void QDOSXPreferencesTypesettingCloudTab::updateFromSettings()
{
    int64_t policy = qd::Settings::shared().cloudTypesetServerUsagePolicy();
    if (policy >= 0 && policy < 3) {
        QDOSXPreferenceControls::selectChoice(_policy, int(policy));
    }
}
