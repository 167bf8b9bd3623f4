#pragma once

#include <QString>

#include <functional>
#include <vector>

struct QDOSXSlideshowDefaultSlide {
    QString title;
    QString content;
};
