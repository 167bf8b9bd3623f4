#include "ui/organiser/QDOSXOrganiserWindow.h"

#include "ui/foundation/QDFoundation.h"
#include "ui/platform/Commands.h"
#include "ui/widgets/QDOSXStatusView.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/workspace/WorkspaceController.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

constexpr const char *kServiceDomain = "marqel.org";

QDOSXLabel *makeLabel(const QString &text, double height, const std::shared_ptr<qd::Font> &font = nullptr,
                      bool secondary = false)
{
    auto *label = new QDOSXLabel(pf::Rect(0, 0, 100, height));
    label->setText(text);
    label->setTruncateWithEllipsis(true);
    label->setVerticalAlignment(2);
    label->setHorizontalAlignment(1);
    if (font) {
        label->setFont(font);
    }
    auto style = qd::InterfaceStyle::shared();
    label->setTextColour(secondary ? style->secondaryTextColour() : style->primaryTextColour());
    label->setMinimumHeight(static_cast<int>(height));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return label;
}

QPushButton *makeButton(const QString &title, QWidget *parent, std::function<void()> action)
{
    auto *button = new QPushButton(title, parent);
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

bool isSignedIn(const std::shared_ptr<qdw::AccountManager> &manager)
{
    return manager && manager->isSignedIn();
}

// Registers `update` on the sign-in status of the account manager; it runs
// on the main thread for as long as `owner` lives.
template <typename Owner>
std::shared_ptr<zkc::Deferred> observeSignIn(Owner *owner, void (Owner::*update)())
{
    auto manager = QDOSXOrganiserServices::accountManager();
    if (!manager) {
        return nullptr;
    }
    QPointer<Owner> weak(owner);
    return manager->accountStatusObservable()->addObserverBlock([weak, update] {
        zkc::Queue::mainQueue()->async([weak, update] {
            if (weak) {
                (weak.data()->*update)();
            }
        });
    });
}

QDOSXOrganiserQuickStartPane::CreateConnectProjectHandler &connectProjectHandler()
{
    static QDOSXOrganiserQuickStartPane::CreateConnectProjectHandler handler;
    return handler;
}

QDOSXOrganiserRightPane::ContentMaker &connectProjectsViewMaker()
{
    static QDOSXOrganiserRightPane::ContentMaker maker;
    return maker;
}

QDOSXOrganiserRightPane::ContentMaker &ssbManagementViewMaker()
{
    static QDOSXOrganiserRightPane::ContentMaker maker;
    return maker;
}

// A host for a tab whose own view is not installed: a plain placeholder.
QDOSXView *placeholderHost(const QString &message, const QString &name)
{
    auto *host = new QDOSXView(pf::Rect(0, 0, 100, 100));
    host->setAccessibilityRole(QAccessible::Grouping);
    host->setAccessibilityLabel(name);
    auto *placeholder = new QDOSXPlaceholderView(host->bounds());
    placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    placeholder->setMessages({QDPlaceholderMessage::withTitle(message, qd::defaultPlaceholderMessageAppearance())});
    host->addSubview(placeholder);
    return host;
}

// Whether a cloud project is open in a window.
bool hasOpenConnectProjects()
{
    auto app = qd::AppController::shared();
    for (const auto &controller : app ? app->openWorkspaceControllers()
                                      : std::vector<std::shared_ptr<qd::WorkspaceController>>()) {
        auto root = controller ? controller->rootFolderItem() : nullptr;
        if (root && root->fileSystem == qd::connectFileSystemIdentifier) {
            return true;
        }
    }
    return false;
}

} // namespace

// ----- quick-start buttons

QDOSXOrganiserQuickStartPaneButton::QDOSXOrganiserQuickStartPaneButton(const QString &title, const QString &detail,
                                                                       QWidget *parent)
    : QDOSXView(pf::Rect(0, 0, 300, 50), parent), _title(title)
{
    // Plain Qt labels: they follow the desktop's font and palette, and the
    // grid keeps the title above the detail whatever the font's size.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 4, 2, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    auto *icon = new QLabel(this);
    icon->setPixmap(pf::standardIcon(pf::StandardImage::Document).pixmap(20, 20));
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);
    auto *titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto *detailLabel = new QLabel(detail, this);
    QFont small = detailLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11 / 12);
    detailLabel->setFont(small);
    detailLabel->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel *label : {titleLabel, detailLabel}) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(titleLabel, 0, 1);
    grid->addWidget(detailLabel, 1, 1);
    grid->setColumnStretch(1, 1);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibilityRole(QAccessible::Button);
    setAccessibilityLabel(title);
    setToolTip(detail);
    setMinimumHeight(46);
}

