#pragma once

#include "core/text/String.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qd {

class Image;

// A titled command with an optional image, a callback, an on/off state and a
// tag: an alert's button or an entry of a menu that a core object offers.
class Action : public std::enable_shared_from_this<Action> {
public:
    static std::shared_ptr<Action> create(const zkc::String &title, const zkc::String &imageName,
                                          std::function<void()> callback);
    void init(const zkc::String &title, const zkc::String &imageName, std::function<void()> callback);

    zkc::String title() const { return _title; }
    zkc::String imageName() const { return _imageName; }
    std::function<void()> callback() const { return _callback; }
    std::shared_ptr<Image> image() const { return _image; }
    bool state() const { return _state; }
    void setState(bool state) { _state = state; }
    long tag() const { return _tag; }
    void setTag(long tag) { _tag = tag; }

private:
    zkc::String _title;
    zkc::String _imageName;
    std::function<void()> _callback;
    std::shared_ptr<Image> _image;
    bool _state = false;
    long _tag = -1;
};

// A titled list of actions: one menu or menu section.
class ActionGroup : public std::enable_shared_from_this<ActionGroup> {
public:
    void init(const zkc::String &title, const std::vector<std::shared_ptr<Action>> &actions);
    const std::vector<std::shared_ptr<Action>> &actions() const { return _actions; }
    zkc::String title() const { return _title; }

private:
    std::vector<std::shared_ptr<Action>> _actions;
    zkc::String _title;
};

// The action of an alert with a text field: it receives the typed text.
class ActionWithInput : public std::enable_shared_from_this<ActionWithInput> {
public:
    static std::shared_ptr<ActionWithInput> create(const zkc::String &title, std::function<void(zkc::String)> callback);
    zkc::String title() const { return _title; }
    std::function<void(zkc::String)> callback() const { return _callback; }

private:
    zkc::String _title;
    std::function<void(zkc::String)> _callback;
};

// One alert request. Buttons: the default action's title ("OK" when it has
// none), then the other action's, then the alternate action's; the first
// button runs the input action with the typed text when there is one, else
// the default action.
struct AlertInstance {
    zkc::String title;
    zkc::String message;
    std::shared_ptr<Action> defaultAction;
    std::shared_ptr<Action> alternateAction;
    std::shared_ptr<Action> otherAction;
    std::shared_ptr<ActionWithInput> inputAction;
    // Runs once when the alert is gone: after the chosen action (or none, when
    // there is no interface to show it), or when it is dismissed unseen.
    std::function<void()> dismissed;

    // On the main thread: shows the alert through the interface's presenter,
    // runs the chosen button's callback, then calls completion exactly once.
    void execute(const std::function<void()> &completion);
};

// The process-wide queue of alerts, shown one at a time on the main queue in
// the order requested; the next only after the previous one's callback.
class AlertInstanceManager : public std::enable_shared_from_this<AlertInstanceManager> {
public:
    static std::shared_ptr<AlertInstanceManager> shared();

    long addAlert(const AlertInstance &alert);
    // Drops a queued alert; one already on screen stays.
    void removeAlert(long id);
    // Posts one service pass to the main queue.
    void serviceQueue();

    // The id of the alert on screen, 0 when none.
    long currentAlertId();

private:
    long lastId = 0;
    long currentAlertId_ = 0;
    std::mutex mutex;
    std::vector<std::pair<long, AlertInstance>> queue;
    AlertInstance currentAlert;
};

// From any thread; each returns the alert's id.
long presentAlert(const zkc::String &title, const zkc::String &message);
long presentAlertWithAction(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> action);
long presentAlertWithTwoActions(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> first,
                                std::shared_ptr<Action> second);
// The buttons read first, third, second.
long presentAlertWithThreeActions(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> first,
                                  std::shared_ptr<Action> second, std::shared_ptr<Action> third);
long presentAlertWithTwoActionsAndInput(const zkc::String &title, const zkc::String &message,
                                        std::shared_ptr<Action> first, std::shared_ptr<Action> second,
                                        std::shared_ptr<ActionWithInput> input);
void dismissAlert(long id);

} // namespace qd
