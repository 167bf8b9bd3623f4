#include "ui/sidebar/QDOSXSSBSolicitationSlideshowContainer.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>

#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/platform/PlatformAppController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FolderAccessSlideshowsSupport.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

using folderaccessslides::appearanceOfSize;
using folderaccessslides::buttonRow;
using folderaccessslides::slideButton;
using folderaccessslides::wrappedLabel;
using zkc::stringFromQString;

QDOSXSSBSolicitationSlideshowContainer::QDOSXSSBSolicitationSlideshowContainer(qd::SSBSolicitationPurpose purpose,
                                                                               SSBChoiceCompletion clientCompletion)
    : QDOSXSlideshowDefaultSlideContainer({{QString(), QString()}}, appearanceOfSize(550, 300)), _purpose(purpose),
      _clientCompletion(std::move(clientCompletion))
{
    // The base showed its default slide while this class was not yet made.
    showSlideAtIndex(0);
}

QString QDOSXSSBSolicitationSlideshowContainer::nameOfPurpose(qd::SSBSolicitationPurpose purpose)
{
    switch (purpose) {
    case qd::SSBSolicitationPurpose::SubfileInclusion: return QStringLiteral("SubfileInclusion");
    case qd::SSBSolicitationPurpose::TypesetPDFWrite: return QStringLiteral("TypesetPDFWrite");
    case qd::SSBSolicitationPurpose::ViewingParentFolderContents: return QStringLiteral("ViewingParentFolderContents");
    case qd::SSBSolicitationPurpose::DraggedPathRequiresExplicitAccessPermission:
        return QStringLiteral("DraggedPathRequiresExplicitAccessPermission");
    case qd::SSBSolicitationPurpose::SharedTypesetLocationAccessPermission:
        return QStringLiteral("SharedTypesetLocationAccessPermission");
    }
    return QString();
}

QString QDOSXSSBSolicitationSlideshowContainer::textForPurpose(qd::SSBSolicitationPurpose purpose)
{
    switch (purpose) {
    case qd::SSBSolicitationPurpose::SubfileInclusion:
        return QStringLiteral(
            "You have referenced a file in a location to which Marqel has not yet been granted access. Before the "
            "file can be opened or even its existence can be properly checked, you must grant Marqel explicit access "
            "to the folder containing it. Please click the button below and navigate to the folder where file is "
            "expected to reside.");
    case qd::SSBSolicitationPurpose::TypesetPDFWrite:
        return QStringLiteral(
            "Marqel does not have access to the parent directory of your root file in order to save the typeset PDF "
            "in it.  Before the PDF can be saved and updated after susbequent typesets, you must grant Marqel "
            "explicit access to the folder containing the root file. Please click the button below and navigate to "
            "the folder of the root file.");
    case qd::SSBSolicitationPurpose::ViewingParentFolderContents:
        return QStringLiteral(
            "Marqel does not have access to the parent directory of your root file in order to show its contents in "
            "the project sidebar's File Browser.  If you wish to see the contents of the parent folder, you must "
            "grant Marqel explicit access to that folder. Please click the button below and navigate to the folder "
            "of the root file.");
    case qd::SSBSolicitationPurpose::DraggedPathRequiresExplicitAccessPermission:
        return QStringLiteral("The dragged file or folder can only be opened once you've granted Marqel explicit "
                              "permission to access it. You can do so by clicking the button below.");
    case qd::SSBSolicitationPurpose::SharedTypesetLocationAccessPermission:
        return QStringLiteral("The shared file location can only be used once Marqel has been granted access to it. "
                              "You can do so by clicking the button below.");
    }
    return QString();
}

QString QDOSXSSBSolicitationSlideshowContainer::ignoreKeyForPurpose(qd::SSBSolicitationPurpose purpose)
{
    return QStringLiteral("IgnoreFurtherDialoguesOnSSBSolicitationForPurpose-") + nameOfPurpose(purpose);
}

bool QDOSXSSBSolicitationSlideshowContainer::shouldIgnoreAttemptsToShowForPurpose(qd::SSBSolicitationPurpose purpose)
{
    if (static_cast<int>(purpose) > 1) {
        return false;
    }
    return qd::UserDefaults::shared().boolForKey(stringFromQString(ignoreKeyForPurpose(purpose)), false);
}

void QDOSXSSBSolicitationSlideshowContainer::ignoreFutureAttemptToShowForPurpose(qd::SSBSolicitationPurpose purpose)
{
    if (static_cast<int>(purpose) > 1) {
        return;
    }
    qd::UserDefaults::shared().setBool(stringFromQString(ignoreKeyForPurpose(purpose)), true);
}

QWidget *QDOSXSSBSolicitationSlideshowContainer::slideViewAtIndex(size_t)
{
    if (_mainSlide) {
        return _mainSlide;
    }
    _mainSlide = new QWidget;
    _mainSlide->setBackgroundRole(QPalette::AlternateBase);
    _mainSlide->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(_mainSlide);
    layout->setContentsMargins(20, 0, 20, 10);
    layout->addWidget(wrappedLabel(textForPurpose(_purpose), _mainSlide, 16), 1);
    _decline = slideButton(QStringLiteral("Do not seek further access"), _mainSlide);
    _grant = slideButton(QStringLiteral("Grant file/folder access..."), _mainSlide);
    _grant->setDefault(true);
    _grant->setAutoDefault(true);
    layout->addWidget(buttonRow(_mainSlide, _decline, _grant));
    if (static_cast<int>(_purpose) <= 1) {
        _ignoreInCheckbox = new QCheckBox(_purpose == qd::SSBSolicitationPurpose::TypesetPDFWrite
                                              ? QStringLiteral("Do not show this dialogue again about typeset PDFs.")
                                              : QStringLiteral("Do not show this dialogue again about subfiles."),
                                          _mainSlide);
        layout->addWidget(_ignoreInCheckbox);
    }
    QObject::connect(_decline, &QPushButton::clicked, this, [this] { cancelButtonPressed(); });
    QObject::connect(_grant, &QPushButton::clicked, this, [this] { attemptSSBButtonPressed(); });
    _grant->setFocus();
    return _mainSlide;
}

void QDOSXSSBSolicitationSlideshowContainer::cancelButtonPressed()
{
    // The handler may close the window, which releases this container later:
    // what is needed afterwards is read first.
    const bool silence = _ignoreInCheckbox && _ignoreInCheckbox->isChecked();
    const auto purpose = _purpose;
    const auto completion = _clientCompletion;
    if (cancellationHandler) {
        cancellationHandler();
    }
    if (silence) {
        ignoreFutureAttemptToShowForPurpose(purpose);
    }
    if (completion) {
        completion(qd::SSBSolicitationUserChoice::Decline);
    }
}

void QDOSXSSBSolicitationSlideshowContainer::attemptSSBButtonPressed()
{
    const auto completion = _clientCompletion;
    if (confirmationHandler) {
        confirmationHandler();
    }
    if (completion) {
        completion(qd::SSBSolicitationUserChoice::Attempt);
    }
}
