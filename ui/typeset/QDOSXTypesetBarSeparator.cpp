#include "ui/typeset/QDOSXTypesetBarSeparator.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/typeset/TypesetChoices.h"
#include "app/typeset/TypesetConfig.h"
#include "app/workspace/TypesetParams.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/typeset/TypesetBarSupport.h"

using typesetbar::barTileStyle;
using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXTypesetBarSeparator::QDOSXTypesetBarSeparator(double verticalPadding)
    : QDOSXTile(pf::Size(10, 20), pf::EdgeInsets{verticalPadding, 4.5, verticalPadding, 4.5}, nullptr)
{
    auto *line = new QDOSXView(pf::Rect(0, 0, 1, 20 - 2 * verticalPadding));
    line->setBorderWidth(barTileStyle()->borderWidth());
    line->setBorderColour(barTileStyle()->strongBorderColour());
    line->setBorderComponents(QDOSXBorderRight);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    updatePayload(line);
}
