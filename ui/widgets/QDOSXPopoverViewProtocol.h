#pragma once

#include <memory>

// A view that answers true asks the editor not to take the keyboard focus
// back while a popover shows.
class QDOSXPopoverViewProtocol {
public:
    virtual ~QDOSXPopoverViewProtocol() = default;
    virtual bool suppressFirstResponderWhenPopoverShows() = 0;
};
