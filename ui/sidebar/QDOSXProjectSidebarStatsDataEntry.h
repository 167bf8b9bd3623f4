#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

// One count of the statistics table; its row shows only while the value is
// at least the minimum.
struct QDOSXProjectSidebarStatsDataEntry {
    QString title;
    QString accessibilityTitle;
    int64_t value = 0;
    int64_t minimumDisplayValue = 0;
};
