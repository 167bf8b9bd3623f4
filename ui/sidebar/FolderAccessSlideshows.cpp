#include "ui/sidebar/FolderAccessSlideshows.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>

#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/platform/PlatformAppController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

namespace {

QFont fontOfSize(const QWidget *widget, double points, bool bold = false)
{
    QFont font = widget->font();
    // Sizes relative to the desktop's font, so that its scale carries over.
    font.setPointSizeF(font.pointSizeF() * points / 13.0);
    font.setBold(bold);
    return font;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, double points, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(fontOfSize(label, points, bold));
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    label->setAccessibleName(text);
    return label;
}

QPushButton *slideButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setMinimumWidth(180);
    button->setAccessibleName(title);
    return button;
}

QWidget *buttonRow(QWidget *parent, QPushButton *left, QPushButton *right)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->addStretch(1);
    layout->addWidget(left);
    layout->addWidget(right);
    layout->addStretch(1);
    return row;
}

QDOSXSlideshowDefaultSlideAppearance appearanceOfSize(double width, double height)
{
    QDOSXSlideshowDefaultSlideAppearance appearance;
    appearance.width = width;
    appearance.height = height;
    for (int &inset : appearance.contentInsets) {
        inset = 15;
    }
    return appearance;
}

std::vector<QDOSXSlideshowDefaultSlide> generalInfoSlides()
{
    // The folder that is Marqel's own in this mode: it lies in the support
    // folder, which the mode always lets Marqel reach.
    const QString documents = qStringFromString(qd::applicationSupportDirectory()) + QStringLiteral("/Documents");
    return {
        {QStringLiteral("Restricted Access to Files"),
         QStringLiteral("This copy of Marqel is being run in its folder-access mode that, for security reasons, "
                        "restricts its access to files. The mode is Marqel's own, not a feature of the system: it is "
                        "on while the environment variable APP_SANDBOX_CONTAINER_ID is set, and Marqel keeps to the "
                        "files you grant it itself.\n\nIt impacts your use of Marqel in two ways:\n\n    (a) How and "
                        "which files can be opened in Marqel\n\n    (b) How these files are typeset to create "
                        "PDFs\n\nBoth of these will be further explained next.")},
        {QStringLiteral("Accessing Files"),
         QStringLiteral("In this mode Marqel is allowed full, unrestricted access only to its own 'sandbox', located "
                        "at\n\n    %1\n\nAll files residing outside of this folder on your computer must be granted "
                        "explicit permission by the user before they can be accessed by Marqel.\n\nWe understand that "
                        "as a user, saving files in Marqel's sandbox folder is a highly impractical solution in the "
                        "long run. We have therefore provided the 'File Accessibility' pane where you can grant Marqel "
                        "permissions to access your files in folders outside of Marqel's sandbox.")
             .arg(documents)},
        {QStringLiteral("Accessing Files (cont.)"),
         QStringLiteral("To grant Marqel permission to open files to work on, use the 'File Accessibility' pane in the "
                        "Organiser window.\n\nIt is strongly advised that you add the parent folder of a root file, as "
                        "this allows Marqel access to the entire folder in order to open subfiles as well as update "
                        "the output PDF.\n\nIn the 'File Accessibility' pane, you can add new folders as well as "
                        "remove folders that you wish to revoke access to.")},
        {QStringLiteral("Typesetting Files"),
         QStringLiteral("External typesetters such as TeX Live are not used in this mode, but MarqelTeX is.\n\nThis "
                        "is because, unlike MarqelTeX, external typesetters run outside of Marqel as a separate "
                        "process, which Marqel cannot keep to the files you granted.\n\nYou can see more details on "
                        "MarqelTeX in Preferences under the Typesetting section.")},
        {QString(), QString()},
    };
}

} // namespace

// ----- general information

QDOSXSSBGeneralInfoSlideshowContainer::QDOSXSSBGeneralInfoSlideshowContainer()
    : QDOSXSlideshowDefaultSlideContainer(generalInfoSlides(), appearanceOfSize(650, 340))
{
}

