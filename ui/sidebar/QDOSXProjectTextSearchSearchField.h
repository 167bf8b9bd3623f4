#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/search/GlobalSearchController.h"
#include "ui/sidebar/platform/SearchField.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

// The search field: options and recent searches in the menu of its
// magnifier.
class QDOSXProjectTextSearchSearchField : public sidebar::SearchField {
    Q_OBJECT
public:
    static constexpr int maximumRecentSearches = 10;
    static constexpr int searchFieldIgnoreCaseMenuItemTag = 101;
    static constexpr int searchFieldRegularExpressionMenuItemTag = 102;
    static const char *recentsAutosaveName() { return "Project Text Search Menu Recent Austosaves"; }

    explicit QDOSXProjectTextSearchSearchField(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);

    bool ignoreCase() const { return _ignoreCase; }
    bool treatAsRegex() const { return _treatAsRegex; }
    std::function<void(bool)> caseSensitivitySetter() const { return _caseSensitivitySetter; }
    void setCaseSensitivitySetter(std::function<void(bool)> setter) { _caseSensitivitySetter = std::move(setter); }
    // Toggles the option of the tag (101, 102) as its menu item does.
    void searchFieldMenuItemSelected(int tag);

    // Most recent first, kept in the user's defaults.
    std::vector<QString> recentSearches() const;
    void addRecentSearch(const QString &term);
    void clearRecentSearches();
    // A recent search picked from the menu (after it is put into the field).
    void setRecentSearchChosenHandler(std::function<void()> handler) { _recentChosen = std::move(handler); }

private:
    void buildMenu(QMenu *menu);

    bool _ignoreCase = true;
    bool _treatAsRegex = false;
    std::function<void(bool)> _caseSensitivitySetter;
    std::function<void()> _recentChosen;
};
