#include "app/core/Alerts.h"

#include "app/core/platform/AlertPresenter.h"
#include "app/resources/Image.h"
#include "app/resources/LocalisationManager.h"
#include "core/base/Log.h"
#include "core/queue/Queue.h"

namespace qd {

std::shared_ptr<Action> Action::create(const zkc::String &title, const zkc::String &imageName,
                                       std::function<void()> callback)
{
    auto action = std::make_shared<Action>();
    action->init(title, imageName, std::move(callback));
    return action;
}

void Action::init(const zkc::String &title, const zkc::String &imageName, std::function<void()> callback)
{
    _title = title;
    _imageName = imageName;
    _image = imageName.isEmpty() ? nullptr : Image::createNamed(imageName);
    _callback = std::move(callback);
    _state = false;
    _tag = -1;
}

void ActionGroup::init(const zkc::String &title, const std::vector<std::shared_ptr<Action>> &actions)
{
    _actions = actions;
    _title = title;
}

std::shared_ptr<ActionWithInput> ActionWithInput::create(const zkc::String &title,
                                                         std::function<void(zkc::String)> callback)
{
    auto action = std::make_shared<ActionWithInput>();
    action->_title = title;
    action->_callback = std::move(callback);
    return action;
}

namespace {

void run(const std::shared_ptr<Action> &action)
{
    if (action && action->callback()) {
        action->callback()();
    }
}

} // namespace

void AlertInstance::execute(const std::function<void()> &completion)
{
    platform::AlertPresentation presentation;
    presentation.title = title;
    presentation.message = message;
    zkc::String first = defaultAction ? defaultAction->title() : zkc::String();
    presentation.buttons.push_back(first.isEmpty() ? LocalisationManager::shared().ok() : first);
    if (otherAction) {
        presentation.buttons.push_back(otherAction->title());
    }
    if (alternateAction) {
        presentation.buttons.push_back(alternateAction->title());
    }
    if (inputAction) {
        presentation.inputPlaceholder = inputAction->title();
    }

    auto presenter = platform::alertPresenter();
    if (!presenter) {
        // No interface to show it: the alert goes to the log and counts as
        // answered, so that the alerts behind it are not held up.
        zkc::error("Alert (no interface to show it): ", title, ": ", message);
        if (completion) {
            completion();
        }
        return;
    }
    platform::AlertAnswer answer = presenter(presentation);
    switch (answer.button) {
    case 0:
        if (inputAction) {
            if (inputAction->callback()) {
                inputAction->callback()(answer.typedText);
            }
        } else {
            run(defaultAction);
        }
        break;
    case 1:
        if (otherAction || alternateAction) {
            run(otherAction ? otherAction : alternateAction);
            break;
        }
        zkc::error("AlertInstance::execute: unexpected alert return ", static_cast<long long>(answer.button));
        break;
    case 2:
        if (otherAction && alternateAction) {
            run(alternateAction);
            break;
        }
        [[fallthrough]];
    default:
        zkc::error("AlertInstance::execute: unexpected alert return ", static_cast<long long>(answer.button));
        break;
    }
    if (completion) {
        completion();
    }
}

std::shared_ptr<AlertInstanceManager> AlertInstanceManager::shared()
{
    static std::mutex creation;
    static std::shared_ptr<AlertInstanceManager> *manager = nullptr;
    std::lock_guard<std::mutex> lock(creation);
    if (manager == nullptr) {
        // Never destroyed: alerts may still be posted while the process ends.
        manager = new std::shared_ptr<AlertInstanceManager>(std::make_shared<AlertInstanceManager>());
    }
    return *manager;
}

long AlertInstanceManager::addAlert(const AlertInstance &alert)
{
    long id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        id = ++lastId;
        queue.emplace_back(id, alert);
    }
    serviceQueue();
    return id;
}

void AlertInstanceManager::removeAlert(long id)
{
    std::function<void()> dismissed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->first == id) {
                dismissed = std::move(it->second.dismissed);
                queue.erase(it);
                break;
            }
        }
    }
    if (dismissed) {
        dismissed();
    }
}

long AlertInstanceManager::currentAlertId()
{
    std::lock_guard<std::mutex> lock(mutex);
    return currentAlertId_;
}

void AlertInstanceManager::serviceQueue()
{
    auto self = shared_from_this();
    zkc::Queue::mainQueue()->async([self] {
        AlertInstance alert;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (self->currentAlertId_ != 0 || self->queue.empty()) {
                return;
            }
            self->currentAlertId_ = self->queue.front().first;
            self->currentAlert = self->queue.front().second;
            self->queue.erase(self->queue.begin());
            alert = self->currentAlert;
        }
        std::weak_ptr<AlertInstanceManager> weak = self;
        std::function<void()> dismissed = alert.dismissed;
        alert.execute([weak, dismissed] {
            if (dismissed) {
                dismissed();
            }
            if (auto manager = weak.lock()) {
                {
                    std::lock_guard<std::mutex> lock(manager->mutex);
                    manager->currentAlertId_ = 0;
                    manager->currentAlert = AlertInstance();
                }
                manager->serviceQueue();
            }
        });
    });
}

namespace {

long present(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> defaultAction,
             std::shared_ptr<Action> alternateAction, std::shared_ptr<Action> otherAction,
             std::shared_ptr<ActionWithInput> inputAction)
{
    AlertInstance alert;
    alert.title = title;
    alert.message = message;
    alert.defaultAction = std::move(defaultAction);
    alert.alternateAction = std::move(alternateAction);
    alert.otherAction = std::move(otherAction);
    alert.inputAction = std::move(inputAction);
    return AlertInstanceManager::shared()->addAlert(alert);
}

} // namespace

long presentAlert(const zkc::String &title, const zkc::String &message)
{
    return present(title, message, nullptr, nullptr, nullptr, nullptr);
}

long presentAlertWithAction(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> action)
{
    return present(title, message, std::move(action), nullptr, nullptr, nullptr);
}

long presentAlertWithTwoActions(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> first,
                                std::shared_ptr<Action> second)
{
    return present(title, message, std::move(first), std::move(second), nullptr, nullptr);
}

long presentAlertWithThreeActions(const zkc::String &title, const zkc::String &message, std::shared_ptr<Action> first,
                                  std::shared_ptr<Action> second, std::shared_ptr<Action> third)
{
    return present(title, message, std::move(first), std::move(second), std::move(third), nullptr);
}

long presentAlertWithTwoActionsAndInput(const zkc::String &title, const zkc::String &message,
                                        std::shared_ptr<Action> first, std::shared_ptr<Action> second,
                                        std::shared_ptr<ActionWithInput> input)
{
    return present(title, message, std::move(first), std::move(second), nullptr, std::move(input));
}

void dismissAlert(long id)
{
    AlertInstanceManager::shared()->removeAlert(id);
}

} // namespace qd
