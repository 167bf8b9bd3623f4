#include "ui/organiser/QDOSXOrganiserAccountPane.h"

#include <QAccessible>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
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
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/OrganiserSupport.h"
#include "ui/organiser/QDOSXOrganiserAccountPaneKeyValueField.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXActivityView.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXInputField.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

using organiser::isSignedIn;
using organiser::kServiceDomain;
using organiser::observeSignIn;
using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

QPushButton *makeButton(const QString &title, QWidget *parent, std::function<void()> action)
{
    auto *button = new QPushButton(title, parent);
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

// Whether a cloud project is open in a window.
bool hasOpenConnectProjects()
{
    auto app = qd::AppController::shared();
    for (const auto &controller :
         app ? app->openWorkspaceControllers() : std::vector<std::shared_ptr<qd::WorkspaceController>>()) {
        auto root = controller ? controller->rootFolderItem() : nullptr;
        if (root && root->fileSystem == qd::connectFileSystemIdentifier) {
            return true;
        }
    }
    return false;
}

} // namespace

QDOSXOrganiserAccountPane::QDOSXOrganiserAccountPane() : QDOSXView(pf::Rect(0, 0, 10, 10))
{
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Account Section"));
    QPointer<QDOSXOrganiserAccountPane> weak(this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 6, 10, 0);
    // The status line, and the dots that pulse while a sign-in is on its
    // way to the service.
    auto *statusRow = new QHBoxLayout();
    statusRow->setContentsMargins(0, 0, 0, 0);
    _statusView = new QDOSXStatusView(StatusMessage(), this);
    _statusView->setObjectName(QStringLiteral("Sign-in Status"));
    _statusView->setFixedHeight(24);
    statusRow->addWidget(_statusView, 1);
    _signInActivity = new QDOSXActivityView(this);
    _signInActivity->setFixedSize(40, 24);
    _signInActivity->setAccessibleName(QStringLiteral("Signing in"));
    _signInActivity->hide();
    statusRow->addWidget(_signInActivity);
    root->addLayout(statusRow);

    // Signed out: the form.
    _accountSignInPane = new QWidget(this);
    auto *form = new QVBoxLayout(_accountSignInPane);
    form->setContentsMargins(20, 5, 20, 0);
    _usernameInputField =
        new QDOSXInputField(pf::Rect(0, 0, 100, 30), QStringLiteral("Username or email"), false, true);
    _usernameInputField->setAccessibilityTitle(QStringLiteral("Username or email"));
    _passwordInputField = new QDOSXInputField(pf::Rect(0, 0, 100, 30), QStringLiteral("Password"), true, true);
    _passwordInputField->setAccessibilityTitle(QStringLiteral("Password"));
    for (auto *field : {_usernameInputField, _passwordInputField}) {
        field->setMinimumHeight(30);
        field->setEditingCompletionHandler([weak](const QString &) {
            if (weak) {
                weak->signInDataEntered();
            }
        });
        form->addWidget(field);
    }
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(makeButton(QStringLiteral("Sign in"), _accountSignInPane, [weak] {
        if (weak) {
            weak->signInDataEntered();
        }
    }));
    buttons->addWidget(makeButton(QStringLiteral("Learn more..."), _accountSignInPane, [] {
        QDOSXOrganiserServices::openWebLink(qStringFromString(qd::connectInformationURL()));
    }));
    form->addLayout(buttons);
    auto *invitation = new QDOSXLabel(pf::Rect(0, 0, 100, 110));
    invitation->setMultiline(true);
    invitation->setHorizontalAlignment(2);
    invitation->setVerticalAlignment(1);
    invitation->setTextColour(qd::InterfaceStyle::shared()->secondaryTextColour());
    invitation->setText(QStringLiteral("Log in to your %1 account to share your projects across all your devices and "
                                       "with all your collaborators.")
                            .arg(QLatin1String(kServiceDomain)));
    invitation->setMinimumHeight(80);
    form->addWidget(invitation, 1);
    root->addWidget(_accountSignInPane, 1);

    // Signed in: the details.
    _signedInAccountDetailsPane = new QWidget(this);
    auto *details = new QVBoxLayout(_signedInAccountDetailsPane);
    details->setContentsMargins(5, 10, 5, 0);
    _currentUserUsernameField = new QDOSXOrganiserAccountPaneKeyValueField(QStringLiteral("Username"), QString(), 120);
    _currentUserEmailField = new QDOSXOrganiserAccountPaneKeyValueField(QStringLiteral("Email"), QString(), 120);
    _currentPlanField = new QDOSXOrganiserAccountPaneKeyValueField(QStringLiteral("Current Plan"), QString(), 120);
    _nextPaymentDateField =
        new QDOSXOrganiserAccountPaneKeyValueField(QStringLiteral("Next payment due"), QString(), 120);
    _nextPaymentDateField->hide();
    for (auto *field : {_currentUserUsernameField, _currentUserEmailField, _currentPlanField, _nextPaymentDateField}) {
        details->addWidget(field);
    }
    details->addSpacing(20);
    auto *accountButtons = new QHBoxLayout();
    accountButtons->addWidget(makeButton(QStringLiteral("Sign out"), _signedInAccountDetailsPane, [weak] {
        if (weak) {
            weak->signOut();
        }
    }));
    accountButtons->addWidget(makeButton(QStringLiteral("Manage account..."), _signedInAccountDetailsPane, [] {
        QDOSXOrganiserServices::openWebLink(qStringFromString(qd::connectAccountSettingsURL()));
    }));
    details->addLayout(accountButtons);
    details->addStretch(1);
    root->addWidget(_signedInAccountDetailsPane, 1);

    _accountSignInStatusObserverToken = observeSignIn(this, &QDOSXOrganiserAccountPane::updateAccountSigninStatus);
    updateAccountSigninStatus();
}

