#include "ui/widgets/QDOSXBlockingMessageActionView.h"

#include "app/core/Alerts.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXProgressSpinner.h"

QDOSXBlockingMessageActionView::QDOSXBlockingMessageActionView()
    : QDOSXTessellation(pf::Rect(0, 0, 300, 200), QDOSXTessellationOrientationVertical)
{
    setBorderComponents(QDOSXBorderNone);
    _spinner = new QDOSXProgressSpinner(pf::Rect(0, 0, 20, 20));
    _button = new QToolButton();
    pf::applyStylingForContentType(_button, 0, false);
    _button->setFocusPolicy(Qt::StrongFocus);
    auto *host = new pf::WidgetHost(pf::Rect(0, 0, 200, 20), _button);
    const pf::EdgeInsets ten{10, 10, 10, 10};
    auto empty = std::make_shared<QDOSXTile>(pf::Size(10, 10), pf::EdgeInsets(), nullptr);
    auto spinnerTile = std::make_shared<QDOSXTile>(pf::Size(10, 40), ten, _spinner);
    auto buttonTile = std::make_shared<QDOSXTile>(pf::Size(10, 40), ten, host);
    setHeadTiles({empty, spinnerTile, buttonTile});
    designateTileAsMainTile(empty, pf::Size(10, 10));
    retile();
}
