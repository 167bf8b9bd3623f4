#pragma once

// The organiser: the start window through which the user opens recent
// projects, opens local files, makes new files from templates, signs in to
// and out of the cloud service and reaches the quick guide. A fixed-size
// window: at the left the logo, the version line and a tab view with
// "Documents" (quick start) and "Account"; at the right a tab view with
// "Recent Documents", "File Accessibility" (sandboxed runs only) and
// "Vazovod Projects" (while signed in).
//
// The application keeps at most one organiser (QDOSXOrganiserManager): shown
// at launch when no project window opens, from the "Organiser" command, and
// closed whenever a project window opens.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/widgets/QDOSXView.h"

namespace qd {
class Template;
}
namespace zkc {
class Deferred;
}

class QDOSXInputField;
class QDOSXLabel;
class QDOSXPopupButton;
class QDOSXRecentDocumentsView;
class QDOSXTabView;
class QDOSXStatusView;
class QDOSXActivityView;
class QDOSXPlaceholderView;
class QPushButton;
class QWidget;

// A large clickable line of the quick-start pane: an icon, a bold title and
// a detail. It acts on the mouse press, and on Return or Space with the
// focus; screen readers see a button named by its title.
class QDOSXOrganiserQuickStartPaneButton : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserQuickStartPaneButton(const QString &title, const QString &detail, QWidget *parent = nullptr);
    QString title() const { return _title; }
    void setClickHandler(std::function<void()> handler) { _clickHandler = std::move(handler); }
    bool acceptsFirstMouse() const override { return true; }
    bool accessibilityPerformPress() override;
    QString accessibilityText() const override { return _title; }

protected:
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString _title;
    std::function<void()> _clickHandler;
};

// The "Documents" tab: open a local file or project, choose a template,
// create a local file from it, and (signed in) a cloud project.
class QDOSXOrganiserQuickStartPane : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserQuickStartPane();
    ~QDOSXOrganiserQuickStartPane() override;

    std::shared_ptr<qd::Template> currentTemplate() const;
    void openLocalFile();
    void createLocalFile();
    void attemptToCreateConnectProject();
    void templateChanged();
    void updateAccountSigninStatus();

    QDOSXPopupButton *templatePopupButton() const { return _templatePopupButton; }
    QDOSXOrganiserQuickStartPaneButton *createConnectProjectButton() const { return _createConnectProjectButton; }

    // What "Create a Vazovod project..." does, with the chosen template; the
    // cloud views install it. Without one the button does nothing.
    using CreateConnectProjectHandler = std::function<void(QWidget *window, std::shared_ptr<qd::Template>)>;
    static void setCreateConnectProjectHandler(CreateConnectProjectHandler handler);

private:
    std::vector<std::shared_ptr<qd::Template>> _templates;
    QDOSXPopupButton *_templatePopupButton = nullptr;
    QDOSXOrganiserQuickStartPaneButton *_createConnectProjectButton = nullptr;
    std::shared_ptr<zkc::Deferred> _accountSignInStatusObserverToken;
};

// One line of the account details: a key and its value.
class QDOSXOrganiserAccountPaneKeyValueField : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserAccountPaneKeyValueField(const QString &key, const QString &value, double keyFieldWidth);
    void updateValue(const QString &value);
    QString value() const;

private:
    QDOSXLabel *_keyField;
    QDOSXLabel *_valueField;
};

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

// The left column's tab view: "Documents" and "Account".
class QDOSXOrganiserLeftPane : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXOrganiserLeftPane(const pf::Rect &frame);
    void showDocumentPane();
    void showConnectAccountPane();
    QDOSXTabView *tabView() const { return _tabView; }
    QDOSXOrganiserQuickStartPane *quickStartPane() const { return _quickStartPane; }
    QDOSXOrganiserAccountPane *accountPane() const { return _accountPane; }

private:
    QDOSXTabView *_tabView;
    QDOSXOrganiserQuickStartPane *_quickStartPane;
    QDOSXOrganiserAccountPane *_accountPane;
    long long _quickStartPaneTabIndex = 0;
    long long _accountPaneTabIndex = 1;
};

// The right side: its tabs follow the sign-in state. The cloud projects and
// the linked locations are shown in hosts that their own views fill.
class QDOSXOrganiserRightPane : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserRightPane();
    ~QDOSXOrganiserRightPane() override;

    void refreshTabs();
    QDOSXTabView *tabView() const { return _tabView; }
    QDOSXRecentDocumentsView *recentDocumentsView() const;
    QDOSXView *connectProjectsView() const { return _connectProjectsView; }
    QDOSXView *ssbManagementView() const { return _ssbManagementView; }
    QStringList tabTitles() const;

    // Makes the content of the "Vazovod Projects" and "File Accessibility"
    // tabs; the cloud views and the linked-location views install theirs.
    using ContentMaker = std::function<QDOSXView *()>;
    static void setConnectProjectsViewMaker(ContentMaker maker);
    static void setSSBManagementViewMaker(ContentMaker maker);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QDOSXTabView *_tabView;
    QPointer<QDOSXRecentDocumentsView> _recentDocumentsView;
    QPointer<QDOSXView> _ssbManagementView;
    QPointer<QDOSXView> _connectProjectsView;
    std::shared_ptr<zkc::Deferred> _accountSignInStatusObserverToken;
};

class QDOSXOrganiserWindow : public pf::Window {
    Q_OBJECT
public:
    QDOSXOrganiserWindow();
    static pf::Size standardSize() { return pf::Size(780, 480); }

    void layoutContents();
    QDOSXOrganiserLeftPane *leftPane() const { return _leftPane; }
    QDOSXOrganiserRightPane *rightPane() const { return _rightPane; }
    std::function<void()> closeHandler;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QDOSXOrganiserLeftPane> _leftPane;
    QPointer<QDOSXOrganiserRightPane> _rightPane;
};

// At most one organiser: shows, closes and steers it.
class QDOSXOrganiserManager : public QObject {
    Q_OBJECT
public:
    static QDOSXOrganiserManager *shared();

    QDOSXOrganiserWindow *organiser() const { return _organiser; }
    // Makes the organiser when there is none, and brings it forward.
    QDOSXOrganiserWindow *showOrganiser();
    // Shows it only when no window of the application is visible.
    void showOrganiserIfNecessary();
    // Shows it on the "Account" tab.
    void showConnectAccountPane();
    void closeOrganiser();

private:
    QDOSXOrganiserManager();
    QPointer<QDOSXOrganiserWindow> _organiser;
};
