#include "ui/sidebar/SidebarMainThread.h"

#include <QCoreApplication>
#include <QThread>

#include "core/queue/Queue.h"

namespace sidebar {

void onMainThread(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    zkc::Queue::mainQueue()->async(std::move(work));
}

} // namespace sidebar
