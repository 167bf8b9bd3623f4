#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/organiser/QDOSXOrganiserAccountPaneKeyValueField.h"
#include "ui/widgets/QDOSXView.h"

class QDOSXInputField;
class QDOSXStatusView;
class QDOSXActivityView;
class QWidget;
namespace zkc {
class Deferred;
}

// The "Account" tab: the sign-in form while signed out, the account's
// details while signed in; it follows the account manager.
class QDOSXOrganiserAccountPane : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserAccountPane();
    ~QDOSXOrganiserAccountPane() override;

    void updateAccountSigninStatus();
    void signInDataEntered();
    void signOut();

    QDOSXInputField *usernameInputField() const { return _usernameInputField; }
    QDOSXInputField *passwordInputField() const { return _passwordInputField; }
    // The sign-in status line, and the dots shown while a sign-in runs.
    QDOSXStatusView *statusView() const { return _statusView; }
    QDOSXActivityView *signInActivity() const { return _signInActivity; }
    QWidget *signInPane() const { return _accountSignInPane; }
    QWidget *detailsPane() const { return _signedInAccountDetailsPane; }
    QDOSXOrganiserAccountPaneKeyValueField *usernameField() const { return _currentUserUsernameField; }
    QDOSXOrganiserAccountPaneKeyValueField *emailField() const { return _currentUserEmailField; }
    QDOSXOrganiserAccountPaneKeyValueField *planField() const { return _currentPlanField; }
    QDOSXOrganiserAccountPaneKeyValueField *nextPaymentDateField() const { return _nextPaymentDateField; }

private:
    void setSigningIn(bool flag);

    QDOSXStatusView *_statusView = nullptr;
    QDOSXActivityView *_signInActivity = nullptr;
    QWidget *_accountSignInPane = nullptr;
    QDOSXInputField *_usernameInputField = nullptr;
    QDOSXInputField *_passwordInputField = nullptr;
    QWidget *_signedInAccountDetailsPane = nullptr;
    QDOSXOrganiserAccountPaneKeyValueField *_currentUserUsernameField = nullptr;
    QDOSXOrganiserAccountPaneKeyValueField *_currentUserEmailField = nullptr;
    QDOSXOrganiserAccountPaneKeyValueField *_currentPlanField = nullptr;
    QDOSXOrganiserAccountPaneKeyValueField *_nextPaymentDateField = nullptr;
    std::shared_ptr<zkc::Deferred> _accountSignInStatusObserverToken;
};
