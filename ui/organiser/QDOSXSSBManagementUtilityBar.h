#pragma once

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXFilterField.h"
#include "ui/widgets/QDOSXUtilityBar.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/table/QDOSXTableCellView.h"

namespace pf {
class Button;
}

class QDOSXSSBManagementUtilityBar : public QDOSXUtilityBar {
    Q_OBJECT
public:
    QDOSXSSBManagementUtilityBar(const pf::Rect &frame, std::function<void()> linkHandler,
                                 std::function<void()> unlinkHandler);
    QDOSXFilterField *filterField() const override { return _filterField; }
    pf::Button *addButton() const { return _add; }
    pf::Button *removeButton() const { return _remove; }

private:
    QDOSXFilterField *_filterField;
    pf::Button *_add;
    pf::Button *_remove;
};
