#pragma once

// The alerts the core asks for, recorded and answered with a scripted button
// (the first unless told otherwise), for the scope.

#include <QString>

#include <string>
#include <vector>

#include "app/core/platform/AlertPresenter.h"
#include "core/platform/qt/QtBridge.h"

namespace uitest {

struct AlertRecorder {
    std::vector<qd::platform::AlertPresentation> shown;
    long answer = 0;
    AlertRecorder()
    {
        qd::platform::setAlertPresenter([this](const qd::platform::AlertPresentation &presentation) {
            shown.push_back(presentation);
            qd::platform::AlertAnswer reply;
            reply.button = answer;
            return reply;
        });
    }
    ~AlertRecorder() { qd::platform::setAlertPresenter(nullptr); }
    AlertRecorder(const AlertRecorder &) = delete;
    AlertRecorder &operator=(const AlertRecorder &) = delete;

    bool sawTitleContaining(const QString &part) const
    {
        for (const auto &p : shown) {
            if (zkc::qStringFromString(p.title).contains(part)) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> all;
        for (const auto &alert : shown) {
            all.push_back(alert.title.stdString());
        }
        return all;
    }
};

} // namespace uitest
