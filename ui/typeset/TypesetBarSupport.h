#pragma once

// Helpers that the classes of TypesetBar share.

#include <QFontMetricsF>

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

using zkc::stringFromQString;

namespace typesetbar {

inline qd::InterfaceStyle *barTileStyle()
{
    return qd::InterfaceStyle::shared();
}

// The width of a text in the face and size a label draws it with (the
// desktop's interface font), or as the font measures it where that is wider.
inline double barTextWidth(const std::shared_ptr<qd::Font> &font, const QString &text)
{
    const double drawn = QFontMetricsF(pf::qFontFromFont(font)).horizontalAdvance(text);
    return std::max(drawn, font ? font->widthOfString(stringFromQString(text)) : 0.0);
}

inline double barLabelTextWidth(const QDOSXLabel *label)
{
    return barTextWidth(label->font() ? label->font() : barTileStyle()->standardFont(), label->text());
}

inline QDOSXLabel *barSingleLineLabel(const pf::Rect &frame, const std::shared_ptr<qd::Font> &font, int horizontal)
{
    auto *label = new QDOSXLabel(frame);
    label->setFont(font);
    label->setVerticalAlignment(1);
    label->setHorizontalAlignment(horizontal);
    label->setMultiline(false);
    label->setTruncateWithEllipsis(true);
    return label;
}

inline void barResizeTile(const QDOSXTilePtr &tile, double width)
{
    tile->setSize(pf::Size(width, tile->size().height));
}

} // namespace typesetbar