QWidget *QDOSXSSBGeneralInfoSlideshowContainer::slideViewAtIndex(size_t index)
{
    if (index + 1 != slideCount()) {
        return nullptr;
    }
    if (!_lastSlide) {
        _lastSlide = new QWidget;
        _lastSlide->setAccessibleName(QStringLiteral("Where to read more about this?"));
        _lastSlide->setBackgroundRole(QPalette::AlternateBase);
        _lastSlide->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(_lastSlide);
        layout->setContentsMargins(40, 0, 40, 20);
        layout->addWidget(wrappedLabel(QStringLiteral("Where to read more about this?"), _lastSlide, 22));
        layout->addWidget(wrappedLabel(QStringLiteral("We have written in more detail on our website about how to "
                                                      "manage these restrictions when using Marqel. Click below to "
                                                      "load the article in a web browser."),
                                       _lastSlide, 16));
        layout->addStretch(1);
        _cancel = slideButton(QStringLiteral("Cancel"), _lastSlide);
        _learnMore = slideButton(QStringLiteral("Learn more..."), _lastSlide);
        _learnMore->setDefault(true);
        layout->addWidget(buttonRow(_lastSlide, _cancel, _learnMore));
        QObject::connect(_cancel, &QPushButton::clicked, this, [this] {
            if (cancellationHandler) {
                cancellationHandler();
            }
        });
        QObject::connect(_learnMore, &QPushButton::clicked, this,
                         [] { QDOSXSSBGeneralInfoSlideshow::openSandboxingArticleInBrowser(); });
    }
    return _lastSlide;
}

QDOSXSSBGeneralInfoSlideshow::QDOSXSSBGeneralInfoSlideshow(std::function<void()> cancellationHandler, QObject *parent)
    : QDOSXSlideshow(QStringLiteral("Using Marqel under Sandboxing"), new QDOSXSSBGeneralInfoSlideshowContainer, parent)
{
    _container = static_cast<QDOSXSSBGeneralInfoSlideshowContainer *>(window()->slideContainer());
    _container->cancellationHandler = std::move(cancellationHandler);
}

QString QDOSXSSBGeneralInfoSlideshow::sandboxingArticleAddress()
{
    QString base = qStringFromString(qd::webServerURL());
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + QStringLiteral("help/sandboxing");
}

void QDOSXSSBGeneralInfoSlideshow::openSandboxingArticleInBrowser()
{
    if (auto platform = qd::AppController::shared()->platformAppController()) {
        platform->openLinkInBrowser(stringFromQString(sandboxingArticleAddress()));
    }
}

// ----- solicitation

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
    case qd::SSBSolicitationPurpose::SubfileInclusion:
        return QStringLiteral("SubfileInclusion");
    case qd::SSBSolicitationPurpose::TypesetPDFWrite:
        return QStringLiteral("TypesetPDFWrite");
    case qd::SSBSolicitationPurpose::ViewingParentFolderContents:
        return QStringLiteral("ViewingParentFolderContents");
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

QDOSXSSBSolicitationSlideshow::QDOSXSSBSolicitationSlideshow(const QString &suggestedPath,
                                                             QDOSXSSBSolicitationSlideshowContainer *container)
    : QDOSXSlideshow(QStringLiteral("Allow Marqel access to files"), container), _container(container),
      _suggestedPath(suggestedPath)
{
}

QDOSXSSBSolicitationSlideshow *QDOSXSSBSolicitationSlideshow::create(const QString &suggestedPath,
                                                                     qd::SSBSolicitationPurpose purpose,
                                                                     SSBChoiceCompletion clientCompletion,
                                                                     std::function<void()> cancellationHandler,
                                                                     std::function<void()> confirmationHandler)
{
    if (QDOSXSSBSolicitationSlideshowContainer::shouldIgnoreAttemptsToShowForPurpose(purpose)) {
        return nullptr;
    }
    auto *container = new QDOSXSSBSolicitationSlideshowContainer(purpose, std::move(clientCompletion));
    container->cancellationHandler = std::move(cancellationHandler);
    container->confirmationHandler = std::move(confirmationHandler);
    return new QDOSXSSBSolicitationSlideshow(suggestedPath, container);
}

// ----- the queue of requests

