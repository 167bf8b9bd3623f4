#include "ui/organiser/QDOSXOrganiserQuickStartPane.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/OrganiserSupport.h"
#include "ui/organiser/QDOSXOrganiserQuickStartPaneButton.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Commands.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXPopupButton.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

using organiser::isSignedIn;
using organiser::makeLabel;
using organiser::observeSignIn;
using zkc::qStringFromString;

namespace {

QDOSXOrganiserQuickStartPane::CreateConnectProjectHandler &connectProjectHandler()
{
    static QDOSXOrganiserQuickStartPane::CreateConnectProjectHandler handler;
    return handler;
}

} // namespace

void QDOSXOrganiserQuickStartPane::setCreateConnectProjectHandler(CreateConnectProjectHandler handler)
{
    connectProjectHandler() = std::move(handler);
}

QDOSXOrganiserQuickStartPane::QDOSXOrganiserQuickStartPane() : QDOSXView(pf::Rect(0, 0, 10, 10))
{
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Documents Section"));
    _templates = QDOSXOrganiserServices::templateManager()->templates();
    if (_templates.empty()) {
        // An empty folder still offers the blank document.
        _templates.push_back(qd::TemplateManager::blankLatexTemplate());
    }
    QPointer<QDOSXOrganiserQuickStartPane> weak(this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(15, 15, 15, 0);
    root->setSpacing(4);

    auto *open = new QDOSXOrganiserQuickStartPaneButton(
        QDExtendedEncoding::stringByEnsuringEllipsised(QStringLiteral("Open a local file or project")),
        QStringLiteral("Open an existing local file or project."));
    open->setClickHandler([weak] {
        if (weak) {
            weak->openLocalFile();
        }
    });
    root->addWidget(open);

    auto *templateRow = new QHBoxLayout();
    templateRow->setContentsMargins(7, 0, 0, 0);
    auto *templateLabel = makeLabel(QStringLiteral("Template"), 24, nullptr, true);
    templateLabel->setFixedWidth(60);
    templateRow->addWidget(templateLabel);
    QStringList names;
    for (const auto &item : _templates) {
        names << qStringFromString(item->name());
    }
    _templatePopupButton = new QDOSXPopupButton(pf::Rect(0, 0, 50, 24), names);
    _templatePopupButton->setAccessibilityTitle(QStringLiteral("Template"));
    long long chosen = names.indexOf(qStringFromString(qd::Settings::shared().currentDocumentTemplateName()));
    _templatePopupButton->setSelectedChoice(chosen < 0 ? 0 : chosen);
    // The pop-up holds the pane weakly: a choice after the pane has gone does
    // nothing.
    _templatePopupButton->setTarget(this);
    _templatePopupButton->setAction(cmd::templateChanged);
    registerAction(cmd::templateChanged, pf::CommandContext::Window, PlainAction([weak] {
                       if (weak) {
                           weak->templateChanged();
                       }
                   }));
    templateRow->addWidget(_templatePopupButton, 1);
    root->addLayout(templateRow);

    auto *create = new QDOSXOrganiserQuickStartPaneButton(QStringLiteral("Create a local file..."),
                                                          QStringLiteral("Create a single file on your local disk."));
    create->setClickHandler([weak] {
        if (weak) {
            weak->createLocalFile();
        }
    });
    root->addWidget(create);

    _createConnectProjectButton =
        new QDOSXOrganiserQuickStartPaneButton(QStringLiteral("Create a Vazovod project..."),
                                               QStringLiteral("Create a Marqel Vazovod project to sync in Cloud."));
    _createConnectProjectButton->setClickHandler([weak] {
        if (weak) {
            weak->attemptToCreateConnectProject();
        }
    });
    root->addWidget(_createConnectProjectButton);
    root->addStretch(1);

    _accountSignInStatusObserverToken = observeSignIn(this, &QDOSXOrganiserQuickStartPane::updateAccountSigninStatus);
    updateAccountSigninStatus();
}

QDOSXOrganiserQuickStartPane::~QDOSXOrganiserQuickStartPane() = default;

std::shared_ptr<qd::Template> QDOSXOrganiserQuickStartPane::currentTemplate() const
{
    long long index = _templatePopupButton->selectedChoice();
    if (index < 0 || index >= static_cast<long long>(_templates.size())) {
        return _templates.empty() ? nullptr : _templates.front();
    }
    return _templates[static_cast<size_t>(index)];
}

void QDOSXOrganiserQuickStartPane::openLocalFile()
{
    QDOSXShellServices::shared()->runOpenPanel(window());
}

void QDOSXOrganiserQuickStartPane::createLocalFile()
{
    QPointer<QDOSXOrganiserQuickStartPane> weak(this);
    QDOSXShellServices::shared()->createUntitledDocumentFromTemplate(
        currentTemplate(), [weak](std::shared_ptr<qd::WorkspaceController>, QString) {
            if (weak && weak->window()) {
                weak->window()->close();
            }
        });
}

void QDOSXOrganiserQuickStartPane::attemptToCreateConnectProject()
{
    if (connectProjectHandler()) {
        connectProjectHandler()(window(), currentTemplate());
    }
}

void QDOSXOrganiserQuickStartPane::templateChanged()
{
    if (auto chosen = currentTemplate()) {
        qd::Settings::shared().setCurrentDocumentTemplateName(chosen->name());
    }
}

void QDOSXOrganiserQuickStartPane::updateAccountSigninStatus()
{
    _createConnectProjectButton->setVisible(isSignedIn(QDOSXOrganiserServices::accountManager()));
}
