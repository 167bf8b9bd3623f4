#include "ui/sidebar/QDOSXProjectSidebarFileBrowserUtilityBar.h"

#include "app/filesystem/FileSystemItem.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Button.h"
#include "ui/sidebar/QDOSXProjectSidebarFileBrowserCreateMenuManager.h"
#include "ui/widgets/QDOSXControls.h"

QDOSXProjectSidebarFileBrowserUtilityBar::QDOSXProjectSidebarFileBrowserUtilityBar(
    const pf::Rect &frame, std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> manager)
    : QDOSXUtilityBar(frame), _manager(std::move(manager))
{
    _filterField = new QDOSXFilterField(pf::Rect(0, 0, 10, 10));
    _filterField->setAccessibilityLabel(QStringLiteral("Filter Files"));
    addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 3}, true);
    _createItemButton = new pf::Button;
    _createItemButton->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    if (_createItemButton->icon().isNull()) {
        _createItemButton->setText(QStringLiteral("+"));
    }
    pf::applyStylingForContentType(_createItemButton, 1, false);
    _createItemButton->setToolTip(QStringLiteral("Create a new file in this folder..."));
    _createItemButton->setAccessibleName(QStringLiteral("Create a new file in this folder..."));
    _createItemButton->setClickHandler([this](pf::Button *) { createItemPressed(); });
    addRightItem(new pf::WidgetHost(pf::Rect(0, 0, 20, 20), _createItemButton), standardIconWidth(),
                 pf::EdgeInsets{4, 0, 3, 0}, false);
}

void QDOSXProjectSidebarFileBrowserUtilityBar::createItemPressed()
{
    if (_manager) {
        _manager->showAt(_createItemButton->mapToGlobal(QPoint(0, _createItemButton->height())), nullptr);
    }
}
