#pragma once

// Helpers that the classes of PreferencesEditor share.

#include <cmath>

#include "app/core/Settings.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"

namespace preferenceseditor {

inline QString text(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

} // namespace preferenceseditor
