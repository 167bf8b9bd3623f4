#pragma once

#include <functional>
#include <memory>

#include "ui/sidebar/QDOSXProjectSidebarFileBrowserCreateMenuManager.h"
#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"

namespace pf {
class Button;
}

class QDOSXProjectSidebarFileBrowserUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    QDOSXProjectSidebarFileBrowserUtilityBar(const pf::Rect &frame,
                                             std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> manager);

    QDOSXFilterField *filterField() const override { return _filterField; }
    pf::Button *createItemButton() const { return _createItemButton; }
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> createMenuManager() const { return _manager; }
    // Opens the create menu under the add button (no folder: the pane's
    // selection decides).
    void createItemPressed();

private:
    QDOSXFilterField *_filterField;
    pf::Button *_createItemButton;
    std::shared_ptr<QDOSXProjectSidebarFileBrowserCreateMenuManager> _manager;
};