namespace folderaccess {

namespace {

struct Request {
    QPointer<QWidget> parent;
    QString path;
    qd::SSBSolicitationPurpose purpose;
    SSBChoiceCompletion completion;
};

struct Queue {
    std::deque<Request> waiting;
    QPointer<QDOSXSSBSolicitationSlideshow> current;
    bool busy = false;
};

Queue &queue()
{
    static Queue shared;
    return shared;
}

void showNext();

// Ends the request now shown: its completion once, then the next request.
void finish(const std::shared_ptr<SSBChoiceCompletion> &completion, qd::SSBSolicitationUserChoice choice)
{
    if (*completion) {
        auto call = std::move(*completion);
        *completion = nullptr;
        call(choice);
    }
    queue().busy = false;
    queue().current = nullptr;
    QMetaObject::invokeMethod(qApp, [] { showNext(); }, Qt::QueuedConnection);
}

void showNext()
{
    Queue &q = queue();
    if (q.busy || q.waiting.empty()) {
        return;
    }
    Request request = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.busy = true;
    auto completion = std::make_shared<SSBChoiceCompletion>(std::move(request.completion));
    auto choice = std::make_shared<qd::SSBSolicitationUserChoice>(qd::SSBSolicitationUserChoice::Decline);
    auto panelOpened = std::make_shared<bool>(false);
    QPointer<QDOSXSSBSolicitationSlideshow> *holder = new QPointer<QDOSXSSBSolicitationSlideshow>();
    const QString path = request.path;
    auto *slideshow = QDOSXSSBSolicitationSlideshow::create(
        path, request.purpose, nullptr,
        [holder] {
            if (*holder && (*holder)->window()) {
                (*holder)->window()->close();
            }
        },
        [holder, choice, panelOpened, completion, path] {
            *choice = qd::SSBSolicitationUserChoice::Attempt;
            *panelOpened = true;
            if (*holder && (*holder)->window()) {
                (*holder)->window()->close();
            }
            SSBSeekingPanelParams params;
            params.suggestedPath = path;
            params.canSelectFiles = false;
            params.canSelectFolders = true;
            params.allowsMultipleSelection = false;
            params.openSelectedFile = false;
            QDOSXSSBUtils::presentSSBSeekingPanel(params);
            QFileDialog *panel = QDOSXSSBUtils::currentSeekingPanel();
            if (!panel) {
                finish(completion, qd::SSBSolicitationUserChoice::Attempt);
                return;
            }
            // Linking happens in the panel's own handler, which runs first.
            QObject::connect(panel, &QFileDialog::finished, qApp, [completion](int) {
                finish(completion, qd::SSBSolicitationUserChoice::Attempt);
            });
        });
    if (!slideshow) {
        delete holder;
        finish(completion, qd::SSBSolicitationUserChoice::Decline);
        return;
    }
    *holder = slideshow;
    q.current = slideshow;
    slideshow->setCloseHandler([holder, choice, panelOpened, completion] {
        if (*holder) {
            (*holder)->deleteLater();
        }
        delete holder;
        // Escape or "Do not seek further access": the request ends declined;
        // after "Grant..." it ends when the seeking panel closes.
        if (!*panelOpened) {
            finish(completion, *choice);
        }
    });
    showAsSheet(slideshow, request.parent);
}

} // namespace

void showAsSheet(QDOSXSlideshow *slideshow, QWidget *parent)
{
    QWidget *window = slideshow ? slideshow->window() : nullptr;
    if (!window) {
        return;
    }
    QWidget *top = parent ? parent->window() : nullptr;
    if (top) {
        window->setParent(top, Qt::Sheet | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowModality(Qt::WindowModal);
        window->move(top->geometry().center() - QPoint(window->width() / 2, window->height() / 2));
        window->show();
        window->raise();
        window->activateWindow();
    } else {
        slideshow->show();
    }
}

void solicit(QWidget *parent, const QString &path, qd::SSBSolicitationPurpose purpose, SSBChoiceCompletion completion)
{
    queue().waiting.push_back(Request{parent, path, purpose, std::move(completion)});
    showNext();
}

QDOSXSSBSolicitationSlideshow *currentSolicitation()
{
    return queue().current;
}

int waitingSolicitations()
{
    return static_cast<int>(queue().waiting.size());
}

} // namespace folderaccess
