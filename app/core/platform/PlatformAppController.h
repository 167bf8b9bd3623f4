#pragma once

// What the application controller asks of the interface for the application
// as a whole: pane navigation, bringing a project window forward, links that
// leave the application, messages, and showing a file in the file manager.
// The interface's adaptor overrides these; the defaults do nothing and
// answer empty results, so that a run without an interface (tools, tests)
// needs none.

#include "core/base/Error.h"
#include "core/text/String.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qd {

class BundleListBundle;
class FileSystemItem;
class WorkspaceController;
class WorkspaceControllerDisplay;

class PlatformAppController {
public:
    virtual ~PlatformAppController() = default;

    virtual void workspaceDidClose() {}
    // False: bring the account pane of the organiser forward.
    virtual void navigateToConnectSignin(bool) {}
    virtual void navigateToBundleManagerBundle(std::shared_ptr<BundleListBundle>) {}
    // Brings the display's project window to the front.
    virtual void revealWorkspaceControllerDisplay(std::shared_ptr<WorkspaceControllerDisplay>) {}
    // Stages 0 and 1 as opening a root item begins, 2 when it has ended;
    // returns at once.
    virtual void updateLoadProgress(int32_t, std::shared_ptr<FileSystemItem>) {}
    virtual void createWorkspaceDisplayForController(std::shared_ptr<WorkspaceController>,
                                                     std::function<void()> /*completion*/)
    {}
    virtual void showNetworkStatusDisplay() {}
    // Opens a link that leaves the application; an error when it is refused
    // or cannot be opened.
    virtual std::shared_ptr<zkc::BaseError<>> openLinkInBrowser(const zkc::String &) { return nullptr; }
    virtual void hideNetworkStatusDisplay() {}
    // Shows a message that blocks the application; the function dismisses it
    // (empty: nothing was shown).
    virtual std::function<void()> showBlockingMessageAndReturnDismissingBlock(const zkc::String &) { return {}; }
    // Shows a message the user dismisses with the titled button (which calls
    // `dismissed`); the function takes it away unanswered (empty: nothing was
    // shown).
    virtual std::function<void()> showUserAndAutoCancellableMessage(const zkc::String & /*message*/,
                                                                    const zkc::String & /*dismissTitle*/,
                                                                    std::function<void()> /*dismissed*/)
    {
        return {};
    }
    // Shows a file or folder of a project in the file manager.
    virtual void navigateToItem(std::shared_ptr<FileSystemItem>) {}
};

} // namespace qd
