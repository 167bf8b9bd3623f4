#pragma once

#include <vector>

#include "core/base/Colour.h"

namespace zkt {

// The colours of a run as page output reads them: the colour on top of the
// stack draws glyphs and rules, the page colour is the background of every
// page (opaque white until a document sets one).
class ColourStack {
public:
    ColourStack() { reset(); }

    // Back to the one colour opaque black; the page colour stays.
    void reset()
    {
        _stack.assign(1, zkc::Colour(0, 0, 0, 1));
    }
    void push(const zkc::Colour &colour) { _stack.push_back(colour); }
    // The last colour is never popped.
    void pop()
    {
        if (_stack.size() > 1)
            _stack.pop_back();
    }
    const zkc::Colour &currentColour() const { return _stack.back(); }

    void setPageColour(const zkc::Colour &colour)
    {
        _pageColour = colour;
        _pageColourSet = true;
    }
    zkc::Colour pageColour() const { return _pageColourSet ? _pageColour : zkc::Colour(1, 1, 1, 1); }

private:
    std::vector<zkc::Colour> _stack;
    zkc::Colour _pageColour;
    bool _pageColourSet = false;
};

} // namespace zkt
