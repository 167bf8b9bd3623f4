#pragma once

#include <functional>

#include "ui/widgets/QDOSXSlideshow.h"

class QPushButton;

class QDOSXSSBGeneralInfoSlideshowContainer : public QDOSXSlideshowDefaultSlideContainer {
    Q_OBJECT
public:
    QDOSXSSBGeneralInfoSlideshowContainer();
    QWidget *slideViewAtIndex(size_t index) override;
    std::function<void()> cancellationHandler;
    QPushButton *learnMoreButton() const { return _learnMore; }
    QPushButton *cancelButton() const { return _cancel; }

private:
    QWidget *_lastSlide = nullptr;
    QPushButton *_learnMore = nullptr;
    QPushButton *_cancel = nullptr;
};
