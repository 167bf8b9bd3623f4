#include "ui/shell/menu/QDOSXMainMenuManager.h"
#include "app/document/WriteStamp.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSaveFile>
#include <QShortcut>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "app/core/Alerts.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Snippets.h"
#include "app/core/Templates.h"
#include "app/core/Utilities.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/resources/QDLocalisationManager.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/observe/Observable.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/foundation/QDFoundation.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"
#include "ui/shell/QDOSXAppDelegate.h"
#include "ui/projectwindow/QDOSXDocument.h"
#include "ui/shell/QDOSXDocumentController.h"
#include "ui/shell/QDOSXMainMenu.h"
#include "ui/shell/QDOSXTypesetMenuManager.h"
#include "ui/shell/menu/QDOSXAboutPanel.h"
#include "ui/shell/menu/QDOSXMenuModel.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

QString menuPoolText(const char *key)
{
    return qStringFromString(qd::QDLocalisationManager::defaultManager().getLocalisedString(zkc::String(key)));
}

// The product's pages and the maker's address.
QString productPage(const QString &page)
{
    QString base = qStringFromString(qd::webServerURL());
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + page;
}

void openAddress(const QString &address)
{
    QDOSXAppDelegate::shared()->openLinkInBrowser(address);
}

// The text field that has the focus, when it is one of Qt's.
QWidget *focusedTextField()
{
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)) {
        return focus;
    }
    return nullptr;
}

// The commands a focused text field of Qt's takes from the menu.
constexpr pf::CommandId kTextCommands[] = {cmd::undo,  cmd::redo,    cmd::cut,      cmd::copy,
                                           cmd::paste, cmd::delete_, cmd::selectAll};

const std::set<std::string> &textCommands()
{
    static const std::set<std::string> names(std::begin(kTextCommands), std::end(kTextCommands));
    return names;
}

const std::set<std::string> &windowCommands()
{
    static const std::set<std::string> names = {cmd::performMiniaturize, cmd::performZoom, cmd::toggleFullScreen,
                                                cmd::enterFullScreen};
    return names;
}

// Snippet groups: a shorter name first, names of one length by code points.
bool groupNameBefore(const zkc::String &a, const zkc::String &b)
{
    std::u32string left = a.codepoints(), right = b.codepoints();
    if (left.size() != right.size()) {
        return left.size() < right.size();
    }
    return left < right;
}

// The key of a snippet's key text: one character, else none.
QKeySequence snippetKey(const zkc::String &text, Qt::KeyboardModifiers modifiers)
{
    QString key = qStringFromString(text).trimmed();
    if (key.size() != 1 || key.at(0).isSpace() || !key.at(0).isPrint()) {
        return QKeySequence();
    }
    QKeySequence parsed = QKeySequence::fromString(key.toUpper(), QKeySequence::PortableText);
    if (parsed.count() != 1 || parsed[0].key() == Qt::Key_unknown || parsed[0].keyboardModifiers() != Qt::NoModifier) {
        return QKeySequence();
    }
    return QKeySequence(QKeyCombination(modifiers, parsed[0].key()));
}

void addMenuUpdater(QMenu *menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { pf::Action::updateActionsOf(menu); });
}

} // namespace

QDOSXMainMenuManager *QDOSXMainMenuManager::shared()
{
    static QPointer<QDOSXMainMenuManager> manager;
    if (!manager) {
        manager = new QDOSXMainMenuManager();
        manager->setParent(QCoreApplication::instance());
    }
    return manager;
}