QDOSXOrganiserAccountPane::~QDOSXOrganiserAccountPane() = default;

void QDOSXOrganiserAccountPane::updateAccountSigninStatus()
{
    auto manager = QDOSXOrganiserServices::accountManager();
    bool signedIn = isSignedIn(manager);
    _accountSignInPane->setVisible(!signedIn);
    _signedInAccountDetailsPane->setVisible(signedIn);
    setSigningIn(false);
    if (!signedIn) {
        _statusView->update(StatusMessage{1, QStringLiteral("You are not currently signed into Marqel Vazovod.")});
        for (auto *field :
             {_currentUserUsernameField, _currentUserEmailField, _currentPlanField, _nextPaymentDateField}) {
            field->updateValue(QString());
        }
        return;
    }
    _statusView->update(StatusMessage{2, QStringLiteral("You are currently signed into Marqel Vazovod.")});
    auto user = manager->user();
    auto plan = manager->plan();
    _currentUserUsernameField->updateValue(user ? qStringFromString(user->username) : QString());
    _currentUserEmailField->updateValue(user ? qStringFromString(user->email) : QString());
    _currentPlanField->updateValue(plan ? qStringFromString(plan->title) : QString());
    if (auto subscription = manager->subscription()) {
        _nextPaymentDateField->show();
        _nextPaymentDateField->updateValue(
            subscription->nextPaymentDate < 1
                ? QStringLiteral("Unknown")
                : QLocale::c().toString(QDateTime::fromSecsSinceEpoch(subscription->nextPaymentDate),
                                        QStringLiteral("dd MMM yyyy")));
    } else {
        _nextPaymentDateField->hide();
    }
    _usernameInputField->setText(QString());
    _passwordInputField->setText(QString());
}

void QDOSXOrganiserAccountPane::signInDataEntered()
{
    QString handle = _usernameInputField->text();
    QString password = _passwordInputField->text();
    if (handle.isEmpty() || password.isEmpty()) {
        return;
    }
    auto manager = QDOSXOrganiserServices::accountManager();
    if (!manager || manager->isSignedIn()) {
        return;
    }
    // A name with "@" is an e-mail address; the other of the two goes empty.
    bool byEmail = handle.contains(QLatin1Char('@'));
    QPointer<QDOSXOrganiserAccountPane> weak(this);
    auto completion = [weak](qdw::ErrorPtr error) {
        if (error) {
            // A failure changes no sign-in status: the dots stop here.
            QMetaObject::invokeMethod(
                qApp,
                [weak] {
                    if (weak) {
                        weak->setSigningIn(false);
                    }
                },
                Qt::QueuedConnection);
            qd::presentAlert(zkc::String("Failed to sign in..."), error->message);
        }
    };
    setSigningIn(true);
    if (auto early = manager->signin(byEmail ? zkc::String() : stringFromQString(handle),
                                     byEmail ? stringFromQString(handle) : zkc::String(), stringFromQString(password),
                                     completion)) {
        completion(early);
    }
}

void QDOSXOrganiserAccountPane::setSigningIn(bool flag)
{
    _signInActivity->setVisible(flag);
    _signInActivity->setAnimating(flag);
}

void QDOSXOrganiserAccountPane::signOut()
{
    if (hasOpenConnectProjects()) {
        qd::presentAlert(zkc::String("Cannot sign out!"),
                         zkc::String("One or more Marqel Vazovod projects are currently open. Please close all "
                                     "windows containing Vazovod projects and try signing out again."));
        return;
    }
    auto manager = QDOSXOrganiserServices::accountManager();
    if (!isSignedIn(manager)) {
        return;
    }
    auto completion = [](qdw::ErrorPtr error) {
        if (error) {
            qd::presentAlert(zkc::String("Failed to sign out..."), error->message);
        }
    };
    manager->signout(completion);
}
