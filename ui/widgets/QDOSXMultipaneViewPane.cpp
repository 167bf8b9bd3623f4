#include "ui/widgets/QDOSXMultipaneViewPane.h"

#include <algorithm>

#include "ui/platform/View.h"

QDOSXMultipaneViewPane::QDOSXMultipaneViewPane(QWidget *parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

QAction *QDOSXMultipaneViewPane::toolbarItem()
{
    if (!_item) {
        _item = new QAction(_icon, _name, this);
        _item->setObjectName(_identifier);
        _item->setToolTip(_tooltip);
        _item->setData(_tag);
        _item->setCheckable(true);
    }
    return _item;
}
