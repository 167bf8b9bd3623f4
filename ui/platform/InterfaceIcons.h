#pragma once

// The interface's icons on Linux: each icon of the named-image cache
// (app/resources/ImageCacheIcons.def) is the desktop icon theme's standard
// icon where a freedesktop name fits (QIcon::fromTheme), else one of the
// application's own vector icons (resources/icons/<name>.svg). Line art, and
// the theme's symbolic icons, take the palette's text colour; the few icons
// with colours of their own (issue lights, the red warning, the health
// check's tick, the logo) are drawn as they are.

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>

namespace qd {
class Image;
}

namespace pf {

struct InterfaceIconSource {
    // The icon's name in the cache ("tableFilter").
    const char *icon;
    // Freedesktop names tried in order ("-symbolic" ones are recoloured).
    QStringList themeNames;
    // The application's own SVG (a name in resources/icons), tried after the theme.
    const char *svg;
    // Drawn in its own colours rather than the palette's text colour.
    bool keepsColours;
};

// Where the icon of that cache name comes from; null for a name the table
// does not hold.
const InterfaceIconSource *interfaceIconSource(const QString &icon);

// The icon drawn at `pixels` by `pixels` in `colour` (for line art): an
// empty image when neither the theme nor the application's files give it.
QImage drawInterfaceIcon(const QString &icon, int pixels, const QColor &colour);

// The icon for actions and buttons, at 1x and 2x of `points`.
QIcon interfaceIcon(const QString &icon, const QColor &colour, int points = 16);

// Installs the cache's provider (the palette's text colour and the screen's
// scale of now): the theme's icons are drawn here, on the calling (main)
// thread, the application's own ones when first asked. Called again when the
// palette changes; `remove` takes it away.
void installInterfaceIconProvider(const QColor &colour);
void removeInterfaceIconProvider();

} // namespace pf
