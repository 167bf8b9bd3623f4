#pragma once

#include "ui/preferences/QDOSXNoMarqelTeXSlideshowContainer.h"
#include "ui/widgets/QDOSXSlideshow.h"

class QDOSXNoMarqelTeXSlideshow : public QDOSXSlideshow {
    Q_OBJECT
public:
    QDOSXNoMarqelTeXSlideshow(std::function<void()> cancellationHandler, std::function<void()> confirmationHandler);
    QDOSXNoMarqelTeXSlideshowContainer *container() const { return _container; }

private:
    QDOSXNoMarqelTeXSlideshowContainer *_container;
};
