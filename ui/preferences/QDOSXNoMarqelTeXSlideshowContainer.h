#pragma once

#include <QPointer>

#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/widgets/QDOSXSlideshowDefaultSlideContainer.h"

class QPushButton;

// The slides that explain why the built-in engine should stay the default;
// the last one asks, with "Leave MarqelTeX as default" (the default button)
// and "Switch off MarqelTeX".
class QDOSXNoMarqelTeXSlideshowContainer : public QDOSXSlideshowDefaultSlideContainer {
    Q_OBJECT
public:
    QDOSXNoMarqelTeXSlideshowContainer();
    ~QDOSXNoMarqelTeXSlideshowContainer() override;
    QWidget *slideViewAtIndex(size_t index) override;

    std::function<void()> cancellationHandler;
    std::function<void()> switchOffConfirmationHandler;
    QPushButton *leaveButton() const { return _leave; }
    QPushButton *switchOffButton() const { return _switchOff; }

private:
    QPointer<QWidget> _lastSlide;
    QPushButton *_leave = nullptr;
    QPushButton *_switchOff = nullptr;
};
