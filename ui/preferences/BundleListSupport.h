#pragma once

// Helpers that the classes of BundleList share.

#include "core/net/DownloadManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesSet.h"

namespace bundlelist {

inline QString bundleViewText(const zkc::String &string)
{
    return zkc::qStringFromString(string);
}

// Animations of rows and scrolling take 0.3 s.
constexpr int kBundleAnimationMilliseconds = 300;

} // namespace bundlelist
