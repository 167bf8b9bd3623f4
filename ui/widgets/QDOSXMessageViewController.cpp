#include "ui/widgets/QDOSXMessageViewController.h"

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXViewController.h"

QDOSXMessageViewController::QDOSXMessageViewController(const QString &message, double width, QObject *parent)
    : QDOSXViewController(parent), _message(message), _width(width), _font(qd::InterfaceStyle::shared()->largeFont())
{}

pf::Size QDOSXMessageViewController::requiredTextSize() const
{
    const double height = _font ? _font->heightOfStringConstrainedToWidth(zkc::stringFromQString(_message), _width) : 0;
    return pf::Size(_width, height);
}

pf::Size QDOSXMessageViewController::recommendedSize()
{
    const pf::Size text = requiredTextSize();
    return pf::Size(text.width + 15, text.height + 15);
}

void QDOSXMessageViewController::loadView()
{
    const pf::Size text = requiredTextSize();
    auto *view = new pf::View(pf::Rect(0, 0, text.width + 30, text.height + 30));
    auto *label = new QDOSXLabel(pf::Rect(15, 15, text.width, text.height));
    label->setFont(_font);
    label->setTextColour(qd::InterfaceStyle::shared()->primaryTextColour());
    label->setText(_message);
    // The popover's content is smaller than the view made here: the margins
    // shrink evenly around the text.
    label->setAutoresizingMask(pf::ViewMinXMargin | pf::ViewMaxXMargin | pf::ViewMinYMargin | pf::ViewMaxYMargin);
    label->setAccessibilityIdentifier(QStringLiteral("message"));
    view->addSubview(label);
    setView(view);
}
