#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QDOSXFilterTextField;

// Told when the text field gains or loses the keyboard focus.
class QDOSXFilterTextFieldFocusDelegate {
public:
    virtual ~QDOSXFilterTextFieldFocusDelegate() = default;
    virtual void textFieldDidBecomeFirstResponder(QDOSXFilterTextField *field) = 0;
    virtual void textFieldDidResignFirstResponder(QDOSXFilterTextField *field) = 0;
};
