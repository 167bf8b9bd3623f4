#include "ui/widgets/table/QDOSXTableDisplayParameters.h"

#include "app/resources/InterfaceStyle.h"

QDOSXTableDisplayParameters::QDOSXTableDisplayParameters()
    : _types{kQDOSXTablePasteboardTypeString, kQDOSXTablePasteboardTypeFileNames, kQDOSXTablePasteboardTypeFilesPromise}
{
    setTransparent();
}

void QDOSXTableDisplayParameters::setTransparent()
{
    _transparent = true;
    _backgroundColour.reset();
}

void QDOSXTableDisplayParameters::setNonTransparentWithBackgroundColour(const std::shared_ptr<qd::QDColour> &colour)
{
    _transparent = false;
    _backgroundColour = colour ? colour : qd::InterfaceStyle::shared()->faintTintColour();
}
