#include "ui/projectwindow/QDOSXWorkspaceDisplayAdaptor.h"

#include "ui/typeset/QDOSXTypesetBar.h"

#include "core/queue/Queue.h"

#include "core/platform/qt/QtBridge.h"
#include "ui/projectwindow/QDOSXProjectWindow.h"
#include "ui/projectwindow/QDOSXProjectWindowController.h"
#include "ui/sidebar/FolderAccessSlideshows.h"

namespace qd {

WorkspaceControllerDisplayAdaptor::WorkspaceControllerDisplayAdaptor(QDOSXProjectWindowController *controller)
    : _controller(controller)
{}

namespace {

QDOSXProjectWindow *windowOf(QDOSXProjectWindowController *controller)
{
    return controller ? controller->qdWindow() : nullptr;
}

} // namespace

std::vector<std::shared_ptr<IGPUViewer>> WorkspaceControllerDisplayAdaptor::viewers()
{
    auto *window = windowOf(_controller);
    return window && window->viewerPane() ? window->viewerPane()->viewers()
                                          : std::vector<std::shared_ptr<IGPUViewer>>();
}

std::shared_ptr<WorkspaceOutputViewDisplay> WorkspaceControllerDisplayAdaptor::outputDisplay()
{
    auto *window = windowOf(_controller);
    return window && window->viewerPane() ? window->viewerPane()->outputDisplay() : nullptr;
}

std::shared_ptr<IEditorDisplay> WorkspaceControllerDisplayAdaptor::editorDisplay()
{
    auto *window = windowOf(_controller);
    return window && window->editorPane() ? window->editorPane()->editorDisplay() : nullptr;
}

void WorkspaceControllerDisplayAdaptor::focusEditor()
{
    if (_controller) {
        _controller->setFocussedElement(0, false);
    }
}

void WorkspaceControllerDisplayAdaptor::updateTitle()
{
    if (_controller && _controller->qdWindow()) {
        _controller->qdWindow()->refreshTitle();
    }
}

void WorkspaceControllerDisplayAdaptor::prepareToClose()
{
    if (_controller) {
        _controller->prepareToClose();
    }
}

void WorkspaceControllerDisplayAdaptor::warnNoTexLive()
{
    if (_controller) {
        _controller->warnNoTexLive();
    }
}

bool WorkspaceControllerDisplayAdaptor::sidebarVisible()
{
    auto *window = windowOf(_controller);
    return window && window->sidebarVisible();
}

void WorkspaceControllerDisplayAdaptor::setSidebarVisible(bool visible)
{
    if (auto *window = windowOf(_controller); window && window->sidebarVisible() != visible) {
        window->setSidebarVisible(visible);
    }
}

void WorkspaceControllerDisplayAdaptor::setVisibleDocument(const std::shared_ptr<DocumentCommon> &document)
{
    if (_controller) {
        _controller->setVisibleDocument(document);
    }
}

int64_t WorkspaceControllerDisplayAdaptor::displayPaneLayout()
{
    auto *window = windowOf(_controller);
    return window ? window->currentMainViewLayout() : 0;
}

bool WorkspaceControllerDisplayAdaptor::pdfExternallyDisplayed()
{
    auto *window = windowOf(_controller);
    return window && window->viewerPane() && window->viewerPane()->multipleDisplaysVisible();
}

void WorkspaceControllerDisplayAdaptor::setDisplayPaneLayout(int64_t layout)
{
    if (auto *window = windowOf(_controller)) {
        window->setCurrentMainViewLayout(static_cast<int32_t>(layout));
    }
}

void WorkspaceControllerDisplayAdaptor::showBlockingMessage(const zkc::String &title, const zkc::String &text,
                                                            std::function<void()> shown)
{
    // The completion runs once even when the window is gone, so that the
    // operation waiting on it goes on.
    if (!_controller) {
        if (shown) {
            zkc::Queue::mainQueue()->async(std::move(shown));
        }
        return;
    }
    _controller->showBlockingMessage(zkc::qStringFromString(title), zkc::qStringFromString(text), std::move(shown));
}

void WorkspaceControllerDisplayAdaptor::showBlockingMessageWithAction(const zkc::String &title, const zkc::String &text,
                                                                      const zkc::String &actionTitle,
                                                                      std::function<void()> action,
                                                                      std::function<void()> shown)
{
    if (!_controller) {
        if (shown) {
            zkc::Queue::mainQueue()->async(std::move(shown));
        }
        return;
    }
    _controller->showBlockingMessage(zkc::qStringFromString(title), zkc::qStringFromString(text), std::move(shown),
                                     zkc::qStringFromString(actionTitle), std::move(action));
}

void WorkspaceControllerDisplayAdaptor::hideBlockingMessage(std::function<void()> hidden)
{
    if (!_controller) {
        if (hidden) {
            zkc::Queue::mainQueue()->async(std::move(hidden));
        }
        return;
    }
    _controller->hideBlockingMessage(std::move(hidden));
}

void WorkspaceControllerDisplayAdaptor::notifyLoadComplete()
{
    auto *window = windowOf(_controller);
    if (window && window->sidebarPane()) {
        window->sidebarPane()->notifyLoadComplete();
    }
}

void WorkspaceControllerDisplayAdaptor::displayTypesetLog(const std::shared_ptr<TypesetLog> &log, const zkc::String &)
{
    auto *window = windowOf(_controller);
    if (window && window->sidebarPane()) {
        window->sidebarPane()->displayTypesetLog(log);
    }
    if (auto *bar = window ? window->projectToolbar()->typesetBar() : nullptr) {
        bar->updateTypesetLog(log);
    }
}

void WorkspaceControllerDisplayAdaptor::displayJobConfiguration(const std::shared_ptr<TypesetConfig> &config,
                                                                bool localBuildScriptExists, bool liveTypesetAvailable)
{
    auto *window = windowOf(_controller);
    if (auto *bar = window ? window->projectToolbar()->typesetBar() : nullptr) {
        bar->setDisplayedConfiguration(config);
        bar->setLocalBuildScriptExists(localBuildScriptExists);
        bar->setLiveTypesetAvailable(liveTypesetAvailable);
    }
}

void WorkspaceControllerDisplayAdaptor::notifySwitchingOutOfLiveTypesetMode()
{
    auto *window = windowOf(_controller);
    if (auto *bar = window ? window->projectToolbar()->typesetBar() : nullptr) {
        bar->notifySwitchingOutOfLiveMode();
    }
}

void WorkspaceControllerDisplayAdaptor::didCompleteTypesetJob(const std::shared_ptr<TypesetJob> &job)
{
    if (_controller) {
        _controller->didCompleteTypesetJob(job);
    }
}

void WorkspaceControllerDisplayAdaptor::didCompleteLivePreviewJob(const std::shared_ptr<TypesetJob> &job)
{
    if (_controller) {
        _controller->didCompleteLivePreviewJob(job);
    }
}

void WorkspaceControllerDisplayAdaptor::setDisplayedTypesettingState(WorkspaceDisplayTypesetState state,
                                                                     std::function<void()> completion)
{
    if (!_controller) {
        return;
    }
    // The typeset bar reads the flags first; then the button's state.
    auto *window = windowOf(_controller);
    auto *bar = window ? window->projectToolbar()->typesetBar() : nullptr;
    if (bar) {
        bar->updateState(state);
    }
    // The viewers' pause button follows the controller's live typesetting:
    // shown while the project typesets live, checked while it is paused.
    if (bar && window->viewerPane() && bar->liveTypesetAvailable()) {
        window->viewerPane()->updateTypesetState(state.pdfOnDiskNeedsSave, true, state.liveTypesetPaused);
    }
    // The button keeps spinning while a typeset the user asked for has not
    // ended in the window, whatever else starts or ends meanwhile.
    _controller->setDisplayedTypesettingState(_controller->userTypesetPending() ? 1 : state.buttonState,
                                              std::move(completion));
}

void WorkspaceControllerDisplayAdaptor::refreshForwardBackDisplay()
{
    if (_controller) {
        _controller->refreshForwardBackDisplay();
    }
}

void WorkspaceControllerDisplayAdaptor::tabStatesUpdated()
{
    if (_controller) {
        _controller->refreshForwardBackDisplay();
    }
}

void WorkspaceControllerDisplayAdaptor::ensureIssuesVisible()
{
    if (_controller) {
        _controller->ensureIssuesVisible();
    }
}

void WorkspaceControllerDisplayAdaptor::suggestSolicitationOfSSBOnPath(
    const zkc::String &path, SSBSolicitationPurpose purpose, std::function<void(SSBSolicitationUserChoice)> answer)
{
    if (_controller) {
        folderaccess::solicit(_controller->qdWindow(), zkc::qStringFromString(path), purpose, std::move(answer));
    }
}

void WorkspaceControllerDisplayAdaptor::setFocussedElement(int64_t element, bool bringForward)
{
    if (_controller) {
        _controller->setFocussedElement(element, bringForward);
    }
}

void WorkspaceControllerDisplayAdaptor::showTypesetOutput(const zkc::String &pdfPath)
{
    if (_controller) {
        _controller->showTypesetOutput(zkc::qStringFromString(pdfPath));
    }
}

void WorkspaceControllerDisplayAdaptor::prepareForLocationJump(std::function<void()> ready)
{
    if (_controller && ready) {
        ready();
    }
}

std::shared_ptr<IGlobalSearchDisplay> WorkspaceControllerDisplayAdaptor::globalSearchDisplay()
{
    auto *window = windowOf(_controller);
    return window && window->sidebarPane() ? window->sidebarPane()->globalSearchDisplay() : nullptr;
}

} // namespace qd