QDOSXMainMenuManager::QDOSXMainMenuManager()
{
    setObjectName(QStringLiteral("Main Menu"));
    registerAction(cmd::newDocument, pf::CommandContext::Application,
                   PlainAction([this] { newDocumentFromTemplate(-1); }));
    registerAction(cmd::newTemplate, pf::CommandContext::Application, SenderAction([this](QObject *sender) {
                       if (auto *action = qobject_cast<pf::Action *>(sender)) {
                           newDocumentFromTemplate(action->tag());
                       }
                   }));
    registerAction(cmd::revealTemplateDirectory, pf::CommandContext::Application, PlainAction([] {
                       QDesktopServices::openUrl(
                           QUrl::fromLocalFile(qStringFromString(qd::TemplateManager::templatesDirectory())));
                   }));
    registerAction(cmd::addEditSnippets, pf::CommandContext::Application, PlainAction([] {
                       QDesktopServices::openUrl(
                           QUrl::fromLocalFile(qStringFromString(qd::SnippetManager::snippetsDirectory())));
                   }));
    registerAction(cmd::setDocumentEncoding, pf::CommandContext::Application, SenderAction([this](QObject *sender) {
                       if (auto *action = qobject_cast<pf::Action *>(sender)) {
                           setDocumentEncoding(static_cast<uint32_t>(action->tag()));
                       }
                   }));
    registerAction(cmd::editAutocompletedCommandsFile, pf::CommandContext::Application,
                   PlainAction([this] { editAutocompletedCommandsFile(); }));
    registerAction(cmd::showAboutPanel, pf::CommandContext::Application, PlainAction([this] { showAboutPanel(); }));
    registerAction(cmd::toggleSpellCheck, pf::CommandContext::Application, PlainAction([] {
                       auto &settings = qd::Settings::shared();
                       settings.setContinuousSpellCheck(!settings.continuousSpellCheck());
                   }));
    registerAction(cmd::runPageLayout, pf::CommandContext::Application, PlainAction([] {
                       QPrinter printer;
                       QPageSetupDialog dialog(&printer, QApplication::activeWindow());
                       dialog.exec();
                   }));
    registerAction(cmd::contactUsPressed, pf::CommandContext::Application,
                   PlainAction([] { openAddress(QStringLiteral("mailto:support@marqel.org")); }));
    registerAction(cmd::releaseNotesMenuItemPressed, pf::CommandContext::Application, PlainAction([] {
                       // "1.9 (2)" is the version 1.9.2.
                       QString version = qStringFromString(qd::versionString());
                       version.replace(QStringLiteral(" ("), QStringLiteral(".")).remove(QLatin1Char(')'));
                       openAddress(releaseNotesAddress(version));
                   }));
    registerAction(cmd::openMarqelIOSHomepage, pf::CommandContext::Application,
                   PlainAction([] { openAddress(productPage(QStringLiteral("ios"))); }));
    registerAction(cmd::openMarqelWindowsHomepage, pf::CommandContext::Application,
                   PlainAction([] { openAddress(productPage(QStringLiteral("windows"))); }));
    registerAction(cmd::openMarqelHelp, pf::CommandContext::Application,
                   PlainAction([] { openAddress(productPage(QStringLiteral("help"))); }));
    // With no window controller to close a tab, the front window closes:
    // through its own close command where it has one.
    registerAction(cmd::closeCurrentTab, pf::CommandContext::Application, PlainAction([] {
                       if (pf::Responder *responder = pf::responderForAction(cmd::performClose, pf::chainStart())) {
                           responder->performAction(cmd::performClose, nullptr);
                       } else if (QWidget *window = QApplication::activeWindow()) {
                           window->close();
                       }
                   }));
    registerAction(cmd::performMiniaturize, pf::CommandContext::Application, PlainAction([] {
                       if (QWidget *window = QApplication::activeWindow()) {
                           window->showMinimized();
                       }
                   }));
    registerAction(cmd::performZoom, pf::CommandContext::Application, PlainAction([] {
                       if (QWidget *window = QApplication::activeWindow()) {
                           window->isMaximized() ? window->showNormal() : window->showMaximized();
                       }
                   }));
    registerAction(cmd::toggleFullScreen, pf::CommandContext::Application, PlainAction([] {
                       if (QWidget *window = QApplication::activeWindow()) {
                           window->isFullScreen() ? window->showNormal() : window->showFullScreen();
                       }
                   }));
    registerAction(cmd::enterFullScreen, pf::CommandContext::Application, PlainAction([] {
                       if (QWidget *window = QApplication::activeWindow()) {
                           window->isFullScreen() ? window->showNormal() : window->showFullScreen();
                       }
                   }));
    for (pf::CommandId command : kTextCommands) {
        registerAction(
            command, pf::CommandContext::TextField,
            SenderAction([this, name = std::string(command)](QObject *sender) { _performTextCommand(name, sender); }));
    }
}

