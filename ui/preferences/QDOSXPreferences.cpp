#include "ui/preferences/QDOSXPreferences.h"

#include <QApplication>
#include <QKeySequence>
#include <QScrollArea>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/core/UserDefaults.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesEditorPane.h"
#include "ui/preferences/QDOSXPreferencesGeneralPane.h"
#include "ui/preferences/QDOSXPreferencesPDFViewerPane.h"
#include "ui/preferences/QDOSXPreferencesSidebarPane.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPane.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/preferences/QDOSXPreferencesWindow.h"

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
    _multipaneView = new QDOSXMultipaneView(this, this);
    connect(_window, &QDOSXUtilityWindow::windowWillClose, this, [this] {
        if (_editorPane) {
            _editorPane->closeFontPanelIfShowing();
        }
    });
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), _window);
    connect(next, &QShortcut::activated, this, &QDOSXPreferences::goToNextTab);
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), _window);
    connect(previous, &QShortcut::activated, this, &QDOSXPreferences::goToPreviousTab);
    // The application's menu bar, as in every window; its tab items take
    // over the two keys above and reach the panes along the chain.
    QDOSXShellServices::shared()->installMenuBar(_window);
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
    for (QDOSXPreferencesSetPane *set :
         std::initializer_list<QDOSXPreferencesSetPane *>{_generalPane, sidebar, _editorPane, viewer, _typesetPane}) {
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
    _multipaneView->setupToolbar(_window->toolbar()->objectName());
    QString last = lastPreferencesPaneIdentifier();
    QDOSXPreferencesPaneView *remembered = last.isEmpty() ? nullptr : getPaneByIdentifier(last);
    _multipaneView->selectPaneInToolbar(remembered ? remembered : getMainPane());
}

QString QDOSXPreferences::lastPreferencesPaneIdentifier() const
{
    return zkc::qStringFromString(
        qd::UserDefaults::shared().stringForKey(zkc::stringFromQString(lastPreferencesPaneIdentifierKey())));
}

void QDOSXPreferences::selectedPaneWithIdentifier(const QString &identifier)
{
    if (QDOSXPreferencesPaneView *pane = getPaneByIdentifier(identifier); pane && _window) {
        _window->setWindowTitle(pane->title());
    }
    auto &defaults = qd::UserDefaults::shared();
    zkc::String key = zkc::stringFromQString(lastPreferencesPaneIdentifierKey());
    zkc::String value = zkc::stringFromQString(identifier);
    if (defaults.stringForKey(key) != value) {
        defaults.setString(key, value);
    }
}

QWidget *QDOSXPreferences::multipaneWindow()
{
    return _window;
}

QWidget *QDOSXPreferences::multipaneContentView()
{
    return _window ? _window->contentView() : nullptr;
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
    if (QDOSXMultipaneViewPane *pane = _multipaneView->currentPane()) {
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
    _multipaneView->showNextPane();
}

void QDOSXPreferences::goToPreviousTab()
{
    _multipaneView->showPreviousPane();
}
