#pragma once

#include <functional>

#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "ui/widgets/QDOSXSlideshow.h"

class QCheckBox;
class QPushButton;

using SSBChoiceCompletion = std::function<void(qd::SSBSolicitationUserChoice)>;

class QDOSXSSBSolicitationSlideshowContainer : public QDOSXSlideshowDefaultSlideContainer {
    Q_OBJECT
public:
    QDOSXSSBSolicitationSlideshowContainer(qd::SSBSolicitationPurpose purpose, SSBChoiceCompletion clientCompletion);
    QWidget *slideViewAtIndex(size_t index) override;
    qd::SSBSolicitationPurpose purpose() const { return _purpose; }
    SSBChoiceCompletion clientCompletion() const { return _clientCompletion; }
    std::function<void()> cancellationHandler;
    std::function<void()> confirmationHandler;
    QCheckBox *ignoreCheckbox() const { return _ignoreInCheckbox; }
    QPushButton *declineButton() const { return _decline; }
    QPushButton *grantButton() const { return _grant; }
    void cancelButtonPressed();
    void attemptSSBButtonPressed();

    static QString ignoreKeyForPurpose(qd::SSBSolicitationPurpose purpose);
    static QString nameOfPurpose(qd::SSBSolicitationPurpose purpose);
    static QString textForPurpose(qd::SSBSolicitationPurpose purpose);
    static bool shouldIgnoreAttemptsToShowForPurpose(qd::SSBSolicitationPurpose purpose);
    static void ignoreFutureAttemptToShowForPurpose(qd::SSBSolicitationPurpose purpose);

private:
    qd::SSBSolicitationPurpose _purpose;
    SSBChoiceCompletion _clientCompletion;
    QWidget *_mainSlide = nullptr;
    QCheckBox *_ignoreInCheckbox = nullptr;
    QPushButton *_decline = nullptr;
    QPushButton *_grant = nullptr;
};