QDOSXMainMenuManager::~QDOSXMainMenuManager() = default;

void QDOSXMainMenuManager::install()
{
    if (_installed) {
        return;
    }
    _installed = true;
    QDOSXAppDelegate::shared()->setNextResponder(this);
    qApp->installEventFilter(this);
    _currentSnippetBaseKey = qd::Settings::shared().osxSnippetsBaseHotkey();
    QPointer<QDOSXMainMenuManager> weak(this);
    _settingsToken = qd::Settings::shared().observable()->addObserverBlock([weak] {
        // Settings may change on any thread; the menus follow on the main one.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (weak) {
                    weak->_settingsChanged();
                }
            },
            QThread::currentThread() == QCoreApplication::instance()->thread() ? Qt::DirectConnection
                                                                               : Qt::QueuedConnection);
    });
}

// ----- building the bar

void QDOSXMainMenuManager::installMenuBar(QMainWindow *window)
{
    _fillMenuBar(window, window->menuBar());
}

QMenuBar *QDOSXMainMenuManager::installMenuBar(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        installMenuBar(main);
        return main->menuBar();
    }
    auto *bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("Menu Bar"));
    if (QLayout *layout = window->layout()) {
        layout->setMenuBar(bar);
    }
    _fillMenuBar(window, bar);
    const QList<QKeySequence> taken = _barShortcuts(bar);
    for (QShortcut *own : window->findChildren<QShortcut *>()) {
        if (taken.contains(own->key())) {
            delete own;
        }
    }
    return bar;
}

void QDOSXMainMenuManager::_fillMenuBar(QWidget *window, QMenuBar *bar)
{
    using namespace QDOSXMenuModel;
    install();
    Bar made;
    made.window = window;
    made.bar = bar;
    for (const Menu &model : menus()) {
        QString title = titleOf(model);
        QMenu *top = bar->addMenu(title);
        top->setObjectName(title);
        addMenuUpdater(top);
        std::vector<QMenu *> stack = {top};
        for (const Item &item : model.items) {
            QMenu *menu = stack.back();
            QString text = titleOf(item);
            switch (item.kind) {
            case Kind::Separator: menu->addSeparator(); break;
            case Kind::Heading: menu->addAction(text)->setEnabled(false); break;
            case Kind::EndMenu: stack.pop_back(); break;
            case Kind::Menu: {
                QMenu *nested = menu->addMenu(text);
                nested->setObjectName(text);
                addMenuUpdater(nested);
                stack.push_back(nested);
                break;
            }
            case Kind::Submenu: {
                const char *which = item.action;
                if (qstrcmp(which, kTypesetMenu) == 0) {
                    QDOSXTypesetMenuManager::shared()->setupTypesetMenu(menu, nullptr);
                    break;
                }
                QMenu *sub = nullptr;
                if (qstrcmp(which, kRecentDocumentsMenu) == 0) {
                    sub = QDOSXMainMenu::makeOpenRecentMenu(menu);
                    sub->setTitle(text);
                    menu->addMenu(sub);
                } else {
                    sub = menu->addMenu(text);
                    if (qstrcmp(which, kTemplateMenu) == 0) {
                        fillTemplateMenu(sub, qd::TemplateManager::shared()->templates(), this);
                    } else if (qstrcmp(which, kEncodingMenu) == 0) {
                        fillEncodingMenu(sub, this);
                        updateEncodingSelection(sub);
                        made.encodings = sub;
                    } else if (qstrcmp(which, kSnippetsMenu) == 0) {
                        made.snippets = sub;
                    }
                }
                sub->setObjectName(text);
                addMenuUpdater(sub);
                break;
            }
            case Kind::Item: {
                QObject *target = nullptr;
                if (item.receiver == Receiver::Manager) {
                    target = this;
                } else if (item.receiver == Receiver::Delegate) {
                    target = QDOSXAppDelegate::shared();
                } else if (item.receiver == Receiver::TypesetManager) {
                    target = QDOSXTypesetMenuManager::shared();
                }
                pf::Action *action = makeAction(item, target, menu);
                if (item.checkable) {
                    action->setChecked(qd::Settings::shared().continuousSpellCheck());
                    made.spellCheck = action;
                }
                menu->addAction(action);
                break;
            }
            }
        }
        fixMenuItems(top);
    }
    _bars.push_back(made);
    if (made.snippets) {
        fillSnippetMenu(made.snippets, qd::SnippetManager::shared()->snippets(), _currentSnippetBaseKey, this,
                        _barShortcuts(bar));
    }
    // The shortcuts work wherever the focus is in the window.
    for (QAction *action : itemsOf(bar)) {
        if (!action->shortcut().isEmpty()) {
            window->addAction(action);
        }
    }
    pf::Action::scheduleUpdateAll();
}

