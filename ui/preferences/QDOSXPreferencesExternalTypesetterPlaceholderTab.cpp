#include "ui/preferences/QDOSXPreferencesExternalTypesetterPlaceholderTab.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/core/Alerts.h"
#include "ui/preferences/QDOSXPreferencesTypesetDistributionToolMatrix.h"

QDOSXPreferencesExternalTypesetterPlaceholderTab::QDOSXPreferencesExternalTypesetterPlaceholderTab(long tag)
    : QDOSXPreferencesSetTab(tag), _container(new QDOSXPreferencesPaneView)
{
    auto *layout = new QVBoxLayout(_container);
    layout->setContentsMargins(50, 20, 50, 20);
    layout->setSpacing(14);
    const QStringList messages = {
        QStringLiteral("External typesetters not available in sandboxed version"),
        QStringLiteral("External typesetters such as TeX Live are not compatible with the sandbox this copy of "
                       "Marqel runs in.  A sandboxed application may not run programs installed outside it, and as "
                       "such TeX Live is not available within Marqel here."),
        QStringLiteral("Marqel comes with the integrated MarqelTeX typesetter, which is a live alternative to TeX "
                       "Live. However, any customers who do wish to continue typesetting with TeX Live may do so "
                       "using our free Cloud Typesetters."),
    };
    for (int i = 0; i < messages.size(); ++i) {
        auto *label = new QLabel(messages[i]);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setFocusPolicy(Qt::StrongFocus);
        label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        if (i == 0) {
            QFont font = label->font();
            font.setPointSizeF(font.pointSizeF() * 1.5);
            font.setBold(true);
            label->setFont(font);
        }
        layout->addWidget(label);
    }
    layout->addStretch(1);
    finishSetup();
}
