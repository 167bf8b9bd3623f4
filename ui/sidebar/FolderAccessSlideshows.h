#pragma once

// The two slideshows about folder access in sandboxed runs: "Using Marqel
// under Sandboxing", which explains the restriction in four slides and offers
// the article on the web on the fifth, and "Allow Marqel access to files",
// one slide that asks for access to a folder for a stated purpose. For the
// first two purposes the user may silence further requests; the choice is
// kept in the user defaults under "IgnoreFurtherDialoguesOnSSBSolicitationForPurpose-"
// and the purpose's name.
//
// Requests for access go through one queue: each is shown as a sheet of its
// window once the one before has ended, is kept until its window closes, and
// its completion runs exactly once (Decline for "Do not seek further access"
// or Escape, Attempt once the seeking panel that "Grant file/folder
// access..." opens has closed).

#include <QPointer>

#include <functional>

#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "ui/widgets/QDOSXSlideshow.h"

class QCheckBox;
class QPushButton;

using SSBChoiceCompletion = std::function<void(qd::SSBSolicitationUserChoice)>;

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

class QDOSXSSBGeneralInfoSlideshow : public QDOSXSlideshow {
    Q_OBJECT
public:
    explicit QDOSXSSBGeneralInfoSlideshow(std::function<void()> cancellationHandler, QObject *parent = nullptr);
    QDOSXSSBGeneralInfoSlideshowContainer *container() const { return _container; }
    // The article on folder access under sandboxing, in the browser.
    static void openSandboxingArticleInBrowser();
    static QString sandboxingArticleAddress();

private:
    QPointer<QDOSXSSBGeneralInfoSlideshowContainer> _container;
};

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

class QDOSXSSBSolicitationSlideshow : public QDOSXSlideshow {
    Q_OBJECT
public:
    // None when the purpose is silenced.
    static QDOSXSSBSolicitationSlideshow *create(const QString &suggestedPath, qd::SSBSolicitationPurpose purpose,
                                                 SSBChoiceCompletion clientCompletion,
                                                 std::function<void()> cancellationHandler,
                                                 std::function<void()> confirmationHandler);
    QString suggestedPath() const { return _suggestedPath; }
    QDOSXSSBSolicitationSlideshowContainer *container() const { return _container; }

private:
    QDOSXSSBSolicitationSlideshow(const QString &suggestedPath, QDOSXSSBSolicitationSlideshowContainer *container);
    QPointer<QDOSXSSBSolicitationSlideshowContainer> _container;
    QString _suggestedPath;
};

namespace folderaccess {

// Shows the slideshow's window as a sheet of `parent`'s window (a free
// window without one); the slideshow is released when its window closes.
void showAsSheet(QDOSXSlideshow *slideshow, QWidget *parent);

// Queues a request for access to the folder at `path` for the purpose,
// shown on `parent`'s window. A silenced purpose ends at once with Decline.
void solicit(QWidget *parent, const QString &path, qd::SSBSolicitationPurpose purpose, SSBChoiceCompletion completion);

// The request now shown, if any, and how many wait behind it.
QDOSXSSBSolicitationSlideshow *currentSolicitation();
int waitingSolicitations();

} // namespace folderaccess
