#include "ui/widgets/QDOSXUtilityBar.h"

#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXFilterField.h"

QDOSXUtilityBar::QDOSXUtilityBar(const pf::Rect &frame, int orientation, QWidget *parent)
    : QDOSXTessellation(pf::Rect(frame.origin, pf::Size(frame.size.width, standardHeight())), orientation, parent)
{}

QDOSXTessellation *QDOSXUtilityBar::controlsTessellation()
{
    if (!_controls) {
        _controls = new QDOSXTessellation(bounds(), QDOSXTessellationOrientationHorizontal);
        setAutoresizesSubviews(true);
        _controls->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
        addSubview(_controls);
    }
    return _controls;
}

void QDOSXUtilityBar::addItem(bool right, pf::View *view, double width, const pf::EdgeInsets &insets,
                              bool designateMainField)
{
    QDOSXTessellation *controls = controlsTessellation();
    auto tile = std::make_shared<QDOSXTile>(pf::Size(width, 0), insets, view);
    auto tiles = right ? controls->tailTiles() : controls->headTiles();
    tiles.push_back(tile);
    if (right) {
        controls->setTailTiles(tiles);
    } else {
        controls->setHeadTiles(tiles);
    }
    if (designateMainField) {
        controls->designateTileAsMainTile(tile, tile->size());
    }
    controls->retile();
}

void QDOSXUtilityBar::setFrame(const pf::Rect &frame)
{
    pf::Rect r = frame;
    if (r.size.height != barHeight()) {
        r.size.height = barHeight();
    }
    QDOSXTessellation::setFrame(r);
}

QDOSXFilterField *QDOSXUtilityBar::standardFilterFieldWithIcon(std::shared_ptr<qd::platform::PlatformImage> icon)
{
    return new QDOSXFilterField(pf::Rect(0, 0, 10, 10), std::move(icon));
}
