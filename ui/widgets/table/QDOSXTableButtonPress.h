#pragma once

// A press asked for by a screen reader runs once its call has returned: it
// may open a menu or a panel that waits for the user, which the reader's
// call must not wait for.

#include <QMetaObject>
#include <QObject>

#include <functional>

inline void qdosxTableLater(QObject *context, std::function<void()> work)
{
    if (context) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
}
