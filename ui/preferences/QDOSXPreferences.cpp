#include "ui/preferences/QDOSXPreferences.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/core/UserDefaults.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesEditorPane.h"
#include "ui/preferences/QDOSXPreferencesGeneralPane.h"
#include "ui/preferences/QDOSXPreferencesPDFViewerPane.h"
#include "ui/preferences/QDOSXPreferencesSidebarPane.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"

QDOSXPreferencesWindow::QDOSXPreferencesWindow()
    : _toolbar(new QToolBar(this)), _stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("Marqel Preferences Window"));
    setAccessibleName(QStringLiteral("Marqel Preferences Window"));
    // Only the close button: no minimise, no maximise.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    setSizeGripEnabled(false);
    _toolbar->setObjectName(QStringLiteral("Preferences Panes"));
    _toolbar->setAccessibleName(QStringLiteral("Preferences Panes"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(_toolbar);
    layout->addWidget(_stack);
    resize(780, 480);
    centreWindowWithXOffset(0, 50);
}

namespace {
QPointer<QDOSXPreferences> &sharedSlot()
{
    static QPointer<QDOSXPreferences> shared;
    return shared;
}
} // namespace

QDOSXPreferences *QDOSXPreferences::sharedPreferences()
{
    QPointer<QDOSXPreferences> &shared = sharedSlot();
    if (!shared) {
        shared = new QDOSXPreferences();
        // Gone while the application still runs its windows and fonts.
        qAddPostRoutine([] { delete sharedSlot().data(); });
    }
    return shared;
}

QDOSXPreferences::QDOSXPreferences() : _window(new QDOSXPreferencesWindow)
{
    _multipaneView = new QDOSXPreferencesPaneSwitcher(this, _window->toolbar(), _window->stack(), this);
    connect(_window, &QDOSXUtilityWindow::windowWillClose, this, [this] {
        if (_editorPane) {
            _editorPane->closeFontPanelIfShowing();
        }
    });
    _window->registerAction("goToNextTab:", pf::Responder::PlainAction([this] { goToNextTab(); }));
    _window->registerAction("goToPreviousTab:", pf::Responder::PlainAction([this] { goToPreviousTab(); }));
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), _window);
    connect(next, &QShortcut::activated, this, &QDOSXPreferences::goToNextTab);
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), _window);
    connect(previous, &QShortcut::activated, this, &QDOSXPreferences::goToPreviousTab);
    setupPanes();
}

QDOSXPreferences::~QDOSXPreferences()
{
    // The panes' views live in the window; the sets go first.
    qDeleteAll(_panes);
    _panes.clear();
    delete _window;
}

void QDOSXPreferences::setupPanes()
{
    _generalPane = new QDOSXPreferencesGeneralPane(1);
    _editorPane = new QDOSXPreferencesEditorPane(2);
    auto *sidebar = new QDOSXPreferencesSidebarPane(3);
    auto *viewer = new QDOSXPreferencesPDFViewerPane(4);
    _typesetPane = new QDOSXPreferencesTypesettingPane(5);
    QMap<QString, QDOSXPreferencesSetPane *> panes;
    QStringList identifiers;
    for (QDOSXPreferencesSetPane *set : std::initializer_list<QDOSXPreferencesSetPane *>{
             _generalPane, sidebar, _editorPane, viewer, _typesetPane}) {
        QString identifier = set->pane() ? set->pane()->paneIdentifier() : QString();
        if (identifier.isEmpty()) {
            delete set;
            continue;
        }
        panes.insert(identifier, set);
        identifiers.append(identifier);
    }
    _panes = panes;
    _paneIdentifiers = identifiers;
    _multipaneView->setupToolbar();
    QString last = lastPreferencesPaneIdentifier();
    if (last.isEmpty() || !_multipaneView->selectPaneInToolbar(getPaneByIdentifier(last))) {
        _multipaneView->showMainPane();
    }
}

QString QDOSXPreferences::lastPreferencesPaneIdentifier() const
{
    return zkc::qStringFromString(
        qd::UserDefaults::shared().stringForKey(zkc::stringFromQString(lastPreferencesPaneIdentifierKey())));
}

void QDOSXPreferences::selectedPaneWithIdentifier(const QString &identifier)
{
    auto &defaults = qd::UserDefaults::shared();
    zkc::String key = zkc::stringFromQString(lastPreferencesPaneIdentifierKey());
    zkc::String value = zkc::stringFromQString(identifier);
    if (defaults.stringForKey(key) != value) {
        defaults.setString(key, value);
    }
}

QWidget *QDOSXPreferences::window() const
{
    return _window;
}

QDOSXPreferencesPaneView *QDOSXPreferences::getMainPane() const
{
    return _generalPane ? _generalPane->pane() : nullptr;
}

QDOSXPreferencesPaneView *QDOSXPreferences::getPaneByTag(long tag) const
{
    for (const QString &identifier : _paneIdentifiers) {
        QDOSXPreferencesPaneView *view = _panes.value(identifier)->pane();
        if (view && view->tag() == tag) {
            return view;
        }
    }
    return nullptr;
}

QDOSXPreferencesPaneView *QDOSXPreferences::getPaneByIdentifier(const QString &identifier) const
{
    QDOSXPreferencesSetPane *set = _panes.value(identifier);
    return set ? set->pane() : nullptr;
}

void QDOSXPreferences::showWindow()
{
    _window->show();
    _window->raise();
    _window->activateWindow();
    if (QDOSXPreferencesPaneView *pane = _multipaneView->currentPane()) {
        if (!pane->isAncestorOf(QApplication::focusWidget())) {
            pane->nextInFocusChain()->setFocus(Qt::TabFocusReason);
        }
    }
}

void QDOSXPreferences::selectTypesettingPane()
{
    if (_typesetPane) {
        _multipaneView->selectPaneInToolbar(_typesetPane->pane());
    }
}

void QDOSXPreferences::openBundleManagerPane()
{
    showWindow();
    selectTypesettingPane();
    if (_typesetPane) {
        _typesetPane->openBundleManagerTab();
    }
}

void QDOSXPreferences::openBundleManagerPaneOnBundle(const std::shared_ptr<qd::BundleListBundle> &bundle)
{
    showWindow();
    selectTypesettingPane();
    if (_typesetPane) {
        _typesetPane->openBundleManagerTabOnBundle(bundle);
    }
}

void QDOSXPreferences::openTexDistributionPane()
{
    showWindow();
    selectTypesettingPane();
    if (_typesetPane) {
        _typesetPane->openTexDistributionTab();
    }
}

int QDOSXPreferences::currentTabIndex() const
{
    QString last = lastPreferencesPaneIdentifier();
    return last.isEmpty() ? -1 : int(_paneIdentifiers.indexOf(last));
}

void QDOSXPreferences::goToNextTab()
{
    int index = currentTabIndex();
    if (index < 0 || _paneIdentifiers.isEmpty()) {
        return;
    }
    int next = index + 1 >= _paneIdentifiers.size() ? 0 : index + 1;
    _multipaneView->selectPaneInToolbar(getPaneByIdentifier(_paneIdentifiers.at(next)));
}

void QDOSXPreferences::goToPreviousTab()
{
    int index = currentTabIndex();
    if (index < 0 || _paneIdentifiers.isEmpty()) {
        return;
    }
    int previous = index == 0 ? int(_paneIdentifiers.size()) - 1 : index - 1;
    _multipaneView->selectPaneInToolbar(getPaneByIdentifier(_paneIdentifiers.at(previous)));
}
