#include "ui/sidebar/QDOSXProjectTextSearchInputView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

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
#include "ui/sidebar/QDOSXProjectTextSearchSearchField.h"
#include "ui/sidebar/SidebarRowImages.h"

namespace {

pf::Button *smallButton(const QString &title, const QString &accessibleName)
{
    auto *button = new pf::Button(title);
    pf::applyStylingForContentType(button, 0, false);
    button->setFont(pf::qFontFromFont(qd::InterfaceStyle::shared()->smallFont()));
    button->setAccessibleName(accessibleName);
    return button;
}

} // namespace

QDOSXProjectTextSearchInputView::QDOSXProjectTextSearchInputView(const pf::Rect &frame, QWidget *parent)
    : QDOSXView(frame, parent)
{
    auto *style = qd::InterfaceStyle::shared();
    setBorderComponents(4);
    setBorderColour(style->borderColour());
    _searchField = new QDOSXProjectTextSearchSearchField(pf::Rect(0, 0, 100, 22));
    _searchButton = smallButton(QStringLiteral("Search"), QStringLiteral("Start Global Search"));
    _replacementField = new QDOSXInputField(pf::Rect(0, 0, 100, 22),
                                            QStringLiteral("Replacement Text, using $1, $2, ... for regex groups"));
    _replacementField->setFont(style->smallFont());
    _replacementField->setToolTip(QStringLiteral("Replacement Text, using $1, $2, ... for regex groups"));
    _replacementField->setAccessibilityTitle(QStringLiteral("Text Search Replacement Input Field"));
    _replaceButton = smallButton(QStringLiteral("Replace"), QStringLiteral("Start Text Replace"));
    _replaceAllButton = smallButton(QStringLiteral("Replace All"), QStringLiteral("Start Text Replace All"));
    _replaceButton->setEnabled(false);
    _replaceAllButton->setEnabled(false);
    _replacementField->setTextChangeHandler([this](const QString &) { updateReplaceButtons(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addWidget(_searchField);
    auto *searchRow = new QHBoxLayout;
    searchRow->addStretch(1);
    searchRow->addWidget(_searchButton);
    column->addLayout(searchRow);
    column->addWidget(_replacementField);
    auto *replaceRow = new QHBoxLayout;
    replaceRow->addStretch(1);
    replaceRow->addWidget(_replaceButton);
    replaceRow->addWidget(_replaceAllButton);
    column->addLayout(replaceRow);
    _searchField->setMinimumHeight(22);
    _replacementField->setMinimumHeight(22);
    setTabOrder(_searchField->lineEdit(), _searchButton);
    setTabOrder(_searchButton, _replacementField->underlyingTextField());
    setTabOrder(_replacementField->underlyingTextField(), _replaceButton);
    setTabOrder(_replaceButton, _replaceAllButton);
}

void QDOSXProjectTextSearchInputView::setSearchResultCount(uint64_t count)
{
    if (count == _searchResultCount) {
        return;
    }
    _searchResultCount = count;
    updateReplaceButtons();
}

void QDOSXProjectTextSearchInputView::updateReplaceButtons()
{
    const bool enabled = !_replacementField->text().isEmpty() && _searchResultCount != 0;
    if (enabled == _replaceButton->isEnabled()) {
        return;
    }
    _replaceButton->setEnabled(enabled);
    _replaceAllButton->setEnabled(enabled);
}
