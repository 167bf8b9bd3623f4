#pragma once

#include <functional>
#include <vector>

struct QDOSXSlideshowDefaultSlideAppearance {
    double width = 780;
    double height = 450;
    double titlePointSize = 22;
    double contentPointSize = 16;
    int contentInsets[4] = {5, 15, 5, 15}; // top, left, bottom, right
};
