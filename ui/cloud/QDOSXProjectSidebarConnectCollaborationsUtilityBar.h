#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"

class QToolButton;

class QDOSXProjectSidebarConnectCollaborationsUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    QDOSXProjectSidebarConnectCollaborationsUtilityBar();
    QDOSXFilterField *filterField() const override { return _filterField; }
    QToolButton *addButton() const { return _addButton; }
    QToolButton *removeButton() const { return _removeButton; }

private:
    QDOSXFilterField *_filterField;
    QToolButton *_addButton;
    QToolButton *_removeButton;
};
