#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/sidebar/QDOSXProjectTextSearchSearchField.h"
#include "ui/sidebar/platform/SearchField.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"
#include "ui/widgets/QDOSXInputField.h"

namespace pf {
class Button;
}

// The search field, the replacement field and their buttons.
class QDOSXProjectTextSearchInputView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjectTextSearchInputView(const pf::Rect &frame, QWidget *parent = nullptr);

    QDOSXProjectTextSearchSearchField *searchField() const { return _searchField; }
    pf::Button *searchButton() const { return _searchButton; }
    QDOSXInputField *replacementField() const { return _replacementField; }
    pf::Button *replaceButton() const { return _replaceButton; }
    pf::Button *replaceAllButton() const { return _replaceAllButton; }
    uint64_t searchResultCount() const { return _searchResultCount; }
    void setSearchResultCount(uint64_t count);
    // Replace and Replace All work only with a replacement and results.
    void updateReplaceButtons();

private:
    QDOSXProjectTextSearchSearchField *_searchField;
    pf::Button *_searchButton;
    QDOSXInputField *_replacementField;
    pf::Button *_replaceButton;
    pf::Button *_replaceAllButton;
    uint64_t _searchResultCount = 0;
};
