#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"

namespace zkt {

// The interpreter of the pgf system layer's specials, as far as page output
// asks it: whether a picture is being collected. While one is, characters,
// rules and native words are not drawn on the page.
class PGFInterpreter {
public:
    bool isOutsidePicture() const { return _openPictures == 0; }
    bool isVisible() const { return isOutsidePicture(); }

    // A picture begins or ends.
    void beginPicture() { _openPictures++; }
    void endPicture()
    {
        if (_openPictures > 0)
            _openPictures--;
    }

    // The number of pictures being collected.
    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    int32_t _openPictures = 0;
};

} // namespace zkt
