#pragma once

#include <memory>

#include "ui/platform/View.h"

// A content controller that gives its popover the content size.
class QDOSXPopoverContentProtocol {
public:
    virtual ~QDOSXPopoverContentProtocol() = default;
    virtual pf::Size recommendedSize() = 0;
};
