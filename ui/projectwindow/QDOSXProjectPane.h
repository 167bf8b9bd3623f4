#pragma once

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// Common to the three panes.
class QDOSXProjectPane {
public:
    virtual ~QDOSXProjectPane() = default;
    // The pane's view; called once, when the pane is plugged in.
    virtual QWidget *widget() = 0;
    // Keyboard focus into the pane (the text view, the page view...).
    virtual void focus();
};
