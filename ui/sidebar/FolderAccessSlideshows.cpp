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
#include "ui/sidebar/QDOSXSSBSolicitationSlideshow.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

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
    QMetaObject::invokeMethod(
        qApp, [] { showNext(); }, Qt::QueuedConnection);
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
            QObject::connect(panel, &QFileDialog::finished, qApp,
                             [completion](int) { finish(completion, qd::SSBSolicitationUserChoice::Attempt); });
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
