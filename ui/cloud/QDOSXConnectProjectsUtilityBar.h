#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

class QComboBox;
class QToolButton;

class QDOSXConnectProjectsUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    QDOSXConnectProjectsUtilityBar(const pf::Rect &frame, int sortCriterion);
    QDOSXFilterField *filterField() const override { return _filterField; }
    QComboBox *sortButton() const { return _projectSortButton; }
    QToolButton *createButton() const { return _createButton; }

    int projectSortCriterion() const;
    void setProjectSortCriterion(int criterion);
    std::function<void()> createProjectButtonHandler;
    std::function<void(int)> projectSortSelectionHandler;

private:
    QDOSXFilterField *_filterField;
    QComboBox *_projectSortButton;
    QToolButton *_createButton;
};
