#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/View.h"

struct QDOSXShareEntry {
    QString title;
    std::string action;
};
