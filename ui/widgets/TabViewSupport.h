#pragma once

// Helpers that the classes of TabView share.

#include <algorithm>

#include "ui/widgets/QDOSXTabViewTab.h"

namespace tabview {

const char *const kTabProperty = "qdosxTabViewTab";

inline QDOSXTabViewTab *tabOfHeaderButton(const QObject *object)
{
    return object ? qobject_cast<QDOSXTabViewTab *>(object->property(kTabProperty).value<QObject *>()) : nullptr;
}

} // namespace tabview
