#include "ui/preferences/QDOSXNoMarqelTeXSlideshow.h"

#include "ui/preferences/QDOSXNoMarqelTeXSlideshowContainer.h"
#include "ui/preferences/QDOSXPreferencesExternalTypesetterTab.h"

QDOSXNoMarqelTeXSlideshow::QDOSXNoMarqelTeXSlideshow(std::function<void()> cancellationHandler,
                                                     std::function<void()> confirmationHandler)
    : QDOSXSlideshow(QStringLiteral("Switching off MarqelTeX"), new QDOSXNoMarqelTeXSlideshowContainer),
      _container(static_cast<QDOSXNoMarqelTeXSlideshowContainer *>(window()->slideContainer()))
{
    _container->cancellationHandler = std::move(cancellationHandler);
    _container->switchOffConfirmationHandler = std::move(confirmationHandler);
}
