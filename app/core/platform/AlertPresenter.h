#pragma once

#include "core/text/String.h"

#include <functional>
#include <optional>
#include <vector>

namespace qd::platform {

// One alert as the interface shows it: a modal panel with the title as its
// main text, the message as its informative text, the buttons in this order,
// and a text field of 200 by 24 points with the placeholder when there is one.
struct AlertPresentation {
    zkc::String title;
    zkc::String message;
    std::vector<zkc::String> buttons;
    std::optional<zkc::String> inputPlaceholder;
};

// The user's answer: the index of the chosen button (0 for the first), or
// any other number for an answer that is no button; the typed text.
struct AlertAnswer {
    long button = 0;
    zkc::String typedText;
};

// Shows one alert on the main thread and returns once the user has answered.
using AlertPresenter = std::function<AlertAnswer(const AlertPresentation &)>;

// The interface registers its presenter (tests register a scripted one); an
// empty function removes it. Without a presenter alerts are logged and
// count as answered with no button, so the queue moves on.
void setAlertPresenter(AlertPresenter presenter);
AlertPresenter alertPresenter();

} // namespace qd::platform
