#include "ui/sidebar/QDOSXProjectTextSearchSearchField.h"

#include <QMenu>
#include <QPointer>

#include "app/core/UserDefaults.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/search/GlobalSearchResults.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/SidebarMainThread.h"
#include "ui/sidebar/SidebarRowImages.h"
#include "ui/sidebar/SidebarSearchParts.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXProjectTextSearchSearchField::QDOSXProjectTextSearchSearchField(const pf::Rect &frame, QWidget *parent)
    : sidebar::SearchField(frame, parent)
{
    lineEdit()->setFont(pf::qFontFromFont(qd::InterfaceStyle::shared()->smallFont()));
    setPlaceholder(QStringLiteral("Search for text..."));
    lineEdit()->setToolTip(QStringLiteral("Search for text or /regex/"));
    setAccessibilityTitle(QStringLiteral("Text Search Field"));
    setMenuBuilder([this](QMenu *menu) { buildMenu(menu); });
}

void QDOSXProjectTextSearchSearchField::buildMenu(QMenu *menu)
{
    menu->setTitle(QStringLiteral("Project Text Search Menu"));
    QPointer<QDOSXProjectTextSearchSearchField> self(this);
    auto option = [&](const QString &title, int tag, bool checked) {
        QAction *item = menu->addAction(title);
        item->setCheckable(true);
        item->setChecked(checked);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [self, tag] {
            if (self) {
                self->searchFieldMenuItemSelected(tag);
            }
        });
    };
    option(QStringLiteral("Ignoring Case"), searchFieldIgnoreCaseMenuItemTag, _ignoreCase);
    option(QStringLiteral("Treat search term as a regex"), searchFieldRegularExpressionMenuItemTag, _treatAsRegex);
    menu->addSeparator();
    QAction *title = menu->addAction(QStringLiteral("Recent Searches"));
    title->setEnabled(false);
    const auto recents = recentSearches();
    if (recents.empty()) {
        menu->addAction(QStringLiteral("No Recent Searches"))->setEnabled(false);
    }
    for (const QString &term : recents) {
        QAction *item = menu->addAction(QStringLiteral("    ") + term);
        connect(item, &QAction::triggered, this, [self, term] {
            if (!self) {
                return;
            }
            self->setText(term);
            if (self->_recentChosen) {
                self->_recentChosen();
            }
        });
    }
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Recent Searches"));
    clear->setEnabled(!recents.empty());
    connect(clear, &QAction::triggered, this, [self] {
        if (self) {
            self->clearRecentSearches();
        }
    });
}

void QDOSXProjectTextSearchSearchField::searchFieldMenuItemSelected(int tag)
{
    if (tag == searchFieldIgnoreCaseMenuItemTag) {
        _ignoreCase = !_ignoreCase;
        if (_caseSensitivitySetter) {
            _caseSensitivitySetter(!_ignoreCase);
        }
    } else if (tag == searchFieldRegularExpressionMenuItemTag) {
        _treatAsRegex = !_treatAsRegex;
    }
}

std::vector<QString> QDOSXProjectTextSearchSearchField::recentSearches() const
{
    std::vector<QString> recents;
    for (const auto &term : qd::UserDefaults::shared().stringArrayForKey(zkc::String(recentsAutosaveName()))) {
        if (recents.size() < static_cast<size_t>(maximumRecentSearches)) {
            recents.push_back(qStringFromString(term));
        }
    }
    return recents;
}

void QDOSXProjectTextSearchSearchField::addRecentSearch(const QString &term)
{
    if (term.isEmpty()) {
        return;
    }
    std::vector<zkc::String> updated{stringFromQString(term)};
    for (const QString &old : recentSearches()) {
        if (old != term && updated.size() < static_cast<size_t>(maximumRecentSearches)) {
            updated.push_back(stringFromQString(old));
        }
    }
    qd::UserDefaults::shared().setStringArray(zkc::String(recentsAutosaveName()), updated);
}

void QDOSXProjectTextSearchSearchField::clearRecentSearches()
{
    qd::UserDefaults::shared().setStringArray(zkc::String(recentsAutosaveName()), {});
}