QList<QAction *> QDOSXMainMenuManager::itemsOf(QMenuBar *bar)
{
    QList<QAction *> items;
    std::function<void(QMenu *)> walk = [&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->menu()) {
                walk(action->menu());
            } else if (!action->isSeparator()) {
                items << action;
            }
        }
    };
    for (QAction *action : bar->actions()) {
        if (action->menu()) {
            walk(action->menu());
        }
    }
    return items;
}

QList<QKeySequence> QDOSXMainMenuManager::_barShortcuts(QMenuBar *bar) const
{
    QList<QKeySequence> keys;
    for (QAction *action : itemsOf(bar)) {
        if (!action->property("qdSnippet").toBool()) {
            keys << action->shortcuts();
        }
    }
    return keys;
}

// ----- the filled submenus

void QDOSXMainMenuManager::fillEncodingMenu(QMenu *menu, QObject *target)
{
    menu->clear();
    std::map<uint32_t, zkc::String> names = qd::Settings::extendedEncodingNames();
    for (const auto &group : qd::Settings::extendedEncodingGroups()) {
        if (!menu->actions().isEmpty()) {
            menu->addSeparator();
        }
        for (uint32_t encoding : group) {
            QString title = qStringFromString(names[encoding]);
            auto *action = new pf::Action(cmd::setDocumentEncoding, title, menu);
            action->setTag(encoding);
            action->setCheckable(true);
            action->setTarget(target);
            // What a screen reader says of every item besides its title.
            action->setWhatsThis(QStringLiteral("Encoding Option"));
            action->setStatusTip(QStringLiteral("Encoding Option"));
            menu->addAction(action);
        }
    }
}

void QDOSXMainMenuManager::updateEncodingSelection(QMenu *menu)
{
    if (!menu) {
        return;
    }
    uint32_t current = qd::Settings::shared().extendedEncoding();
    for (QAction *action : menu->actions()) {
        auto *item = qobject_cast<pf::Action *>(action);
        if (!item || item->actionName() != cmd::setDocumentEncoding) {
            continue;
        }
        bool selected = static_cast<uint32_t>(item->tag()) == current;
        item->setChecked(selected);
        item->setObjectName(QStringLiteral("(%1,%2)").arg(item->tag()).arg(selected ? 1 : 0));
    }
}

