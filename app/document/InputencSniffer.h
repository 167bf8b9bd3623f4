#pragma once

#include "core/text/String.h"

namespace zkc {
class Reader;
}

namespace qd {

// The option of the first "\usepackage[option]{inputenc}" in the bytes,
// found in a window of the last 43 bytes read (so an option of at most 20
// bytes), each byte taken as one character; empty when there is none. The
// scan knows nothing of TeX: a commented line counts, spaces between the
// parts do not match.
zkc::String sniffInputencOption(zkc::Reader &reader);

} // namespace qd
