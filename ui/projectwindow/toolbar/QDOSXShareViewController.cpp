#include "ui/projectwindow/toolbar/QDOSXShareViewController.h"

#include <QMenu>

#include "ui/platform/Action.h"
#include "ui/platform/View.h"
#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

QDOSXShareViewController::QDOSXShareViewController(QObject *parent) : QDOSXViewController(parent)
{
    _menu = new QMenu(QStringLiteral("Share"));
    _menu->setObjectName(QStringLiteral("Share Menu"));
    fillShareMenu(_menu, _mode);
}

QDOSXShareViewController::~QDOSXShareViewController()
{
    delete _menu;
}

void QDOSXShareViewController::setTypesetMode(int mode)
{
    if (mode == _mode) {
        return;
    }
    _mode = mode;
    fillShareMenu(_menu, _mode);
    if (isViewLoaded() && !view()->isVisible()) {
        setView(nullptr);
    }
}

QAction *QDOSXShareViewController::overFlowMenuItem()
{
    return _menu->menuAction();
}

pf::Size QDOSXShareViewController::recommendedSize()
{
    QDOSXShareActionsView *list = actionsView();
    return pf::Size(list->width(), list->height());
}

void QDOSXShareViewController::loadView()
{
    auto *list = new QDOSXShareActionsView(_mode);
    list->setOrigin(origin);
    setView(list);
}
