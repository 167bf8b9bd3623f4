#include "engine/output/ColourStack.h"

#include "core/base/Log.h"
#include "engine/files/BinaryRecord.h"

namespace zkt {

void ColourStack::pop()
{
    if (_stack.size() > 1) {
        _stack.pop_back();
        return;
    }
    if (!_warned) {
        zkc::error("ColourStack::popColour: colourstack size is 0");
        _warned = true;
    }
}

std::shared_ptr<zkc::BaseError<>> ColourStack::serialiseTo(zkc::Writer &writer) const
{
    if (!writeLittleEndian<uint8_t>(writer, _pageColourSet ? 1 : 0))
        return zkc::makeError("ColourStack::serialiseTo: unable to write backgroundSet flag");
    if (auto error = _pageColour.serialiseTo(writer))
        return zkc::makeError("ColourStack::serialiseTo: unable to write backgroundSet flag", error);
    if (!writeLittleEndian<uint64_t>(writer, _stack.size()))
        return zkc::makeError("ColourStack::serialiseTo: unable to write colour stack size");
    for (const auto &colour : _stack) {
        if (auto error = colour.serialiseTo(writer))
            return zkc::makeError("ColourStack::serialiseTo: unable to write colour stack entry", error);
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> ColourStack::restoreFrom(zkc::Reader &reader)
{
    auto result = [&]() -> std::shared_ptr<zkc::BaseError<>> {
        uint8_t set = 0;
        if (!readLittleEndian(reader, set))
            return zkc::makeError("ColourStack::restoreFrom: unable to read backgroundSet flag");
        _pageColourSet = set != 0;
        if (auto error = _pageColour.initWithReader(reader))
            return zkc::makeError("ColourStack::restoreFrom: unable to read backgroundSet flag", error);
        uint64_t count = 0;
        if (!readLittleEndian(reader, count))
            return zkc::makeError("ColourStack::restoreFrom: unable to read colour stack size");
        _stack.clear();
        // The count is not trusted for a reservation: a damaged record ends
        // in a failed read, not in a huge allocation.
        for (uint64_t k = 0; k < count; k++) {
            zkc::Colour colour;
            if (auto error = colour.initWithReader(reader))
                return zkc::makeError("ColourStack::restoreFrom: unable to read colour stack entry", error);
            _stack.push_back(colour);
        }
        return nullptr;
    }();
    // The current colour is the top of the stack, so the stack is never left
    // empty.
    if (_stack.empty())
        _stack.assign(1, zkc::Colour(0, 0, 0, 1));
    return result;
}

} // namespace zkt