bool QDOSXOrganiserQuickStartPaneButton::accessibilityPerformPress()
{
    if (_clickHandler) {
        _clickHandler();
        return true;
    }
    return false;
}

void QDOSXOrganiserQuickStartPaneButton::viewMouseDown(const pf::Point &point, QMouseEvent *event)
{
    QDOSXView::viewMouseDown(point, event);
    if (_clickHandler) {
        auto handler = _clickHandler;
        handler();
    }
}

void QDOSXOrganiserQuickStartPaneButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        accessibilityPerformPress();
        return;
    default:
        QDOSXView::keyPressEvent(event);
    }
}

// ----- quick-start pane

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

    auto *open = new QDOSXOrganiserQuickStartPaneButton(QDExtendedEncoding::stringByEnsuringEllipsised(QStringLiteral("Open a local file or project")),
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

    _createConnectProjectButton = new QDOSXOrganiserQuickStartPaneButton(
        QStringLiteral("Create a Vazovod project..."), QStringLiteral("Create a Marqel Vazovod project to sync in Cloud."));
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

// ----- account pane

QDOSXOrganiserAccountPaneKeyValueField::QDOSXOrganiserAccountPaneKeyValueField(const QString &key,
                                                                               const QString &value,
                                                                               double keyFieldWidth)
    : QDOSXView(pf::Rect(0, 0, 300, 24))
{
    auto style = qd::InterfaceStyle::shared();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _keyField = makeLabel(key, 20, style->smallFont(), true);
    _keyField->setFixedWidth(static_cast<int>(keyFieldWidth));
    _valueField = makeLabel(value, 20, qd::Font::systemFont(11)->boldVariant());
    _valueField->setAccessibilityLabel(key);
    row->addWidget(_keyField);
    row->addWidget(_valueField, 1);
    setMinimumHeight(22);
}

void QDOSXOrganiserAccountPaneKeyValueField::updateValue(const QString &value)
{
    _valueField->setText(value);
}

QString QDOSXOrganiserAccountPaneKeyValueField::value() const
{
    return _valueField->text();
}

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
    _usernameInputField = new QDOSXInputField(pf::Rect(0, 0, 100, 30), QStringLiteral("Username or email"), false, true);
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
        for (auto *field : {_currentUserUsernameField, _currentUserEmailField, _currentPlanField, _nextPaymentDateField}) {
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
        _nextPaymentDateField->updateValue(subscription->nextPaymentDate < 1
                                               ? QStringLiteral("Unknown")
                                               : QLocale::c().toString(
                                                     QDateTime::fromSecsSinceEpoch(subscription->nextPaymentDate),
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
            QMetaObject::invokeMethod(qApp, [weak] {
                if (weak) {
                    weak->setSigningIn(false);
                }
            }, Qt::QueuedConnection);
            qd::presentAlert(zkc::String("Failed to sign in..."), error->message);
        }
    };
    setSigningIn(true);
    if (auto early = manager->signin(byEmail ? zkc::String() : stringFromQString(handle),
                                     byEmail ? stringFromQString(handle) : zkc::String(),
                                     stringFromQString(password), completion)) {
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

// ----- left pane

QDOSXOrganiserLeftPane::QDOSXOrganiserLeftPane(const pf::Rect &frame) : QDOSXView(frame)
{
    _tabView = new QDOSXTabView(bounds(), false, QDOSXTabViewHeaderTypeText);
    _tabView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    _tabView->setMinimumHeaderButtonWidth(16);
    _tabView->setInterHeaderButtonSpacing(5);
    addSubview(_tabView);
    _quickStartPane = new QDOSXOrganiserQuickStartPane();
    _accountPane = new QDOSXOrganiserAccountPane();
    auto *documents = new QDOSXTabViewTab(_quickStartPane, QStringLiteral("Documents"), nullptr,
                                          QStringLiteral("Create & open documents quickly"));
    auto *account = new QDOSXTabViewTab(_accountPane, QStringLiteral("Account"), nullptr,
                                        QStringLiteral("Your %1 account").arg(QLatin1String(kServiceDomain)));
    _tabView->setTabs({documents, account});
    _quickStartPaneTabIndex = 0;
    _accountPaneTabIndex = 1;
    _tabView->setCurrentTabIndex(0);
}

void QDOSXOrganiserLeftPane::showDocumentPane()
{
    _tabView->setCurrentTabIndex(_quickStartPaneTabIndex);
}

void QDOSXOrganiserLeftPane::showConnectAccountPane()
{
    _tabView->setCurrentTabIndex(_accountPaneTabIndex);
}

// ----- right pane

void QDOSXOrganiserRightPane::setConnectProjectsViewMaker(ContentMaker maker)
{
    connectProjectsViewMaker() = std::move(maker);
}

void QDOSXOrganiserRightPane::setSSBManagementViewMaker(ContentMaker maker)
{
    ssbManagementViewMaker() = std::move(maker);
}

QDOSXOrganiserRightPane::QDOSXOrganiserRightPane() : QDOSXView(pf::Rect(0, 0, 100, 100))
{
    pf::Rect frame = bounds();
    _tabView = new QDOSXTabView(pf::Rect(frame.origin.x + 1, frame.origin.y, frame.size.width - 1,
                                         frame.size.height - 8),
                                true, QDOSXTabViewHeaderTypeText);
    _tabView->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_tabView);
    _accountSignInStatusObserverToken = observeSignIn(this, &QDOSXOrganiserRightPane::refreshTabs);
    refreshTabs();
}

QDOSXOrganiserRightPane::~QDOSXOrganiserRightPane() = default;

void QDOSXOrganiserRightPane::refreshTabs()
{
    std::vector<QDOSXTabViewTab *> tabs;
    auto tabFor = [this](pf::View *view, const QString &title, const QString &tooltip, QWidget *focus) {
        // A view keeps its tab across refreshes.
        for (auto *tab : _tabView->tabs()) {
            if (tab->underlyingView() == view) {
                return tab;
            }
        }
        auto *tab = new QDOSXTabViewTab(view, title, nullptr, tooltip);
        tab->setViewFocusedOnSelection(focus);
        return tab;
    };
    if (!_recentDocumentsView) {
        _recentDocumentsView = new QDOSXRecentDocumentsView(pf::Rect(0, 0, 100, 100));
        _recentDocumentsView->setAutoresizingMask(pf::ViewWidthSizable);
    }
    tabs.push_back(tabFor(_recentDocumentsView, QStringLiteral("Recent Documents"),
                          QStringLiteral("Recently opened documents"), _recentDocumentsView->currentlyFocusedView()));
    if (qd::isSandboxed()) {
        if (!_ssbManagementView) {
            _ssbManagementView = ssbManagementViewMaker()
                                     ? ssbManagementViewMaker()()
                                     : placeholderHost(QStringLiteral("No Linked Locations"),
                                                       QStringLiteral("File Accessibility Section"));
        }
        tabs.push_back(tabFor(_ssbManagementView, QStringLiteral("File Accessibility"),
                              QStringLiteral("All local files available for working in Marqel"), _ssbManagementView));
    }
    QDOSXView *previousCloudView = _connectProjectsView;
    if (isSignedIn(QDOSXOrganiserServices::accountManager())) {
        // Each refresh while signed in shows a fresh view, which loads anew.
        _connectProjectsView = connectProjectsViewMaker()
                                   ? connectProjectsViewMaker()()
                                   : placeholderHost(QStringLiteral("Your Vazovod projects appear here"),
                                                     QStringLiteral("Vazovod Projects Section"));
        tabs.push_back(tabFor(_connectProjectsView, QStringLiteral("Vazovod Projects"),
                              QStringLiteral("Your Marqel Vazovod projects"), _connectProjectsView));
    } else {
        _connectProjectsView = nullptr;
    }
    auto old = _tabView->tabs();
    _tabView->setTabs(tabs);
    // Tabs left out come back to us: the old cloud view goes with its tab.
    for (auto *tab : old) {
        if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) {
            tab->deleteLater();
        }
    }
    if (previousCloudView && previousCloudView != _connectProjectsView) {
        previousCloudView->deleteLater();
    }
    _tabView->setNeedsDisplay();
}

QDOSXRecentDocumentsView *QDOSXOrganiserRightPane::recentDocumentsView() const
{
    return _recentDocumentsView;
}

QStringList QDOSXOrganiserRightPane::tabTitles() const
{
    QStringList titles;
    for (auto *tab : _tabView->tabs()) {
        titles << tab->title();
    }
    return titles;
}

void QDOSXOrganiserRightPane::showEvent(QShowEvent *event)
{
    QDOSXView::showEvent(event);
    _tabView->makeCurrentTabFirstResponder();
}

// ----- the window

QDOSXOrganiserWindow::QDOSXOrganiserWindow() : pf::Window(standardSize(), QStringLiteral("Marqel Organiser"))
{
    setObjectName(QStringLiteral("Marqel Organiser Window"));
    setAccessibleName(QStringLiteral("Marqel Organiser Window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    // Started without a file, the organiser may be the only window: it has
    // the application's menu bar and keys, and Close answers for it.
    registerAction(cmd::performClose, pf::CommandContext::Window, PlainAction([this] { close(); }));
    QDOSXShellServices::shared()->installMenuBar(this);
    layoutContents();
    QSize size = sizeHint().expandedTo(QSize(780, 480));
    setFixedSize(size);
}

void QDOSXOrganiserWindow::layoutContents()
{
    auto style = qd::InterfaceStyle::shared();
    auto *container = new QDOSXView(pf::Rect(0, 0, 780, 480));
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(container);
    left->setFixedWidth(380);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(0);
    // The window can be dragged by its logo.
    // The logo in the text colour, faint; without its image no room is
    // kept for it.
    auto *logo = new QDDragthroughImageView(pf::Rect(0, 0, 10, 10));
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAccessibilityLabel(QStringLiteral("Marqel Logo"));
    auto image = qd::ImageCache::shared()->imageNamed("modules/logos/osx-macOrganiserLogoLarge");
    if (auto picture = image ? image->platformImage() : nullptr) {
        logo->setImage(picture);
        logo->setTintColour(style->primaryTextColour());
        auto *faint = new QGraphicsOpacityEffect(logo);
        faint->setOpacity(0.4);
        logo->setGraphicsEffect(faint);
        logo->setHorizontalAlignment(2);
        logo->setVerticalAlignment(1);
        logo->setFixedHeight(int(std::ceil(picture->size().height)));
        column->addWidget(logo);
    } else {
        delete logo;
    }
    auto *version = makeLabel(qStringFromString(qd::versionString()).prepend(QStringLiteral("Marqel for Linux v")) +
                                  QStringLiteral(" \u2022 Beta Build"),
                              22, style->smallFont());
    version->setHorizontalAlignment(2);
    version->setTextColour(style->redColour());
    version->setAccessibilityLabel(QStringLiteral("Version"));
    column->addWidget(version);
    column->addSpacing(18);
    _leftPane = new QDOSXOrganiserLeftPane(pf::Rect(0, 0, 380, 300));
    column->addWidget(_leftPane, 1);
    row->addWidget(left);

    _rightPane = new QDOSXOrganiserRightPane();
    _rightPane->setBorderComponents(8);
    _rightPane->setBorderColour(style->borderColour());
    row->addWidget(_rightPane, 1);
    setContentView(container);
}

void QDOSXOrganiserWindow::closeEvent(QCloseEvent *event)
{
    if (closeHandler) {
        auto handler = closeHandler;
        closeHandler = nullptr;
        handler();
    }
    pf::Window::closeEvent(event);
    if (event->isAccepted()) {
        // Closed with no project window left, the organiser ends the
        // application.
        QMetaObject::invokeMethod(
            QDOSXShellServices::shared()->applicationDelegate(), [] { QDOSXShellServices::shared()->windowDidClose(); },
            Qt::QueuedConnection);
    }
}

// ----- the one organiser

QDOSXOrganiserManager *QDOSXOrganiserManager::shared()
{
    static QPointer<QDOSXOrganiserManager> manager;
    if (!manager) {
        manager = new QDOSXOrganiserManager();
        manager->setParent(QCoreApplication::instance());
    }
    return manager;
}

QDOSXOrganiserManager::QDOSXOrganiserManager() = default;

QDOSXOrganiserWindow *QDOSXOrganiserManager::showOrganiser()
{
    if (!_organiser) {
        _organiser = new QDOSXOrganiserWindow();
        QPointer<QDOSXOrganiserManager> weak(this);
        _organiser->closeHandler = [weak] {
            if (weak) {
                weak->_organiser = nullptr;
            }
        };
        _organiser->show();
    }
    _organiser->raise();
    _organiser->activateWindow();
    return _organiser;
}

void QDOSXOrganiserManager::showOrganiserIfNecessary()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && !window->windowFlags().testFlag(Qt::ToolTip) &&
            window->windowType() != Qt::Popup) {
            return;
        }
    }
    showOrganiser();
}

void QDOSXOrganiserManager::showConnectAccountPane()
{
    if (auto *organiser = showOrganiser(); organiser && organiser->leftPane()) {
        organiser->leftPane()->showConnectAccountPane();
    }
}

void QDOSXOrganiserManager::closeOrganiser()
{
    if (_organiser) {
        QPointer<QDOSXOrganiserWindow> closing = _organiser;
        closing->close();
    }
}
