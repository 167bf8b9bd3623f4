#include "app/core/platform/AlertPresenter.h"

#include <mutex>

namespace qd::platform {

namespace {

struct PresenterSlot {
    std::mutex mutex;
    AlertPresenter presenter;
};

PresenterSlot &slot()
{
    static PresenterSlot *instance = new PresenterSlot();
    return *instance;
}

} // namespace

void setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().presenter = std::move(presenter);
}

AlertPresenter alertPresenter()
{
    std::lock_guard<std::mutex> lock(slot().mutex);
    return slot().presenter;
}

} // namespace qd::platform