void QDOSXMainMenuManager::fillSnippetMenu(QMenu *menu, const std::vector<std::shared_ptr<qd::Snippet>> &snippets,
                                           int64_t base, QObject *target, const QList<QKeySequence> &taken)
{
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        if (old->parent() == menu) {
            delete old;
        }
    }
    auto *add = new pf::Action(cmd::addEditSnippets, menuPoolText("addEditSnippets") + QStringLiteral("..."), menu);
    add->setTarget(target);
    menu->addAction(add);

    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool withKeys = base == 1 || base == 2;
    if (base == 1) {
        modifiers = Qt::AltModifier;
    } else if (base == 2) {
        modifiers = Qt::AltModifier | Qt::ShiftModifier;
    }
    std::vector<std::pair<zkc::String, std::vector<std::shared_ptr<qd::Snippet>>>> groups;
    for (const auto &snippet : snippets) {
        if (!snippet) {
            continue;
        }
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto &group) { return group.first == snippet->group(); });
        if (found == groups.end()) {
            groups.push_back({snippet->group(), {snippet}});
        } else {
            found->second.push_back(snippet);
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto &a, const auto &b) { return groupNameBefore(a.first, b.first); });
    QList<QKeySequence> used = taken;
    for (const auto &[name, members] : groups) {
        menu->addSeparator();
        menu->addAction(qStringFromString(name))->setEnabled(false);
        for (const auto &snippet : members) {
            // Indented one level under its heading.
            auto *item =
                new pf::Action(cmd::snippetClicked, QStringLiteral("    ") + qStringFromString(snippet->name()), menu);
            item->setObjectName(qStringFromString(snippet->name()));
            item->setTag(snippet->number());
            item->setProperty("qdSnippet", true);
            if (withKeys) {
                QKeySequence key = snippetKey(snippet->ctrlKey(), modifiers);
                if (!key.isEmpty() && !used.contains(key)) {
                    used << key;
                    item->setShortcut(key);
                    item->setShortcutContext(Qt::WindowShortcut);
                }
            }
            menu->addAction(item);
        }
    }
}

void QDOSXMainMenuManager::fillTemplateMenu(QMenu *menu, const std::vector<std::shared_ptr<qd::Template>> &templates,
                                            QObject *target)
{
    menu->clear();
    for (size_t i = 0; i < templates.size(); ++i) {
        auto *item = new pf::Action(cmd::newTemplate, qStringFromString(templates[i]->name()), menu);
        item->setTag(static_cast<long long>(i));
        item->setTarget(target);
        menu->addAction(item);
    }
}

void QDOSXMainMenuManager::_rebuildSnippetMenus()
{
    _currentSnippetBaseKey = qd::Settings::shared().osxSnippetsBaseHotkey();
    auto snippets = qd::SnippetManager::shared()->snippets();
    for (const Bar &bar : _bars) {
        if (!bar.snippets || !bar.window) {
            continue;
        }
        for (QAction *old : bar.snippets->actions()) {
            bar.window->removeAction(old);
        }
        fillSnippetMenu(bar.snippets, snippets, _currentSnippetBaseKey, this, _barShortcuts(bar.bar));
        for (QAction *action : bar.snippets->actions()) {
            if (!action->shortcut().isEmpty()) {
                bar.window->addAction(action);
            }
        }
    }
}

void QDOSXMainMenuManager::_settingsChanged()
{
    bool spelling = qd::Settings::shared().continuousSpellCheck();
    for (const Bar &bar : _bars) {
        if (bar.spellCheck) {
            bar.spellCheck->setChecked(spelling);
        }
        updateEncodingSelection(bar.encodings);
    }
    if (_currentSnippetBaseKey != qd::Settings::shared().osxSnippetsBaseHotkey()) {
        _rebuildSnippetMenus();
    }
}

// ----- tidying

void QDOSXMainMenuManager::fixMenuItems(QMenu *menu)
{
    if (!menu || _tidying) {
        return;
    }
    _tidying = true;
    QList<QAction *> doomed;
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            _tidying = false;
            fixMenuItems(action->menu());
            _tidying = true;
        }
        auto *named = qobject_cast<pf::Action *>(action);
        if (named && named->actionName() == cmd::saveDocumentAs && !named->target()) {
            doomed << action;
        }
    }
    for (QAction *action : doomed) {
        menu->removeAction(action);
    }
    int duplicateIndex = -1, projectIndex = -1;
    const QList<QAction *> items = menu->actions();
    for (int i = 0; i < items.size(); ++i) {
        auto *named = qobject_cast<pf::Action *>(items[i]);
        if (!named) {
            continue;
        }
        if (named->actionName() == cmd::duplicateDocument) {
            QString title = QStringLiteral("Duplicate this file");
            named->setText(QDExtendedEncoding::stringByEnsuringEllipsised(title));
            named->setObjectName(named->text());
            named->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
            named->setShortcutContext(Qt::WindowShortcut);
            duplicateIndex = i;
        } else if (named->actionName() == cmd::duplicateEntireProject) {
            projectIndex = i;
        }
    }
    if (duplicateIndex >= 0 && projectIndex >= 0 && projectIndex != duplicateIndex + 1) {
        QAction *project = items[projectIndex];
        menu->removeAction(project);
        const QList<QAction *> now = menu->actions();
        int at = duplicateIndex + (projectIndex < duplicateIndex ? 0 : 1);
        menu->insertAction(at < now.size() ? now[at] : nullptr, project);
    }
    bool watched = std::any_of(_tidiedMenus.begin(), _tidiedMenus.end(),
                               [menu](const QPointer<QMenu> &known) { return known == menu; });
    if (!watched) {
        _tidiedMenus.push_back(menu);
        menu->installEventFilter(this);
    }
    _tidying = false;
}

