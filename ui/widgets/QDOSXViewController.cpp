#include "ui/widgets/QDOSXViewController.h"

#include <algorithm>
#include <cmath>

#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"

QDOSXViewController::QDOSXViewController(QObject *parent) : QObject(parent) {}

QDOSXViewController::~QDOSXViewController()
{
    delete _view.data();
}

pf::View *QDOSXViewController::view()
{
    if (!_view) {
        loadView();
        if (!_view) {
            setView(new pf::View());
        }
    }
    return _view;
}

void QDOSXViewController::setView(pf::View *view)
{
    if (_view == view) {
        return;
    }
    delete _view.data();
    _view = view;
}

void QDOSXViewController::loadView()
{
    setView(new pf::View());
}
