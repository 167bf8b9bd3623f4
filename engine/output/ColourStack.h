#pragma once

#include <memory>
#include <vector>

#include "core/base/Colour.h"
#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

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
        _warned = false;
    }
    void push(const zkc::Colour &colour) { _stack.push_back(colour); }
    // The last colour is never popped: a pop more than the pushes is logged
    // once (until the next reset) and changes nothing.
    void pop();
    const zkc::Colour &currentColour() const { return _stack.back(); }

    void setPageColour(const zkc::Colour &colour)
    {
        _pageColour = colour;
        _pageColourSet = true;
    }
    void clearPageColour() { _pageColourSet = false; }
    zkc::Colour pageColour() const { return _pageColourSet ? _pageColour : zkc::Colour(1, 1, 1, 1); }

    // Whether the page colour is set, the page colour, the number of colours
    // on the stack and the colours from the bottom up. Reading replaces the
    // stack; when it ends with no colour on it, opaque black is put back.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    std::vector<zkc::Colour> _stack;
    zkc::Colour _pageColour;
    bool _pageColourSet = false;
    bool _warned = false;
};

} // namespace zkt