// ----- asking the chain before a shortcut fires, tidying after additions

bool QDOSXMainMenuManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ActionAdded) {
        if (auto *menu = qobject_cast<QMenu *>(watched); menu && !_tidying) {
            // After the addition has settled, once.
            QPointer<QMenu> weak(menu);
            QMetaObject::invokeMethod(
                this,
                [this, weak] {
                    if (weak) {
                        fixMenuItems(weak);
                    }
                },
                Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        QWidget *window = static_cast<QWidget *>(watched)->window();
        if (key->key() && window) {
            QKeySequence pressed(QKeyCombination(key->modifiers(), Qt::Key(key->key())));
            for (QAction *action : window->actions()) {
                auto *named = qobject_cast<pf::Action *>(action);
                if (named && named->shortcuts().contains(pressed)) {
                    named->updateEnabled();
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// ----- what the manager answers

bool QDOSXMainMenuManager::respondsToAction(const std::string &name) const
{
    if (textCommands().count(name)) {
        return focusedTextField() != nullptr;
    }
    return pf::ActionTarget::respondsToAction(name);
}

bool QDOSXMainMenuManager::validateAction(const std::string &name, QAction *action)
{
    if (windowCommands().count(name)) {
        QWidget *window = QApplication::activeWindow();
        if (!window) {
            return false;
        }
        if (name == cmd::enterFullScreen) {
            return !window->isFullScreen();
        }
        return true;
    }
    if (name == cmd::closeCurrentTab) {
        return pf::responderForAction(cmd::performClose, pf::chainStart()) != nullptr ||
               QApplication::activeWindow() != nullptr;
    }
    if (textCommands().count(name)) {
        QWidget *field = focusedTextField();
        auto *line = qobject_cast<QLineEdit *>(field);
        auto *text = qobject_cast<QTextEdit *>(field);
        auto *plain = qobject_cast<QPlainTextEdit *>(field);
        bool readOnly = line ? line->isReadOnly() : text ? text->isReadOnly() : plain ? plain->isReadOnly() : true;
        bool hasSelection = line    ? line->hasSelectedText()
                            : text  ? text->textCursor().hasSelection()
                            : plain ? plain->textCursor().hasSelection()
                                    : false;
        if (name == cmd::undo) {
            return !readOnly && (line   ? line->isUndoAvailable()
                                 : text ? text->document()->isUndoAvailable()
                                        : plain->document()->isUndoAvailable());
        }
        if (name == cmd::redo) {
            return !readOnly && (line   ? line->isRedoAvailable()
                                 : text ? text->document()->isRedoAvailable()
                                        : plain->document()->isRedoAvailable());
        }
        if (name == cmd::copy) {
            return hasSelection;
        }
        if (name == cmd::cut || name == cmd::delete_) {
            return hasSelection && !readOnly;
        }
        if (name == cmd::paste) {
            return !readOnly;
        }
        return true;
    }
    if (name == cmd::toggleSpellCheck && action) {
        action->setChecked(qd::Settings::shared().continuousSpellCheck());
    }
    return pf::ActionTarget::validateAction(name, action);
}

bool QDOSXMainMenuManager::_performTextCommand(const std::string &name, QObject *)
{
    QWidget *field = focusedTextField();
    if (!field) {
        return false;
    }
    if (name == cmd::delete_) {
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            line->del();
        } else if (auto *text = qobject_cast<QTextEdit *>(field)) {
            text->textCursor().removeSelectedText();
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
            plain->textCursor().removeSelectedText();
        }
        return true;
    }
    std::string slot = name.substr(0, name.size() - 1);
    return QMetaObject::invokeMethod(field, slot.c_str());
}

// ----- encodings

QDOSXMainMenuManager::EncodingChange QDOSXMainMenuManager::convertOpenDocumentsToEncoding(uint32_t encoding)
{
    EncodingChange result;
    struct Pending {
        QDOSXDocument *document;
        std::shared_ptr<zkc::Data> data;
    };
    std::vector<Pending> pending;
    const auto documents = QDOSXDocumentController::shared()->documents();
    // First: can every text be held by the encoding?
    for (QDOSXDocument *document : documents) {
        auto common = document->documentCommon();
        auto model = common ? common->documentModel() : nullptr;
        if (!model || document->path().isEmpty() || document->isClosed()) {
            continue;
        }
        // A save in flight in the old encoding ends before the new bytes.
        document->waitForSaves();
        auto data = model->textWithoutAttachmentCharacters().dataInCFStringEncoding(encoding);
        if (!data) {
            result.failedFile = QFileInfo(document->path()).fileName();
            result.error = menuPoolText("changeOfEncodingWarning").replace(QStringLiteral("%@"), result.failedFile);
            return result;
        }
        pending.push_back({document, data});
    }
    // Then every new file beside its old one; nothing is replaced until all
    // of them are written.
    std::vector<std::unique_ptr<QSaveFile>> files;
    for (const Pending &item : pending) {
        QString path = item.document->path();
        auto file = std::make_unique<QSaveFile>(path);
        // A file marked read-only stays as it is, whoever may still write it.
        QFileInfo info(path);
        bool written =
            info.isWritable() && (info.permissions() & QFileDevice::WriteOwner) && file->open(QIODevice::WriteOnly) &&
            file->write(reinterpret_cast<const char *>(item.data->bytes()), static_cast<qint64>(item.data->length())) ==
                static_cast<qint64>(item.data->length());
        if (!written) {
            result.failedFile = QFileInfo(path).fileName();
            result.error = QStringLiteral("The file \"%1\" could not be written (%2); no file was converted and the "
                                          "encoding stays as it was.")
                               .arg(result.failedFile, file->errorString().isEmpty() ? QStringLiteral("it is read-only")
                                                                                     : file->errorString());
            for (auto &made : files) {
                made->cancelWriting();
                made->commit();
            }
            file->cancelWriting();
            file->commit();
            return result;
        }
        files.push_back(std::move(file));
    }
    zkc::error("[QDOSXMainMenuManager setDocumentEncoding:]: setting encoding to ", encoding, ", ", pending.size(),
               " open documents.");
    qd::Settings::shared().setExtendedEncoding(encoding);
    for (size_t i = 0; i < files.size(); ++i) {
        QDOSXDocument *document = pending[i].document;
        if (!files[i]->commit()) {
            // Renaming within one folder does not fail once the file is
            // written; should it, the user hears which file kept its bytes.
            result.failedFile = QFileInfo(document->path()).fileName();
            result.error = QStringLiteral("The file \"%1\" could not be replaced: %2")
                               .arg(result.failedFile, files[i]->errorString());
            continue;
        }
        document->documentCommon()->recordWrittenEditCount();
        if (auto seconds = zkc::writeStampOfPath(stringFromQString(document->path()))) {
            document->setUnixFileModificationDate(*seconds);
        }
        document->updateEditedObservable();
    }
    result.changed = true;
    return result;
}

void QDOSXMainMenuManager::setDocumentEncoding(uint32_t encoding)
{
    auto &settings = qd::Settings::shared();
    uint32_t current = settings.extendedEncoding();
    QPointer<QDOSXMainMenuManager> weak(this);
    auto convert = [weak, encoding] {
        if (!weak) {
            return;
        }
        EncodingChange change = weak->convertOpenDocumentsToEncoding(encoding);
        if (!change.error.isEmpty()) {
            qd::presentAlert(stringFromQString(menuPoolText("encodingError")), stringFromQString(change.error));
        }
        weak->_settingsChanged();
    };
    // The check mark stays where the setting is until the change is made.
    _settingsChanged();
    if (encoding == current) {
        return;
    }
    if (QDOSXDocumentController::shared()->documents().empty()) {
        convert();
        return;
    }
    QString message = menuPoolText("verifyNewEncodingDetail");
    message.replace(message.indexOf(QStringLiteral("%@")), 2,
                    qStringFromString(qd::Settings::displayNameForEncoding(current)));
    message.replace(message.indexOf(QStringLiteral("%@")), 2,
                    qStringFromString(qd::Settings::displayNameForEncoding(encoding)));
    auto no = qd::Action::create(stringFromQString(menuPoolText("no")), zkc::String(), [] {});
    auto yes = qd::Action::create(stringFromQString(menuPoolText("yes")), zkc::String(), convert);
    qd::presentAlertWithTwoActions(stringFromQString(menuPoolText("verifyNewEncoding")), stringFromQString(message), no,
                                   yes);
}

// ----- templates, the autocomplete file, the about window

bool QDOSXMainMenuManager::newDocumentFromTemplate(long long tag)
{
    std::shared_ptr<qd::Template> chosen;
    if (tag < 0) {
        chosen = qd::TemplateManager::blankLatexTemplate();
    } else {
        auto templates = qd::TemplateManager::shared()->templates();
        if (tag >= static_cast<long long>(templates.size())) {
            return false;
        }
        chosen = templates[static_cast<size_t>(tag)];
    }
    return newUntitledDocument(chosen);
}

bool QDOSXMainMenuManager::newUntitledDocument(const std::shared_ptr<qd::Template> &chosen)
{
    // An untitled document lives in a folder of its own among the
    // application's data until the user saves it elsewhere.
    QString support = qStringFromString(qd::applicationSupportDirectory());
    if (support.isEmpty() || !chosen) {
        return false;
    }
    QDir untitled(support + QStringLiteral("/Untitled"));
    QString extension = chosen->extension().isEmpty() ? QStringLiteral("tex") : qStringFromString(chosen->extension());
    QString folder, path;
    for (int n = 1;; ++n) {
        QString name = n == 1 ? QStringLiteral("Untitled") : QStringLiteral("Untitled %1").arg(n);
        folder = untitled.filePath(name);
        if (!QFileInfo::exists(folder)) {
            path = folder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
            break;
        }
    }
    QFile file(path);
    QByteArray text = qStringFromString(chosen->text()).toUtf8();
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        qd::presentAlert(zkc::String("The new document could not be made"), stringFromQString(file.errorString()));
        return false;
    }
    file.close();
    QDOSXDocumentController::shared()->openPath(path);
    return true;
}

QString QDOSXMainMenuManager::editAutocompletedCommandsFile()
{
    QString support = qStringFromString(qd::applicationSupportDirectory());
    if (support.isEmpty()) {
        return QString();
    }
    QString path = support + QStringLiteral("/autocompleted_commands.txt");
    if (!QFileInfo::exists(path)) {
        QFile made(path);
        if (!made.open(QIODevice::WriteOnly)) {
            zkc::error("[editAutocompletedCommandsFile:] could not make ", stringFromQString(path));
            return QString();
        }
    }
    QDOSXDocumentController::shared()->openPath(path);
    return path;
}

void QDOSXMainMenuManager::showAboutPanel()
{
    if (!_aboutPanel) {
        _aboutPanel = new QDOSXAboutPanel();
    }
    _aboutPanel->showWindow();
}

QString QDOSXMainMenuManager::releaseNotesAddress(const QString &version)
{
    QString digits = version;
    digits.remove(QLatin1Char('.'));
    return productPage(QStringLiteral("release-notes/%1").arg(digits));
}
